// Inputs that grow in one dimension at a time, at sizes where a step that grows faster than the
// input would take minutes: each test must end well within its ctest time-out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "corvane/core/reader/reader.h"
#include "core/reader/test_support.h"
#include "support/error_assertions.h"

namespace corvane::core {
namespace {

std::string repeated(std::string_view unit, std::size_t count) {
    std::string out;
    out.reserve(unit.size() * count);
    for (std::size_t index = 0; index < count; ++index)
        out += unit;
    return out;
}

constexpr std::size_t REPEATS = 80'000;

TEST(ReaderHtmlGrowth, NestingIsBoundedOnTheElementsTheParserOpens) {
    // Each unit opens one element that stays open, however the markup hides it.
    struct Case {
        const char* label;
        std::string prefix;
        std::string unit;
    };
    const std::vector<Case> cases = {
        {"a self-closing slash on a non-void element", "<table><tr><td>", "<div/>"},
        {"a stray end tag after each start tag", "<table><tr><td>", "<span></i>"},
        {"an empty comment before each tag", "<table><tr><td>", "<!--><em>"},
        {"a lone quote inside each tag", "<table><tr><td>", "<div '>"},
        {"noscript in the body", "<body>", "<noscript>"},
        {"formatting elements", "<table><tr><td>", "<b class=x>"},
        {"unknown elements", "", "<x-cell>"},
        {"tables in cells", "", "<table><tr><td>"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.label);
        std::string html = test.prefix + repeated(test.unit, REPEATS);
        EXPECT_ERROR_MESSAGE(read_any(html, "deep.html"), "This HTML page is nested too deeply to read.");
        EXPECT_ERROR_MESSAGE(read_report_grids(html, "deep.html"), "This HTML page is nested too deeply to read.");
    }
}

TEST(ReaderHtmlGrowth, PagesLeftToTheFullTreeHaveAFixedNumberOfTags) {
    // The tree builder's work can grow with the square of the tags of a page the streaming parser
    // does not model (here: noscript in the head, and a formatting element a paragraph closed); such pages are refused when long.
    for (const std::string& html :
         {repeated("<noscript>", REPEATS), "<p><b>x</p>y" + repeated("<b class=x>", REPEATS)}) {
        EXPECT_ERROR_MESSAGE(read_any(html, "odd.html"), "This HTML page's markup is too irregular to read.");
        EXPECT_ERROR_MESSAGE(read_report_grids(html, "odd.html"), "This HTML page's markup is too irregular to read.");
    }
    Table short_page = testing::table_ok(read_any("<p><b>x</p>y" + repeated("<b class=x>", 5'000) +
                                                      "<table><tr><td>h</td></tr><tr><td>1</td></tr></table>",
                                                  "odd.html"));
    EXPECT_EQ(short_page.row_count(), 1u);
}

TEST(ReaderHtmlGrowth, TagsThatCloseNothingUnderADeepStackCostWhatTheyAre) {
    // Under 15,000 open elements, each end tag or list item must not look through all of them.
    std::string deep = "<table><tr><td>" + repeated("<div>", 15'000);
    const std::vector<std::string> pages = {
        deep + repeated("</x></y>", REPEATS),
        deep + repeated("<span>", 1) + repeated("<li></li>", REPEATS),
        deep + repeated("<dd></dd><dt>", REPEATS),
        deep + repeated("</table></tr></td>", 1),
    };
    for (const auto& html : pages) {
        Table table = testing::table_ok(read_any(html + "</td></tr></table>", "stray.html"));
        EXPECT_EQ(table.row_count(), 0u);
    }
}

TEST(ReaderHtmlGrowth, ManyTablesRowsColumnsAndLongCells) {
    std::vector<CellGrid> tables =
        read_report_grids(repeated("<table><tr><td>a</td><td>1</td></tr></table>", 100'000), "r.html").value();
    EXPECT_EQ(tables.size(), 100'000u);

    std::string rows = "<table><tr><th>a</th><th>b</th></tr>" + repeated("<tr><td>1</td><td>x</td></tr>", 200'000);
    EXPECT_EQ(testing::table_ok(read_any(rows, "rows.html")).row_count(), 200'000u);

    std::string columns = "<table><tr>";
    for (int column = 0; column < 50'000; ++column)
        columns += "<th>c" + std::to_string(column) + "</th>";
    columns += "</tr><tr>" + repeated("<td>7</td>", 50'000) + "</tr></table>";
    EXPECT_EQ(testing::table_ok(read_any(columns, "columns.html")).columns.size(), 50'000u);

    std::string words = repeated("word&nbsp; ", 300'000);
    Table long_cell = testing::table_ok(
        read_any("<table><tr><th>h</th></tr><tr><td>" + words + "</td></tr></table>", "long.html"));
    EXPECT_EQ(long_cell.columns[0].text_form(0).size(), 300'000u * 5 - 1);
}

TEST(ReaderHtmlGrowth, NestedTablesShareTheirTextWithoutCopyingItPerLevel) {
    // Every outer cell's text holds the inner tables' text: the table reader keeps it once, and the
    // grids, which spell it out per level, stop at their text limit.
    std::string html = repeated("<table><tr><td>", 3'000) + repeated("x", 10'000);
    Table table = testing::table_ok(read_any(html, "nested.html"));
    EXPECT_EQ(table.columns.at(0).name.size(), 10'000u);
    auto grids = read_report_grids(html, "nested.html");
    if (grids.ok()) {
        EXPECT_EQ(grids->size(), 3'000u);
    }
}

TEST(ReaderHtmlGrowth, ColspansAreChargedBeforeTheirPositionsExist) {
    // One row of 17,000 cells spanning 1,000 positions each: 17 million positions from 370 KB.
    std::string html = "<table><tr>" + repeated("<td colspan=1000>x</td>", 17'000) + "</tr></table>";
    EXPECT_FALSE(read_any(html, "spans.html").ok());
    EXPECT_FALSE(read_report_grids(html, "spans.html").ok());
}

}  // namespace
}  // namespace corvane::core
