/*
 * Holds the streaming HTML table parser to the result of building the full tree. Both routes yield
 * an HtmlPage, which describe turns into text so that one string comparison covers rows, cells,
 * spans and titles. The same comparison runs over sample reports, hand-written markup and random
 * markup, but only where the streaming parser reports that it followed the page to the end. A
 * further test runs the samples through the public readers and compares digests of their output
 * with pinned values.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "corvane/core/reader/formats.h"
#include "corvane/core/reader/html_tables.h"
#include "corvane/core/reader/reader.h"
#include "core/reader/test_support.h"
#include "support/test_files.h"

namespace corvane::core {
namespace {

using detail::HtmlPage;
using detail::HtmlParseOutcome;

/// Everything the readers take from a page's tables, one line a row.
std::string describe(const HtmlPage& page) {
    // Whatever is left out of this text goes unchecked in the comparisons, so a new property that
    // the readers take from a table has to be added here too.
    std::string out;
    for (const auto& table : page.tables) {
        out += "table header_rows=" + std::to_string(table.header_rows) + " width=" + std::to_string(table.width) +
               "\n";
        for (const auto& row : table.rows) {
            out += row.in_head ? " head" : " row";
            out += row.all_header_cells ? " th" : "";
            // A table keeps the cells of all its rows in one vector, and a row names its share by
            // first index and count. A row with first_cell 4 and cell_count 3 covers cells 4, 5
            // and 6; a count of 0 prints no cell.
            for (std::size_t index = row.first_cell; index < row.first_cell + row.cell_count; ++index) {
                const auto& cell = table.cells[index];
                // A cell of text 1, colspan 2 and title x>y is written as [1|2|x>y]. Text and
                // title are asked of the page, not read from the cell, so a cell can be described
                // only together with the page it came from.
                out += " [" + page.cell_text(cell) + "|" + std::to_string(cell.colspan) + "|" +
                       std::string(page.title_of(cell)) + "]";
            }
            out += "\n";
        }
    }
    return out;
}

// The result of one streaming run. The description is filled in whatever the outcome, but it is
// comparable with the tree's only when the outcome is complete, so callers test the outcome first.
struct Streamed {
    HtmlParseOutcome outcome;
    std::string description;
};

// Runs the streaming parser alone, with no fallback to the tree, so that a page it gives up on
// shows as unsupported. Each call has its own collector, and finish() comes after parsing because
// it hands over the page gathered so far. The description is an independent string, so it outlives
// both the page and the collector.
Streamed stream(std::string_view text) {
    detail::HtmlTableCollector collector;
    HtmlParseOutcome outcome = detail::parse_html_tables(text, collector);
    return {outcome, describe(collector.finish())};
}

TEST(HtmlStreamingParser, MatchesTheTreeOnEveryHtmlSample) {
    for (const char* folder : {"mt4_optimizer_html", "mt4_tester_html", "mt5_tester_html"}) {
        for (const auto& entry : std::filesystem::directory_iterator(testing::sample_path(folder))) {
            SCOPED_TRACE(entry.path().string());
            // Both routes take text that is already decoded, so they share this one string and a
            // difference can come only from the parsing.
            std::string text = detail::decode_html(testing::read_bytes(entry.path().string()));
            Streamed streamed = stream(text);
            // The samples must be followed completely, not merely agree where they are. The
            // assertion ends the whole test at the first sample that is not, since its description
            // would mean nothing.
            ASSERT_EQ(streamed.outcome, HtmlParseOutcome::complete);
            EXPECT_EQ(streamed.description, describe(detail::collect_html_tree(text)));
        }
    }
}

/// FNV-1a over the names and cells of a table and over a page's grids.
std::uint64_t digest(const Table& table, const std::vector<CellGrid>& grids) {
    std::uint64_t hash = 1469598103934665603ull;
    // The pinned digests depend on each step of this mixing and on the order of the calls below;
    // changing either invalidates all of them. The cast to unsigned char keeps bytes from 0x80 up
    // from being sign-extended where char is signed, and the unsigned product simply wraps.
    auto add = [&](std::string_view text) {
        for (char c : text)
            hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
        // Closes each string with a byte that never occurs in UTF-8. Without it the cells "ab",
        // "c" and "a", "bc" would feed the same bytes and give the same digest.
        hash = (hash ^ 0xFF) * 1099511628211ull;
    };
    for (const auto& name : testing::names_of(table))
        add(name);
    for (const auto& row : testing::cells_of(table, "<missing>")) {
        for (const auto& cell : row)
            add(cell);
    }
    // The markers record the shape of the grids: without them, rows {a, b}, {c} and {a}, {b, c}
    // would hash alike, as would a row that moved from one grid to the next.
    for (const auto& grid : grids) {
        add("<grid>");
        for (const auto& row : grid.rows) {
            for (const auto& cell : row)
                add(cell);
            add("<row>");
        }
    }
    return hash;
}

TEST(HtmlStreamingParser, ReadsEverySampleAsTheTreeReaderDid) {
    // Digests of the table and the grids each sample gave when every page went through the tree
    // (taken with that reader).
    const std::vector<std::pair<const char*, std::uint64_t>> pinned = {
        {"mt4_optimizer_html/EA_OptimizationReport_MAs_TP1000_SL200.htm", 14576446541545166897u},
        {"mt4_tester_html/MQL4_experts_StrategyTester.htm", 17069548988443805752u},
        {"mt4_tester_html/RSI-Momentum-Robot_StrategyTester.htm", 2999806479016900884u},
        {"mt4_tester_html/swing_15min.htm", 6947083564922147571u},
        {"mt4_tester_html/trading-agent_StrategyTester.htm", 754425598651249838u},
        {"mt5_tester_html/MT5ws_h1_short_breakout_strict-oos_ja.htm", 3251608955929206780u},
        {"mt5_tester_html/XAU-EA-Research_EA-003_ReportTester-953688.html", 17923668193392173560u},
        {"mt5_tester_html/didinska-MT5_zero_to_hero_report.html", 2378682716648000722u},
    };
    for (const auto& [path, expected] : pinned) {
        SCOPED_TRACE(path);
        std::string data = testing::read_bytes(testing::sample_path(path));
        auto table = read_any(data, path);
        auto grids = read_report_grids(data, path);
        // Both results are dereferenced on the next line, so a failed read has to end the test
        // here.
        ASSERT_TRUE(table.ok() && grids.ok());
        EXPECT_EQ(digest(*table, *grids), expected);
    }
}

// One piece of markup with the outcome expected of the streaming parser. No expected content is
// stored, because the tree built from the same markup supplies it.
struct Construction {
    const char* label;
    std::string html;
    HtmlParseOutcome outcome;
};

TEST(HtmlStreamingParser, FollowsTheTreeConstructionOrLeavesThePageToIt) {
    const auto complete = HtmlParseOutcome::complete;
    const auto unsupported = HtmlParseOutcome::unsupported;
    // Some cases differ only in where the markup stands. Text directly in a table or row is moved
    // in front of the table: outside any cell it reaches no cell's text, so parsing completes, but
    // within an outer cell it would alter that cell, and the page is unsupported. Likewise a <b>
    // left open is dropped at the end of its cell, which is followed, but is reopened after the
    // end of a paragraph, which is not.
    const std::vector<Construction> cases = {
        {"implied body, tbody and row ends", "<table><tr><td>1<td>2<tr><td>3</table>", complete},
        {"thead after the body rows", "<table><tr><td>b</td></tr><thead><tr><th>h</th></tr></thead></table>", complete},
        {"sections end each other", "<table><thead><tr><td>h<tbody><tr><td>1<tfoot><tr><td>f</table>", complete},
        {"a table in a table's row ends it", "<table><tr><td>1</td><table><tr><td>2</td></tr></table>", complete},
        {"nested tables: white space counts in the outer cell",
         "<table><tr><td>a<table>\n <tr> <td>b</td> </tr>\n</table>c</td></tr></table>", complete},
        {"end tags that do not match are ignored", "<table><tr><td><div>x</span></p></td></div><td>y</b></tr></table>",
         complete},
        {"stray cell end tags", "<table><tr></td><td>1</th></td></tr></tbody></table>", complete},
        {"a cell's own table ends with the cell", "<table><tr><td><table><tr><td>in</td></tr></td><td>out</table>",
         complete},
        {"line breaks, entities and raw text",
         "<table><tr><td title=\"A=1;&#32;B=&amp;2; \">x&nbsp;y&lt;z&#x41;</td><td>a<br>b</br>c</td>"
         "<td><style>s\r\n</style><script>if(a<b)</script><textarea>\nt&amp;</textarea></td></tr></table>",
         complete},
        {"pre drops its first newline",
         "<table><tr><td>a<pre>\nb</pre></td><td>c<pre>\r\n\r\nd</pre></td></tr></table>", complete},
        {"pre drops a newline that is the next token",
         "<table><tr><td>a<pre></>\nb</pre><pre><!---->\nc</td></tr></table>", complete},
        {"comment forms", "<table><tr><td>a<!-->b<!--->c<!---->d<!-- x --!>e<!-- - -- >f-->g</td></tr></table>",
         complete},
        {"bogus comments and stray brackets", "<table><tr><td>a<!x>b<?y>c</>d</ z>e< f<3</td></tr></table>", complete},
        {"attribute quirks",
         "<table><tr><td a'b colspan=2 title=\"x>y\">1</td><td \"q colspan = '3' / >2</td><td colspan=02x>3</td>"
         "<td colspan=5000 colspan=2>4</td></tr></table>",
         complete},
        {"lists, headings and paragraphs close each other",
         "<table><tr><td><ul><li>a<li>b<p>c<li>d</ul><dl><dt>e<dd>f<dt>g</dl><h1>h<h2>i</h1>j<p>k<div>l</div>"
         "</td></tr></table>",
         complete},
        {"formatting closed in order", "<table><tr><td><b><i>x</i></b><a href=1>y</a><font>z</font></td></tr></table>",
         complete},
        {"formatting cleared at the cell's end", "<table><tr><td><b>x<td>y</b>z</table>", complete},
        {"self-closing non-void elements nest", "<table><tr><td><div/><span/>x</td></tr></table>", complete},
        {"noscript is an ordinary element", "<body><table><tr><td><noscript>a</noscript>b</td></tr></table>", complete},
        {"column groups", "<table> <col><colgroup> <col span=2></colgroup><col></col><tr><td>1</table>", complete},
        {"controls and noncharacters read as replacement characters",
         "<table><tr><td t\x01=\"\x7F\">a\x01b\x0B\xC2\x85"
         "c\xEF\xBF\xBF</td><td><x\x02>1</x\x03></table>",
         complete},
        {"a table in a p", "<p>x<table><tr><td>1</table>", unsupported},
        {"text moved before a table outside any cell", "<table>x<tr>&nbsp;<td>1</td>y</tr></table>", complete},
        {"text moved before a table in a cell", "<table><tr><td><table><tr>x<td>1</table></table>", unsupported},
        {"a div moved before the table", "<table><div>x</div><tr><td>1</td></tr></table>", unsupported},
        {"misnested formatting", "<table><tr><td><b><i>x</b>y</i></td></tr></table>", unsupported},
        {"formatting reopened after a p", "<p><b>x</p>y<table><tr><td>1</table>", unsupported},
        {"an unknown reference", "<table><tr><td>&hearts;</td></tr></table>", unsupported},
        {"a reference without its semicolon", "<table><tr><td>&amp1</td></tr></table>", unsupported},
        {"a select", "<table><tr><td><select><option>1</select></td></tr></table>", unsupported},
        {"a caption", "<table><caption>c</caption><tr><td>1</td></tr></table>", unsupported},
        {"a NUL character", std::string("<table><tr><td>a\0b</td></tr></table>", 34), unsupported},
        {"escaped script data", "<table><tr><td><script><!--</script>x--></script></td></tr></table>", unsupported},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.label);
        Streamed streamed = stream(test.html);
        EXPECT_EQ(streamed.outcome, test.outcome);
        // An unsupported page is checked for its outcome alone, since its description covers at
        // most what was collected before the parser gave up.
        if (streamed.outcome == HtmlParseOutcome::complete) {
            EXPECT_EQ(streamed.description, describe(detail::collect_html_tree(test.html)));
        }
    }
}

/// A page of random pieces of table markup, tags, text, references and comments.
std::string markup_soup(std::mt19937& generator) {
    // clang-format off
    static const std::vector<std::string> pieces = {
        "<table>", "</table>", "<tr>", "</tr>", "<td>", "</td>", "<th>", "</th>", "<thead>", "</thead>",
        "<tbody>", "</tbody>", "<tfoot>", "<td colspan=2>", "<td colspan=\"3\">", "<th colspan=0>",
        "<td title=\"Fast=2; Slow=5; \">", "<td title='x'>", "<td title=A=1>", "<div>", "</div>", "<p>", "</p>",
        "<span>", "</span>", "<b>", "</b>", "<i>", "</i>", "<font color=red>", "</font>", "<a>", "</a>", "<br>",
        "</br>", "<br/>", "<div/>", "<ul>", "<li>", "</li>", "</ul>", "<h2>", "</h2>", "<pre>", "</pre>", "<dl>",
        "<dd>", "<dt>", "<hr>", "<img src=x>", "<noscript>", "</noscript>", "<x-y>", "</x-y>", "<center>",
        "</center>", "<em>", "</em>", "<style>a{}</style>", "<script>x=1<2</script>", "<title>t</title>",
        "<textarea>\nq</textarea>", "<!-- c -->", "<!-->", "<!--->", "<!x>", "<?p>", "</>", "<!DOCTYPE html>",
        "<body>", "</body>", "<html>", "</html>", "<head>", "</head>", "<meta charset=x>", "1.5", "-2", " ", "\n",
        "\r\n", "\t", "a b", "&amp;", "&nbsp;", "&#65;", "&#x20AC;", "& x", "&lt;b&gt;", "<", ">", "\"", "'",
        "<td a'b>", "<td \"q>", "</td x=\">\">", "<tr/>", "<table/>", "<TD COLSPAN=2>", "<TR>", "</TABLE>",
        "<Td TiTlE=\"A=&amp;1; B=&#x41;; \">", "<td title=\"A=1&lt;2; \">", "<td colspan=&#50;>", "<a href=2>",
        "<xmp>x<y</xmp>", "<iframe>i</iframe>", "<noembed>n</noembed>", "<noframes>f</noframes>", "<listing>\nl",
        "<input>", "<wbr>", "<param>", "<embed>", "<base>", "<link>", "<h1>", "</h1>", "<h3>", "</h4>", "</dd>",
        "</dt>", "<ol>", "</ol>", "<li>x", "<address>", "</address>", "<blockquote>", "<section>", "</section>",
        "<u>", "</u>", "<s>", "<small>", "</small>", "<code>", "</code>", "<sub>", "</sub>", "<label>", "</label>",
        "&copy;", "&eacute;", "&euro;", "&#128512;", "&#x2014;", "&Profit", "&1;", "&;", "&#;", "&#x;", "\f",
        "<!---->", "<!-- - -->", "<!--x--!>", "<tbody/>", "<th title='A=1'>",
        "<col>", "<col span=2>", "<colgroup>", "</colgroup>", "</col>",
        "\x01", "\x7F", "\xC2\x85", "\xEF\xB7\x90", "<b\x01>", "</b\x02>",
    };
    // clang-format on
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
    // Both bounds are included, so a page has at least one piece and at most 60. Short pages
    // matter as well as long ones, because they are likelier to avoid every construct the
    // streaming parser leaves to the tree.
    std::uniform_int_distribution<int> length(1, 60);
    std::string html;
    // The length is drawn once, before the first piece. Changing the number or order of draws, or
    // the list of pieces, changes every later page of a seeded run.
    for (int count = length(generator); count > 0; --count)
        html += pieces[pick(generator)];
    return html;
}

TEST(HtmlStreamingParser, MatchesTheTreeOnRandomMarkup) {
    // The fixed seed repeats the same pages on each run with one standard library. The
    // distributions in markup_soup are not specified to the last draw, so another library may
    // produce different pages.
    std::mt19937 generator(2024);
    int complete = 0;
    constexpr int pages = 4000;
    for (int page = 0; page < pages; ++page) {
        std::string html = markup_soup(generator);
        Streamed streamed = stream(html);
        // Giving up is an accepted outcome for random markup, so such a page is skipped without
        // counting. Were every page skipped, the loop would compare nothing, which is why the
        // count is checked at the end: more than 1000 of the 4000 pages must be complete.
        if (streamed.outcome != HtmlParseOutcome::complete)
            continue;
        ++complete;
        // Prints the markup itself on a mismatch, because a random page has no label to find it
        // by. The test stops there, so the page shown is the first that differs.
        ASSERT_EQ(streamed.description, describe(detail::collect_html_tree(html))) << html;
    }
    // The comparison means something only if most pages are followed to the end.
    EXPECT_GT(complete, pages / 4);
}

}  // namespace
}  // namespace corvane::core
