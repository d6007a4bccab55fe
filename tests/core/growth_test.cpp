// Inputs that grow in one dimension at a time, at sizes where a step whose time grows with the
// square of the input runs for minutes and a linear one for milliseconds. Nothing here is timed:
// each test is bounded by its own time-out.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "corvane/core/columns.h"
#include "corvane/core/evaluation/evaluation.h"
#include "corvane/core/reader/formats.h"
#include "corvane/core/reader/reader.h"
#include "core/reader/test_support.h"
#include "core/reader/zip_support.h"
#include "support/error_assertions.h"

namespace corvane::core {
namespace {

using Grid = std::vector<std::vector<std::string>>;

// ---------------------------------------------------------------- writing one grid in every format

std::string joined(const std::vector<std::string>& cells, char separator) {
    // The separator goes only between cells, and nothing is quoted or escaped, so a cell that
    // holds the separator or a line break would change the shape of the grid. The grids in these
    // tests hold neither.
    std::string line;
    for (std::size_t index = 0; index < cells.size(); ++index) {
        if (index > 0)
            line += separator;
        line += cells[index];
    }
    return line;
}

std::string delimited(const Grid& grid, char separator) {
    std::string text;
    // Each row ends with a line break, the last one included.
    for (const auto& row : grid)
        text += joined(row, separator) + "\n";
    return text;
}

std::string html(const Grid& grid) {
    std::string text = "<html><body><table>";
    for (std::size_t row = 0; row < grid.size(); ++row) {
        text += "<tr>";
        // Row 0 is written as header cells and later rows as data cells. Cell text goes in
        // unescaped, so it must not contain markup characters.
        for (const auto& cell : grid[row])
            text += (row == 0 ? "<th>" : "<td>") + cell + (row == 0 ? "</th>" : "</td>");
        text += "</tr>";
    }
    return text + "</table></body></html>";
}

std::string spreadsheetml_xml(const Grid& grid) {
    std::string text =
        "<?xml version=\"1.0\"?><Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\" "
        "xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\"><Worksheet ss:Name=\"Results\"><Table>";
    for (const auto& row : grid) {
        text += "<Row>";
        // Numbers are typed as String here too, unlike in sheet_xml, which writes whole numbers as
        // numeric cells.
        for (const auto& cell : row)
            text += "<Cell><Data ss:Type=\"String\">" + cell + "</Data></Cell>";
        text += "</Row>";
    }
    return text + "</Table></Worksheet></Workbook>";
}

bool is_whole_number(const std::string& text) {
    // Digits only: "12" passes, while "-1", "1.5" and the empty string do not. The empty check is
    // needed because find_first_not_of finds nothing in an empty string either.
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

std::string sheet_xml(const Grid& grid) {
    std::string text = "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
    for (const auto& row : grid) {
        text += "<row>";
        // Cells carry no reference such as "B2", so their order alone gives the column. An empty
        // cell must therefore still be written, or the cells after it would move left. Text is
        // stored inline, which saves the package a shared string part.
        for (const auto& cell : row)
            text += cell.empty()            ? "<c/>"
                    : is_whole_number(cell) ? "<c><v>" + cell + "</v></c>"
                                            : "<c t=\"inlineStr\"><is><t>" + cell + "</t></is></c>";
        text += "</row>";
    }
    return text + "</sheetData></worksheet>";
}

std::string xlsx(const Grid& grid) {
    const std::string relationships = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    // The parts form a chain that a reader follows: the root relationships lead to the workbook,
    // its sheet entry names rId1, and the workbook's own relationships resolve that id to
    // sheet1.xml, relative to the xl folder. A path or id changed in one part must be changed in
    // the part that refers to it.
    return testing::make_zip({
        {"_rels/.rels",
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" Type=\"" +
             relationships + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
        {"xl/workbook.xml",
         "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
         "xmlns:r=\"" +
             relationships +
             "\"><sheets><sheet name=\"Results\" sheetId=\"1\" r:id=\"rId1\"/>"
             "</sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels",
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" Type=\"" +
             relationships + "/worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>"},
        {"xl/worksheets/sheet1.xml", sheet_xml(grid)},
    });
}

// One way to turn a grid into a file: the name the bytes are read under, the writer, and the
// widest header the width tests may give it.
struct Format {
    const char* filename;
    std::function<std::string(const Grid&)> write;
    std::size_t max_width;  // spreadsheets hold at most 16384 columns
};

// The order matters: EmptyHeaderNamesAreNamedByPositionInOnePass picks the CSV and the XLSX
// entries by index 0 and 4.
const std::vector<Format> formats = {
    {"export.csv", [](const Grid& grid) { return delimited(grid, ','); }, 50'000},
    {"export.tsv", [](const Grid& grid) { return delimited(grid, '\t'); }, 50'000},
    {"export.html", html, 50'000},
    {"export.xml", spreadsheetml_xml, 16'384},
    {"export.xlsx", xlsx, 16'384},
};

/// A header, then rows of small whole numbers that vary down each column.
Grid grid_with_header(std::vector<std::string> header, std::size_t rows) {
    // The braces make a grid with one row, the header. Since header is moved from here, the width
    // below is read from grid.front().
    Grid grid{std::move(header)};
    for (std::size_t row = 0; row < rows; ++row) {
        std::vector<std::string> cells;
        // Column 0 runs 0, 7, 1, 8 and so on. As 7 and 13 share no factor, a column repeats a
        // value only after 13 rows.
        for (std::size_t column = 0; column < grid.front().size(); ++column)
            cells.push_back(std::to_string((row * 7 + column) % 13));
        grid.push_back(std::move(cells));
    }
    return grid;
}

Table read_ok(const Format& format, const Grid& grid) {
    return testing::table_ok(read_any(format.write(grid), format.filename));
}

// ---------------------------------------------------------------- readers

TEST(Growth, RepeatedHeaderNamesAreNumberedInOnePass) {
    // Probing from ".1" again for each repeat would take over a billion lookups at 50,000 columns,
    // so the numbering has to remember where it got to for each name.
    for (const Format& format : formats) {
        SCOPED_TRACE(format.filename);
        const std::size_t count = format.max_width;
        std::vector<std::string> header(count, "Lots");
        header[1] = "Lots.2";  // taken, so the repeats skip it
        Table table = read_ok(format, grid_with_header(header, 2));
        // An assertion that stops the test, because the checks below index into the columns.
        ASSERT_EQ(table.columns.size(), count);
        EXPECT_EQ(table.columns[0].name, "Lots");
        EXPECT_EQ(table.columns[1].name, "Lots.2");
        // The first repeat, in column 2, takes ".1". The next finds ".2" held by column 1 and
        // takes ".3", so from column 3 on the suffix equals the position and the last of 50,000
        // columns is "Lots.49999".
        EXPECT_EQ(table.columns[2].name, "Lots.1");
        EXPECT_EQ(table.columns[3].name, "Lots.3");
        EXPECT_EQ(table.columns[count - 1].name, "Lots." + std::to_string(count - 1));
    }
}

TEST(Growth, EmptyHeaderNamesAreNamedByPositionInOnePass) {
    // The XLSX width, 16384, is the smaller of the two formats read below, so one grid fits both.
    const std::size_t count = formats[4].max_width;
    std::vector<std::string> header(count, "");
    header[0] = "Unnamed: 2";  // the name an empty header at position 2 would get
    header[count - 1] = "Last";
    const Grid grid = grid_with_header(header, 2);
    // The expected names come straight from distinct_names. The checks below pin its rules first,
    // and the loop then requires the readers to return the same list.
    std::vector<std::string> names = distinct_names(grid.front());
    ASSERT_EQ(names.size(), count);
    EXPECT_EQ(names[1], "Unnamed: 1");
    // Column 0 already holds "Unnamed: 2", so the positional name for column 2 gets a suffix as
    // any other repeat would.
    EXPECT_EQ(names[2], "Unnamed: 2.1");
    EXPECT_EQ(names[count - 2], "Unnamed: " + std::to_string(count - 2));
    for (const Format& format : {formats[0], formats[4]}) {
        SCOPED_TRACE(format.filename);
        EXPECT_EQ(testing::names_of(read_ok(format, grid)), names);
    }
}

TEST(Growth, ManyColumnsRead) {
    // All the names differ, so no renaming is involved and the width alone is what grows.
    for (const Format& format : formats) {
        SCOPED_TRACE(format.filename);
        std::vector<std::string> header;
        for (std::size_t column = 0; column < format.max_width; ++column)
            header.push_back("c" + std::to_string(column));
        EXPECT_EQ(read_ok(format, grid_with_header(header, 3)).columns.size(), header.size());
    }
}

TEST(Growth, ManyRowsRead) {
    // Built once and written in each format. The grid has 200,001 rows, and the header is not part
    // of the row count expected below.
    const Grid tall = grid_with_header({"a", "b", "c"}, 200'000);
    for (const Format& format : formats) {
        SCOPED_TRACE(format.filename);
        EXPECT_EQ(read_ok(format, tall).row_count(), 200'000u);
    }
}

TEST(Growth, LongCellsRead) {
    // The long cell is 8 MiB, or 8,388,608 characters. It sits in the first data row, next to a
    // short number.
    const Grid long_cell = {{"note", "n"}, {std::string(8 << 20, 'x'), "1"}};
    for (const Format& format : formats) {
        SCOPED_TRACE(format.filename);
        Table table = read_ok(format, long_cell);
        ASSERT_EQ(table.columns.size(), 2u);
        // Comparing the length shows that the cell came back neither cut short nor split.
        EXPECT_EQ(table.columns[0].text(0).size(), std::size_t{8 << 20});
    }
}

// ---------------------------------------------------------------- the planner and the evaluation

/// Twelve passes of input_count varying inputs "c0", "c1", …, then a profit factor and a net profit.
Table wide_passes(std::size_t input_count) {
    constexpr std::size_t passes = 12;
    Table table;
    for (std::size_t input = 0; input < input_count; ++input) {
        Column column("c" + std::to_string(input));
        // With twelve passes and a step of 7 modulo 13, each input column holds twelve different
        // values, so none of them is constant.
        for (std::size_t pass = 0; pass < passes; ++pass)
            column.push_number(static_cast<double>((pass * 7 + input) % 13));
        table.columns.push_back(std::move(column));
    }
    Column profit_factor("Profit Factor"), net_profit("Net Profit");
    // The profit factor cycles through 1.0, 1.2, 1.4, 1.6 and 1.8, and the net profit climbs from
    // 0 to 1100. Pass 0 has a net profit of 0, which the planner test expects in its preview.
    for (std::size_t pass = 0; pass < passes; ++pass) {
        profit_factor.push_number(1.0 + static_cast<double>(pass % 5) * 0.2);
        net_profit.push_number(100.0 * static_cast<double>(pass));
    }
    table.columns.push_back(std::move(profit_factor));
    table.columns.push_back(std::move(net_profit));
    return table;
}

TEST(Growth, ThePlannerTakesAWideExportInOnePass) {
    constexpr std::size_t inputs = 200'000;
    ColumnPlan plan = inspect_columns(wide_passes(inputs));
    ASSERT_TRUE(plan.ok) << plan.error.value_or("");
    EXPECT_EQ(plan.params.size(), inputs);
    nlohmann::ordered_json json = plan.public_dict();
    // An ordered_json object keeps its keys in insertion order and finds a key by scanning from
    // the front. One lookup in a row this wide is cheap, but looking up each key while building
    // the row would grow with the square of the width.
    const auto& first_row = json["preview"][0];
    // The two extra entries are the metric columns. The check comes first because a const lookup
    // of a key that is not there is undefined.
    ASSERT_EQ(first_row.size(), inputs + 2);
    EXPECT_EQ(first_row.begin().key(), "c0");
    // Pass 0 of input 199,999 holds 199999 % 13 = 7. The preview gives values as text, hence the
    // quotes.
    EXPECT_EQ(first_row["c199999"], "7");
    EXPECT_EQ(first_row["Net Profit"], "0");
}

TEST(Growth, TheEvaluationLooksUpEveryMappedInputOnce) {
    constexpr std::size_t inputs = 200'000;
    Mapping mapping;
    // Each pair runs from the metric's key to the header it has in the file.
    mapping.metrics = {{"profit_factor", "Profit Factor"}, {"net_profit", "Net Profit"}};
    for (std::size_t input = 0; input < inputs; ++input)
        mapping.params.push_back("c" + std::to_string(input));
    // Repeats, a metric's own column and a column the file lacks add no input.
    mapping.params.push_back("c0");
    mapping.params.push_back("Net Profit");
    mapping.params.push_back("absent");
    // A fixed time keeps the result independent of the clock.
    const auto now = std::chrono::system_clock::time_point{};
    EvalResult mapped = evaluate(wide_passes(inputs), "wide.csv", mapping, now);
    ASSERT_TRUE(mapped.ok) << mapped.error.value_or("");
    // The mapping lists 200,003 names and only 200,000 may come back. The last one being "c199999"
    // shows that none of the three extras was appended.
    ASSERT_EQ(mapped.params.size(), inputs);
    EXPECT_EQ(mapped.params.front().name, "c0");
    EXPECT_EQ(mapped.params.back().name, "c199999");

    // With no mapping, the inputs have to be found from the table itself, and the same 200,000 are
    // expected.
    EvalResult detected = evaluate(wide_passes(inputs), "wide.csv", std::nullopt, now);
    ASSERT_TRUE(detected.ok) << detected.error.value_or("");
    EXPECT_EQ(detected.params.size(), inputs);
}

// ---------------------------------------------------------------- the caps follow the input

TEST(Growth, TableCapsAreAFixedMultipleOfTheInputAboveASmallFloor) {
    // Cells are capped at two per input byte and text at four bytes per input byte, with floors of
    // 1,048,576 cells and 16 MiB. So 100 MiB of input allows 200 Mi cells and 400 MiB of text.
    EXPECT_EQ(detail::max_table_cells(0), std::size_t{1} << 20);
    EXPECT_EQ(detail::max_table_cells(100 << 20), std::size_t{200} << 20);
    EXPECT_EQ(detail::max_table_text(1000), std::size_t{16} << 20);
    EXPECT_EQ(detail::max_table_text(100 << 20), std::size_t{400} << 20);
    // Doubling this size would wrap round to 0. The cap has to stop at SIZE_MAX instead, or the
    // largest inputs would get the smallest allowance.
    EXPECT_EQ(detail::max_table_cells(SIZE_MAX / 2 + 1), SIZE_MAX);

    // A workbook is held to what it unpacks to: this sheet of two million cells compresses to a
    // fraction of a megabyte, which by itself would allow only the floor.
    const std::string workbook = xlsx(grid_with_header({"a", "b", "c", "d", "e"}, 400'000));
    // This guards the premise: the read below shows that the unpacked size counts only while the
    // archive itself stays small. The sheet holds 400,001 rows of 5 cells, well above the floor of
    // 1,048,576.
    ASSERT_LT(workbook.size(), std::size_t{1} << 20);
    EXPECT_EQ(testing::table_ok(read_any(workbook, "tall.xlsx")).row_count(), 400'000u);

    // A page of a few kilobytes whose spans describe tens of millions of cells.
    std::string rows;
    // Each row is 32 bytes but spans 1,000 columns, so with the header the page describes
    // 2,001,000 cells in about 64,000 bytes. Twice that size is still below the floor, which is
    // why the message quotes 1048576.
    for (int row = 0; row < 2000; ++row)
        rows += "<tr><td colspan=1000>x</td></tr>";
    EXPECT_ERROR_MESSAGE(read_any("<table><tr><th colspan=1000>h</th></tr>" + rows + "</table>", "spans.html"),
                         "The table in this file would hold more than 1048576 cells, which is too large to analyse; "
                         "the file may be damaged.");
}

// ---------------------------------------------------------------- legacy workbooks

void put16(std::string& out, std::uint16_t value) { out.append(reinterpret_cast<const char*>(&value), 2); }
// Both helpers copy the value in the host's byte order. The fields of these files are
// little-endian, so the host has to be as well.
void put32(std::string& out, std::uint32_t value) { out.append(reinterpret_cast<const char*>(&value), 4); }

// A record is its type, the length of its body and the body. The length has 16 bits, so a body
// must stay below 65,536 bytes; the longest here is 4,200.
void record(std::string& out, std::uint16_t type, const std::string& body) {
    put16(out, type);
    put16(out, static_cast<std::uint16_t>(body.size()));
    out += body;
}

// The body that opens a section of the stream. The kind is 0x0005 for the workbook's globals and
// 0x0010 for a worksheet.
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

/// A BIFF8 workbook stream of sheet_count worksheets: the first holds the header "name" over the
/// numbers 1 to 9, the others nothing.
std::string workbook_stream(std::size_t sheet_count) {
    std::string format;  // one cell format: font 0, number format 0 (General)
    put16(format, 0);
    put16(format, 0);
    format += std::string(16, '\0');
    // The shared strings: one use, one distinct string, then its length in characters, a zero flag
    // for one byte per character, and the text. The header cell refers to it by index 0.
    std::string sst;
    put32(sst, 1);
    put32(sst, 1);
    put16(sst, 4);
    sst += '\0';
    sst += "name";

    std::string globals;
    record(globals, 0x0809, bof(0x0005));
    record(globals, 0x0042, std::string("\xB0\x04", 2));  // code page 1200
    record(globals, 0x00E0, format);
    record(globals, 0x00FC, sst);
    // compound_file writes no mini stream and declares a cutoff of 4,096 bytes. A shorter stream
    // would be looked for in the mini stream, so this padding keeps even the one-sheet workbook
    // above the cutoff.
    record(globals, 0x005C, std::string(4200, ' '));  // past the mini-stream cutoff
    std::vector<std::string> names;
    // Each list entry stores where its sheet starts, which depends on the length of the whole
    // list, so that length is added up before any entry is written.
    std::size_t listing = 4;  // the end-of-file record after the list
    for (std::size_t sheet = 0; sheet < sheet_count; ++sheet) {
        names.push_back("S" + std::to_string(sheet));
        // A 4-byte record head, 8 fixed bytes and the name: 14 bytes for "S0". This must match the
        // entry built in the loop below.
        listing += 4 + 8 + names.back().size();
    }

    std::string sheet;
    record(sheet, 0x0809, bof(0x0010));
    std::string dimensions;
    // The used range, with each end one past the last: rows 0 to 10 and columns 0 to 1, for the
    // header and nine numbers.
    put32(dimensions, 0);
    put32(dimensions, 10);
    put16(dimensions, 0);
    put16(dimensions, 1);
    put16(dimensions, 0);
    record(sheet, 0x0200, dimensions);
    // Row 0, column 0, cell format 0, and index 0 in the shared strings, which is "name".
    std::string label;
    put16(label, 0);
    put16(label, 0);
    put16(label, 0);
    put32(label, 0);
    record(sheet, 0x00FD, label);
    for (std::uint16_t row = 1; row < 10; ++row) {
        std::string number;
        put16(number, row);
        put16(number, 0);
        put16(number, 0);
        double value = row;
        number.append(reinterpret_cast<const char*>(&value), sizeof value);
        record(sheet, 0x0203, number);
    }
    record(sheet, 0x000A, "");

    std::string empty_sheet;
    record(empty_sheet, 0x0809, bof(0x0010));
    record(empty_sheet, 0x000A, "");
    // Taken while globals does not yet hold the list, so adding listing gives the position just
    // after the globals. Moved below the loop, it would count the list twice.
    std::size_t offset = globals.size() + listing;
    for (std::size_t index = 0; index < sheet_count; ++index) {
        std::string entry;
        put32(entry, static_cast<std::uint32_t>(offset));
        put16(entry, 0);  // a visible worksheet
        // The name's length takes a single byte. The longest name used here, "S149999", has 7
        // characters.
        entry += static_cast<char>(names[index].size());
        entry += '\0';
        entry += names[index];
        record(globals, 0x0085, entry);
        // The offsets assume the order in which the stream is put together below: the filled sheet
        // first, then the empty ones, 24 bytes each.
        offset += index == 0 ? sheet.size() : empty_sheet.size();
    }
    record(globals, 0x000A, "");
    std::string stream = globals + sheet;
    for (std::size_t index = 1; index < sheet_count; ++index)
        stream += empty_sheet;
    return stream;
}

/// A compound file of 512-byte sectors holding stream as "Workbook": the allocation table
/// (listed in the header, so at most 109 sectors of it), the directory, then the stream.
std::string compound_file(const std::string& stream) {
    constexpr std::uint32_t end_of_chain = 0xFFFFFFFE;
    constexpr std::uint32_t free_sector = 0xFFFFFFFF;
    // Rounded up to whole sectors: 4,096 bytes take 8 and 4,097 take 9.
    const std::uint32_t stream_sectors = static_cast<std::uint32_t>((stream.size() + 511) / 512);
    std::uint32_t table_sectors = 1;
    // A table sector holds 128 entries of 4 bytes, and the table must cover itself, the directory
    // and the stream. One sector is enough for a stream of 126 sectors; a 127th needs 129 entries
    // and so a second table sector.
    while (table_sectors * 128 < table_sectors + 1 + stream_sectors)
        ++table_sectors;
    // 109 table sectors cover a stream of 13,842 sectors, about 7.1 million bytes. The largest
    // workbook built here, with 150,000 sheets, takes about 6.3 million.
    if (table_sectors > 109)
        throw std::logic_error("the stream needs more allocation table than the header lists");

    // The fields up to the end of the loop below add up to exactly 512 bytes. Sector 0 starts
    // right after them, so a field added or dropped would shift every sector.
    std::string header("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    header += std::string(16, '\0');
    put16(header, 0x003E);
    put16(header, 0x0003);
    put16(header, 0xFFFE);
    // Sector sizes are given as powers of two: 9 for 512 bytes, and 6 for mini sectors of 64.
    put16(header, 9);
    put16(header, 6);
    header += std::string(6, '\0');
    put32(header, 0);
    put32(header, table_sectors);
    put32(header, table_sectors);  // the directory follows the table
    put32(header, 0);
    put32(header, 4096);
    // There is no mini-stream table and no further list of table sectors, so each has an end
    // marker as its start and a count of 0.
    put32(header, end_of_chain);
    put32(header, 0);
    put32(header, end_of_chain);
    put32(header, 0);
    // The allocation table fills the first sectors of the file, so its sector numbers are simply
    // 0, 1, 2 and so on. Unused places are marked free.
    for (std::uint32_t index = 0; index < 109; ++index)
        put32(header, index < table_sectors ? index : free_sector);

    std::string table;
    // The table's own sectors carry a special mark in place of a link to a next sector.
    for (std::uint32_t sector = 0; sector < table_sectors; ++sector)
        put32(table, 0xFFFFFFFD);
    put32(table, end_of_chain);  // the directory
    const std::uint32_t first = table_sectors + 1;
    // Each entry names the sector that follows. With one table sector and a stream of ten, the
    // stream starts at sector 2: entry 2 holds 3, and so on until entry 11 ends the chain.
    for (std::uint32_t sector = 0; sector < stream_sectors; ++sector)
        put32(table, sector + 1 == stream_sectors ? end_of_chain : first + sector + 1);
    while (table.size() < table_sectors * 512)
        put32(table, free_sector);

    auto entry = [](const std::u16string& name, std::uint8_t type, std::uint32_t child, std::uint32_t start,
                    std::uint32_t size) {
        std::string out(128, '\0');
        std::memcpy(out.data(), name.data(), name.size() * 2);
        // The name's length is in bytes and counts the closing zero, so "Workbook" gives 18. The
        // name field has room for 64 bytes.
        std::uint16_t name_bytes = static_cast<std::uint16_t>((name.size() + 1) * 2);
        std::memcpy(out.data() + 0x40, &name_bytes, 2);
        out[0x42] = static_cast<char>(type);
        out[0x43] = 1;
        std::uint32_t none = 0xFFFFFFFF;
        std::memcpy(out.data() + 0x44, &none, 4);
        std::memcpy(out.data() + 0x48, &none, 4);
        std::memcpy(out.data() + 0x4C, &child, 4);
        std::memcpy(out.data() + 0x74, &start, 4);
        std::memcpy(out.data() + 0x78, &size, 4);
        return out;
    };
    // Type 5 is the root and type 2 a stream. The root's child is entry 1, the workbook, which has
    // no siblings. The root has no start sector and size 0 because there is no mini stream.
    std::string directory = entry(u"Root Entry", 5, 1, end_of_chain, 0) +
                            entry(u"Workbook", 2, 0xFFFFFFFF, first, static_cast<std::uint32_t>(stream.size()));
    // Two entries of 128 bytes are filled up to the single sector that the table reserves for the
    // directory.
    directory += std::string(512 - directory.size(), '\0');

    std::string body = stream;
    body += std::string(stream_sectors * 512 - stream.size(), '\0');
    // This order is what the sector numbers above rely on: table, directory, then stream.
    return header + table + directory + body;
}

TEST(Growth, LegacyWorkbookSheetsAreCountedBeforeTheLibrarySeesThem) {
    // One sheet, exactly the limit, one past it, and far past it.
    for (std::size_t sheets :
         {std::size_t{1}, detail::MAX_LEGACY_SHEETS, detail::MAX_LEGACY_SHEETS + 1, std::size_t{150'000}}) {
        SCOPED_TRACE(sheets);
        const std::string file = compound_file(workbook_stream(sheets));
        auto counted = detail::count_legacy_sheets(file, detail::MAX_LEGACY_SHEETS);
        ASSERT_TRUE(counted.has_value());
        // Counting stops one past the limit, so 150,000 sheets report 4,097: enough to know there
        // are too many without walking the whole list.
        EXPECT_EQ(*counted, std::min(sheets, detail::MAX_LEGACY_SHEETS + 1));
        auto result = read_any(file, "results.xls");
        if (sheets <= detail::MAX_LEGACY_SHEETS) {
            ASSERT_TRUE(result.ok()) << result.error().message;
            // The nine rows are the numbers 1 to 9 on the first sheet, whose header is not
            // counted. The empty sheets after it must not affect the result.
            EXPECT_EQ(result->row_count(), 9u);
            continue;
        }
        EXPECT_ERROR_MESSAGE(result,
                             "This legacy Excel workbook lists more than 4096 worksheets, too many to read. Save the "
                             "worksheet with the results as .xlsx and upload it again.");
    }
}

}  // namespace
}  // namespace corvane::core
