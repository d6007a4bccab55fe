/*
 * Feeds HTML strings to read_any, read_report_grids and detail::decode_html and compares the
 * table, grids, decoded text or error message that comes back. html_ok and grids_ok unwrap a
 * successful reading, which leaves the tests to state input and expected cells, while table_html,
 * nested_cell and utf16le_with_mark generate inputs too long or awkward to write out. The grid
 * tests repeat inputs of the table tests to hold both readers to the same decoding and the same
 * refusals. GridBuilder is driven directly, where its limits can be small. The tests share no
 * state and can run in any order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "corvane/core/reader/reader.h"
#include "corvane/core/reader/formats.h"
#include "core/reader/test_support.h"
#include "support/error_assertions.h"

namespace corvane::core {
namespace {

using testing::cells_of;
using testing::names_of;

Table html_ok(const std::string& html, std::string_view name = "report.html") {
    return testing::table_ok(read_any(html, name));
}

/// A table of the given data rows and columns, with a header row of th cells named prefix0, prefix1, ….
std::string table_html(int rows, int columns, const std::string& prefix) {
    std::string html = "<table><tr>";
    for (int column = 0; column < columns; ++column)
        html += "<th>" + prefix + std::to_string(column) + "</th>";
    html += "</tr>";
    for (int row = 0; row < rows; ++row) {
        html += "<tr>";
        // Cells are numbered row by row: with 4 columns, row 2 starts at 2 * 4 + 0 = 8, so no two
        // data cells of one table are equal.
        for (int column = 0; column < columns; ++column)
            html += "<td>" + std::to_string(row * columns + column) + "</td>";
        html += "</tr>";
    }
    return html + "</table>";
}

TEST(ReaderHtml, ChoosesTheTableWithTheMostCells) {
    struct Case {
        const char* label;
        std::string html;
        std::string first_name;
        std::size_t rows;
    };
    // In the first case 3 * 4 and 12 * 1 both give 12 data cells, and the longer second table must
    // not win. In the second, 2400 data cells beat 90 although that table comes later. In the
    // third, the inner table's 10 data cells must not be credited to the outer one, which has a
    // single data row.
    const std::vector<Case> cases = {
        {"tie goes to the first", table_html(3, 4, "a") + table_html(12, 1, "b"), "a0", 3},
        {"results beat the summary", table_html(10, 9, "summary") + table_html(200, 12, "pass"), "pass0", 200},
        {"a nested table counts on its own",
         "<table><tr><th>outer</th></tr><tr><td>" + table_html(5, 2, "in") + "</td></tr></table>", "in0", 5},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.label);
        Table table = html_ok("<html><body>" + test.html + "</body></html>");
        // Stops this test before columns[0] is read from a table without columns.
        ASSERT_FALSE(table.columns.empty());
        EXPECT_EQ(table.columns[0].name, test.first_name);
        EXPECT_EQ(table.row_count(), test.rows);
    }
}

TEST(ReaderHtml, JoinsHeaderRowsAndSpreadsColspans) {
    Table table = html_ok(
        "<table><tr><th colspan=2>Profit</th><th>Trades</th></tr>"
        "<tr><th>$</th><th>%</th><th></th></tr>"
        "<tr><td colspan=\"2\">  12.5\n </td><td>7</td></tr>"
        "<tr><td>1&nbsp;000.00</td><td>x<br>y</td><td><b>  </b></td></tr></table>");
    // A spanning heading names just the first column it covers, so the second is "%" and not
    // "Profit %". The blank cell under "Trades" adds nothing, not even a trailing space.
    EXPECT_EQ(names_of(table), (std::vector<std::string>{"Profit $", "%", "Trades"}));
    // The data colspan puts its text in the first position and leaves the second empty, which
    // keeps 7 under "Trades". Outer white space is trimmed and a <br> becomes one space.
    EXPECT_EQ(cells_of(table), (std::vector<std::vector<std::string>>{{"12.5", "", "7"}, {"1 000.00", "x y", ""}}));
    EXPECT_EQ(table.columns[0].kind(0), CellKind::number);
    // A cell holding nothing but blanks inside markup counts as missing, not as a text of spaces.
    EXPECT_TRUE(table.columns[2].is_missing(1));
}

TEST(ReaderHtml, UsesTheTheadOrElseTheFirstRowAsHeader) {
    // The cell tags are swapped on purpose: td in the thead and th in the body. The thead decides,
    // so "1" stays data and the row count is 1.
    Table with_head = html_ok(
        "<table><thead><tr><td>a</td><td>b</td></tr></thead><tbody><tr><th>1</th><td>2</td></tr></tbody></table>");
    EXPECT_EQ(names_of(with_head), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(with_head.row_count(), 1u);

    // With neither thead nor th the first row is taken as header, and its blank third cell is
    // named after its zero-based position, hence "Unnamed: 2".
    Table plain = html_ok(
        "<table><tr><td>Pass</td><td>Profit</td><td></td></tr><tr><td>1</td><td>2</td><td>3</td></tr></table>");
    EXPECT_EQ(names_of(plain), (std::vector<std::string>{"Pass", "Profit", "Unnamed: 2"}));
    EXPECT_EQ(plain.row_count(), 1u);
}

TEST(ReaderHtml, AddsTheInputsKeptInPassTitles) {
    Table table = html_ok(
        "<table><tr><td>Pass</td><td>Profit</td></tr>"
        "<tr><td title=\"Fast=2; Slow=25; Mode=ema; \">1</td><td>10</td></tr>"
        "<tr><td title=\"Fast=3; Slow=30; Extra=1; \">2</td><td title=\"just a tooltip\">11</td></tr>"
        "<tr><td>3</td><td>12</td></tr></table>");
    // Each new key in a title adds a column after the table's own, in order of first appearance:
    // the first data row brings Fast, Slow and Mode, the second adds Extra. Rows without a key get
    // an empty cell there, and a title without key=value pairs adds nothing.
    EXPECT_EQ(names_of(table), (std::vector<std::string>{"Pass", "Profit", "Fast", "Slow", "Mode", "Extra"}));
    EXPECT_EQ(cells_of(table), (std::vector<std::vector<std::string>>{
                                   {"1", "10", "2", "25", "ema", ""},
                                   {"2", "11", "3", "30", "", "1"},
                                   {"3", "12", "", "", "", ""},
                               }));
    EXPECT_EQ(table.columns[2].kind(0), CellKind::number);
}

TEST(ReaderHtml, TitleInputsNeverRenameTheTablesOwnColumns) {
    Table table = html_ok(
        "<table><tr><td>Pass</td><td>Profit</td></tr>"
        "<tr><td title=\"Profit=5; \">1</td><td>10</td></tr></table>");
    // The key from the title is the one that takes the suffix, so a lookup of "Profit" still finds
    // the table's own column with the value 10.
    EXPECT_EQ(names_of(table), (std::vector<std::string>{"Pass", "Profit", "Profit.1"}));
}

// Writes each character as two bytes, low byte first, so '<' becomes 3C 00. This holds for ASCII
// input only: the bytes of a longer UTF-8 sequence would each turn into a character of their own.
std::string utf16le_with_mark(const std::string& utf8_ascii) {
    std::string out("\xFF\xFE", 2);
    for (char c : utf8_ascii) {
        out.push_back(c);
        out.push_back('\0');
    }
    return out;
}

TEST(ReaderHtml, DecodesByMarkDeclarationOrLetters) {
    struct Case {
        const char* label;
        std::string bytes;
        std::string text;
    };
    // Marks are dropped from the text, while a charset declaration stays in it. Without either,
    // bytes that are not valid UTF-8 are judged by their letters, because a byte such as E9 is a
    // letter in both the Western and the Cyrillic code page. The French literal is split after
    // \xE9 because a hex escape would also swallow the "f" of "fini".
    const std::vector<Case> cases = {
        {"UTF-16LE mark", utf16le_with_mark("<p>Profit</p>"), "<p>Profit</p>"},
        {"UTF-8 mark", "\xEF\xBB\xBF<p>\xC3\xA9</p>", "<p>\xC3\xA9</p>"},
        {"declared charset", "<meta charset=\"windows-1251\"><p>\xCF\xF0</p>",
         "<meta charset=\"windows-1251\"><p>Пр</p>"},
        {"declared in http-equiv",
         "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=iso-8859-1\"><p>\xE9</p>",
         "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=iso-8859-1\"><p>é</p>"},
        {"declared UTF-16 read as UTF-8", "<meta charset=utf-16><p>\xC3\xA9</p>", "<meta charset=utf-16><p>é</p>"},
        {"valid UTF-8", "<p>Prix \xE2\x82\xAC</p>", "<p>Prix €</p>"},
        {"Russian words", "<td>\xD7\xE8\xF1\xF2\xE0\xFF \xEF\xF0\xE8\xE1\xFB\xEB\xFC</td><td>buy</td>",
         "<td>Чистая прибыль</td><td>buy</td>"},
        {"French accents",
         "<td>D\xE9"
         "fini</td><td>Chute maximale</td>",
         "<td>Défini</td><td>Chute maximale</td>"},
        {"Spanish accents", "<td>S\xEDmbolo</td><td>Per\xEDodo</td>", "<td>Símbolo</td><td>Período</td>"},
        {"letters inside tags do not count", "<td class=\"abcdefghijklmnop\">\xCF\xF0</td>",
         "<td class=\"abcdefghijklmnop\">Пр</td>"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.label);
        EXPECT_EQ(detail::decode_html(test.bytes), test.text);
    }
}

TEST(ReaderHtml, FailsWithoutTables) {
    // Both inputs must fail, but the wording is checked below for a page with content; the empty
    // input is held to failure alone.
    for (const std::string& html : {std::string("<html><body><p>No tables</p></body></html>"), std::string("")}) {
        auto result = read_any(html, "page.htm");
        ASSERT_FALSE(result.ok());
    }
    EXPECT_ERROR_MESSAGE(read_any("<p>x</p>", "page.htm"), "No tables were found in this HTML page.");
}

TEST(ReaderHtml, RefusesSpansThatWouldDescribeAnEnormousGrid) {
    // About 460 KB of markup claims 20,000 * 1000 = 20 million positions, far above the limit of
    // 1,048,576, so the spans have to be counted and not just the cells written out.
    std::string row;
    for (int cell = 0; cell < 20'000; ++cell)
        row += "<td colspan=1000>x</td>";
    auto result = read_any("<table><tr><td>h</td></tr><tr>" + row + "</tr></table>", "wide.html");
    EXPECT_ERROR_MESSAGE(result,
                         "The table in this file would hold more than 1048576 cells, which is too large to analyse; "
                         "the file may be damaged.");
}

// The div elements are left open, and the parser has to close them at the end of the cell. The "h"
// row serves as header, so a successful reading has one data cell, "deep".
std::string nested_cell(int depth) {
    std::string html = "<table><tr><td>h</td></tr><tr><td>";
    for (int level = 0; level < depth; ++level)
        html += "<div>";
    return html + "deep</td></tr></table>";
}

TEST(ReaderHtml, DeepNestingIsWalkedWithoutRecursion) {
    // A walk that called itself once per level would need 15,000 stack frames here. The depth also
    // has to stay below the one refused in the next test.
    Table table = html_ok(nested_cell(15'000));
    EXPECT_EQ(cells_of(table), (std::vector<std::vector<std::string>>{{"deep"}}));
}

TEST(ReaderHtml, RefusesNestingThatWouldTakeTheParserTooLong) {
    auto result = read_any(nested_cell(100'000), "deep.html");
    EXPECT_ERROR_MESSAGE(result, "This HTML page is nested too deeply to read.");
}

using Grid = std::vector<std::vector<std::string>>;

std::vector<Grid> grids_ok(std::string_view data, std::string_view name = "report.html") {
    auto result = read_report_grids(data, name);
    // An ASSERT macro cannot be used in a function that returns a value, so a failure is recorded,
    // the error is left unread on success, and the caller gets an empty list.
    EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().message);
    std::vector<Grid> grids;
    if (result.ok()) {
        for (const auto& grid : *result)
            grids.push_back(grid.rows);
    }
    return grids;
}

TEST(ReaderHtmlGrids, EveryTableRowByRowWithSpansLeftEmpty) {
    // A summary above a nested table, then a second table: nested rows come after their parent's,
    // a spanned label leaves the positions it covers empty, rows without cells are dropped.
    std::vector<Grid> grids = grids_ok(
        "<html><body><table>"
        "<tr><td colspan=\"3\">Total Net Profit:</td><td><b>-6.11</b></td></tr>"
        "<tr></tr>"
        "<tr><td>Inner:</td><td><table><tr><td>a</td><td>b<br>c</td></tr></table></td></tr>"
        "<tr><th>Trades</th><td>  1 003\n</td></tr>"
        "</table><table><thead><tr><th>#</th></tr></thead><tr><td>1</td></tr></table></body></html>",
        "ReportTester.HTML");
    // Rows keep their own lengths, here 4, 2 and 2, and header cells are ordinary cells. The
    // nested table's text shows up twice: run together as "ab c" in its parent's cell and again as
    // a grid of its own.
    EXPECT_EQ(grids, (std::vector<Grid>{
                         {{"Total Net Profit:", "", "", "-6.11"}, {"Inner:", "ab c"}, {"Trades", "1 003"}},
                         {{"a", "b c"}},
                         {{"#"}, {"1"}},
                     }));
}

TEST(ReaderHtmlGrids, DecodesAsTheTableReaderDoes) {
    // Undeclared Windows-1252 and Windows-1251 pages, and UTF-16 with its mark.
    EXPECT_EQ(grids_ok("<table><tr><td>Facteur de profit</td><td>R\xE9sultat</td></tr></table>"),
              (std::vector<Grid>{{{"Facteur de profit", "Résultat"}}}));
    EXPECT_EQ(grids_ok("<table><tr><td>\xD7\xE8\xF1\xF2\xE0\xFF \xEF\xF0\xE8\xE1\xFB\xEB\xFC</td></tr></table>"),
              (std::vector<Grid>{{{"Чистая прибыль"}}}));
    EXPECT_EQ(grids_ok(utf16le_with_mark("<table><tr><td>Profit Factor:</td><td>0.52</td></tr></table>"), "r.htm"),
              (std::vector<Grid>{{{"Profit Factor:", "0.52"}}}));
}

TEST(ReaderHtmlGrids, RefusesWhatTheTableReaderRefuses) {
    std::string wide;
    for (int cell = 0; cell < 20'000; ++cell)
        wide += "<td colspan=1000>x</td>";
    // Empty input, no table, too deep and too wide. The expected message is taken from the table
    // reader at run time, so a change of wording in one reader alone fails here.
    for (const std::string& html : {std::string(), std::string("<p>x</p>"), nested_cell(100'000),
                                    "<table><tr><td>h</td></tr><tr>" + wide + "</tr></table>"}) {
        auto table = read_any(html, "page.html");
        auto grids = read_report_grids(html, "page.html");
        ASSERT_FALSE(table.ok());
        EXPECT_ERROR_MESSAGE(grids, table.error().message);
    }
}

TEST(ReaderGridBuilder, BoundsCellsAndTextAcrossAllGrids) {
    detail::GridBuilder cells(5, 100);
    cells.start_grid();
    EXPECT_TRUE(cells.add_row({"a", "", "b"}));
    cells.start_grid();
    // The first grid used 3 of the 5 cells, its empty one included, and start_grid does not reset
    // the count, so there is room for 2 more but not 3.
    EXPECT_TRUE(cells.fits(2));
    EXPECT_FALSE(cells.fits(3));
    EXPECT_FALSE(cells.add_row({"c", "d", "e"}));
    EXPECT_EQ(cells.overflow_error().message, detail::too_many_cells_error(5).message);
    // The same row now fits as 3 + 3 = 6, which shows that the refused attempt was not counted.
    // Passing 0 leaves the text limit of 100 in force; otherwise this row would be refused for its
    // text.
    cells.raise_limits(6, 0);
    EXPECT_TRUE(cells.add_row({"c", "d", "e"}));

    // The text limit is inclusive: "ab" and "cd" fill the 4 bytes exactly, and one more byte is
    // refused although 98 cells are still free.
    detail::GridBuilder text(100, 4);
    EXPECT_TRUE(text.add_row({"ab", "cd"}));
    EXPECT_FALSE(text.add_row({"e"}));
    EXPECT_EQ(text.overflow_error().message, detail::too_much_text_error(4).message);

    // Text is repaired to UTF-8 on the way in.
    detail::GridBuilder repaired(10, 10);
    // The stray byte FF becomes the replacement character, three bytes in UTF-8. No start_grid is
    // needed before the first row.
    repaired.add_row({"a\xFF"});
    EXPECT_EQ(repaired.finish().front().rows, (Grid{{"a\xEF\xBF\xBD"}}));
}

}  // namespace
}  // namespace corvane::core
