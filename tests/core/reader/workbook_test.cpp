/*
 * Builds small Open XML workbooks in memory, part by part, and checks what the readers make of
 * them: the table of the first worksheet, the grids of every worksheet, or the exact message of a
 * failure. The constants below form one good package, and workbook_entries puts them together in a
 * fixed order. A test then swaps a sheet, a target or a whole part by its position, zips the
 * entries and reads the bytes. Most reads go through the public entry points, while tests of the
 * unpacking limit call the detail functions so that they can set a small one.
 */
#include <gtest/gtest.h>
#include <zip.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "corvane/core/reader/reader.h"
#include "corvane/core/reader/formats.h"
#include "core/reader/test_support.h"
#include "core/reader/zip_support.h"
#include "support/error_assertions.h"

namespace corvane::core {
namespace {

using testing::cells_of;
using testing::names_of;

using testing::Entries;
using testing::make_zip;

// The way into the package: the reader finds the workbook part through this relationship, whose
// target is relative to the root of the archive.
const std::string package_relationships =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
    "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
    "Target=\"xl/workbook.xml\"/></Relationships>";

// The first sheet in workbook order is the one stored as sheet2.xml.
const std::string workbook_part =
    "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>"
    "<sheet name=\"Results\" sheetId=\"2\" r:id=\"rId2\"/><sheet name=\"Other\" sheetId=\"1\" "
    "r:id=\"rId1\"/></sheets></workbook>";

// Links the ids used in the workbook part to the stored parts. rId2 belongs to "Results", the
// first sheet listed, so the argument decides which part the table is read from; rId1 stays on
// sheet1.xml.
std::string workbook_relationships(const std::string& first_sheet_target) {
    return "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
           "<Relationship Id=\"rId1\" "
           "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
           "Target=\"worksheets/sheet1.xml\"/>"
           "<Relationship Id=\"rId2\" "
           "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
           "Target=\"" +
           first_sheet_target +
           "\"/>"
           "<Relationship Id=\"rId3\" "
           "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings\" "
           "Target=\"sharedStrings.xml\"/></Relationships>";
}

// Four strings, numbered from 0: "Pass", "Profit", " spaced " and "ema". The second is joined from
// two formatted runs, and its phonetic text must not show up in the name. The third must keep its
// outer spaces.
const std::string shared_strings =
    "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
    "<si><t>Pass</t></si>"
    "<si><r><t>Pro</t></r><r><rPr><b/></rPr><t>fit</t></r><rPh><t>PHONETIC</t></rPh></si>"
    "<si><t xml:space=\"preserve\"> spaced </t></si>"
    "<si><t>ema</t></si></sst>";

// Wraps rows in the smallest worksheet. The opening tags take 88 bytes, and the expected messages
// that name a byte position count from there, so changing this text moves those positions.
std::string sheet(const std::string& rows) {
    return "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>" + rows +
           "</sheetData></worksheet>";
}

// Covers the ways a cell can hold or lack a value. D1 is absent, so the fourth column gets the
// name "Unnamed: 3". Row 3 has cells but no values and row 4 is not stored; neither yields a row,
// which leaves two data rows, from rows 2 and 5. D5 is absent too and reads as missing.
const std::string results_rows =
    "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c>"
    "<c r=\"C1\" t=\"inlineStr\"><is><t>Note</t></is></c><c r=\"E1\" t=\"str\"><f>x</f><v>Mode</v></c></row>"
    "<row r=\"2\"><c r=\"A2\"><v>1</v></c><c r=\"B2\"><v>10.5</v></c>"
    "<c r=\"C2\" t=\"inlineStr\"><is><r><t>ri</t></r><r><t>ch</t></r></is></c><c r=\"D2\"><v>7</v></c>"
    "<c r=\"E2\" t=\"s\"><v>3</v></c></row>"
    "<row r=\"3\"><c r=\"A3\" s=\"1\"/><c r=\"B3\" t=\"inlineStr\"/></row>"
    "<row r=\"5\"><c r=\"A5\"><v>2</v></c><c r=\"B5\" t=\"b\"><v>1</v></c><c r=\"C5\" t=\"s\"><v>2</v></c>"
    "<c r=\"E5\" t=\"e\"><v>#N/A</v></c></row>";

// With the defaults this is a good workbook that reads as two rows of five columns. Both arguments
// concern the first sheet in workbook order: the target its relationship names, and the rows
// stored in sheet2.xml whatever that target is.
Entries workbook_entries(const std::string& first_sheet_target = "worksheets/sheet2.xml",
                         const std::string& rows = results_rows) {
    // Tests replace parts by index: 1 is the workbook, 3 the shared strings, 4 sheet1.xml and 5
    // sheet2.xml. Add new parts at the end, or those tests will overwrite the wrong one.
    return {
        {"_rels/.rels", package_relationships},
        {"xl/workbook.xml", workbook_part},
        {"xl/_rels/workbook.xml.rels", workbook_relationships(first_sheet_target)},
        {"xl/sharedStrings.xml", shared_strings},
        {"xl/worksheets/sheet1.xml",
         sheet("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>wrong sheet</t></is></c></row>")},
        {"xl/worksheets/sheet2.xml", sheet(rows)},
    };
}

// Gives one part three spellings: relative to the xl folder, absolute from the package root, and
// with dot segments to resolve. Taking the sheet by its file name or its sheetId instead of the
// listed order would show "wrong sheet".
TEST(ReaderWorkbook, ReadsTheFirstWorksheetInWorkbookOrder) {
    for (const std::string target :
         {"worksheets/sheet2.xml", "/xl/worksheets/sheet2.xml", "../xl/./worksheets/sheet2.xml"}) {
        SCOPED_TRACE(target);
        // The upper-case extension is deliberate: it must be accepted like the lower-case one.
        auto result = read_any(make_zip(workbook_entries(target)), "Results.XLSX");
        ASSERT_TRUE(result.ok()) << result.error().message;
        const Table& table = *result;
        EXPECT_EQ(names_of(table), (std::vector<std::string>{"Pass", "Profit", "Note", "Unnamed: 3", "Mode"}));
        EXPECT_EQ(cells_of(table), (std::vector<std::vector<std::string>>{
                                       {"1", "10.5", "rich", "7", "ema"},
                                       {"2", "True", " spaced ", "", "#N/A"},
                                   }));
        // Kinds belong to cells and not to columns: this column holds the number 10.5 and, one row
        // down, a boolean that reads as "True".
        EXPECT_EQ(table.columns[1].kind(0), CellKind::number);
        // The text form of a missing cell is empty as well, so the comparison above cannot tell
        // the two apart; this check can.
        EXPECT_TRUE(table.columns[3].is_missing(1));
    }
}

// Compares each cell with a value computed from its row number, so text lost or doubled where two
// pieces meet shows up as a difference.
TEST(ReaderWorkbook, ReadsALargeWorksheetAsItUnpacksWithoutChangingACell) {
    // Many pieces of unpacked text, with characters of every UTF-8 length, a byte that is not
    // UTF-8 and one cell longer than many pieces, so that sequences, tags and text are cut
    // between pieces everywhere.
    const std::size_t rows = 20'000;
    // Ends in a three-byte character, so the last check also shows that decoding is still in step
    // after three million single bytes.
    const std::string long_text = std::string(3'000'000, 'x') + "\xE2\x82\xAC";
    // The cells here carry no references, so they are placed by their order in the row. Shared
    // string 1 gives the second column its name, "Profit".
    std::string xml = "<row><c t=\"inlineStr\"><is><t>name</t></is></c><c t=\"s\"><v>1</v></c></row>";
    for (std::size_t row = 0; row < rows; ++row)
        xml += "<row><c t=\"inlineStr\"><is><t>\xC3\xA9\xE6\xBC\xA2\xF0\x9F\x98\x80 " + std::to_string(row) +
               " \xFF</t></is></c><c><v>" + std::to_string(row) + ".25</v></c></row>";
    // This last row has one cell only, and its text index is the value of rows, one past the
    // numbered ones.
    xml += "<row><c t=\"inlineStr\"><is><t>" + long_text + "</t></is></c></row>";
    auto result = read_any(make_zip(workbook_entries("worksheets/sheet2.xml", xml)), "big.xlsx");
    ASSERT_TRUE(result.ok()) << result.error().message;
    const Table& table = *result;
    ASSERT_EQ(names_of(table), (std::vector<std::string>{"name", "Profit"}));
    ASSERT_EQ(table.row_count(), rows + 1);
    // Counts the differences and checks the count once, which keeps a broken reader from printing
    // up to 20,000 failures.
    std::size_t differing = 0;
    for (std::size_t row = 0; row < rows; ++row) {
        // The stray 0xFF byte written into each cell comes back as the three bytes of U+FFFD,
        // while the valid characters before it stay as they were.
        std::string text = "\xC3\xA9\xE6\xBC\xA2\xF0\x9F\x98\x80 " + std::to_string(row) + " \xEF\xBF\xBD";
        // The numbers compare exactly without a tolerance, because a quarter added to a small
        // whole number has an exact binary form.
        if (table.columns[0].text_form(row) != text || table.columns[1].number(row) != static_cast<double>(row) + 0.25)
            ++differing;
    }
    EXPECT_EQ(differing, 0u);
    EXPECT_EQ(table.columns[0].text_form(rows), long_text);
}

// A zip workbook under a legacy .xls name must still be read as what its bytes are, in either
// letter case.
TEST(ReaderWorkbook, ReadsByContentWhateverTheWorkbookExtension) {
    std::string bytes = make_zip(workbook_entries());
    for (const char* name : {"a.xlsm", "a.xls", "A.XLS"}) {
        SCOPED_TRACE(name);
        auto result = read_any(bytes, name);
        ASSERT_TRUE(result.ok()) << result.error().message;
        EXPECT_EQ(result->row_count(), 2u);
    }
}

TEST(ReaderWorkbook, FailsWithMessagesForBrokenWorkbooks) {
    // The truncated case takes the first half of this archive. A zip is opened from the directory
    // at its end, so the cut leaves nothing that can be recognised as one.
    std::string good = make_zip(workbook_entries());
    Entries without_workbook = {{"_rels/.rels", package_relationships}, {"docProps/app.xml", "<a/>"}};
    // The header is valid, so the failure comes from the data row: index 9 where the indexes run
    // from 0 to 3.
    Entries bad_string = workbook_entries("worksheets/sheet2.xml",
                                          "<row><c t=\"s\"><v>0</v></c></row><row><c t=\"s\"><v>9</v></c></row>");
    // Worksheet columns end at XFD, the 16,384th, so a four-letter column is out of range.
    Entries bad_reference = workbook_entries("worksheets/sheet2.xml", "<row><c r=\"ZZZZ1\"><v>1</v></c></row>");
    // The cell has a style but no value, which must count as an empty sheet and not as a table
    // with one blank column.
    Entries empty_sheet = workbook_entries("worksheets/sheet2.xml", "<row r=\"1\"><c r=\"A1\" s=\"2\"/></row>");
    // The message reports byte 95: the wrapper takes 88 bytes and the open row tag 5, so the
    // closing sheetData tag starts at 93 and its name, where the mismatch is found, at 95.
    Entries broken_sheet = workbook_entries("worksheets/sheet2.xml", "<row>");
    // The relationship is well formed but leads to a part that the archive does not hold.
    Entries missing_sheet = workbook_entries("worksheets/sheet9.xml");
    struct Case {
        const char* label;
        std::string bytes;
        std::string filename;
        std::string message;
    };
    // Each message is given in full, as the user would see it, so rewording one in the reader
    // means changing it here too.
    const std::vector<Case> cases = {
        {"truncated", good.substr(0, good.size() / 2), "a.xlsx",
         "The workbook could not be opened (Not a zip archive); it may be damaged or incomplete."},
        {"empty", "", "a.xlsx", "The file is empty."},
        {"zip without a workbook", make_zip(without_workbook), "a.xlsx",
         "This file is a zip archive but not an Excel workbook: it has no workbook part."},
        {"shared string out of range", make_zip(bad_string), "a.xlsx",
         "The workbook is damaged: a cell refers to shared string 9, but there are only 4."},
        {"reference beyond the last column", make_zip(bad_reference), "a.xlsx",
         "The workbook is damaged: a cell has the reference \"ZZZZ1\"."},
        {"no value on the sheet", make_zip(empty_sheet), "a.xlsx", "The first worksheet of this workbook is empty."},
        {"sheet not well-formed", make_zip(broken_sheet), "a.xlsx",
         "The workbook part xl/worksheets/sheet2.xml is damaged: The XML is not well-formed: Start-end tags mismatch "
         "(at byte 95)."},
        {"sheet part missing", make_zip(missing_sheet), "a.xlsx",
         "The workbook's first worksheet (xl/worksheets/sheet9.xml) is missing from the file."},
        {"XML saved under a workbook name", "<?xml version=\"1.0\"?><Workbook/>", "a.xls",
         "This file is not an Excel workbook but an XML or HTML document; save it with the .xml or .html extension and "
         "upload it again."},
        {"random bytes", "\x13\x97\x00\xFFgarbage", "a.xlsx",
         "This file is not an Excel workbook (.xlsx or .xls); it may be damaged."},
        {"compound file that is no workbook",
         std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(600, '\x01'), "a.xls",
         "This legacy Excel workbook could not be read; it may be damaged, password-protected or in an unsupported "
         "character set. Save it as .xlsx and upload it again."},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.label);
        auto result = read_any(test.bytes, test.filename);
        EXPECT_ERROR_MESSAGE(result, test.message);
    }
}

/// Overwrites the uncompressed size recorded for every entry, as a hostile archive would.
void claim_uncompressed_size(std::string& zip, std::uint32_t size) {
    // In a local file header the uncompressed size stands 22 bytes after the start of the
    // signature.
    for (std::size_t at = zip.find("PK\x03\x04"); at != std::string::npos; at = zip.find("PK\x03\x04", at + 4))
        std::memcpy(zip.data() + at + 22, &size, sizeof size);
    // The central directory repeats the size, there 24 bytes in. Both copies are changed so that
    // they agree with each other.
    for (std::size_t at = zip.find("PK\x01\x02"); at != std::string::npos; at = zip.find("PK\x01\x02", at + 4))
        std::memcpy(zip.data() + at + 24, &size, sizeof size);
}

// Reads one archive three times: over a small cap, within the default one, and over the small cap
// again with altered sizes. The order matters, because altering the sizes changes the bytes in
// place.
TEST(ReaderWorkbook, StopsUnpackingAtTheCap) {
    std::string rows;
    // From row 10,000 on a row takes 47 bytes, and there are 30,001 of those: about 1.4 million
    // bytes, well past the cap of 1,048,576.
    for (int row = 1; row <= 40'000; ++row)
        rows += "<row r=\"" + std::to_string(row) + "\"><c r=\"A" + std::to_string(row) + "\"><v>1</v></c></row>";
    std::string bytes = make_zip(workbook_entries("worksheets/sheet2.xml", rows));
    // Makes sure that the archive itself is small, so that the refusal can only come from what it
    // unpacks to.
    ASSERT_LT(bytes.size(), 200'000u);
    const detail::WorkbookLimits limits{1 << 20};
    const std::string message =
        "The workbook unpacks to more than 1 MB, which is too large to read; the file may be damaged or hostile.";

    auto honest = detail::read_workbook(bytes, limits);
    EXPECT_ERROR_MESSAGE(honest, message);

    // Shows that the cap alone caused the refusal: the same bytes read well under the default
    // limit.
    auto within = detail::read_workbook(bytes, detail::default_workbook_limits(bytes.size()));
    ASSERT_TRUE(within.ok()) << within.error().message;
    // One less than the rows written, as the first becomes the header.
    EXPECT_EQ(within->row_count(), 39'999u);

    // The sizes an archive claims are not what bounds the reading.
    claim_uncompressed_size(bytes, 1000);
    auto lying = detail::read_workbook(bytes, limits);
    EXPECT_ERROR_MESSAGE(lying, message);
}

TEST(ReaderWorkbook, RefusesSharedStringsThatWouldMultiplyIntoHugeText) {
    // One 1 MB shared string referenced by 300 cells: a tiny archive, 300 MB of table text, where the
    // text may be only a few times what the archive unpacks to (within a small floor).
    Entries entries = workbook_entries("worksheets/sheet2.xml", "");
    // Index 0 is the short header and index 1 the long text, which is stored once however often
    // the cells refer to it.
    entries[3].second = "<sst><si><t>h</t></si><si><t>" + std::string(1 << 20, 'x') + "</t></si></sst>";
    std::string rows = "<row><c t=\"s\"><v>0</v></c></row>";
    for (int row = 0; row < 300; ++row)
        rows += "<row><c t=\"s\"><v>1</v></c></row>";
    // Set after the entries were built, which is why they were made with no rows above.
    entries[5].second = sheet(rows);
    auto result = read_any(make_zip(entries), "a.xlsx");
    EXPECT_ERROR_MESSAGE(result,
                         "The table in this file would hold more than 16 MB of text, which is too large to analyse; "
                         "the file may be damaged.");
}

// The middle case shows the rate, 2 MiB allowing 400, or 200 times the upload. At that rate 1,000
// bytes would allow only 200,000, so the lower bound of 100 MiB applies; 256 MiB would allow
// 51,200 MiB, so the upper bound of 1,024 does.
TEST(ReaderWorkbook, DefaultCapScalesWithTheUploadWithinBounds) {
    constexpr std::size_t mebibyte = std::size_t{1} << 20;
    EXPECT_EQ(detail::default_workbook_limits(1000).max_unpacked_bytes, 100 * mebibyte);
    EXPECT_EQ(detail::default_workbook_limits(2 * mebibyte).max_unpacked_bytes, 400 * mebibyte);
    EXPECT_EQ(detail::default_workbook_limits(256 * mebibyte).max_unpacked_bytes, 1024 * mebibyte);
}

using Grid = std::vector<std::vector<std::string>>;

// Keeps only the cells of each grid, so that a whole result can be compared with nested lists in
// one check.
std::vector<Grid> rows_of(const std::vector<CellGrid>& grids) {
    std::vector<Grid> rows;
    for (const auto& grid : grids)
        rows.push_back(grid.rows);
    return rows;
}

TEST(ReaderWorkbookGrids, EveryWorksheetInWorkbookOrderWithCellsAtTheirColumns) {
    // The last sheet has no relationship: it has no part, so nothing to show.
    Entries entries = workbook_entries();
    // Refers into the list of entries, so no entry may be added while it is in use. The new sheet
    // goes last, and its id rId9 is one that the relationships do not define.
    std::string& workbook = entries[1].second;
    workbook.insert(workbook.find("</sheets>"), "<sheet name=\"Gone\" sheetId=\"3\" r:id=\"rId9\"/>");
    // Three label and value pairs per row, each label merged over the cells up to its value.
    entries[4].second = sheet(
        "<row r=\"2\"><c r=\"B2\" t=\"inlineStr\"><is><t>Profit Factor:</t></is></c>"
        "<c r=\"E2\"><v>0.525725</v></c><c r=\"F2\" t=\"s\"><v>0</v></c><c r=\"I2\"><v>-365.41</v></c></row>");
    auto result = read_report_grids(make_zip(entries), "Report.XLSX");
    ASSERT_TRUE(result.ok()) << result.error().message;
    // Grids show the cells as stored: the absent D1 is an empty cell here, where the table would
    // call it "Unnamed: 3". In the second grid B2 lands at index 1, E2 at 4 and I2 at 8, with
    // blanks between, and the unused row 1 leaves no row behind.
    EXPECT_EQ(rows_of(*result), (std::vector<Grid>{
                                    {{"Pass", "Profit", "Note", "", "Mode"},
                                     {"1", "10.5", "rich", "7", "ema"},
                                     {"2", "True", " spaced ", "", "#N/A"}},
                                    {{"", "Profit Factor:", "", "", "0.525725", "Pass", "", "", "-365.41"}},
                                }));
}

// Having no grids is a success with an empty list, not a failure, so a caller can ask about any
// file. The last case holds a good workbook under a .zip name, so the name counts here as well as
// the content.
TEST(ReaderWorkbookGrids, OnlyHtmlAndOpenXmlWorkbooksHaveGrids) {
    // Only the signature of a legacy workbook followed by filler. Reading it as a table fails, yet
    // asking for its grids must not.
    std::string legacy = std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(600, '\x01');
    for (const auto& [bytes, name] :
         std::vector<std::pair<std::string, std::string>>{{"a,b\n1,2\n", "a.csv"},
                                                          {"<r><a>1</a><a>2</a></r>", "a.xml"},
                                                          {legacy, "a.xls"},
                                                          {make_zip(workbook_entries()), "a.zip"}}) {
        SCOPED_TRACE(name);
        auto result = read_report_grids(bytes, name);
        ASSERT_TRUE(result.ok()) << result.error().message;
        EXPECT_TRUE(result->empty());
    }
}

// Gives the same damaged workbooks to both readers and takes the expected message from the table
// reader, so the two cannot drift apart in what they refuse or how they say it.
TEST(ReaderWorkbookGrids, GuardedAsTheTableReaderIs) {
    Entries huge_text = workbook_entries("worksheets/sheet2.xml", "");
    huge_text[3].second = "<sst><si><t>h</t></si><si><t>" + std::string(1 << 20, 'x') + "</t></si></sst>";
    // All in one row: the text is bounded cell by cell, not only when the row ends.
    std::string row = "<row><c t=\"s\"><v>0</v></c>";
    for (int cell = 0; cell < 300; ++cell)
        row += "<c t=\"s\"><v>1</v></c>";
    huge_text[5].second = sheet(row + "</row>");
    Entries bad_string = workbook_entries("worksheets/sheet2.xml", "<row><c t=\"s\"><v>9</v></c></row>");
    Entries missing_sheet = workbook_entries("worksheets/sheet9.xml");
    Entries broken_other_sheet = workbook_entries();
    // Index 4 is sheet1.xml, the second sheet in workbook order, so the first sheet still reads
    // well before the damage is met.
    broken_other_sheet[4].second = sheet("<row>");
    for (const auto& [label, entries] :
         std::vector<std::pair<std::string, Entries>>{{"shared strings multiplied", huge_text},
                                                      {"shared string out of range", bad_string},
                                                      {"first sheet missing", missing_sheet}}) {
        SCOPED_TRACE(label);
        std::string bytes = make_zip(entries);
        auto table = read_any(bytes, "a.xlsx");
        auto grids = read_report_grids(bytes, "a.xlsx");
        // Without a failure there would be no message to compare with, so this must hold before
        // the next line asks for one.
        ASSERT_FALSE(table.ok());
        EXPECT_ERROR_MESSAGE(grids, table.error().message);
    }
    // A damaged later sheet is damage too, though the table reader never opens it.
    auto broken = read_report_grids(make_zip(broken_other_sheet), "a.xlsx");
    // The byte is 95 once more, since this sheet has the same wrapper and the same open row tag as
    // the broken first sheet tested earlier.
    EXPECT_ERROR_MESSAGE(broken,
                         "The workbook part xl/worksheets/sheet1.xml is damaged: The XML is not well-formed: Start-end "
                         "tags mismatch (at byte 95).");

    std::string rows;
    for (int index = 1; index <= 40'000; ++index)
        rows += "<row r=\"" + std::to_string(index) + "\"><c r=\"A" + std::to_string(index) + "\"><v>1</v></c></row>";
    // Calls the detail function directly to pass a cap of 1 MiB; the default for so small an
    // archive would be 100 MiB, which these rows do not reach.
    auto capped = detail::read_open_xml_workbook_grids(make_zip(workbook_entries("worksheets/sheet2.xml", rows)),
                                                       detail::WorkbookLimits{1 << 20});
    EXPECT_ERROR_MESSAGE(
        capped,
        "The workbook unpacks to more than 1 MB, which is too large to read; the file may be damaged or hostile.");
}

}  // namespace
}  // namespace corvane::core
