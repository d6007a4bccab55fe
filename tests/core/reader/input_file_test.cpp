#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "core/reader/test_support.h"
#include "corvane/core/reader/formats.h"
#include "corvane/core/reader/input_file.h"
#include "support/temp_folder.h"
#include "support/test_files.h"

namespace corvane::core {
namespace {

using detail::DelimitedSplit;
using testing::expect_same_reading;

constexpr DelimitedSplit SEQUENTIAL{std::numeric_limits<std::size_t>::max(), 1, 2};

/// A separated export of rows passes many pages long: numbers, a text column, and every seventh
/// row a quoted note holding the separator and a line feed, so stretches start inside quotes.
std::string passes_text(int rows, char separator, bool decimal_comma) {
    const std::string sep(1, separator);
    std::string text = "Pass" + sep + "Profit" + sep + "Note\n";
    for (int row = 0; row < rows; ++row) {
        std::string profit = std::to_string(row * 37 % 1000) + (decimal_comma ? "," : ".") + std::to_string(row % 100);
        std::string note = row % 7 == 0 ? "\"say " + sep + " \n\"\"x\"\"\"" : "n" + std::to_string(row);
        text += std::to_string(row) + sep + profit + sep + note + "\n";
    }
    return text;
}

// Every sample, mapped and read as an upload of its name, reads as its bytes in memory do.
TEST(ReaderInputFile, MappedSamplesReadAsFromMemory) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(testing::sample_path(""))) {
        if (!entry.is_regular_file() || entry.file_size() == 0)
            continue;
        SCOPED_TRACE(entry.path().string());
        const std::string bytes = testing::read_bytes(entry.path().string());
        std::optional<InputFile> file = InputFile::open(entry.path().string(), 1);
        ASSERT_TRUE(file);
        ASSERT_EQ(file->memory(), InputMemory::mapped_file);
        ASSERT_EQ(file->bytes(), bytes);
        const std::string name = entry.path().filename().string();
        expect_same_reading(read_any(bytes, name), read_any(file->bytes(), name, file->memory()));
    }
}

// The parallel reading gives back a mapped file's pages as it goes; a text that had to be decoded
// or repaired is a copy in memory, which must never be given back (it would read as zeros).
TEST(ReaderInputFile, MappedTextsReadAsFromMemoryAtEverySplit) {
    const std::string plain = passes_text(20'000, ',', false);
    std::string utf16 = "\xFF\xFE";
    for (char c : passes_text(8'000, '\t', false)) {
        utf16.push_back(c);
        utf16.push_back('\0');
    }
    std::string invalid = plain;
    invalid.insert(plain.size() / 2, "\xFF\xC3");
    const std::vector<std::pair<std::string, std::string>> texts = {
        {"plain", plain},
        {"utf-8 mark", "\xEF\xBB\xBF" + plain},
        {"utf-16", utf16},
        {"invalid byte", invalid},
        {"decimal comma", passes_text(20'000, ';', true)},
        {"open quote", plain + "1,\"2\n3\n"},
    };
    const std::vector<DelimitedSplit> splits = {{0, 1, 1 << 12}, {0, 5000, 64}, {0, 1 << 16, 8}};
    testing::TempFolder folder;
    for (const auto& [label, text] : texts) {
        SCOPED_TRACE(label);
        const std::string path = folder.write(label + ".csv", text);
        const ErrorOr<Table> reference = detail::read_delimited(text, SEQUENTIAL);
        for (const DelimitedSplit& split : splits) {
            SCOPED_TRACE("stretches of at least " + std::to_string(split.chunk_bytes) + " bytes");
            std::optional<InputFile> file = InputFile::open(path, 1);
            ASSERT_TRUE(file);
            expect_same_reading(reference, detail::read_delimited(file->bytes(), split, file->memory()));
            // Pages given back read from the file again.
            EXPECT_TRUE(file->bytes() == text);
        }
    }
}

// What cannot or need not be mapped is read into memory, as before.
TEST(ReaderInputFile, SmallEmptyAndUnmappableFilesAreRead) {
    testing::TempFolder folder;
    const std::string small = folder.write("small.csv", "a,b\n1,2\n");
    const std::string empty = folder.write("empty.csv", "");
    const std::string fifo = folder.file("fifo.csv");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::thread writer([&] { std::ofstream(fifo, std::ios::binary) << "p,q\n3,4\n"; });
    struct Case {
        std::string path;
        std::size_t map_from;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {small, InputFile::MAP_FROM_BYTES, "a,b\n1,2\n"},
        {empty, 1, ""},
        {fifo, 1, "p,q\n3,4\n"},
        {"/dev/null", 1, ""},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.path);
        std::optional<InputFile> file = InputFile::open(entry.path, entry.map_from);
        ASSERT_TRUE(file);
        EXPECT_EQ(file->memory(), InputMemory::owned);
        EXPECT_EQ(file->bytes(), entry.bytes);
        EXPECT_FALSE(file->shrank());
    }
    writer.join();
    auto read = read_any(InputFile::open(empty, 1)->bytes(), "empty.csv");
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().message, "The file is empty.");
    EXPECT_FALSE(InputFile::open(folder.path().string(), 1));
    EXPECT_FALSE(InputFile::open(folder.file("missing.csv"), 1));
}

// A file cut short under its mapping would raise a bus error where its lost pages are read; they
// read as zeros instead, and the file says it shrank.
TEST(ReaderInputFile, FileTruncatedWhileMappedReadsAsZerosAndSaysSo) {
    testing::TempFolder folder;
    const std::string text = passes_text(5'000, ',', false);
    const std::string path = folder.write("cut.csv", text);
    const std::size_t kept = 5000;
    {
        std::optional<InputFile> file = InputFile::open(path, 1);
        ASSERT_TRUE(file);
        ASSERT_EQ(file->memory(), InputMemory::mapped_file);
        std::filesystem::resize_file(path, kept);
        std::string_view bytes = file->bytes();
        ASSERT_EQ(bytes.size(), text.size());
        EXPECT_EQ(bytes.substr(0, kept), std::string_view(text).substr(0, kept));
        EXPECT_TRUE(std::all_of(bytes.begin() + kept, bytes.end(), [](char byte) { return byte == '\0'; }));
        EXPECT_TRUE(file->shrank());
        EXPECT_FALSE(read_any(bytes, "cut.csv", file->memory()).ok());
    }
    std::optional<InputFile> again = InputFile::open(path, 1);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->bytes(), std::string_view(text).substr(0, kept));
    EXPECT_FALSE(again->shrank());
}

// The handler takes only the faults of mapped inputs: any other bus error ends the process as before.
TEST(ReaderInputFile, OtherBusErrorsStillEndTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    testing::TempFolder folder;
    const std::string input = folder.write("input.csv", passes_text(100, ',', false));
    const std::string other = folder.write("other.bin", std::string(1 << 16, 'x'));
    auto touch_lost_page = [&] {
        std::optional<InputFile> file = InputFile::open(input, 1);
        int descriptor = ::open(other.c_str(), O_RDONLY);
        void* mapping = mmap(nullptr, 1 << 16, PROT_READ, MAP_PRIVATE, descriptor, 0);
        std::filesystem::resize_file(other, 0);
        volatile char byte = static_cast<const char*>(mapping)[1 << 15];
        (void)byte;
    };
    EXPECT_EXIT(
        touch_lost_page(), [](int status) { return !WIFEXITED(status) || WEXITSTATUS(status) != 0; }, "");
}

}  // namespace
}  // namespace corvane::core
