#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "corvane/core/reader/formats.h"
#include "corvane/core/reader/reader.h"

namespace corvane::core {
namespace {

using detail::SpreadsheetSplit;

/// Never in pieces: the reference reading.
constexpr SpreadsheetSplit ONE_PASS{std::numeric_limits<std::size_t>::max(), 1, 2};

/// Splits that cut before nearly every row, every few rows, and in a few large pieces.
const std::vector<SpreadsheetSplit> SPLITS = {{0, 1, 1 << 12}, {0, 150, 1 << 12}, {0, 1, 3}};

/// Every name, every cell's kind and text form, or the failure's message.
std::string reading_of(const ErrorOr<Table>& reading) {
    if (!reading.ok())
        return "failure: " + reading.error().message;
    std::string out;
    for (const Column& column : reading->columns) {
        out += "[" + column.name + "]";
        for (std::size_t row = 0; row < column.size(); ++row)
            out += std::to_string(static_cast<int>(column.kind(row))) + ":" + column.text_form(row) + "|";
        out += "\n";
    }
    return out;
}

/// Forty rows of three cells, with extra placed after the twentieth; the header comes first.
std::string workbook_with(const std::string& extra, const std::string& after_table = "") {
    std::string rows =
        "<Row><Cell><Data>Pass</Data></Cell><Cell><Data>Profit</Data></Cell>"
        "<Cell><Data>Lots</Data></Cell></Row>\n";
    for (int pass = 0; pass < 40; ++pass) {
        rows += "<Row>\n<Cell><Data ss:Type=\"Number\">" + std::to_string(pass) +
                "</Data></Cell>\n<Cell ss:StyleID=\"ce2\"><Data ss:Type=\"Number\">" + std::to_string(pass * 7 - 90) +
                ".25</Data></Cell>\n<Cell><Data ss:Type=\"Number\">0.10</Data></Cell>\n</Row>\n";
        if (pass == 20)
            rows += extra;
    }
    return "<?xml version=\"1.0\"?>\n<Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\" "
           "xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\">\n<Worksheet ss:Name=\"Results\">\n<Table>\n" +
           rows + "</Table>\n</Worksheet>" + after_table + "\n</Workbook>\n";
}

// Pieces are cut before "<Row" wherever it stands; each case puts one where a cut must not be
// trusted, or a row that one pass reads differently from a plain one. The reading, or the
// failure and its message, must not depend on the split.
TEST(ReaderSpreadsheetmlPieces, ReadAsOnePassWhereverTheCutsFall) {
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"plain rows", workbook_with("")},
        {"a comment holding rows", workbook_with("<!-- <Row><Cell><Data>1</Data></Cell></Row>\n<Row> -->\n")},
        {"a comment holding a whole row", workbook_with("<!-- <Row><Cell><Data>1</Data></Cell></Row> -->\n")},
        {"an element left open to the table's end", workbook_with("<Group>\n")},
        {"CDATA holding rows",
         workbook_with("<Row><Cell><Data><![CDATA[x<Row>\n<Row>\n<Cell>]]></Data></Cell></Row>\n")},
        {"a processing instruction holding a row", workbook_with("<?keep <Row>\n<Row> ?>\n")},
        {"an attribute value holding a row",
         workbook_with("<Row ss:Note=\"<Row>\n<Row>\"><Cell><Data>9</Data></Cell></Row>\n")},
        {"a row nested in a row", workbook_with("<Row><Cell><Data>a</Data></Cell><Row><Cell><Data>b</Data></Cell></Row>"
                                                "<Cell><Data>c</Data></Cell></Row>\n")},
        {"rows in other spellings", workbook_with("<row><Cell><Data>low</Data></Cell></row>\n<ss:Row><Cell>"
                                                  "<Data>prefixed</Data></Cell></ss:Row>\n<Rows/>\n<Row/>\n")},
        {"a row wider than the header", workbook_with("<Row><Cell ss:Index=\"6\"><Data>far</Data></Cell></Row>\n")},
        {"references and line ends", workbook_with("<Row><Cell><Data>a&amp;b&#13;&#xD800;</Data></Cell>"
                                                   "<Cell><Data>l1\r\nl2\rl3</Data></Cell></Row>\r\n")},
        {"text between rows", workbook_with("stray text &amp; more\n")},
        {"the table closed early", workbook_with("</Table><Table>\n")},
        {"a cell beyond the last column", workbook_with("<Row><Cell ss:Index=\"16385\"><Data>x</Data></Cell></Row>\n")},
        {"an unclosed cell", workbook_with("<Row><Cell><Data>1</Data></Row>\n")},
        {"a document type inside the table", workbook_with("<!DOCTYPE x>\n")},
        {"a stray end tag", workbook_with("</Cell>\n")},
        {"a table end in a comment after the table", workbook_with("", "<!-- </Table> <Row> -->")},
        {"rows after the table", workbook_with("", "<Table><Row><Cell><Data>later</Data></Cell></Row></Table>")},
        {"a broken tail", workbook_with("", "<Worksheet><Table><Row></Table>")},
    };
    for (const auto& [name, document] : cases) {
        SCOPED_TRACE(name);
        const std::string expected = reading_of(detail::read_spreadsheetml(document, ONE_PASS));
        for (const SpreadsheetSplit& split : SPLITS) {
            SCOPED_TRACE("pieces of at least " + std::to_string(split.piece_bytes) + " bytes");
            EXPECT_EQ(reading_of(detail::read_spreadsheetml(document, split)), expected);
        }
    }
}

// A cut that falls inside a comment or CDATA must fall back to one pass, not lose the rows on
// either side of it: the plain rows are all read.
TEST(ReaderSpreadsheetmlPieces, KeepsEveryRowAroundMarkupThatHidesRows) {
    for (const std::string& extra : {std::string("<!-- <Row>\n<Row>\n -->\n"),
                                     std::string("<Row><Cell><Data><![CDATA[<Row>\n<Row>]]></Data></Cell></Row>\n")}) {
        ErrorOr<Table> table = detail::read_spreadsheetml(workbook_with(extra), SPLITS.front());
        ASSERT_TRUE(table.ok()) << table.error().message;
        std::size_t extra_rows = extra.starts_with("<Row>") ? 1 : 0;
        EXPECT_EQ(table->row_count(), 40 + extra_rows);
        EXPECT_EQ(table->columns.back().text(39 + extra_rows), "0.10");
    }
}

}  // namespace
}  // namespace corvane::core
