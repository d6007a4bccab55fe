// Inputs that grow in one dimension to sizes where a step that compares every item with every
// other would take minutes; each test is bounded by its ctest time-out, never by a timed check.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "corvane/core/reader/reader.h"
#include "core/reader/zip_support.h"

namespace corvane::core {
namespace {

using testing::Entries;
using testing::make_zip;

// The trailing slash is part of the value: the relationship types are formed by appending
// "worksheet" or "sharedStrings" directly to it.
const std::string RELATIONSHIPS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

/// A workbook of the given sheets (their sheetData rows) and shared strings.
std::string workbook_of(const std::vector<std::string>& sheets, const std::string& shared_strings = "") {
    std::string listed;
    std::string relationships = "<Relationships>";
    Entries entries;
    // One id string ties each sheet element to its Relationship, and one path serves as both
    // Target and archive entry. The target is relative to xl/, so the entry name gets that prefix
    // while the relationship does not. Ids and part files count from 1 but sheet names from S0:
    // index 0 gives rId1, worksheets/sheet1.xml and S0.
    for (std::size_t index = 0; index < sheets.size(); ++index) {
        std::string id = "rId" + std::to_string(index + 1);
        std::string part = "worksheets/sheet" + std::to_string(index + 1) + ".xml";
        listed += "<sheet name=\"S" + std::to_string(index) + "\" r:id=\"" + id + "\"/>";
        relationships += "<Relationship Id=\"" + id + "\" Type=\"" + RELATIONSHIPS + "worksheet\" Target=\"" + part +
                         "\"/>";
        entries.emplace_back("xl/" + part, "<worksheet><sheetData>" + sheets[index] + "</sheetData></worksheet>");
    }
    relationships += "<Relationship Id=\"strings\" Type=\"" + RELATIONSHIPS +
                     "sharedStrings\" Target=\"sharedStrings.xml\"/>";
    entries.emplace_back("xl/workbook.xml", "<workbook xmlns:r=\"r\"><sheets>" + listed + "</sheets></workbook>");
    entries.emplace_back("xl/_rels/workbook.xml.rels", relationships + "</Relationships>");
    // This part is written even when shared_strings is empty, because the relationship named
    // "strings" points to it in every workbook built here.
    entries.emplace_back("xl/sharedStrings.xml", "<sst>" + shared_strings + "</sst>");
    return make_zip(entries);
}

// The last grid holding "99999" shows that the sheets kept their order and that the last id still
// led to its own part. Reading must not search the whole relationship list or archive once per
// sheet, as that would mean billions of comparisons at this count.
TEST(ReaderXmlGrowth, WorkbookOfAHundredThousandSheetsReadsEverySheet) {
    const std::size_t count = 100'000;
    std::vector<std::string> sheets;
    for (std::size_t index = 0; index < count; ++index)
        sheets.push_back("<row><c><v>" + std::to_string(index) + "</v></c></row>");
    std::string bytes = workbook_of(sheets);
    auto grids = read_report_grids(bytes, "many.xlsx");
    ASSERT_TRUE(grids.ok()) << grids.error().message;
    ASSERT_EQ(grids->size(), count);
    EXPECT_EQ(grids->back().rows, (std::vector<std::vector<std::string>>{{std::to_string(count - 1)}}));
}

TEST(ReaderXmlGrowth, HeadersOfSixteenThousandColumns) {
    const std::size_t columns = 16'000;
    std::string shared;
    std::string header = "<row>";
    std::string spreadsheet = "<Workbook><Table><Row>";
    // A cell of type s holds an index into the shared strings, so header cell n shows "s" followed
    // by n. The SpreadsheetML header carries its text directly instead.
    for (std::size_t column = 0; column < columns; ++column) {
        shared += "<si><t>s" + std::to_string(column) + "</t></si>";
        header += "<c t=\"s\"><v>" + std::to_string(column) + "</v></c>";
        spreadsheet += "<Cell><Data>h" + std::to_string(column) + "</Data></Cell>";
    }
    header += "</row>";
    spreadsheet += "</Row>";
    // Each SpreadsheetML row has a single cell placed far to the right: row 0 jumps to index
    // 16000, row 9 to 15991. Indexes count from 1, so row 0 fills the last column, which is why
    // that column is read back as "1" below. The workbook rows fill only their first column.
    for (std::size_t row = 0; row < 10; ++row) {
        header += "<row><c><v>" + std::to_string(row) + "</v></c></row>";
        spreadsheet += "<Row><Cell ss:Index=\"" + std::to_string(columns - row) + "\"><Data>1</Data></Cell></Row>";
    }
    auto workbook = read_any(workbook_of({header}, shared), "wide.xlsx");
    ASSERT_TRUE(workbook.ok()) << workbook.error().message;
    EXPECT_EQ(workbook->columns.size(), columns);
    EXPECT_EQ(workbook->columns.back().name, "s" + std::to_string(columns - 1));
    auto table = detail::read_spreadsheetml(spreadsheet + "</Table></Workbook>");
    ASSERT_TRUE(table.ok()) << table.error().message;
    EXPECT_EQ(table->columns.size(), columns);
    EXPECT_EQ(table->columns.back().text_form(0), "1");
}

// Rows refer to the shared strings in reverse, so row 0 needs the last one, s299999, and a lookup
// that walked the list from its start would show up as quadratic time. The header cell is an
// inline string outside the shared list, which leaves exactly count data rows.
TEST(ReaderXmlGrowth, ManySharedStringsAndRows) {
    const std::size_t count = 300'000;
    std::string shared;
    std::string rows = "<row><c t=\"inlineStr\"><is><t>name</t></is></c></row>";
    std::string spreadsheet = "<Workbook><Table><Row><Cell><Data>name</Data></Cell></Row>";
    for (std::size_t index = 0; index < count; ++index) {
        shared += "<si><t>s" + std::to_string(index) + "</t></si>";
        rows += "<row><c t=\"s\"><v>" + std::to_string(count - 1 - index) + "</v></c></row>";
        spreadsheet += "<Row><Cell><Data>" + std::to_string(index) + "</Data></Cell></Row>";
    }
    auto workbook = read_any(workbook_of({rows}, shared), "strings.xlsx");
    ASSERT_TRUE(workbook.ok()) << workbook.error().message;
    ASSERT_EQ(workbook->row_count(), count);
    EXPECT_EQ(workbook->columns[0].text_form(0), "s" + std::to_string(count - 1));
    auto table = detail::read_spreadsheetml(spreadsheet + "</Table></Workbook>");
    ASSERT_TRUE(table.ok()) << table.error().message;
    EXPECT_EQ(table->row_count(), count);
}

// Cell text that arrives in many pieces must be appended to one growing string; copying everything
// gathered so far for each new piece would be quadratic. Only the size is compared, so a failure
// does not print 64 million characters.
TEST(ReaderXmlGrowth, OneCellLongerThanThousandsOfUnpackedPieces) {
    const std::size_t length = 64'000'000;
    std::string text(length, 'a');
    auto table = read_any(workbook_of(
                              {"<row><c t=\"inlineStr\"><is><t>h</t></is></c></row><row><c t=\"inlineStr\"><is><t>" +
                               text + "</t></is></c></row>"}),
                          "long.xlsx");
    ASSERT_TRUE(table.ok()) << table.error().message;
    EXPECT_EQ(table->columns[0].text(0).size(), length);
}

}  // namespace
}  // namespace corvane::core
