// clang-format off
// Its tables of cases are laid out by hand, one case a line.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "corvane/oos/comparison.h"

namespace corvane::oos {
namespace {

// One in-sample and out-of-sample pair with the verdict expected from it. A metric left out of a
// map is missing, which is not the same as zero.
struct VerdictCase {
    // Becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    std::string name;
    MetricMap is_m;
    MetricMap oos_m;
    std::string level;
    // The efficiency in percent as shown, after rounding; empty when neither basis can be worked
    // out.
    std::optional<double> wfe;
    std::string basis;
    bool profitable;
};

class CompareOosVerdict : public ::testing::TestWithParam<VerdictCase> {};

// Efficiency is compared exactly, with no tolerance, so the cases list the rounded figure. The
// level can still follow the unrounded one.
TEST_P(CompareOosVerdict, LevelEfficiencyAndBasis) {
    const auto& c = GetParam();
    auto comparison = compare_oos(c.is_m, c.oos_m);
    EXPECT_EQ(comparison.level, c.level);
    EXPECT_EQ(comparison.wfe, c.wfe);
    EXPECT_EQ(comparison.wfe_basis, c.basis);
    EXPECT_EQ(comparison.oos_profitable, c.profitable);
}

// Per-trade expectancy is net profit over trades: 800 / 16 = 50 against 300 / 10 = 30 gives 60
// percent. Without it, the profit factors' distance above 1 is compared: 0.4 / 0.8 gives 50
// percent. Exactly 70 is already robust, while 50 and 60 are caution. A losing out-of-sample
// signal makes the verdict overfit whatever the efficiency, as with a profit factor of 1.2 beside
// a net profit of -10.
INSTANTIATE_TEST_SUITE_P(
    Cases, CompareOosVerdict,
    ::testing::Values(
        VerdictCase{"expectancy_basis", {{"net_profit", 800}, {"trades", 16}}, {{"net_profit", 300}, {"trades", 10}},
                    "caution", 60.0, "per-trade expectancy", true},
        VerdictCase{"profit_factor_fallback", {{"profit_factor", 1.8}}, {{"profit_factor", 1.4}}, "caution", 50.0,
                    "profit-factor edge", true},
        // (1.4 - 1) / (2.0 - 1) * 100 is 39.99999999999999 in doubles: below the threshold, shown as 40.
        VerdictCase{"just_below_forty", {{"profit_factor", 2.0}}, {{"profit_factor", 1.4}}, "weak", 40.0,
                    "profit-factor edge", true},
        VerdictCase{"better_than_in_sample", {{"profit_factor", 1.5}}, {{"profit_factor", 1.8}}, "robust", 160.0,
                    "profit-factor edge", true},
        VerdictCase{"exactly_seventy", {{"net_profit", 100}, {"trades", 10}}, {{"net_profit", 70}, {"trades", 10}},
                    "robust", 70.0, "per-trade expectancy", true},
        VerdictCase{"pf_exactly_one", {{"profit_factor", 1.5}}, {{"profit_factor", 1.0}}, "overfit", 0.0,
                    "profit-factor edge", false},
        VerdictCase{"net_profit_zero", {{"net_profit", 100}, {"trades", 10}}, {{"net_profit", 0}, {"trades", 5}},
                    "overfit", 0.0, "per-trade expectancy", false},
        VerdictCase{"one_losing_signal", {{"profit_factor", 1.5}}, {{"profit_factor", 1.2}, {"net_profit", -10}},
                    "overfit", 40.0, "profit-factor edge", true},
        VerdictCase{"no_edge_in_sample", {{"profit_factor", 1.0}}, {{"profit_factor", 1.3}}, "unknown", std::nullopt,
                    "", true},
        VerdictCase{"nothing_shared", {{"sharpe", 1.1}}, {{"sharpe", 0.7}}, "unknown", std::nullopt, "", false},
        // Zero in-sample expectancy cannot divide; the profit factors still can.
        VerdictCase{"zero_expectancy_falls_back", {{"profit_factor", 1.5}, {"net_profit", 0}, {"trades", 10}},
                    {{"profit_factor", 1.25}, {"net_profit", 40}, {"trades", 10}}, "caution", 50.0,
                    "profit-factor edge", true},
        // Zero trades give no expectancy on that side.
        VerdictCase{"zero_trades", {{"net_profit", 100}, {"trades", 0}, {"profit_factor", 2.0}},
                    {{"net_profit", 30}, {"trades", 5}, {"profit_factor", 1.8}}, "robust", 80.0, "profit-factor edge",
                    true},
        VerdictCase{"negative_in_sample_expectancy", {{"net_profit", -100}, {"trades", 10}},
                    {{"net_profit", 50}, {"trades", 10}}, "weak", -50.0, "per-trade expectancy", true}),
    [](const auto& info) { return info.param.name; });

// With 2 in-sample the edge is 1, so 1.9, 1.5 and 1.1 keep 90, 50 and 10 percent of it, one for
// each headline. 0.9 is below break-even and 1.2 has nothing to be compared with. The texts are
// matched whole, so any rewording has to be made here too.
TEST(CompareOos, HeadlinesAreVerbatim) {
    EXPECT_EQ(compare_oos({{"profit_factor", 2}}, {{"profit_factor", 1.9}}).headline, "The edge holds up out-of-sample.");
    EXPECT_EQ(compare_oos({{"profit_factor", 2}}, {{"profit_factor", 1.5}}).headline,
              "The edge partly holds — expect weaker live results than the backtest.");
    EXPECT_EQ(compare_oos({{"profit_factor", 2}}, {{"profit_factor", 1.1}}).headline,
              "Weak — most of the apparent edge was in-sample.");
    EXPECT_EQ(compare_oos({{"profit_factor", 2}}, {{"profit_factor", 0.9}}).headline,
              "The edge did not survive out-of-sample.");
    EXPECT_EQ(compare_oos({}, {{"profit_factor", 1.2}}).headline,
              "Out-of-sample stayed profitable, but there aren't enough shared metrics to score efficiency.");
}

// A metric on one side is enough for a row, with the other side left empty. Expectancy is worked
// out, not given: 800 / 16 and 300 / 10. Win rate and recovery factor are in the input but get no
// row.
TEST(CompareOos, RowsFollowLabelOrderWithExpectancySecond) {
    MetricMap is_m = {{"net_profit", 800}, {"trades", 16}, {"drawdown", 12.34567}, {"profit_factor", 1.23456}};
    MetricMap oos_m = {{"trades", 10}, {"net_profit", 300}, {"sharpe", 0.5}, {"win_rate", 55}, {"recovery_factor", 3}};
    auto rows = compare_oos(is_m, oos_m).rows;
    // Stops the test on a wrong count, since the lines below index up to rows[5].
    ASSERT_EQ(rows.size(), 6u);
    std::vector<std::string> keys;
    for (const auto& row : rows)
        keys.push_back(row.key);
    EXPECT_EQ(keys, (std::vector<std::string>{"profit_factor", "expectancy", "sharpe", "drawdown", "trades", "net_profit"}));
    EXPECT_EQ(rows[0].label, "Profit factor");
    // Metrics are rounded to three decimals: 1.23456 becomes 1.235, and the drawdown of 12.34567
    // becomes 12.346.
    EXPECT_EQ(rows[0].is, 1.235);
    EXPECT_EQ(rows[0].oos, std::nullopt);
    EXPECT_EQ(rows[1].label, "Expectancy / trade");
    EXPECT_EQ(rows[1].is, 50.0);
    EXPECT_EQ(rows[1].oos, 30.0);
    EXPECT_EQ(rows[2].is, std::nullopt);
    EXPECT_EQ(rows[2].label, "Sharpe ratio");
    EXPECT_EQ(rows[3].label, "Max drawdown %");
    EXPECT_EQ(rows[3].is, 12.346);
    EXPECT_EQ(rows[4].label, "Trades");
    EXPECT_EQ(rows[5].label, "Net profit");
}

// 100 / 3 is shown as 33.33, one decimal fewer than the other metrics get. Expectancy keeps the
// second place even with no profit factor ahead of it, so here it stands between trades and net
// profit.
TEST(CompareOos, ExpectancyRoundsToTwoDecimals) {
    auto rows = compare_oos({{"net_profit", 100}, {"trades", 3}}, {}).rows;
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1].key, "expectancy");
    EXPECT_EQ(rows[1].is, 33.33);
    EXPECT_EQ(rows[1].oos, std::nullopt);
}

