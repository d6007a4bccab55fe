/*
 * Checks how an out-of-sample file, passed as bytes plus a file name, becomes a small set of named
 * metrics. A header that names a metric sends the data down the table path, where a metric is the
 * median of its column, narrowed to the rows at the recommended parameters when there are such
 * rows. Otherwise labels standing beside values are read, from CSV cells, HTML reports or
 * workbooks. The results are judged by the metrics themselves, the number of rows used and whether
 * the recommendation narrowed them. The last two tests call the drawdown scaling and the number
 * parsing directly.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "corvane/core/evaluation/evaluation.h"
#include "corvane/core/evaluation/scoring.h"
#include "corvane/oos/extraction.h"
#include "support/test_files.h"

namespace corvane::oos {
namespace {

using nlohmann::ordered_json;

// An out-of-sample optimisation with several parameter points; the recommended point is
// Period 20 and Level 1.5, which rows 1 to 4 lie at (within rounding or 2%).
constexpr const char* sweep_csv =
    "Period,Level,Profit Factor,Net Profit,Trades,Max Drawdown %,Win Rate\n"
    "20,1.5,1.4,400,20,10,50\n"
    "20.4,1.53,1.6,600,30,12,60\n"
    "19.6,1.47,1.2,200,10,14,40\n"
    "20,1.52,1.8,800,40,16,70\n"
    "20,1.6,0.8,-100,15,30,30\n"
    "30,1.5,0.9,-50,12,25,35\n"
    "21,1.5,2.5,900,50,5,80\n";

// Gives an empty optional both when nothing was extracted and when the key is missing, so
// comparing the result with a plain number fails in either case instead of dereferencing an empty
// value.
std::optional<double> metric(const OosExtraction& extraction, std::string_view key) {
    return extraction.metrics ? lookup(*extraction.metrics, key) : std::nullopt;
}

// Period 20 leaves out 30 and 21, and Level 1.5 leaves out 1.6, so rows 1 to 4 remain. With an
// even number of rows the median is the mean of the middle two: net profits 200, 400, 600 and 800
// give 500.
TEST(ExtractOosMetrics, NarrowsToTheRecommendedPoint) {
    auto extraction = extract_oos_metrics(sweep_csv, "oos.csv", ordered_json{{"Period", 20}, {"Level", 1.5}});
    EXPECT_TRUE(extraction.matched);
    EXPECT_EQ(extraction.n_rows, 4u);
    // The macro needs plain doubles, hence value_or. A missing metric turns into 0 and still fails
    // against 1.5.
    EXPECT_DOUBLE_EQ(metric(extraction, "profit_factor").value_or(0), 1.5);
    EXPECT_EQ(metric(extraction, "net_profit"), 500.0);
    EXPECT_EQ(metric(extraction, "trades"), 25.0);
    EXPECT_EQ(metric(extraction, "drawdown"), 13.0);
    EXPECT_EQ(metric(extraction, "win_rate"), 55.0);
}

// One recommendation tried against sweep_csv. When matched is false, n_rows is 7, since a
// recommendation that cannot narrow leaves the whole table in use.
struct NarrowingCase {
    // Becomes the suffix of the generated test's name, so it must be unique and hold only letters,
    // digits and underscores.
    std::string name;
    // Kept as raw JSON so that null, arrays and values of the wrong type can be passed as well as
    // proper objects.
    ordered_json recommended;
    std::size_t n_rows;
    bool matched;
};

// Holds no state of its own; it only ties the parameter type to the tests instantiated below.
class ExtractOosNarrowing : public ::testing::TestWithParam<NarrowingCase> {};

// Checks the row count together with the flag, because 7 rows alone would not tell an ignored
// recommendation from one that fits the whole table.
TEST_P(ExtractOosNarrowing, RowsUsed) {
    const auto& c = GetParam();
    auto extraction = extract_oos_metrics(sweep_csv, "oos.csv", c.recommended);
    EXPECT_EQ(extraction.n_rows, c.n_rows);
    EXPECT_EQ(extraction.matched, c.matched);
}

// The counts can be traced by hand. Period 20 alone takes 20, 20.4, 19.6, 20 and 20, five rows,
// and leaves 30 and 21. Level 1.5 alone takes every row but the one at 1.6, six rows. For the
// disjoint inputs, Period 30 fits row 6 and Level 1.6 fits row 5, so the intersection is empty and
// all 7 rows come back unmatched.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExtractOosNarrowing,
    ::testing::Values(NarrowingCase{"absent", nullptr, 7, false},
                      NarrowingCase{"empty", ordered_json::object(), 7, false},
                      NarrowingCase{"not_an_object", ordered_json::array({20}), 7, false},
                      NarrowingCase{"value_as_text", {{"Period", " 20 "}}, 5, true},
                      NarrowingCase{"name_is_case_sensitive", {{"period", 20}}, 7, false},
                      NarrowingCase{"value_not_a_number", {{"Period", "twenty"}}, 7, false},
                      NarrowingCase{"boolean_is_not_a_number", {{"Period", true}}, 7, false},
                      // No row near 99: that input is ignored and Level alone narrows.
                      NarrowingCase{"no_candidate_is_ignored", {{"Period", 99}, {"Level", 1.6}}, 1, true},
                      // Each input matches rows, but never the same row.
                      NarrowingCase{"disjoint_inputs", {{"Period", 30}, {"Level", 1.6}}, 7, false},
                      NarrowingCase{"fraction_tolerance", {{"Level", 1.5}}, 6, true}),
    [](const auto& info) { return info.param.name; });

// Rounding to whole numbers suits only a whole-numbered column: a reward-to-risk of 1.6 to 2.2
// recommended at 2.0 is compared within 2%, while 101 bars round to no 100.
TEST(ExtractOosMetrics, WholeValuesRoundOnlyInWholeNumberedColumns) {
    // Each RR value here rounds to 2, so rounding that column would accept all six rows. Each Bars
    // value lies within 2% of 100, so the relative tolerance would accept all six there too.
    // Either mistake would move the median profit factor to 1.35.
    constexpr const char* grid =
        "RR,Bars,Profit Factor\n"
        "1.6,100,1.1\n"
        "1.8,101,1.2\n"
        "2.0,100,1.3\n"
        "2.2,102,1.4\n"
        "2.0,101,1.5\n"
        "1.6,100,1.6\n";
    // The row count and the median are both kept, since a wrong set of rows could still have the
    // right size.
    struct Case {
        ordered_json recommended;
        std::size_t n_rows;
        double profit_factor;
    };
    // RR 2.0 leaves the rows with profit factors 1.3 and 1.5, median 1.4, and the text "2" must
    // select the same pair. Bars 100 leaves 1.1, 1.3 and 1.6, median 1.3.
    for (const auto& c : {Case{{{"RR", 2.0}}, 2, 1.4}, Case{{{"RR", "2"}}, 2, 1.4}, Case{{{"Bars", 100}}, 3, 1.3}}) {
        auto extraction = extract_oos_metrics(grid, "oos.csv", c.recommended);
        // The recommendation is streamed into the message because the loop shares one test, and a
        // failure would otherwise not tell which case it came from.
        EXPECT_TRUE(extraction.matched) << c.recommended;
        EXPECT_EQ(extraction.n_rows, c.n_rows) << c.recommended;
        EXPECT_DOUBLE_EQ(metric(extraction, "profit_factor").value_or(0), c.profit_factor) << c.recommended;
    }
}

// With one row there is nothing to narrow, so matched stays false although Period 20 agrees with
// the recommendation. The metrics are still read from that row.
TEST(ExtractOosMetrics, SingleRunIsNeverMatched) {
    auto extraction = extract_oos_metrics("Period,Profit Factor\n20,1.3\n", "run.csv", ordered_json{{"Period", 20}});
    EXPECT_FALSE(extraction.matched);
    EXPECT_EQ(extraction.n_rows, 1u);
    EXPECT_EQ(metric(extraction, "profit_factor"), 1.3);
}

// Covers how the header and the cell decide the scale. A percent sign in either one marks the
// number as a percentage, so 1.2 stays 1.2 and does not become 120. Without a sign 0.12 is taken
// as a fraction and gives 12, and a drawdown written as -8 is reported as 8.
TEST(ExtractOosMetrics, TablePathPrefersThePercentDrawdownColumn) {
    // An MT4 optimisation lists the money amount first; the percentage is the drawdown.
    auto extraction = extract_oos_metrics("Profit,Drawdown $,Drawdown %\n100,1207.5,1.2\n", "x.csv");
    EXPECT_EQ(metric(extraction, "drawdown"), 1.2);
    // A fraction without any percent marker is still scaled.
    EXPECT_DOUBLE_EQ(metric(extract_oos_metrics("Profit,Max DD\n100,0.12\n", "x.csv"), "drawdown").value_or(0), 12.0);
    EXPECT_EQ(metric(extract_oos_metrics("Profit,Max DD\n100,1.2%\n", "x.csv"), "drawdown"), 1.2);
    EXPECT_EQ(metric(extract_oos_metrics("Profit,Max DD\n100,-8\n", "x.csv"), "drawdown"), 8.0);
}

// An export compared with itself must read the same drawdown on both sides.
TEST(ExtractOosMetrics, DrawdownColumnReadsAsTheEvaluationReadsIt) {
    // The header carries no percent sign and the values run from 0.9 to 1.35, across the range
    // where a single number would be taken for a fraction. Scaling their median would give 112.5,
    // so the expected 1.125 pins that this column is read as percentages.
    std::string data = "Period,Profit Factor,Net Profit,Max DD\n";
    for (int row = 0; row < 10; ++row)
        data += std::to_string(row) + "," + std::to_string(1.1 + 0.05 * row) + "," + std::to_string(100 + row) + "," +
                std::to_string(0.9 + 0.05 * row) + "\n";
    auto in_sample = core::evaluate(data, "sweep.csv").value();
    // These have to be ASSERT checks, because dd_series and out_of_sample are dereferenced below
    // and a failed EXPECT would let the test run on into an empty optional.
    ASSERT_TRUE(in_sample.ok) << in_sample.error.value_or("");
    ASSERT_TRUE(in_sample.dd_series);
    auto out_of_sample = metric(extract_oos_metrics(data, "sweep.csv"), "drawdown");
    ASSERT_TRUE(out_of_sample);
    // Compares the two readers with each other; the next check fixes the number itself, so that
    // both drifting together is noticed. The median of ten values is the mean of the fifth and
    // sixth, 1.10 and 1.15.
    EXPECT_NEAR(*out_of_sample, core::median(*in_sample.dd_series), 1e-9);
    EXPECT_NEAR(*out_of_sample, 1.125, 1e-9);
}

// A platform writes profit factor 0 for a pass without a losing trade; it is no 0 in the median.
TEST(ExtractOosMetrics, ZeroProfitFactorBesideAProfitIsLeftOut) {
    // Counting the zeros of the two profitable passes would make the column 0, 0, 0, 1.2 and 1.4
    // with median 0.
    auto extraction = extract_oos_metrics("Profit Factor,Net Profit\n0,50\n0,80\n1.2,30\n1.4,60\n0,-20\n", "oos.csv");
    // 1.2, 1.4 and the losing pass's real 0.
    EXPECT_EQ(metric(extraction, "profit_factor"), 1.2);
    // Leaving out a profit factor does not drop its row: net profit is still the median of all
    // five values, and n_rows counts all five.
    EXPECT_EQ(metric(extraction, "net_profit"), 50.0);
    EXPECT_EQ(extraction.n_rows, 5u);
    // Without a net profit column nothing shows that a zero stands beside a profit, so both zeros
    // count and the median is 0.
    EXPECT_EQ(metric(extract_oos_metrics("Profit Factor\n0\n0\n1.2\n", "oos.csv"), "profit_factor"), 0.0);
}

// Of the three headers only one metric may come out. Profit supplies net_profit as 100, the later
// Gross Profit must not replace it with 900, and Expected Payoff adds no entry, which the size
// check would reveal.
TEST(ExtractOosMetrics, FirstColumnOfAKeyWinsAndNonCanonicalKeysAreIgnored) {
    auto extraction = extract_oos_metrics("Expected Payoff,Profit,Gross Profit\n5,100,900\n", "x.csv");
    // Stops here if there are no metrics, since the next line dereferences them.
    ASSERT_TRUE(extraction.metrics);
    EXPECT_EQ(extraction.metrics->size(), 1u);
    EXPECT_EQ(metric(extraction, "net_profit"), 100.0);
}

// No header cell names a metric, so the rows are read as label and value. The first Profit Factor
// cell is no number and must not use up the key: the later 1.42 is taken. Currency and percent
// signs are stripped from the values, and a label that does not occur gives no entry.
TEST(ExtractOosMetrics, LabelAndValueCells) {
    auto extraction = extract_oos_metrics(
        "Item,Value,Note\n"
        "Profit Factor,n/a,\n"
        "Total Net Profit,$950.50,x\n"
        "Profit Factor,1.42,\n"
        "Relative drawdown,4.5%,\n",
        "report.csv");
    // The label and value form describes one run, so n_rows is 1 however many lines the file has.
    EXPECT_EQ(extraction.n_rows, 1u);
    EXPECT_FALSE(extraction.matched);
    EXPECT_EQ(metric(extraction, "profit_factor"), 1.42);
    EXPECT_EQ(metric(extraction, "net_profit"), 950.5);
    EXPECT_EQ(metric(extraction, "drawdown"), 4.5);
    EXPECT_EQ(metric(extraction, "win_rate"), std::nullopt);
}

// One metric name in the header is enough to choose the table path, even though the first column
// looks like labels. Profit Factor becomes the median of 12 and 5, which is 8.5, and the word
// Trades in a data cell is not looked at as a label.
TEST(ExtractOosMetrics, MetricHeaderTakesTheTablePath) {
    auto extraction = extract_oos_metrics("Label,Profit Factor\nTrades,12\nNet Profit,5\n", "x.csv");
    EXPECT_EQ(metric(extraction, "profit_factor"), 8.5);
    EXPECT_EQ(metric(extraction, "trades"), std::nullopt);
    EXPECT_EQ(extraction.n_rows, 2u);
}

// In each case metrics is an empty optional, not an empty map. The row count tells the reasons
// apart: 0 for data that could not be read, 1 for data that was read but held no metric.
TEST(ExtractOosMetrics, NothingReadable) {
    auto unreadable = extract_oos_metrics("not a zip archive", "oos.xlsx");
    EXPECT_EQ(unreadable.metrics, std::nullopt);
    EXPECT_EQ(unreadable.n_rows, 0u);
    EXPECT_FALSE(unreadable.matched);

    // A page the reader turns away is never parsed by the report scan either.
    std::string nested = "<html><body>";
    // The nesting is far deeper than that of a real report. The table inside it holds valid
    // labels, so metrics would appear if a scan still reached it.
    for (int depth = 0; depth < 200000; ++depth)
        nested += "<div>";
    nested += "<table><tr><td>Profit factor</td><td>1.5</td><td>Total trades</td><td>9</td></tr></table>";
    auto hostile = extract_oos_metrics(nested, "deep.html");
    EXPECT_EQ(hostile.metrics, std::nullopt);
    EXPECT_EQ(hostile.n_rows, 0u);

    // Two data rows, yet n_rows is 1: no header names a metric, so the data counts as a single
    // run.
    auto nothing = extract_oos_metrics("Alpha,Beta\nfoo,bar\nbaz,1\n", "x.csv");
    EXPECT_EQ(nothing.metrics, std::nullopt);
    EXPECT_EQ(nothing.n_rows, 1u);

    // The headers do name metrics, but neither column holds a number, and a column without numbers
    // gives no metric.
    auto empty_columns = extract_oos_metrics("Profit Factor,Trades\nn/a,\n", "x.csv");
    EXPECT_EQ(empty_columns.metrics, std::nullopt);
    EXPECT_EQ(empty_columns.n_rows, 1u);
}

// A single-backtest report as MT4 writes it: the summary first, then a larger trades table
// whose "Profit" column must not be taken for the net profit.
constexpr const char* mt4_report =
    "<html><body><table>"
    "<tr><td>Total net profit</td><td>1250.00</td><td>Gross profit</td><td>3000.00</td></tr>"
    "<tr><td>Profit factor</td><td>1.71</td><td>Expected payoff</td><td>25.00</td></tr>"
    "<tr><td>Absolute drawdown</td><td>31.33</td><td>Maximal drawdown</td><td>120.00 (1.20%)</td>"
    "<td>Relative drawdown</td><td>1.20% (120.00)</td></tr>"
    "<tr><td>Total trades</td><td>50</td></tr>"
    "</table><table>"
    "<tr><td>#</td><td>Time</td><td>Type</td><td>Profit</td><td>Balance</td></tr>"
    "<tr><td>1</td><td>t</td><td>sell</td><td>-40</td><td>9960</td></tr>"
    "<tr><td>2</td><td>t</td><td>buy</td><td>60</td><td>10020</td></tr>"
    "<tr><td>3</td><td>t</td><td>buy</td><td>70</td><td>10090</td></tr>"
    "<tr><td>4</td><td>t</td><td>buy</td><td>80</td><td>10170</td></tr>"
    "<tr><td>5</td><td>t</td><td>buy</td><td>90</td><td>10260</td></tr>"
    "</table></body></html>";

// MT5 labels span three columns and list an absolute drawdown before the equity percentage.
constexpr const char* mt5_report =
    "<html><body><table>"
    "<tr><td colspan=\"3\">Total Net Profit:</td><td><b>-6.11</b></td>"
    "<td colspan=\"3\">Equity Drawdown Absolute:</td><td><b>6.11</b></td></tr>"
    "<tr><td colspan=\"3\">Balance Drawdown Relative:</td><td><b>68.49% (12.80)</b></td>"
    "<td colspan=\"3\">Equity Drawdown Relative:</td><td><b>69.31% (13.30)</b></td></tr>"
    "<tr><td colspan=\"3\">Profit Factor:</td><td><b>0.52</b></td></tr>"
    "<tr><td colspan=\"3\">Total Trades:</td><td><b>1 003</b></td></tr>"
    "</table></body></html>";

// Reading the larger trades table would give net profit 70, the median of -40, 60, 70, 80 and 90,
// and five rows. For MT5 the equity percentage 69.31 must win over the absolute amount 6.11 and
// the balance percentage 68.49, which both come earlier. The space in "1 003" is a thousands
// separator.
TEST(ExtractOosMetrics, ReportSummaryAcrossTables) {
    auto mt4 = extract_oos_metrics(mt4_report, "StrategyTester.htm");
    EXPECT_EQ(metric(mt4, "net_profit"), 1250.0);
    EXPECT_EQ(metric(mt4, "profit_factor"), 1.71);
    EXPECT_EQ(metric(mt4, "drawdown"), 1.2);
    EXPECT_EQ(metric(mt4, "trades"), 50.0);
    EXPECT_EQ(mt4.n_rows, 1u);
    EXPECT_FALSE(mt4.matched);

    auto mt5 = extract_oos_metrics(mt5_report, "ReportTester.html");
    EXPECT_EQ(metric(mt5, "net_profit"), -6.11);
    EXPECT_EQ(metric(mt5, "drawdown"), 69.31);
    EXPECT_EQ(metric(mt5, "profit_factor"), 0.52);
    EXPECT_EQ(metric(mt5, "trades"), 1003.0);
}

// Runs the extraction over sample reports and compares six metrics per file. An expected value of
// none also checks something: the metric must be absent, not 0.
TEST(ExtractOosMetrics, RealReports) {
    struct Case {
        std::string file;
        std::optional<double> net_profit, profit_factor, drawdown, trades, sharpe, recovery_factor;
    };
    const std::nullopt_t none = std::nullopt;
    // MT5 reports give the equity drawdown's relative percentage, MT4 reports their relative drawdown; MT4
    // reports have no Sharpe ratio or recovery factor.
    for (const auto& c : {
             Case{"mt4_tester_html/trading-agent_StrategyTester.htm", 13049.86, 3.65, 1.73, 49, none, none},
             Case{"mt5_tester_html/didinska-MT5_zero_to_hero_report.html", -6.11, 0.52, 69.31, 3, -2.49, -0.46},
             Case{"mt5_tester_html/XAU-EA-Research_EA-003_ReportTester-953688.html", 4.18, 1.05, 6.38, 7, 0.05, 0.06},
             Case{"mt5_tester_xlsx/ORB_Scalper_MT5_March_25th-28th_analytics.xlsx", -365.41, 0.525725, 5.18, 10,
                  -1.39101, -0.704894},
             // Reports in the terminal's language: Japanese (MT5), Russian, French and Spanish (MT4).
             Case{"mt5_tester_html/MT5ws_h1_short_breakout_strict-oos_ja.htm", -7.20, 0.92, 1.24, 5, -0.04, -0.06},
             Case{"mt4_tester_html/MQL4_experts_StrategyTester.htm", 755.67, 3.34, 13.13, 87, none, none},
             Case{"mt4_tester_html/RSI-Momentum-Robot_StrategyTester.htm", -797.76, 0.40, 20.84, 36, none, none},
             Case{"mt4_tester_html/swing_15min.htm", 727.67, 1.69, 26.48, 221, none, none},
         }) {
        // The sample's relative path serves as the file name too, so the extraction sees the real
        // extension.
        auto extraction = extract_oos_metrics(testing::read_bytes(testing::sample_path(c.file)), c.file);
        EXPECT_EQ(metric(extraction, "net_profit"), c.net_profit) << c.file;
        EXPECT_EQ(metric(extraction, "profit_factor"), c.profit_factor) << c.file;
        EXPECT_EQ(metric(extraction, "drawdown"), c.drawdown) << c.file;
        EXPECT_EQ(metric(extraction, "trades"), c.trades) << c.file;
        EXPECT_EQ(metric(extraction, "sharpe"), c.sharpe) << c.file;
        EXPECT_EQ(metric(extraction, "recovery_factor"), c.recovery_factor) << c.file;
        EXPECT_EQ(extraction.n_rows, 1u) << c.file;
    }
}

// One HTML table from rows of cells.
std::string html_table(std::initializer_list<std::initializer_list<const char*>> rows) {
    std::string html = "<html><body><table>";
    for (const auto& row : rows) {
        html += "<tr>";
        for (const char* cell : row)
            html += std::string("<td>") + cell + "</td>";
        html += "</tr>";
    }
    return html + "</table></body></html>";
}

// Covers which cell wins when several labels or columns could supply the same metric. Each case
// lists trades, drawdown and net profit in that order, and an empty optional means the metric must
// not appear.
TEST(ExtractOosMetrics, ReportLabelsAndColumnHeadings) {
    struct Case {
        std::string name;
        std::string data;
        std::string filename;
        std::optional<double> trades, drawdown, net_profit;
    };
    // Used both to load the bytes and as the file name. The small tables above it in the list copy
    // single features of such an export, and the workbook shows them together.
    const std::string tradingview = "tradingview_xlsx/ORB_V7.1_S_CME_MINI_MNQ1_2025-12-29_275ce.xlsx";
    const Case cases[] = {
        // "Total open trades" comes first but only the bare "trades" pattern matches it.
        {"specific_label_wins",
         html_table(
             {{"Net profit", "-140"}, {"Total open trades", "0"}, {"Total trades", "381"}, {"Winning trades", "196"}}),
         "r.html", 381, std::nullopt, -140},
        // Amounts under "All USD", percentages under "All %" without a sign; the maximum is
        // listed after the average.
        {"amount_column_yields_to_percent_column",
         html_table({{"", "All USD", "All %"},
                     {"Net profit", "-14068", "-14.07"},
                     {"Avg equity drawdown (close-to-close)", "13790", "13.79"},
                     {"Return of max equity drawdown", "-0.48", ""},
                     {"Max equity drawdown (close-to-close)", "28268.5", "28.27"}}),
         "r.html", std::nullopt, 28.27, -14068},
        // Under a percentage heading 1.2 is a percentage, not a fraction.
        {"percent_heading_is_not_a_fraction",
         html_table({{"", "All USD", "All %"}, {"Net profit", "500", "0.5"}, {"Max drawdown", "", "1.2"}}), "r.html",
         std::nullopt, 1.2, 500},
        // The percentage after the next label belongs to that label.
        {"percent_of_another_label_is_not_taken",
         html_table({{"", "All USD", "", "", "All %"},
                     {"Net profit", "500", "", "", ""},
                     {"Max drawdown", "950", "", "Profit factor", "1.5"}}),
         "r.html", std::nullopt, 950, 500},
        {"tradingview_workbook", testing::read_bytes(testing::sample_path(tradingview)), tradingview, 381, 28.27,
         -14068},
    };
    // All cases are reports of one run, so n_rows must be 1 whichever cells were used.
    for (const auto& c : cases) {
        auto extraction = extract_oos_metrics(c.data, c.filename);
        EXPECT_EQ(metric(extraction, "trades"), c.trades) << c.name;
        EXPECT_EQ(metric(extraction, "drawdown"), c.drawdown) << c.name;
        EXPECT_EQ(metric(extraction, "net_profit"), c.net_profit) << c.name;
        EXPECT_EQ(extraction.n_rows, 1u) << c.name;
    }
}

// The second half isolates the misleading label in a file of its own. With nothing better to
// choose from it must still give no metric, which shows it is rejected and not merely outranked.
TEST(ExtractOosMetrics, LocalisedReportIsNotReadFromItsEnglishStatistics) {
    // Japanese labels throughout, except "Correlation (Profits,MFE): 0.68", which is no net profit.
    auto file = testing::sample_path("mt5_tester_html/MT5ws_h1_short_breakout_strict-oos_ja.htm");
    EXPECT_EQ(metric(extract_oos_metrics(testing::read_bytes(file), file), "net_profit"), -7.20);
    auto cells = extract_oos_metrics("Item,Value\nCorrelation (Profits,MFE):,0.68\n", "x.csv");
    EXPECT_EQ(cells.metrics, std::nullopt);
}

// The other languages' labels serve labels beside values only: as column headers they name nothing.
TEST(ExtractOosMetrics, LocalisedLabelsAreNotColumnHeaders) {
    // French and Japanese labels are mixed in one table, with and without a closing colon. The
    // drawdown cell gives its percentage, 3.5, and not the amount in brackets.
    auto beside = extract_oos_metrics(html_table({{"Facteur de profit", "1.8"},
                                                  {"Total des Trades:", "40"},
                                                  {"証拠金相対ドローダウン:", "3.5% (120.00)"}}),
                                      "r.html");
    EXPECT_EQ(metric(beside, "profit_factor"), 1.8);
    EXPECT_EQ(metric(beside, "trades"), 40.0);
    EXPECT_EQ(metric(beside, "drawdown"), 3.5);
    // The same kind of label as a column header is not recognised, so numeric columns below it
    // give no metrics at all.
    auto headers = extract_oos_metrics("Прибыльность,Всего сделок\n1.8,40\n1.9,42\n", "sweep.csv");
    EXPECT_EQ(headers.metrics, std::nullopt);
}

TEST(NormaliseDrawdown, FractionsPercentagesAndSigns) {
    struct Case {
        std::optional<double> value;
        bool known_percent;
        std::optional<double> expected;
    };
    for (auto c : {Case{0.12, false, 12.0}, Case{1.5, false, 150.0}, Case{1.6, false, 1.6}, Case{-8.0, false, 8.0},
                   Case{-0.5, false, 50.0}, Case{1.2, true, 1.2}, Case{-1.2, true, 1.2},
                   Case{std::nullopt, false, std::nullopt}})
        EXPECT_EQ(detail::normalise_dd(c.value, c.known_percent), c.expected) << c.value.value_or(-1);
}

// Text counts as a number only if all of it is one, apart from surrounding spaces: "1.5x" is
// refused and not cut to 1.5. The word "nan" is refused as well, since a NaN would compare unequal
// to everything in later matching and sorting.
TEST(Num, ReadsNumbersAndNumericText) {
    EXPECT_EQ(detail::num(ordered_json(20)), 20.0);
    EXPECT_EQ(detail::num(ordered_json(" 1.5e1 ")), 15.0);
    EXPECT_EQ(detail::num(ordered_json("+3")), 3.0);
    EXPECT_EQ(detail::num(ordered_json("1.5x")), std::nullopt);
    EXPECT_EQ(detail::num(ordered_json("")), std::nullopt);
    EXPECT_EQ(detail::num(ordered_json("nan")), std::nullopt);
    EXPECT_EQ(detail::num(ordered_json(nullptr)), std::nullopt);
    EXPECT_EQ(detail::num(ordered_json::array()), std::nullopt);
}

}  // namespace
}  // namespace corvane::oos
