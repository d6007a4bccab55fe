/*
 * Tests the steps behind a column plan one by one on tables built in memory: matching headers to
 * metric keys, reading cells as numbers, finding the win rate, and dividing the columns into
 * metrics, inputs and ignored ones. In auto_plan the header comes first, since it can make a
 * column a metric or rule it out as an input; for the remaining columns the cells decide. The
 * order of columns matters too, because it settles which of several candidates is met first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "corvane/core/columns.h"

namespace corvane::core::detail {
namespace {

using Names = std::vector<std::string>;

// A column of text cells; an empty string stands for a missing cell.
Column text_column(std::string name, const std::vector<std::string>& cells) {
    Column column(std::move(name));
    for (const auto& cell : cells) {
        // An empty text cell cannot be made this way, so the tests use " " where they need a blank
        // one.
        if (cell.empty())
            column.push_missing();
        else
            column.push_text(cell);
    }
    return column;
}

// The cells are stored as numbers, so the lenient reading of text plays no part in tests that use
// this.
Column number_column(std::string name, const std::vector<double>& cells) {
    Column column(std::move(name));
    for (double cell : cells)
        column.push_number(cell);
    return column;
}

// rows cells counting up from start: a column that varies.
Column counting(std::string name, std::size_t rows, double start = 1.0) {
    // With rows 3 and start 5 the cells are 5, 6 and 7. At least two rows are needed for the
    // column to vary.
    std::vector<double> cells;
    for (std::size_t row = 0; row < rows; ++row)
        cells.push_back(start + static_cast<double>(row));
    return number_column(std::move(name), cells);
}

// One distinct value however many rows there are, which keeps the column from being taken as an
// input.
Column constant(std::string name, std::size_t rows, double value = 0.1) {
    return number_column(std::move(name), std::vector<double>(rows, value));
}

// A table whose columns all vary, named as given.
Table varying_table(const Names& names, std::size_t rows = 10) {
    // The columns get identical cells, 1 up to rows, so any difference in how they are treated
    // comes from their headers.
    Table table;
    for (const auto& name : names)
        table.columns.push_back(counting(name, rows));
    return table;
}

// Metrics are a list of pairs in a meaningful order, so a key is searched for from the front. No
// value means that the key is absent, which differs from a key with an empty column name.
std::optional<std::string> metric_of(const AutoPlan& plan, const std::string& key) {
    for (const auto& [metric, column] : plan.metrics) {
        if (metric == key)
            return column;
    }
    return std::nullopt;
}

// No value in key means that the header must match nothing.
struct MatchCase {
    const char* header;
    std::optional<std::string> key;
};

TEST(MatchMetric, HeadersMapToTheFirstKeyInPatternOrder) {
    // Several headers fit more than one key, and the order of the patterns settles them: "Avg
    // Trade Net Profit" is net_profit although "Avg Trade" alone is expected_payoff, and "Profit
    // Trades (% of total)" is trades although it contains "profit". PF and ROI count only as the
    // whole header, so "PF Ratio" and "ROI %" match nothing.
    const std::vector<MatchCase> cases = {
        {"PF", "profit_factor"},
        {"  pf \t", "profit_factor"},
        {"\xC2\xA0PF\xE2\x80\x83", "profit_factor"},  // no-break and em spaces are trimmed too
        {"PF Ratio", std::nullopt},
        {"profitFactor", "profit_factor"},
        {"Profit Factor", "profit_factor"},
        {"RF", "recovery_factor"},
        {"Recovery Factor", "recovery_factor"},
        {"Recovery", std::nullopt},
        {"Sharpe Ratio", "sharpe"},
        {"Sortino Ratio", std::nullopt},
        {"DD%", "drawdown"},
        {"DD %", "drawdown"},
        {"Equity DD %", "drawdown"},
        {"Drawdown $", "drawdown"},
        {"max_drawdown", "drawdown"},
        {"Total trades", "trades"},
        {"Profit Trades (% of total)", "trades"},
        {"# of trades", "trades"},
        {"ROI", "net_profit"},
        {"ROI %", std::nullopt},
        {"Avg Trade", "expected_payoff"},
        {"Avg Trade Net Profit", "net_profit"},
        {"Expected Payoff", "expected_payoff"},
        {"Percent Profitable", "net_profit"},
        {"Gross Profit", "net_profit"},
        {"Win Rate", std::nullopt},
        // Scripted sweeps write snake_case; an underscore reads as a space.
        {"win_rate", std::nullopt},
        {"max_dd", "drawdown"},
        {"avg_trade", "expected_payoff"},
        {"total_net_profit", "net_profit"},
        // A take-profit distance holds "profit" but is an input.
        {"TakeProfit", std::nullopt},
        {"Take Profit", std::nullopt},
        {"take-profit pips", std::nullopt},
        {"take_profit", std::nullopt},
        {"params_take_profit_mult", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& test : cases)
        EXPECT_EQ(match_metric(test.header), test.key) << "header: '" << test.header << "'";
}

TEST(NormaliseHeader, TrimsWhiteSpaceAndLowerCases) {
    EXPECT_EQ(normalise_header("  Equity DD % \r\n"), "equity dd %");
    // The ideographic space U+3000 and the next-line character U+0085 are trimmed as well, though
    // neither is ASCII.
    EXPECT_EQ(normalise_header("\xE3\x80\x80Pass\xC2\x85"), "pass");
    EXPECT_EQ(normalise_header("Prof\xC2\xA0it"), "prof\xC2\xA0it");  // inner spaces stay
    // A header of white space alone becomes empty, and an empty header matches no metric.
    EXPECT_EQ(normalise_header(" \t "), "");
}

// The text must not be empty, since text_column would turn it into a missing cell and the reading
// of text would go untested.
struct NumberCase {
    const char* text;
    double expected;  // NaN: missing
};

TEST(ToNumeric, ReadsTextLenientlyAndMarksTheRestMissing) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Commas, spaces and the dollar and percent signs are dropped before the number is read, so
    // "1.234,5" gives 1.2345 and not 1234.5. A number too large becomes infinite and one too small
    // becomes 0; neither is missing. Parentheses negate only when they enclose the whole text and
    // an unsigned number: "($1,250.40)" is -1250.4, while "(-5)" and "12 (4.5%)" are missing.
    const std::vector<NumberCase> cases = {
        {"1,5", 15.0},  // a comma is always a thousands separator
        {"1.234,5", 1.2345},
        {"12.5%", 12.5},  // the percent sign is dropped, not divided out
        {"$1,250.40", 1250.4},
        {"1 250", 1250.0},
        {"1\xC2\xA0"
         "000",
         1000.0},  // no-break space
        {"-3.5e2", -350.0},
        {"+7", 7.0},
        {"-.5", -0.5},
        {"5.", 5.0},
        {" 42\t", 42.0},
        {"1e400", inf},
        {"-1e400", -inf},
        {"1e-400", 0.0},
        {"0.0000000000000000000000000000000000000000000000000000000000000000001e300", 1e233},
        {"Infinity", inf},
        {"-inf", -inf},
        {"nan", nan},
        {"\xE2\x82\xAC"
         "5",
         nan},                 // other currency signs
        {"(102.50)", -102.5},  // accounting negatives
        {"($1,250.40)", -1250.4},
        {"( .5 )", -0.5},
        {"(-5)", nan},  // the inside must be unsigned
        {"(+5)", nan},
        {"(inf)", nan},
        {"()", nan},
        {"(5", nan},
        {"(\xE2\x82\xAC"
         "5)",
         nan},
        {"\xE2\x88\x92"
         "5",
         nan},  // U+2212 minus sign
        {"abc", nan},
        {" ", nan},
        {".", nan},
        {"1e", nan},
        {"--1", nan},
        {"1.2.3", nan},
        {"0x10", nan},
        {"12 (4.5%)", nan},
    };
    std::vector<std::string> texts;
    for (const auto& test : cases)
        texts.push_back(test.text);
    std::vector<double> values = to_numeric(text_column("x", texts));
    // The cases share one column and are matched by index, so a wrong size has to stop the test
    // before values is indexed.
    ASSERT_EQ(values.size(), cases.size());
    for (std::size_t index = 0; index < cases.size(); ++index) {
        // NaN equals nothing, itself included, so an expected missing value needs its own check.
        if (std::isnan(cases[index].expected))
            EXPECT_TRUE(std::isnan(values[index])) << "text: '" << cases[index].text << "' gave " << values[index];
        else
            EXPECT_DOUBLE_EQ(values[index], cases[index].expected) << "text: '" << cases[index].text << "'";
    }
}

TEST(ToNumeric, KeepsNumberCellsAndRowPositions) {
    Column column("x");
    column.push_number(0.1);
    column.push_missing();
    column.push_number(-2.5e-310);  // subnormal, kept exactly
    column.push_text("3");
    std::vector<double> values = to_numeric(column);
    // Four cells must give four values. A missing cell becomes NaN in its own place, so the
    // numbers still line up with the rows of other columns.
    ASSERT_EQ(values.size(), 4u);
    // Number cells are compared exactly, as they must not pass through text on the way.
    EXPECT_EQ(values[0], 0.1);
    EXPECT_TRUE(std::isnan(values[1]));
    EXPECT_EQ(values[2], -2.5e-310);
    EXPECT_EQ(values[3], 3.0);
}

TEST(ToNumeric, TakingTheColumnGivesTheSameNumbersAndEmptiesIt) {
    // Mixes text, number and missing cells in one column, so taking must handle each kind just as
    // reading does.
    Column mixed = text_column("x", {"1,5", "", "(102.50)", "12.5%", "abc", "inf"});
    mixed.push_number(-2.5e-310);
    mixed.push_missing();
    Column percent = text_column("Max DD", {"12%", "0.4", "", "-7"});
    Column fractions = number_column("Max DD", {0.05, -0.3, 0.12, 1.2});
    for (Column* column : {&mixed, &percent, &fractions}) {
        // Both readings come before any taking, because taking empties the column and would leave
        // nothing to compare with.
        const std::vector<double> read = to_numeric(*column);
        const std::vector<double> drawdowns = drawdown_percentages(*column);
        // Each of the two taking functions needs a full column, so the second one works on a copy
        // made before the first runs.
        Column copy = *column;
        const std::vector<double> taken = take_numeric(*column);
        const std::vector<double> taken_drawdowns = take_drawdown_percentages(copy);
        for (const auto& [expected, got] : {std::pair{&read, &taken}, std::pair{&drawdowns, &taken_drawdowns}}) {
            ASSERT_EQ(got->size(), expected->size());
            // Comparing bytes lets NaN match NaN, which == would reject, and also tells -0.0 from
            // 0.0. The sizes are checked first because memcmp would otherwise read past the
            // shorter array.
            EXPECT_EQ(std::memcmp(got->data(), expected->data(), expected->size() * sizeof(double)), 0)
                << column->name << ": " << ::testing::PrintToString(*got);
        }
        EXPECT_EQ(column->size(), 0u);
        EXPECT_EQ(copy.size(), 0u);
    }
}

TEST(IsIntegerSeries, ToleranceGrowsWithTheValue) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // 100000.4 and 10.4 are both 0.4 away from a whole number, but only the larger passes. Near
    // zero a small fixed margin remains: 1e-9 counts as 0, whereas 0.999 is too far from 1. NaN
    // cells are skipped, and a series without a single number is not an integer series.
    const std::vector<std::pair<std::vector<double>, bool>> cases = {
        {{5, 10, 15.0000001}, true}, {{0.5, 1.5}, false}, {{2.5}, false}, {{100000.4}, true},    {{10.4}, false},
        {{nan, 3, nan}, true},       {{nan, nan}, false}, {{}, false},    {{-4, 0, 1e15}, true},
        {{-0.0, 9.5e18, -1e300}, true},  // beyond the 64-bit range, whole numbers still
        {{9e18, 1e-9}, true},            {{4, 0.999}, false},
    };
    for (const auto& [values, expected] : cases) {
        EXPECT_EQ(is_integer_series(values), expected) << ::testing::PrintToString(values);
    }
}

TEST(WinrateSeries, FractionsBecomePercentages) {
    Table table;
    // Fractions are scaled by 100, so 0.25 becomes 25.
    table.columns.push_back(number_column("Win Rate", {0.25, 0.5, 0.75}));
    auto rates = winrate_series(table);
    ASSERT_TRUE(rates);
    EXPECT_EQ(*rates, (std::vector<double>{25, 50, 75}));
}

TEST(WinrateSeries, SnakeCaseHeaderIsFound) {
    Table table;
    // A numeric column with another name stands first, so the search has to go by the header.
    table.columns.push_back(number_column("max_dd", {0.1, 0.2}));
    table.columns.push_back(number_column("win_rate", {0.5, 0.75}));
    auto rates = winrate_series(table);
    ASSERT_TRUE(rates);
    EXPECT_EQ(*rates, (std::vector<double>{50, 75}));
}

TEST(WinrateSeries, PercentTextIsReadAsPercent) {
    Table table;
    // Dropping the percent sign already gives 45, 52 and 61, and these must not be multiplied by
    // 100 again.
    table.columns.push_back(text_column("% Profitable", {"45%", "52%", "61%"}));
    auto rates = winrate_series(table);
    ASSERT_TRUE(rates);
    EXPECT_EQ(*rates, (std::vector<double>{45, 52, 61}));
}

TEST(WinrateSeries, AcceptsExactlyHalfNumericAndSkipsUnusableColumns) {
    Table table;
    table.columns.push_back(text_column("Trades", {"1", "2", "3", "4"}));  // not a win-rate header
    table.columns.push_back(text_column("Win Rate", {"n/a", "n/a", "n/a", "n/a"}));
    table.columns.push_back(text_column("winrate", {"0.9", "x", "y", "z"}));  // one of four: below half
    // Two of four cells are numeric, exactly half, which is enough. The search has to pass over
    // the two earlier win-rate columns, with none and one numeric cell, to get here.
    table.columns.push_back(text_column("Hit Rate", {"0.5", "x", "0.8", ""}));
    auto rates = winrate_series(table);
    ASSERT_TRUE(rates);
    ASSERT_EQ(rates->size(), 4u);
    EXPECT_EQ((*rates)[0], 50.0);
    // Cells that are not numbers stay as NaN in their rows, so the series can still be matched
    // with the table row by row.
    EXPECT_TRUE(std::isnan((*rates)[1]));
    EXPECT_EQ((*rates)[2], 80.0);
    EXPECT_TRUE(std::isnan((*rates)[3]));
}

TEST(WinrateSeries, AbsentWithoutUsableColumn) {
    Table none;
    none.columns.push_back(counting("Profit", 5));
    EXPECT_FALSE(winrate_series(none));
    Table empty;
    // The header fits but there are no cells. The result must be no series at all, not an empty
    // one.
    empty.columns.push_back(Column("Win Rate"));
    EXPECT_FALSE(winrate_series(empty));
}

TEST(AutoPlan, OptimisationExportGivesMetricsInputsAndIgnored) {
    const std::size_t rows = 10;
    for (bool custom_varies : {true, false}) {
        Table table;
        for (const char* name :
             {"Pass", "Result", "Profit", "Expected Payoff", "Profit Factor", "Recovery Factor", "Sharpe Ratio"})
            table.columns.push_back(counting(name, rows));
        // "Custom" is not ruled out by its name. It becomes an input when its values vary and is
        // ignored when they do not, unlike Pass and Result, which are ignored although they vary.
        table.columns.push_back(custom_varies ? counting("Custom", rows) : constant("Custom", rows));
        table.columns.push_back(counting("Equity DD %", rows));
        table.columns.push_back(counting("Trades", rows));
        table.columns.push_back(counting("FastMA", rows, 5));
        table.columns.push_back(constant("Lots", rows));
        table.columns.push_back(counting("SlowMA", rows, 20));

        AutoPlan plan = auto_plan(table);
        // At this stage the metrics follow the columns of the table, so net_profit leads, and only
        // the keys that were found are listed, expected_payoff among them. The canonical order
        // with empty entries appears only in the finished plan.
        const std::vector<std::pair<std::string, std::string>> metrics = {{"net_profit", "Profit"},
                                                                          {"expected_payoff", "Expected Payoff"},
                                                                          {"profit_factor", "Profit Factor"},
                                                                          {"recovery_factor", "Recovery Factor"},
                                                                          {"sharpe", "Sharpe Ratio"},
                                                                          {"drawdown", "Equity DD %"},
                                                                          {"trades", "Trades"}};
        EXPECT_EQ(plan.metrics, metrics);
        if (custom_varies) {
            EXPECT_EQ(plan.params, (Names{"Custom", "FastMA", "SlowMA"}));
            EXPECT_EQ(plan.ignored, (Names{"Pass", "Result", "Lots"}));
        } else {
            EXPECT_EQ(plan.params, (Names{"FastMA", "SlowMA"}));
            EXPECT_EQ(plan.ignored, (Names{"Pass", "Result", "Custom", "Lots"}));
        }
    }
}

// A set of headers and where each should go. The cells vary in each column, so the names alone
// decide.
struct UnitCase {
    Names headers;
    std::string drawdown;
    Names params;
    Names ignored;
};

TEST(AutoPlan, SameResultInAnotherUnitIsIgnoredNotAnInput) {
    // A drawdown in money gives way to one without a dollar sign, whichever comes first. In the
    // third case "Max DD" replaces "Drawdown $", and "Abs Drawdown" then comes too late to replace
    // it. With money columns alone the first one stays. The losing columns are results, so they
    // are ignored and not offered as inputs.
    const std::vector<UnitCase> cases = {
        {{"Drawdown $", "Drawdown %", "Fast"}, "Drawdown %", {"Fast"}, {"Drawdown $"}},
        {{"Drawdown %", "Drawdown $", "Fast"}, "Drawdown %", {"Fast"}, {"Drawdown $"}},
        {{"Drawdown $", "Max DD", "Abs Drawdown"}, "Max DD", {}, {"Drawdown $", "Abs Drawdown"}},
        {{"Drawdown $", "Max DD $"}, "Drawdown $", {}, {"Max DD $"}},
        {{"Profit", "Net Profit %", "Profit $", "Max DD"}, "Max DD", {}, {"Net Profit %", "Profit $"}},
        // Inputs that merely match a pattern stay inputs.
        {{"Profit", "TakeProfit", "Trades", "MaxTrades", "DD%"}, "DD%", {"TakeProfit", "MaxTrades"}, {}},
        {{"TakeProfit", "Profit", "DD%"}, "DD%", {"TakeProfit"}, {}},
    };
    for (const auto& test : cases) {
        AutoPlan plan = auto_plan(varying_table(test.headers));
        EXPECT_EQ(metric_of(plan, "drawdown"), test.drawdown) << ::testing::PrintToString(test.headers);
        EXPECT_EQ(plan.params, test.params) << ::testing::PrintToString(test.headers);
        EXPECT_EQ(plan.ignored, test.ignored) << ::testing::PrintToString(test.headers);
    }
}

TEST(AutoPlan, DrawdownKeyKeepsItsFirstMetPosition) {
    // The drawdown key is first met at "Drawdown $", before trades. When "Drawdown %" takes over,
    // only the column name changes and the key keeps its place.
    AutoPlan plan = auto_plan(varying_table({"Drawdown $", "Trades", "Drawdown %"}));
    const std::vector<std::pair<std::string, std::string>> metrics = {{"drawdown", "Drawdown %"}, {"trades", "Trades"}};
    EXPECT_EQ(plan.metrics, metrics);
}

// A Python sweep: the take-profit comes before the real profit column, the win rate is a fraction.
TEST(AutoPlan, SnakeCaseSweepKeepsItsInputsAndItsResultsApart) {
    Table table = varying_table({"take_profit", "stop_loss", "back_period", "net_profit", "max_dd", "avg_trade"});
    // Ten cells match the ten rows of varying_table. They are numeric and vary, so nothing but the
    // header keeps this column from becoming an input.
    table.columns.push_back(number_column("win_rate", {0.5, 0.6, 0.7, 0.8, 0.5, 0.6, 0.7, 0.8, 0.5, 0.6}));
    AutoPlan plan = auto_plan(table);
    const std::vector<std::pair<std::string, std::string>> metrics = {{"net_profit", "net_profit"},
                                                                      {"drawdown", "max_dd"},
                                                                      {"expected_payoff", "avg_trade"}};
    EXPECT_EQ(plan.metrics, metrics);
    // Ignore patterns read the header as written: "back_period" is no "back ..." column.
    EXPECT_EQ(plan.params, (Names{"take_profit", "stop_loss", "back_period"}));
    EXPECT_EQ(plan.ignored, (Names{"win_rate"}));
}

TEST(AutoPlan, WinRateIsAResultNeverAnInput) {
    // "Percent Profitable" after a profit column is no second net profit: it is a win rate.
    AutoPlan plan = auto_plan(varying_table({"Net Profit", "Win Rate %", "Percent Profitable", "Hit Rate", "Period"}));
    // match_metric alone maps "Percent Profitable" to net_profit, so auto_plan has to sort out win
    // rates itself.
    EXPECT_EQ(metric_of(plan, "net_profit"), "Net Profit");
    EXPECT_EQ(plan.params, (Names{"Period"}));
    EXPECT_EQ(plan.ignored, (Names{"Win Rate %", "Percent Profitable", "Hit Rate"}));
}

TEST(AutoPlan, IgnorePatternsCatchEqualOrSpaceSeparatedPrefixes) {
    // A pattern matches the whole header or a beginning followed by a space: "Pass" and "Pass #"
    // are caught, while "Passes" and "#Bars" are not. " Index " is trimmed for the comparison only
    // and is listed with its spaces.
    Names headers = {"Pass",           "Pass #",   "#",      "ID",         " Index ", "Back Result",
                     "Forward Result", "Result 2", "Passes", "Identifier", "#Bars",   "# of trades"};
    AutoPlan plan = auto_plan(varying_table(headers));
    EXPECT_EQ(plan.ignored,
              (Names{"Pass", "Pass #", "#", "ID", " Index ", "Back Result", "Forward Result", "Result 2"}));
    EXPECT_EQ(plan.params, (Names{"Passes", "Identifier", "#Bars"}));
    // "# of trades" also begins with "# ", so the metric match has to win over the ignore pattern.
    EXPECT_EQ(metric_of(plan, "trades"), "# of trades");
}

TEST(AutoPlan, InputNeedsNinetyPercentNumericRowsAndTwoDistinctValues) {
    struct Case {
        std::vector<std::string> cells;
        bool input;
    };
    // An empty cell and an unreadable one count alike against the share of numeric rows. Distinct
    // values are compared without tolerance, so 1 and 1.0000001 are two.
    const std::vector<Case> cases = {
        {{"1", "2", "3", "4", "5", "6", "7", "8", "9", ""}, true},  // 9 of 10 numeric: exactly 0.9
        {{"1", "2", "3", "4", "5", "6", "7", ""}, false},           // 7 of 8: 0.875
        {{"1", "2", "3", "4", "5", "6", "7", "8", "9", "off"}, true},
        {{"1", "2", "3", "4", "5", "6", "7", "8", "off", "off"}, false},
        {{"5", "5", "5", "5", "5", "5", "5", "5", "5", ""}, false},  // one distinct number
        {{"1", "1", "1", "1", "1", "1", "1", "1", "1", "1.0000001"}, true},
        {{"", "1", "2", "3", "4", "5", "6", "7", "8", "9"}, true},  // the gaps first
        {{"off", "", "1", "2", "3", "4", "5", "6", "7", "8"}, false},
        {{"EURUSD", "GBPUSD", "EURUSD", "USDJPY", "EURUSD", "GBPUSD", "EURUSD", "USDJPY"}, false},
    };
    for (const auto& test : cases) {
        Table table;
        // "Period" matches no metric and no ignore pattern, which leaves the decision to the
        // cells.
        table.columns.push_back(text_column("Period", test.cells));
        AutoPlan plan = auto_plan(table);
        EXPECT_EQ(plan.params.size(), test.input ? 1u : 0u) << ::testing::PrintToString(test.cells);
        // A column refused as an input must show up as ignored; it may not vanish from the plan.
        EXPECT_EQ(plan.ignored.size(), test.input ? 0u : 1u) << ::testing::PrintToString(test.cells);
    }
}

TEST(AutoPlan, TableWithoutRowsHasNoInputs) {
    Table table;
    // A metric is recognised by its header even without rows, but an input needs values, so "Fast"
    // is ignored.
    table.columns.push_back(Column("Fast"));
    table.columns.push_back(Column("Profit Factor"));
    AutoPlan plan = auto_plan(table);
    EXPECT_TRUE(plan.params.empty());
    EXPECT_EQ(plan.ignored, (Names{"Fast"}));
    EXPECT_EQ(metric_of(plan, "profit_factor"), "Profit Factor");
}

TEST(MetricLabel, CanonicalKeysHaveLabels) {
    EXPECT_EQ(metric_label("drawdown"), "Max drawdown %");
    EXPECT_EQ(metric_label("trades"), "Number of trades");
    // expected_payoff is a key that headers can match, but it has no label, and the answer is then
    // an empty string.
    EXPECT_EQ(metric_label("expected_payoff"), "");
}

}  // namespace
}  // namespace corvane::core::detail
