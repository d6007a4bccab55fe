#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "corvane/core/reader/formats.h"
#include "core/reader/test_support.h"
#include "core/reader/zip_support.h"

namespace corvane::core {
namespace {

using detail::SpreadsheetSplit;
using detail::WorkbookLimits;
using testing::Entries;
using testing::expect_same_reading;
using testing::make_zip;

constexpr std::size_t ANY_SIZE = std::numeric_limits<std::size_t>::max();

/// Never in pieces: the reference reading.
constexpr SpreadsheetSplit ONE_PASS{ANY_SIZE, 1, 2, ANY_SIZE};

/// Splits that cut before nearly every row, every few rows and in a few large pieces, with the sheet
/// held whole however it unpacks; and one that holds only the first unpacked pieces of a large sheet
/// before it streams the rest.
const std::vector<SpreadsheetSplit> SPLITS = {
    {0, 1, 1 << 12, ANY_SIZE}, {0, 150, 1 << 12, ANY_SIZE}, {0, 1, 3, ANY_SIZE}, {0, 1, 1 << 12, 100'000}};

const WorkbookLimits LIMITS{std::size_t{1} << 30};

/// A workbook whose first worksheet is sheet_xml, with the shared strings given.
std::string workbook_of(const std::string& sheet_xml,
                        const std::string& strings = "<sst><si><t>Pass</t></si><si><t>Mode</t></si>"
                                                     "<si><t>long</t></si></sst>") {
    Entries entries = {
        {"_rels/.rels",
         "<Relationships><Relationship Id=\"rId1\" Type=\"x/officeDocument\" Target=\"xl/workbook.xml\"/>"
         "</Relationships>"},
        {"xl/workbook.xml", "<workbook xmlns:r=\"r\"><sheets><sheet name=\"Results\" r:id=\"rId1\"/></sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels",
         "<Relationships><Relationship Id=\"rId1\" Type=\"x/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
         "<Relationship Id=\"rId2\" Type=\"x/sharedStrings\" Target=\"sharedStrings.xml\"/></Relationships>"},
        {"xl/sharedStrings.xml", strings},
        {"xl/worksheets/sheet1.xml", sheet_xml},
    };
    return make_zip(entries);
}

/// A worksheet of a header and rows rows of numbers, texts, shared strings and booleans, with extra
/// placed after the twentieth row and after_sheet_data after the sheetData; prolog comes first.
std::string sheet_with(const std::string& extra, const std::string& after_sheet_data = "",
                       const std::string& prolog = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n", int rows = 40) {
    std::string text =
        "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"inlineStr\"><is><t>Profit</t></is></c>"
        "<c r=\"C1\" t=\"s\"><v>1</v></c><c r=\"D1\" t=\"str\"><v>Flag</v></c></row>\n";
    for (int pass = 0; pass < rows; ++pass) {
        std::string row = std::to_string(pass + 2);
        std::string third = pass % 3 == 0 ? "<c r=\"C" + row + "\" t=\"s\"><v>2</v></c>"
                                          : "<c r=\"C" + row + "\" t=\"inlineStr\"><is><t>t" + std::to_string(pass) +
                                                "</t></is></c>";
        text += "<row r=\"" + row + "\" spans=\"1:4\"><c r=\"A" + row + "\"><v>" + std::to_string(pass) +
                "</v></c><c r=\"B" + row + "\" s=\"1\"><v>" + std::to_string(pass * 7 - 90) + ".25</v></c>" + third +
                "<c r=\"D" + row + "\" t=\"b\"><v>" + std::to_string(pass % 2) + "</v></c></row>\n";
        if (pass == 20)
            text += extra;
    }
    return prolog + "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">\n<sheetData>\n" +
           text + "</sheetData>" + after_sheet_data + "\n</worksheet>\n";
}

/// Reads bytes in one pass and with every split, and expects the same table or the same failure.
void expect_same_whatever_the_split(const std::string& bytes, const WorkbookLimits& limits = LIMITS) {
    ErrorOr<Table> expected = detail::read_open_xml_workbook(bytes, limits, ONE_PASS);
    for (const SpreadsheetSplit& split : SPLITS) {
        SCOPED_TRACE("pieces of at least " + std::to_string(split.piece_bytes) + " bytes, held up to " +
                     std::to_string(split.held_bytes));
        expect_same_reading(expected, detail::read_open_xml_workbook(bytes, limits, split));
    }
}

// Pieces are cut before "<row" wherever it stands; each case puts one where a cut must not be
// trusted, a row that one pass reads differently from a plain one, or text the serial reading
// decodes or repairs before it scans. The reading, or the failure and its message, must not
// depend on the split.
TEST(ReaderWorkbookPieces, ReadAsOnePassWhereverTheCutsFall) {
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"plain rows", sheet_with("")},
        {"a comment holding rows", sheet_with("<!-- <row r=\"99\"><c><v>1</v></c></row>\n<row> -->\n")},
        {"CDATA holding rows", sheet_with("<row><c t=\"inlineStr\"><is><t><![CDATA[x<row>\n<row>]]></t></is></c></row>\n")},
        {"a processing instruction holding a row", sheet_with("<?keep <row>\n<row> ?>\n")},
        {"an attribute value holding a row", sheet_with("<row note=\"<row>\n<row>\"><c><v>9</v></c></row>\n")},
        {"a row nested in a cell", sheet_with("<row><c><v>1</v><row><c><v>2</v></c></row></c></row>\n")},
        {"rows in other spellings",
         sheet_with("<ROW><c><v>5</v></c></ROW>\n<x:row><c><v>6</v></c></x:row>\n<rows/>\n<row/>\n<row></row>\n")},
        {"cells out of order and wider than the header",
         sheet_with("<row><c r=\"H9\"><v>8</v></c><c r=\"A9\"><v>1</v></c><c><v>2</v></c></row>\n")},
        {"references and line ends", sheet_with("<row><c t=\"inlineStr\"><is><t>a&amp;b&#13;</t></is></c>"
                                                "<c t=\"str\"><v>l1\r\nl2\rl3</v></c></row>\r\n")},
        {"text between rows", sheet_with("stray text &amp; more\n")},
        {"an element left open", sheet_with("<group>\n")},
        {"a stray end tag", sheet_with("</c>\n")},
        {"the sheet data closed early", sheet_with("</sheetData><sheetData>\n")},
        {"a damaged reference", sheet_with("<row><c r=\"5A\"><v>1</v></c></row>\n")},
        {"a cell beyond the last column", sheet_with("<row><c r=\"XFE9\"><v>1</v></c></row>\n")},
        {"a shared string out of range", sheet_with("<row><c t=\"s\"><v>99</v></c></row>\n")},
        {"rows after the sheet data", sheet_with("", "<sheetData><row><c><v>7</v></c></row></sheetData>")},
        {"a sheet data end in a comment after it", sheet_with("", "<!-- </sheetData> <row> -->")},
        {"a broken tail", sheet_with("", "<mergeCells><row></mergeCells>")},
        {"an invalid UTF-8 byte", sheet_with("<row><c t=\"inlineStr\"><is><t>bad \xFF byte</t></is></c></row>\n")},
        {"a NUL byte", sheet_with(std::string("<row><c><v>1</v></c></row>\0<row>", 32))},
        {"a byte-order mark", sheet_with("", "", "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n")},
        {"another encoding",
         sheet_with("<row><c t=\"inlineStr\"><is><t>caf\xE9</t></is></c></row>\n", "",
                    "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n")},
        {"no header row after the sheet data", "<worksheet><sheetData></sheetData></worksheet>"},
    };
    for (const auto& [name, sheet_xml] : cases) {
        SCOPED_TRACE(name);
        expect_same_whatever_the_split(workbook_of(sheet_xml));
    }
}

// The limits grow with the bytes unpacked, so a sheet read whole before its rows must still be
// refused where the serial reading refuses it, with the same message: past the unpacked budget
// in the middle of the sheet, with text from a shared string repeated before enough of the sheet
// has unpacked to allow it, and with cells of a far column repeated down the sheet.
TEST(ReaderWorkbookPieces, RefusedWhereTheSheetStreamedIsRefused) {
    std::string many_rows;
    for (int row = 1; row <= 40'000; ++row)
        many_rows += "<row r=\"" + std::to_string(row) + "\"><c r=\"A" + std::to_string(row) + "\"><v>1</v></c></row>";
    std::string large = workbook_of("<worksheet><sheetData>" + many_rows + "</sheetData></worksheet>");
    expect_same_whatever_the_split(large, WorkbookLimits{1 << 20});
    expect_same_whatever_the_split(large);

    // 20 MiB of text in the first rows: more than the 16 MiB the unpacked bytes allow then, though
    // the padding after them unpacks to enough for it by the end.
    std::string repeated = "<row><c t=\"s\"><v>0</v></c></row>";
    for (int row = 0; row < 20; ++row)
        repeated += "<row><c t=\"s\"><v>2</v></c></row>";
    std::string padding;
    for (int row = 0; row < 200'000; ++row)
        padding += "<row><c><v>1</v></c><c t=\"inlineStr\"><is><t>pad</t></is></c></row>";
    std::string strings = "<sst><si><t>Pass</t></si><si><t>Mode</t></si><si><t>" + std::string(1 << 20, 'x') +
                          "</t></si></sst>";
    std::string early_text = workbook_of("<worksheet><sheetData>" + repeated + padding + "</sheetData></worksheet>",
                                         strings);
    ErrorOr<Table> refused = detail::read_open_xml_workbook(early_text, LIMITS, ONE_PASS);
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.error().message.find("MB of text"), std::string::npos) << refused.error().message;
    expect_same_whatever_the_split(early_text);

    std::string far_cells = sheet_with("<row><c r=\"XFD30\"><v>1</v></c></row>\n", "", "", 100);
    ErrorOr<Table> too_wide = detail::read_open_xml_workbook(workbook_of(far_cells), LIMITS, ONE_PASS);
    ASSERT_FALSE(too_wide.ok());
    expect_same_whatever_the_split(workbook_of(far_cells));
}

}  // namespace
}  // namespace corvane::core
