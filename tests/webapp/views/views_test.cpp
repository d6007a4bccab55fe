/*
 * Renders the web pages from hand-built fixtures and searches the resulting HTML as plain text.
 * The fixture functions return fresh values that a test may alter before rendering; small readers
 * then pull out tags, select bodies and counts for the assertions. Fixture numbers and expected
 * texts belong together, so changing one can break assertions further down. The last tests turn to
 * the static assets, the palette in the style sheet and the Base64 encoder. Matching is on exact
 * markup, including attribute order and spacing.
 */
#include <gtest/gtest.h>

#include <array>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/report/brand.h"
#include "corvane/webapp/views/views.h"
#include "report/report_fixtures.h"

namespace corvane::webapp {
namespace {

// The raw text must not appear in a page and the escaped form must, so the two constants have to
// stay in step.
constexpr std::string_view HOSTILE = "<script>alert(1)</script>";
constexpr std::string_view HOSTILE_ESCAPED = "&lt;script&gt;alert(1)&lt;/script&gt;";

// ---------------------------------------------------------------- fixtures

// A plan with a pass counter and a text column the plan ignored, two inputs and two metrics.
core::ColumnPlan fixture_plan(std::string_view odd_column = "Comment") {
    core::ColumnPlan plan;
    plan.ok = true;
    plan.n_rows = 1250;
    // The same text serves as column name and as preview cell, so one hostile argument reaches
    // both places.
    std::string odd(odd_column);
    plan.all_columns = {"Pass", "Profit Factor", "Trades", "FastMA", "SlowMA", odd};
    // Each canonical metric gets an entry, and an empty column name stands for not mapped; here
    // profit_factor and trades are mapped and the rest stay empty.
    for (std::string_view key : core::CANONICAL_METRICS)
        plan.metrics.emplace_back(std::string(key), key == "profit_factor" ? "Profit Factor"
                                                    : key == "trades"      ? "Trades"
                                                                           : "");
    plan.params = {"FastMA", "SlowMA"};
    plan.ignored = {"Pass", odd};
    plan.preview = {
        {{"Pass", "1"}, {"Profit Factor", "1.42"}, {"Trades", "310"}, {"FastMA", "12"}, {"SlowMA", "40"}, {odd, odd}}};
    return plan;
}

// Simulations, out-of-sample outcome and passes keep their default values, for tests to fill in.
// The report id reappears in the expected download link and in the address of the landscape form,
// so these change together.
Analysis fixture_analysis() {
    Analysis analysis;
    core::EvalResult& r = analysis.result;
    r.ok = true;
    r.report_id = "VTR-KX-0A1B2C3D";
    r.created_utc = "2026-12-21 09:30 UTC";
    r.source_name = "ema_cross.csv";
    r.n_passes = 720;
    r.k = 5;
    r.winning_size = 70;
    r.winning_share = 0.0972;
    r.profitable_share = 0.61;
    r.med_pf = 1.324;
    r.med_dd = 17.8;
    r.med_trades = 180;
    r.quality_score = 73.4;
    r.quality_band = "Good";
    r.quality_color = "#8FA24E";
    r.overfit_score = 22;
    r.overfit_band = "Low";
    r.subscores = {{"breadth", "Sample breadth", 81, "720 combinations"}};
    // The bounds 15 and 21, and 1.0 and 1.5, are the ends of the grid that landscape_passes
    // builds, with 18 and 1.25 in the middle.
    r.params = {{"FastEMA", 18, true, 15, 21, "Moderate"}, {"Level", 1.25, false, 1.0, 1.5, "Sensitive"}};
    r.checklist = {{"Enough trades", "pass", "180 median trades"}};
    r.warnings = {"Reported drawdown is near zero."};
    r.metrics_found = {"profit_factor", "drawdown", "trades"};
    r.strategy_headline = "No prohibited mechanics found.";
    analysis.verdict = "Reliable enough for out-of-sample testing";
    analysis.sim_win_rate = 48.8;
    analysis.report = std::string("/tmp/corvane_reports/VTR-KX-0A1B2C3D.pdf");
    // The long value checks that the hidden form field keeps full precision, while med_pf above
    // holds the rounded 1.324.
    analysis.is_metrics_hidden = {{"profit_factor", 1.3241234567891234}, {"drawdown", 17.8}, {"trades", 180}};
    analysis.recommended_json = R"({"FastEMA":18,"Level":1.25})";
    return analysis;
}

// Analysed passes over a 3 x 3 x 2 grid of the named inputs (FastEMA-like 15/18/21, Level-like
// 1.0/1.25/1.5, a third 2/3): the score climbs steeply with the second input, gently with the
// first, and not at all with the third.
core::AnalysedPasses landscape_passes(std::vector<std::string> names) {
    // Inputs are stored by column: inputs[i][n] is the value of input i in pass n, and
    // composite[n] is the score of that same pass. The loops give 18 passes. At most three names
    // may be given, because values holds three entries.
    core::AnalysedPasses passes;
    passes.input_names = std::move(names);
    passes.inputs.resize(passes.input_names.size());
    for (double fast : {15.0, 18.0, 21.0})
        for (double level : {1.0, 1.25, 1.5})
            for (double third : {2.0, 3.0}) {
                const std::array<double, 3> values = {fast, level, third};
                for (std::size_t input = 0; input < passes.inputs.size(); ++input)
                    passes.inputs[input].push_back(values[input]);
                // From 15 to 21 the first input adds 0.06, and from 1.0 to 1.5 the second adds
                // 1.0, which fixes the default heat-map pair that the landscape test expects.
                passes.composite.push_back(0.01 * fast + 2 * level);
            }
    return passes;
}

oos::OosComparison fixture_comparison(std::string source) {
    // Per trade this is 800 / 16 = 50 in sample against 300 / 10 = 30 out of sample, so 60% is
    // kept; the tests look for that figure and for the verdict that the edge partly holds.
    oos::OosComparison comparison = oos::compare_oos({{"net_profit", 800}, {"trades", 16}},
                                                     {{"net_profit", 300}, {"trades", 10}}, 1, true);
    comparison.oos_source = std::move(source);
    return comparison;
}

// ---------------------------------------------------------------- reading the pages

// The opening tags of one element name, e.g. every <option ...>.
std::vector<std::string> tags(const std::string& html, std::string_view element) {
    // The word boundary keeps head from matching a header tag. A closing angle bracket inside an
    // attribute value would cut the tag short. The regex needs a name because the iterator keeps a
    // pointer to it.
    std::regex pattern("<" + std::string(element) + "\\b[^>]*>");
    std::vector<std::string> found;
    for (auto match = std::sregex_iterator(html.begin(), html.end(), pattern); match != std::sregex_iterator(); ++match)
        found.push_back(match->str());
    return found;
}

// The inner HTML of <select name="...">.
std::string select_body(const std::string& html, std::string_view name) {
    std::string open = "<select name=\"" + std::string(name) + "\">";
    auto start = html.find(open);
    // A missing select gives an empty string, which the mapping test relies on to notice that a
    // metric has no select.
    if (start == std::string::npos)
        return {};
    auto end = html.find("</select>", start);
    return html.substr(start + open.size(), end - start - open.size());
}

// The values of the options marked selected inside a select's body.
std::vector<std::string> selected_values(const std::string& body) {
    std::vector<std::string> values;
    // An option with an empty value yields one empty string, while no selected option yields an
    // empty vector, so "not mapped" and "nothing selected" stay distinct.
    std::regex pattern("<option value=\"([^\"]*)\" selected>");
    for (auto match = std::sregex_iterator(body.begin(), body.end(), pattern); match != std::sregex_iterator(); ++match)
        values.push_back((*match)[1]);
    return values;
}

bool has(const std::string& html, std::string_view text) { return html.find(text) != std::string::npos; }

// Counts matches that do not overlap, since the search resumes after the end of each one. The text
// must not be empty, or the position would never advance.
std::size_t occurrences(const std::string& html, std::string_view text) {
    std::size_t count = 0;
    for (auto at = html.find(text); at != std::string::npos; at = html.find(text, at + text.size()))
        ++count;
    return count;
}

// Double braces coming from the data would fail here too, so fixture JSON stays flat: a nested
// object could end in two closing braces. The closing html tag shows that the page was rendered
// through to its end.
void expect_fully_rendered(const std::string& html) {
    EXPECT_FALSE(has(html, "{{")) << "a template tag was left unrendered";
    EXPECT_FALSE(has(html, "}}")) << "a template tag was left unrendered";
    EXPECT_TRUE(has(html, "</html>"));
}

// ---------------------------------------------------------------- escaping

struct HostileCase {
    std::string name;
    std::string html;
};

// Every place where text from an uploaded file reaches a page: column names, cells, file names,
// input names, the out-of-sample file name.
std::vector<HostileCase> hostile_pages() {
    std::string hostile(HOSTILE);
    Analysis analysis = fixture_analysis();
    analysis.result.source_name = hostile;
    analysis.result.params.push_back({hostile, 3, true, 2, 4, "Stable"});
    analysis.passes = landscape_passes({"FastEMA", "Level", hostile});
    analysis.result.strategy_flags = {{"caution", "Grid", "A grid input.", {hostile}}};
    analysis.oos = fixture_comparison(hostile);
    analysis.recommended_json = R"({")" + hostile + R"(":3})";
    return {
        {"mapping", render_mapping(fixture_plan(HOSTILE), "0123456789abcdef0123456789abcdef", hostile)},
        {"result", render_result(analysis)},
        {"oos_result", render_oos_result(fixture_comparison(hostile))},
        {"upload", render_upload(hostile)},
    };
}

// The escaped form must be present so that a page which simply dropped the text does not pass. The
// shorter search for the opening tag also catches output in which only the tail was changed.
TEST(Views, TextFromUploadedFilesIsEscapedOnEveryPage) {
    for (const auto& page : hostile_pages()) {
        SCOPED_TRACE(page.name);
        EXPECT_FALSE(has(page.html, HOSTILE));
        EXPECT_FALSE(has(page.html, "<script>alert"));
        EXPECT_TRUE(has(page.html, HOSTILE_ESCAPED));
        expect_fully_rendered(page.html);
    }
}

// ---------------------------------------------------------------- mapping

TEST(Views, MappingFormPostsTokenAndEveryMetricWithTheProposedColumnSelected) {
    std::string html = render_mapping(fixture_plan(), "0123456789abcdef0123456789abcdef", "sweep.csv");
    EXPECT_TRUE(has(html, R"(<form method="post" action="/report")"));
    EXPECT_TRUE(has(html, R"(<input type="hidden" name="token" value="0123456789abcdef0123456789abcdef">)"));
    EXPECT_TRUE(has(html, "sweep.csv"));
    EXPECT_TRUE(has(html, "1,250"));

    struct Expected {
        std::string_view key;
        std::string selected;  // "" is "not mapped"
    };
    for (auto [key, selected] : std::vector<Expected>{{"profit_factor", "Profit Factor"},
                                                      {"recovery_factor", ""},
                                                      {"sharpe", ""},
                                                      {"drawdown", ""},
                                                      {"trades", "Trades"},
                                                      {"net_profit", ""}}) {
        SCOPED_TRACE(std::string(key));
        std::string body = select_body(html, "metric_" + std::string(key));
        ASSERT_FALSE(body.empty());
        EXPECT_EQ(selected_values(body), std::vector<std::string>{selected});
        // Every column is a choice, plus "not mapped".
        EXPECT_EQ(tags(body, "option").size(), fixture_plan().all_columns.size() + 1);
    }
}

// Pass and Comment are in the plan's ignored list, so they are offered unchecked, while the two
// params are checked. Profit Factor and Trades are mapped to metrics and get no box. The
// comparison also fixes the order, which is that of all_columns.
TEST(Views, MappingOffersEveryNonMetricColumnAsAnInputCheckedAsProposed) {
    std::string html = render_mapping(fixture_plan(), "t", "sweep.csv");
    std::vector<std::string> expected = {
        R"(<input type="checkbox" name="params" value="Pass">)",
        R"(<input type="checkbox" name="params" value="FastMA" checked>)",
        R"(<input type="checkbox" name="params" value="SlowMA" checked>)",
        R"(<input type="checkbox" name="params" value="Comment">)",
    };
    std::vector<std::string> boxes;
    for (const auto& tag : tags(html, "input"))
        if (has(tag, R"(name="params")"))
            boxes.push_back(tag);
    EXPECT_EQ(boxes, expected);
    // The ignored columns say why they were left out.
    EXPECT_TRUE(has(html, "pass number or label"));
    EXPECT_TRUE(has(html, "constant or not numeric"));
}

TEST(Views, MappingShowsTheSingleBacktestNoticeAboveTheMappingAndStillOffersTheRun) {
    const SingleBacktestNotice notice{"This looks like the trade list of a single backtest.", "Its columns <a> and b."};
    std::string html = render_mapping(fixture_plan(), "t", "trades.csv", notice);
    auto at = html.find("This looks like the trade list of a single backtest.");
    ASSERT_NE(at, std::string::npos);
    // Positions in the page stand for the visible order: the notice has to start before the form
    // does.
    EXPECT_LT(at, html.find("<form method=\"post\" action=\"/report\""));
    EXPECT_TRUE(has(html, "Its columns &lt;a&gt; and b."));
    EXPECT_TRUE(has(html, "Run the analysis"));
    EXPECT_FALSE(has(render_mapping(fixture_plan(), "t", "sweep.csv"), "single-backtest"));
}

// ---------------------------------------------------------------- results

TEST(Views, ResultCarriesTheOutOfSampleFormDownloadLinkAndSimulationDefaults) {
    std::string html = render_result(fixture_analysis());
    expect_fully_rendered(html);
    EXPECT_TRUE(has(html, R"(href="/download/VTR-KX-0A1B2C3D")"));
    EXPECT_TRUE(has(html, R"(data-report-id="VTR-KX-0A1B2C3D")"));

    EXPECT_TRUE(has(html, R"(action="/oos" enctype="multipart/form-data")"));
    // The hidden is_ fields hand the in-sample metrics to the out-of-sample request at full
    // precision. The fixture holds three metrics, hence exactly three fields.
    EXPECT_TRUE(has(html, R"(<input type="hidden" name="is_profit_factor" value="1.3241234567891234">)"));
    EXPECT_TRUE(has(html, R"(<input type="hidden" name="is_drawdown" value="17.8">)"));
    EXPECT_TRUE(has(html, R"(<input type="hidden" name="is_trades" value="180">)"));
    EXPECT_EQ(occurrences(html, R"(name="is_)"), 3u);
    EXPECT_TRUE(
        has(html,
            R"(<input type="hidden" name="recommended" value="{&quot;FastEMA&quot;:18,&quot;Level&quot;:1.25}">)"));

    EXPECT_TRUE(has(html, R"(action="/simulate")"));
    // The first two values come from the analysis, med_pf and sim_win_rate. The risk, the trades
    // per day and the firm are not set in the fixture, so the page supplies them as defaults.
    EXPECT_TRUE(has(html, R"(name="pf" value="1.324")"));
    EXPECT_TRUE(has(html, R"(name="win_rate" value="48.8")"));
    EXPECT_TRUE(has(html, R"(name="risk_pct" value="1.0")"));
    EXPECT_TRUE(has(html, R"(name="trades_per_day" value="5")"));
    EXPECT_EQ(selected_values(select_body(html, "firm")), std::vector<std::string>{"ftmo"});

    // The inputs list ready to paste, one name=value per line.
    EXPECT_TRUE(has(html, "FastEMA=18\nLevel=1.25\n"));
    EXPECT_TRUE(has(html, "data:image/png;base64,"));
}

struct ResultVariant {
    std::string name;
    // A plain function pointer, so the lambdas that fill it cannot capture anything.
    void (*change)(Analysis&);
    std::vector<std::string_view> shown;
    std::vector<std::string_view> hidden;
};

TEST(Views, ResultShowsWhatTheAnalysisHolds) {
    // A hidden text proves something when another state shows it: the unchanged fixture has a
    // download link, so its absence means that the failed build took it away.
    std::vector<ResultVariant> variants = {
        {"unfit: no simulations",
         [](Analysis& a) { a.result.strategy_level = "unfit"; },
         {"No challenge odds.", "unfit for prop-firm challenges"},
         {"firm-card"}},
        {"both firms simulated",
         [](Analysis& a) { a.sims = testing::two_sims(); },
         {"FTMO 2-Step", "The5ers High Stakes (New)", "44.3%", "58.0%", "~28 trading days", "~23 trading days"},
         {"No challenge odds."}},
        {"out-of-sample file unreadable",
         [](Analysis& a) { a.oos = Error{std::string(oos::OOS_UNREADABLE_MESSAGE)}; },
         {"Couldn&#39;t read out-of-sample performance from that file."},
         {"oos-verdict"}},
        {"out-of-sample compared",
         [](Analysis& a) { a.oos = fixture_comparison("later.html"); },
         {"oos-verdict", "60%", "later.html", "Expectancy / trade"},
         {"No out-of-sample file yet."}},
        {"PDF build failed",
         [](Analysis& a) { a.report = Error{"disk full"}; },
         {"The PDF report could not be built.", "disk full"},
         {"/download/"}},
    };
    for (const auto& variant : variants) {
        SCOPED_TRACE(variant.name);
        // A fresh analysis for each variant keeps one change from leaking into the next.
        Analysis analysis = fixture_analysis();
        variant.change(analysis);
        std::string html = render_result(analysis);
        expect_fully_rendered(html);
        for (auto text : variant.shown)
            EXPECT_TRUE(has(html, text)) << text;
        for (auto text : variant.hidden)
            EXPECT_FALSE(has(html, text)) << text;
    }
}

TEST(Views, LandscapeDrawsEverySliceAndTheHeatMapOfThePickedPair) {
    Analysis analysis = fixture_analysis();
    analysis.result.params.push_back({"Shift", 2, true, 2, 3, "Stable"});
    analysis.passes = landscape_passes({"FastEMA", "Level", "Shift"});
    // Takes the first h3 that has no attributes, so such a heading placed earlier in the page
    // would be read instead. Without a match the result is an empty string and the title check
    // fails. The text is copied out because the match points into html.
    const auto heat_map_title = [](const std::string& html) {
        std::smatch title;
        std::regex_search(html, title, std::regex("<h3>([^<]*)</h3>"));
        return title[1].str();
    };
    struct Pick {
        std::string what;
        LandscapePick pick;
        std::string title;  // "up × across"
        bool refused;
        std::size_t cells;
    };
    // Level moves the score most (1.0), then FastEMA (0.06), then Shift (0), so the default pair
    // is Level and FastEMA with 3 x 3 = 9 cells. A pick names the input across first and the one
    // going up second: Shift, then Level gives 3 x 2 = 6 cells. A refused pick falls back to the
    // default pair and adds a message.
    const std::vector<Pick> picks = {
        {"default: the two inputs whose slices vary most", {}, "Level × FastEMA", false, 9},
        {"a pair picked on the page", {"Shift", "Level"}, "Level × Shift", false, 6},
        {"the same input twice", {"Level", "Level"}, "Level × FastEMA", true, 9},
        {"a name no recommended input has", {"Nope", "Level"}, "Level × FastEMA", true, 9},
    };
    for (const auto& pick : picks) {
        SCOPED_TRACE(pick.what);
        std::string html = render_result(analysis, std::nullopt, pick.pick);
        expect_fully_rendered(html);
        EXPECT_EQ(occurrences(html, "<svg class=\"ls-chart\""), 3u);
        EXPECT_EQ(heat_map_title(html), pick.title);
        EXPECT_EQ(has(html, "Pick two different recommended inputs"), pick.refused);
        // The class attribute is left open in the search so that cells with further classes count
        // too.
        EXPECT_EQ(occurrences(html, "<rect class=\"ls-cell"), pick.cells);
    }
    std::string html = render_result(analysis);
    EXPECT_TRUE(has(html, "action=\"/result/VTR-KX-0A1B2C3D#parameter-landscape\""));
    EXPECT_EQ(occurrences(html, "class=\"ls-rec-point\""), 1u);
    EXPECT_EQ(occurrences(html, "class=\"ls-box\""), 1u);

    // Without analysed passes (nothing to draw from) the section says so instead of drawing empty charts.
    analysis.passes = {};
    std::string bare = render_result(analysis);
    expect_fully_rendered(bare);
    EXPECT_EQ(occurrences(bare, "<svg class=\"ls-"), 0u);
}

// ---------------------------------------------------------------- simulation and out-of-sample

TEST(Views, SimulationPreselectsTheFirmAndShowsTheValuesAsPosted) {
    // Runs over the whole firm table, so a firm added there is tested without a change here. The
    // first simulation fixture is reused, with firm and label overwritten to match.
    for (const auto& firm : simulator::FIRMS) {
        SCOPED_TRACE(std::string(firm.key));
        SimulationView view;
        view.sim = testing::two_sims().front();
        view.sim.firm = std::string(firm.key);
        view.sim.label = std::string(firm.rules.label);
        // The simulation holds 95 while 99 is the posted value: the form has to repeat the 99, and
        // the page has to say that the win rate was bounded.
        view.sim.win_rate_pct = 95.0;
        view.pf = 1.75;
        view.wr = 99;
        view.sel_firm = std::string(firm.key);
        view.risk = 0.05;
        view.tpd = 50;
        std::string html = render_simulation(view);
        expect_fully_rendered(html);
        EXPECT_EQ(selected_values(select_body(html, "firm")), std::vector<std::string>{std::string(firm.key)});
        EXPECT_TRUE(has(html, R"(name="pf" value="1.75")"));
        EXPECT_TRUE(has(html, R"(name="win_rate" value="99")"));
        EXPECT_TRUE(has(html, R"(name="risk_pct" value="0.05")"));
        EXPECT_TRUE(has(html, R"(name="trades_per_day" value="50")"));
        EXPECT_TRUE(has(html, "Win rate bounded."));
        EXPECT_TRUE(has(html, std::string(firm.rules.label)));
    }
}

TEST(Views, OutOfSampleResultShowsTheComparisonOrTheError) {
    std::string compared = render_oos_result(fixture_comparison("later.html"));
    expect_fully_rendered(compared);
    EXPECT_TRUE(has(compared, "later.html"));
    EXPECT_TRUE(has(compared, "The edge partly holds"));
    EXPECT_TRUE(has(compared, R"(href="/")"));

    // An Error takes the place of the comparison, and the page shows its message without the
    // verdict block.
    std::string failed = render_oos_result(Error{std::string(oos::OOS_UNSUPPORTED_MESSAGE)});
    expect_fully_rendered(failed);
    EXPECT_TRUE(has(failed, oos::OOS_UNSUPPORTED_MESSAGE));
    EXPECT_FALSE(has(failed, "oos-verdict"));
}

TEST(Views, UploadPostsBothFilesAndShowsTheMessageOnlyWhenGiven) {
    std::string plain = render_upload();
    expect_fully_rendered(plain);
    EXPECT_TRUE(has(plain, R"(action="/inspect" enctype="multipart/form-data")"));
    EXPECT_TRUE(has(plain, R"(name="file" required)"));
    EXPECT_TRUE(has(plain, R"(name="oos_file")"));
    EXPECT_FALSE(has(plain, "alert-bad"));
    EXPECT_TRUE(has(render_upload("Please choose a file first."), "Please choose a file first."));
}

// ---------------------------------------------------------------- assets

TEST(Views, StaticAssetsServeTheStyleScriptAndFontsOnly) {
    struct Case {
        std::string_view name;
        std::optional<std::string_view> content_type;
    };
    // The names that must find nothing include paths with parent segments, even one that would
    // resolve to the existing style sheet, and names ending in .html.
    for (auto [name, content_type] : std::vector<Case>{{"corvane.css", "text/css; charset=utf-8"},
                                                       {"corvane.js", "text/javascript; charset=utf-8"},
                                                       {"fonts/serif.ttf", "font/ttf"},
                                                       {"fonts/mono-bold.ttf", "font/ttf"},
                                                       {"", std::nullopt},
                                                       {"nope.css", std::nullopt},
                                                       {"../corvane.css", std::nullopt},
                                                       {"fonts/../corvane.css", std::nullopt},
                                                       {"fonts/../../etc/passwd", std::nullopt},
                                                       {"upload.html", std::nullopt},
                                                       {"_header.html", std::nullopt}}) {
        SCOPED_TRACE(std::string(name));
        auto asset = static_asset(name);
        // This assertion stops the test on a mismatch, because the lines below dereference both
        // optionals.
        ASSERT_EQ(asset.has_value(), content_type.has_value());
        if (!asset)
            continue;
        EXPECT_EQ(asset->content_type, *content_type);
        EXPECT_FALSE(asset->body.empty());
    }
    // A TrueType file can start with the bytes 0, 1, 0, 0. The length is given because the literal
    // begins with a zero byte and would otherwise be taken as an empty string.
    EXPECT_EQ(static_asset("fonts/sans.ttf")->body.substr(0, 4), std::string("\0\1\0\0", 4));
}

TEST(Views, EveryStaticAddressThePagesUseIsServed) {
    std::string css = static_asset("corvane.css")->body;
    std::string pages = render_upload() + css;
    std::regex address(R"(/static/([A-Za-z0-9_./-]+))");
    // Counts the addresses found, repeats included. The minimum at the end keeps the test from
    // passing when the pattern matches nothing.
    int checked = 0;
    for (auto match = std::sregex_iterator(pages.begin(), pages.end(), address); match != std::sregex_iterator();
         ++match, ++checked)
        EXPECT_TRUE(static_asset((*match)[1].str()).has_value()) << (*match)[1];
    EXPECT_GE(checked, 8);  // six fonts, the style sheet and the script
}

TEST(Views, StyleSheetDefinesEveryColorPropertyFromThePalette) {
    // Colours are looked up as name, colon, space, hex value and semicolon, so the table in code
    // and the served sheet cannot drift apart.
    const std::string css = static_asset("corvane.css")->body;
    for (const report::ScreenColor& entry : report::SCREEN_COLORS)
        EXPECT_TRUE(has(css, "--" + std::string(entry.property) + ": " + hex_text(entry.color) + ";"))
            << entry.property;
    // Every property the sheet and the page header refer to is defined, so none falls back to nothing.
    const std::string pages = render_upload() + css;
    // Finds names made of lower-case letters and hyphens, used without a fallback value; new
    // property names should keep to those characters to be covered.
    std::regex use(R"(var\((--[a-z-]+)\))");
    for (auto match = std::sregex_iterator(pages.begin(), pages.end(), use); match != std::sregex_iterator(); ++match)
        EXPECT_TRUE(has(css, (*match)[1].str() + ":")) << (*match)[1];
    EXPECT_FALSE(has(css, "/* palette */"));
}

TEST(Views, Base64MatchesTheStandardVectors) {
    // The lengths cover the three padding cases: one leftover byte gives two equals signs, two
    // leftover bytes give one, and none gives no padding. The last case has bytes above 0x7f,
    // which must be treated as unsigned: its final bytes 47 ff encode to R/8=.
    struct Case {
        std::string_view bytes;
        std::string_view text;
    };
    for (auto [bytes, text] : std::vector<Case>{{"", ""},
                                                {"f", "Zg=="},
                                                {"fo", "Zm8="},
                                                {"foo", "Zm9v"},
                                                {"foob", "Zm9vYg=="},
                                                {"fooba", "Zm9vYmE="},
                                                {"foobar", "Zm9vYmFy"},
                                                {"\x89PNG\xff", "iVBOR/8="}})
        EXPECT_EQ(detail::base64(bytes), text) << bytes;
}

}  // namespace
}  // namespace corvane::webapp