// Against 10 in-sample, a drawdown of 15.0 is exactly one and a half times as deep and not
// flagged, while 15.1 is. With zero or nothing in-sample there is no ratio to judge, so the flag
// stays off.
TEST(CompareOos, DrawdownFlag) {
    struct Case {
        std::optional<double> is_dd, oos_dd;
        bool flag;
    };
    for (auto c : {Case{10.0, 15.0, false}, Case{10.0, 15.1, true}, Case{0.0, 5.0, false},
                   Case{10.0, std::nullopt, false}, Case{std::nullopt, 20.0, false}}) {
        MetricMap is_m = {{"profit_factor", 1.5}}, oos_m = {{"profit_factor", 1.4}};
        // A missing drawdown is left out of the map rather than entered as zero, which is a case
        // of its own.
        if (c.is_dd)
            is_m.emplace_back("drawdown", *c.is_dd);
        if (c.oos_dd)
            oos_m.emplace_back("drawdown", *c.oos_dd);
        // The -1 only marks a missing value in the failure message; it never reaches the
        // comparison.
        EXPECT_EQ(compare_oos(is_m, oos_m).dd_flag, c.flag) << c.is_dd.value_or(-1) << " vs " << c.oos_dd.value_or(-1);
    }
}

TEST(CompareOos, PublicDictKeepsFieldOrderAndArguments) {
    // Without the last two arguments, the comparison counts one row and no matched point.
    auto defaults = compare_oos({{"profit_factor", 2.0}}, {{"profit_factor", 1.4}});
    EXPECT_EQ(defaults.n_rows, 1u);
    EXPECT_FALSE(defaults.matched_point);

    auto comparison = compare_oos({{"profit_factor", 2.0}}, {{"profit_factor", 1.4}}, 7, true);
    // Not an argument of compare_oos: the source is set on the finished comparison, and its key
    // appears in the JSON only then.
    comparison.oos_source = "later.csv";
    auto json = comparison.public_dict();
    std::vector<std::string> keys;
    for (const auto& [key, value] : json.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"level", "headline", "wfe", "wfe_basis", "oos_profitable", "rows",
                                              "dd_flag", "n_rows", "matched_point", "oos_source"}));
    // Compared as text, because 40.0 and 40 are equal as JSON numbers and only the dump shows that
    // the value stays a double.
    EXPECT_EQ(json["wfe"].dump(), "40.0");
    EXPECT_EQ(json["n_rows"], 7);
    EXPECT_EQ(json["matched_point"], true);
    EXPECT_EQ(json["rows"][0].dump(), R"({"label":"Profit factor","key":"profit_factor","is":2.0,"oos":1.4})");

    // No efficiency and a missing side are written as null with their keys kept, while an unset
    // source drops its key altogether.
    auto unknown = compare_oos({}, {{"sharpe", 1.0}}).public_dict();
    EXPECT_TRUE(unknown["wfe"].is_null());
    EXPECT_TRUE(unknown["rows"][0]["is"].is_null());
    EXPECT_FALSE(unknown.contains("oos_source"));
}

// Either outcome goes through the same public_dict call: an error gives an object whose one key is
// the message.
TEST(CompareOos, OutcomeJsonIsTheComparisonOrTheErrorRecord) {
    OosOutcome error = Error{std::string(OOS_UNREADABLE_MESSAGE)};
    EXPECT_EQ(public_dict(error).dump(),
              "{\"error\":\"Couldn't read out-of-sample performance from that file. Export it with the same metric "
              "columns as your optimization file.\"}");
    // Having nothing in-sample to compare is still a comparison, with the level unknown, and not
    // an error.
    OosOutcome comparison = compare_oos({}, {{"profit_factor", 1.2}});
    EXPECT_EQ(public_dict(comparison)["level"], "unknown");
}

}  // namespace
}  // namespace corvane::oos
