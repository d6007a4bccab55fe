/*
 * Builds small legacy Excel workbooks byte by byte and checks how detail::read_legacy_workbook
 * reads them through its worker, with the in-process reader as a second route to the same table.
 * workbook_stream assembles the records and compound_file wraps them in the container, so a test
 * can vary the claimed size, cut or scramble the bytes, limit descriptors or read from many
 * threads. Offsets, sector numbers and string indexes in the two builders depend on each other, so
 * a change to one part must be carried through to the rest. The last test checks which command
 * lines the worker entry point declines.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "corvane/core/reader/formats.h"
#include "corvane/core/reader/worker.h"
#include "core/reader/test_support.h"
#include "support/descriptor_limit.h"
#include "support/error_assertions.h"

namespace corvane::core {
namespace {

using testing::cells_of;
using testing::names_of;

// Both helpers copy the value as it lies in memory, which gives the little-endian order of these
// formats on a little-endian machine.
void put16(std::string& out, std::uint16_t value) { out.append(reinterpret_cast<const char*>(&value), 2); }
void put32(std::string& out, std::uint32_t value) { out.append(reinterpret_cast<const char*>(&value), 4); }

// A record is a 4-byte head, type and then body length, followed by the body. The length has 16
// bits, so a body must stay below 65,536 bytes; the longest one here, the string table for 600
// rows, has 4113.
void record(std::string& out, std::uint16_t type, const std::string& body) {
    put16(out, type);
    put16(out, static_cast<std::uint16_t>(body.size()));
    out += body;
}

// The kind separates the two parts of the stream: 0x0005 opens the workbook globals and 0x0010 the
// worksheet.
std::string bof(std::uint16_t kind) {
    std::string body;
    put16(body, 0x0600);  // BIFF8
    put16(body, kind);
    put16(body, 0x0DBB);
    put16(body, 0x07CC);
    put32(body, 0);
    put32(body, 6);
    return body;
}

// The six bytes that start each cell record; the caller appends the value, a 4-byte string index
// or an 8-byte double.
std::string cell_position(std::uint16_t row, std::uint16_t column) {
    std::string body;
    put16(body, row);
    put16(body, column);
    put16(body, 0);  // the one cell format
    return body;
}

/// The BIFF8 workbook stream of one sheet: the header row "name, score", then (x<i>, i * 1.5);
/// data_rows -1 leaves out the header too. The sheet's dimensions claim its real extent unless
/// claimed_rows and claimed_columns say otherwise.
std::string workbook_stream(int data_rows, std::optional<std::uint32_t> claimed_rows = std::nullopt,
                            std::optional<std::uint16_t> claimed_columns = std::nullopt) {
    // Cells refer to these by position: 0 and 1 are the headings, and x0 starts at 2.
    std::vector<std::string> strings = {"name", "score"};
    for (int row = 0; row < data_rows; ++row)
        strings.push_back("x" + std::to_string(row));

    std::string sst;
    // The first count is of uses and the second of distinct strings. They are equal because no
    // string is used by more than one cell.
    put32(sst, static_cast<std::uint32_t>(strings.size()));
    put32(sst, static_cast<std::uint32_t>(strings.size()));
    for (const std::string& text : strings) {
        put16(sst, static_cast<std::uint16_t>(text.size()));
        sst += '\0';  // 8-bit characters
        sst += text;
    }
    std::string format;  // one cell format: font 0, number format 0 (General)
    put16(format, 0);
    put16(format, 0);
    format += std::string(16, '\0');

    std::string globals;
    record(globals, 0x0809, bof(0x0005));
    record(globals, 0x0042, std::string("\xB0\x04", 2));  // code page 1200
    record(globals, 0x00E0, format);
    record(globals, 0x00FC, sst);
    // Streams below 4096 bytes would live in the compound file's mini stream, which this builder lacks.
    record(globals, 0x005C, std::string(4200, ' '));
    const std::string sheet_name = "Sheet1";
    // Record head 4, sheet offset 4, visibility and type 2, name length and character flag 2, name
    // 6: 18 bytes in all. It has to match what is appended to sheet_entry below, or the offset
    // misses the start of the sheet.
    std::size_t sheet_record_size = 4 + 4 + 2 + 2 + sheet_name.size();
    // Taken while globals still ends just before this record, so the record's own size and the 4
    // bytes of the closing one are added by hand. A record inserted between here and the end of
    // the globals would have to be added as well.
    std::size_t sheet_offset = globals.size() + sheet_record_size + 4;  // after this record and EOF
    std::string sheet_entry;
    put32(sheet_entry, static_cast<std::uint32_t>(sheet_offset));
    put16(sheet_entry, 0);  // visible worksheet
    sheet_entry += static_cast<char>(sheet_name.size());
    sheet_entry += '\0';
    sheet_entry += sheet_name;
    record(globals, 0x0085, sheet_entry);
    record(globals, 0x000A, "");

    std::string sheet;
    record(sheet, 0x0809, bof(0x0010));
    std::string dimensions;
    put32(dimensions, 0);
    // The end row is exclusive: 3 data rows and the header give 4, and data_rows -1 gives 0.
    put32(dimensions, claimed_rows.value_or(static_cast<std::uint32_t>(data_rows + 1)));
    put16(dimensions, 0);
    put16(dimensions, claimed_columns.value_or(2));
    put16(dimensions, 0);
    record(sheet, 0x0200, dimensions);
    // Runs once more than data_rows for the header, and not at all for -1.
    for (int row = 0; row <= data_rows; ++row) {
        std::string label = cell_position(static_cast<std::uint16_t>(row), 0);
        // Sheet row 1 holds x0, which is string 2, so a data row uses its row number plus one. The
        // header row uses string 0.
        put32(label, static_cast<std::uint32_t>(row == 0 ? 0 : row + 1));
        record(sheet, 0x00FD, label);
        if (row == 0) {
            std::string header = cell_position(0, 1);
            put32(header, 1);
            record(sheet, 0x00FD, header);
            continue;
        }
        std::string number = cell_position(static_cast<std::uint16_t>(row), 1);
        // Sheet rows 1, 2 and 3 hold 0, 1.5 and 3.
        double value = (row - 1) * 1.5;
        number.append(reinterpret_cast<const char*>(&value), sizeof value);
        record(sheet, 0x0203, number);
    }
    record(sheet, 0x000A, "");
    // The sheet must follow the globals directly, because sheet_offset counts from the start of
    // the stream.
    return globals + sheet;
}

/// A compound file (512-byte sectors) holding the stream as "Workbook": FAT, directory, stream.
std::string compound_file(const std::string& stream) {
    constexpr std::uint32_t end_of_chain = 0xFFFFFFFE;
    constexpr std::uint32_t free_sector = 0xFFFFFFFF;
    // Rounds up to whole sectors: 513 bytes take (513 + 511) / 512 = 2.
    const std::uint32_t stream_sectors = static_cast<std::uint32_t>((stream.size() + 511) / 512);
    // A 512-byte sector holds 128 entries of 4 bytes. Two go to the table itself and the
    // directory, which leaves 126 sectors, or 64,512 bytes, for the stream.
    EXPECT_LE(stream_sectors + 2, 128u) << "one FAT sector is all this builder writes";

    std::string header("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    header += std::string(16, '\0');
    put16(header, 0x003E);
    put16(header, 0x0003);
    put16(header, 0xFFFE);
    put16(header, 9);
    put16(header, 6);
    header += std::string(6, '\0');
    put32(header, 0);  // directory sectors (always 0 in version 3)
    put32(header, 1);  // FAT sectors
    put32(header, 1);  // first directory sector
    put32(header, 0);
    put32(header, 4096);          // mini stream cutoff
    put32(header, end_of_chain);  // no mini FAT
    put32(header, 0);
    put32(header, end_of_chain);  // no extra FAT index sectors
    put32(header, 0);
    put32(header, 0);  // the FAT is sector 0
    // Fills the remaining 108 of the 109 table slots. With the 76 bytes before the slots this
    // makes the header exactly 512 bytes, so sector 0 starts at byte 512.
    for (int index = 1; index < 109; ++index)
        put32(header, free_sector);

    std::string fat;
    put32(fat, 0xFFFFFFFD);    // sector 0 holds the FAT
    put32(fat, end_of_chain);  // sector 1 the directory
    // Stream sector 0 is file sector 2, so each entry names the sector after its own: entry 2
    // holds 3, entry 3 holds 4, and the last one ends the chain.
    for (std::uint32_t sector = 0; sector < stream_sectors; ++sector)
        put32(fat, sector + 1 == stream_sectors ? end_of_chain : sector + 3);
    while (fat.size() < 512)
        put32(fat, free_sector);

    auto entry = [](const std::u16string& name, std::uint8_t type, std::uint32_t child, std::uint32_t start,
                    std::uint32_t size) {
        std::string out(128, '\0');
        std::memcpy(out.data(), name.data(), name.size() * 2);
        // The stored length is in bytes and includes the closing zero: "Workbook" gives (8 + 1) *
        // 2 = 18.
        std::uint16_t name_bytes = static_cast<std::uint16_t>((name.size() + 1) * 2);
        std::memcpy(out.data() + 0x40, &name_bytes, 2);
        out[0x42] = static_cast<char>(type);
        out[0x43] = 1;
        // Neither entry has siblings, so both sibling links are set to none. Left at zero they
        // would point to entry 0, the root.
        std::uint32_t none = 0xFFFFFFFF;
        std::memcpy(out.data() + 0x44, &none, 4);
        std::memcpy(out.data() + 0x48, &none, 4);
        std::memcpy(out.data() + 0x4C, &child, 4);
        std::memcpy(out.data() + 0x74, &start, 4);
        std::memcpy(out.data() + 0x78, &size, 4);
        return out;
    };
    // The root's child is entry 1, the workbook, whose chain starts at sector 2 as laid out in the
    // table above. The root has no data of its own, as there is no mini stream.
    std::string directory = entry(u"Root Entry", 5, 1, end_of_chain, 0) +
                            entry(u"Workbook", 2, 0xFFFFFFFF, 2, static_cast<std::uint32_t>(stream.size()));
    directory += std::string(512 - directory.size(), '\0');

    std::string body = stream;
    // Pads the last sector with zeros. The directory entry keeps the unpadded size, so a reader
    // can tell where the stream ends.
    body += std::string(stream_sectors * 512 - stream.size(), '\0');
    // The order fixes the sector numbers: table in 0, directory in 1, stream from 2, which is byte
    // 1536 of the file.
    return header + fat + directory + body;
}

using Rows = std::vector<std::vector<std::string>>;

// Cells are compared as text, so the stored double 3.0 is expected as "3".
const Rows three_rows = {{"x0", "0"}, {"x1", "1.5"}, {"x2", "3"}};

TEST(LegacyWorkbook, ReadsTheSameTableThroughTheWorkerAsInThisProcess) {
    const std::string file = compound_file(workbook_stream(3));
    auto through_worker = detail::read_legacy_workbook(file);
    ASSERT_TRUE(through_worker.ok()) << through_worker.error().message;
    EXPECT_EQ(names_of(*through_worker), (std::vector<std::string>{"name", "score"}));
    EXPECT_EQ(cells_of(*through_worker), three_rows);

    auto in_process = detail::read_legacy_workbook_in_process(file);
    ASSERT_TRUE(in_process.ok()) << in_process.error().message;
    EXPECT_EQ(cells_of(*in_process), three_rows);
}

TEST(LegacyWorkbook, UnreadableFilesGiveTheLibraryMessageThroughTheWorker) {
    const std::string file = compound_file(workbook_stream(3));
    std::string scrambled = file;
    // Starts at the stream's first byte, so the container still opens and the damage is met in the
    // workbook records.
    for (std::size_t index = 1536; index < scrambled.size(); index += 7)
        scrambled[index] = '\xFF';
    // The allocation table covers bytes 512 to 1023, so 600 cuts into it. At 2200 the header,
    // table and directory are whole, but only 664 bytes of the stream remain.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"cut inside the allocation table", file.substr(0, 600)},
        {"cut inside the workbook stream", file.substr(0, 2200)},
        {"scrambled workbook records", scrambled},
    };
    for (const auto& [name, bytes] : cases) {
        auto result = detail::read_legacy_workbook(bytes);
        EXPECT_ERROR_MESSAGE(
            result,
            "This legacy Excel workbook could not be read; it may be damaged, password-protected or in an "
            "unsupported character set. Save it as .xlsx and upload it again.")
            << name;
    }
}

TEST(LegacyWorkbook, BillionsOfRowsOfNoColumnsAreAnEmptySheetAtOnce) {
    // Each claimed position costs a library call, so a damaged dimension record must be judged
    // before the scan, not after billions of calls.
    auto no_columns = detail::read_legacy_workbook(compound_file(workbook_stream(-1, 0xFFFFFFFF, 0)));
    EXPECT_ERROR_MESSAGE(no_columns, "The first worksheet of this workbook is empty.");
}

TEST(LegacyWorkbook, RunningOutOfDescriptorsIsAnInternalErrorNotAnException) {
    const std::string file = compound_file(workbook_stream(3));
    struct Case {
        const char* name;
        int spare_descriptors;
        const char* message;
    };
    // With no spare descriptor the memory file already fails. With two, it takes one and leaves
    // one, while a pipe needs two at once.
    const std::vector<Case> cases = {
        {"no room for the memory file", 0, "The legacy Excel workbook could not be held in memory for reading."},
        {"no room for the result pipe", 2,
         "The legacy Excel workbook reader could not be started (pipe2: Too many open files)."},
    };
    for (const Case& test : cases) {
        // The limit lives inside the lambda, so it is gone before the assertions run and may need
        // descriptors themselves.
        auto result = [&] {
            corvane::testing::DescriptorLimit limit(test.spare_descriptors);
            return detail::read_legacy_workbook(file);
        }();
        EXPECT_ERROR_MESSAGE(result, test.message) << test.name;
        if (!result.ok()) {
            EXPECT_EQ(result.error().kind, ErrorKind::internal) << test.name;
        }
    }
}

TEST(LegacyWorkbook, ThreadsReadingAtOnceEachGetTheWholeTable) {
    // Large enough to give each reader real work, yet within the builder's single table sector:
    // the stream has 27,663 bytes, which is 55 sectors.
    constexpr int data_rows = 600;
    const std::string file = compound_file(workbook_stream(data_rows));
    auto expected = detail::read_legacy_workbook_in_process(file);
    ASSERT_TRUE(expected.ok()) << expected.error().message;
    // Without this check an empty reference would match the empty slots of readers that failed.
    ASSERT_EQ(expected->row_count(), std::size_t{data_rows});
    const Rows expected_rows = cells_of(*expected);

    std::vector<Rows> seen(12);
    std::vector<std::thread> readers;
    // Each thread writes to its own slot of a vector that is not resized, so no lock is needed. A
    // failed read leaves its slot empty, which shows up as a mismatch after the join.
    for (std::size_t reader = 0; reader < seen.size(); ++reader)
        readers.emplace_back([&, reader] {
            auto result = detail::read_legacy_workbook(file);
            if (result.ok())
                seen[reader] = cells_of(*result);
        });
    for (std::thread& thread : readers)
        thread.join();
    for (std::size_t reader = 0; reader < seen.size(); ++reader)
        EXPECT_EQ(seen[reader], expected_rows) << "reader " << reader;
}

TEST(Worker, OtherArgumentsAreLeftToTheProgram) {
    // These include near misses of a worker call: the flag alone, with another format, in the
    // wrong place, or with an argument too many. An ordinary command that names an .xls file must
    // not be taken for one either.
    const std::vector<std::vector<std::string>> cases = {
        {"corvane"},
        {"corvane", "--worker"},
        {"corvane", "--worker", "csv"},
        {"corvane", "xls", "--worker"},
        {"corvane", "--worker", "xls", "extra"},
        {"corvane", "analyze", "results.xls"},
    };
    for (const auto& arguments : cases) {
        // argv needs writable strings, so the constant case is copied. The pointers stay valid
        // because storage is not changed after they are taken, and the closing null is not
        // included in the count passed on.
        std::vector<std::string> storage = arguments;
        std::vector<char*> argv;
        for (std::string& argument : storage)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        EXPECT_EQ(run_worker_if_requested(static_cast<int>(storage.size()), argv.data()), std::nullopt)
            << ::testing::PrintToString(arguments);
    }
}

}  // namespace
}  // namespace corvane::core
