// clang-format off
// Its tables of cases are laid out by hand, one case a line.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "corvane/core/evaluation/scoring.h"

namespace corvane::core::detail {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// The percentile sits at position (n - 1) * p / 100 in the sorted values. For 25 on {1, 2, 3, 4}
// that is 0.75, three quarters of the way from 1 to 2, hence 1.75. The input need not be sorted,
// one value answers for each percentile asked here, and 100 gives the last value without reading
// past it.
TEST(Statistics, MedianAndPercentileInterpolateLinearly) {
    EXPECT_DOUBLE_EQ(median({3, 1, 2}), 2.0);
    EXPECT_DOUBLE_EQ(median({4, 1, 3, 2}), 2.5);
    // No values give NaN, not 0, so an empty group cannot pass for a real median of zero.
    EXPECT_TRUE(std::isnan(median({})));
    const std::vector<double> values = {10, 20, 30, 40, 50};
    EXPECT_DOUBLE_EQ(percentile(values, 25), 20.0);
    EXPECT_DOUBLE_EQ(percentile({1, 2, 3, 4}, 25), 1.75);
    EXPECT_DOUBLE_EQ(percentile({4, 3, 2, 1}, 75), 3.25);
    EXPECT_DOUBLE_EQ(percentile({7}, 75), 7.0);
    EXPECT_DOUBLE_EQ(percentile({1, 2, 3, 4}, 100), 4.0);
    EXPECT_DOUBLE_EQ(coefficient_of_variation({2, 2, 2}), 0.0);
    // The deviation divides by n: {1, 3} has mean 2 and deviation 1, so 0.5. Dividing by n - 1
    // would give about 0.71.
    EXPECT_NEAR(coefficient_of_variation({1, 3}), 0.5, 1e-9);
}

TEST(RecommendInput, RoundsIntegersHalfToEvenAndKeepsQuartilesAtFourPlaces) {
    // Median 10.5 (ties to even: 10), quartiles 10.25 and 10.75.
    auto even = recommend_input("Period", {10, 11}, true);
    // The result is an optional, and the assertion keeps the lines below from dereferencing an
    // empty one.
    ASSERT_TRUE(even);
    EXPECT_EQ(even->recommended, 10.0);
    EXPECT_EQ(even->low, 10.25);
    EXPECT_EQ(even->high, 10.75);
    // The quartiles are 0.5 apart, about 0.05 of the median 10.5.
    EXPECT_EQ(even->stability, "Stable");
    // Median 11.5 goes up to 12 where 10.5 went down to 10: both ties land on the even neighbour.
    auto odd = recommend_input("Period", {11, 12}, true);
    EXPECT_EQ(odd->recommended, 12.0);

    // The NaN is dropped before the median is taken, then 1.23456 is rounded to four places.
    auto real = recommend_input("Ratio", {1.23456, 1.23456, NaN}, false);
    ASSERT_TRUE(real);
    EXPECT_EQ(real->recommended, 1.2346);
    EXPECT_FALSE(real->is_integer);
    EXPECT_EQ(real->name, "Ratio");

    // With no value present there is nothing to recommend, so the result is empty instead of a
    // record full of NaN.
    EXPECT_FALSE(recommend_input("Empty", {NaN, NaN}, true));
}

TEST(RecommendInput, StabilityFromRelativeOrAbsoluteSpread) {
    struct Case {
        double q1, middle, q3;
        const char* expected;
    };
    // The spread is q3 - q1 divided by the size of the median, or taken as it is when the median
    // is 0, which avoids dividing by zero. Below 0.15 it is Stable, below 0.45 Moderate, and from
    // there Sensitive: 8.0 to 12.4 around 10 gives 0.44, and 12.5 gives 0.45. With a median of -10
    // the spread of 4 counts as 0.4; keeping the sign would give -0.4 and wrongly look Stable.
    const Case cases[] = {
        {-0.05, 0.0, 0.05, "Stable"},  // median 0: absolute spread 0.1
        {-0.15, 0.0, 0.15, "Moderate"},
        {-0.25, 0.0, 0.25, "Sensitive"},
        {9.3, 10.0, 10.7, "Stable"},  // 0.14
        {9.25, 10.0, 10.75, "Moderate"},  // 0.15 is no longer stable
        {8.0, 10.0, 12.4, "Moderate"},
        {8.0, 10.0, 12.5, "Sensitive"},  // 0.45
        {-12.0, -10.0, -8.0, "Moderate"},  // judged on |median|
    };
    for (const Case& c : cases)
        EXPECT_EQ(stability_for(c.q1, c.middle, c.q3), c.expected) << c.q1 << " " << c.middle << " " << c.q3;
}

// A common base of 500 passes with 150 of them, 30%, in the winning cluster. Drawdown is left
// unmapped, so a test that needs it has to set both drawdown_mapped and medians.dd.
ScoreInputs inputs_with(double pf, double share, double trades, bool trades_mapped = true) {
    ScoreInputs inputs;
    inputs.n_passes = 500;
    inputs.winning_size = 150;
    inputs.profitable_share = share;
    inputs.medians.pf = pf;
    inputs.medians.trades = trades;
    inputs.trades_mapped = trades_mapped;
    return inputs;
}

// The second and third cases differ in trades alone: 75 mapped trades add 12.5 to the risk, while
// an unmapped count adds nothing even though its median is 0. The last case is bad on all three
// grounds and reaches the full 100.
TEST(OverfitRisk, CombinesTheThreePenalties) {
    EXPECT_NEAR(overfit_risk(inputs_with(4.5, 0.4, 300)), 22.5, 1e-9);
    EXPECT_NEAR(overfit_risk(inputs_with(2.0, 0.1, 75)), 27.5, 1e-9);
    EXPECT_NEAR(overfit_risk(inputs_with(2.0, 0.1, 0, false)), 15.0, 1e-9);
    EXPECT_NEAR(overfit_risk(inputs_with(9.0, 0.0, 0)), 100.0, 1e-9);
    auto scores = subscores(inputs_with(4.5, 0.4, 300), 22.5);
    // The overfit score is the risk turned round, 100 - 22.5, so that higher is better as in the
    // other scores.
    EXPECT_NEAR(scores[3].score, 77.5, 1e-9);
    EXPECT_EQ(scores[3].detail, "PF 4.50, 40% of passes profitable");
}

TEST(SubScores, BreadthAndTradeSamples) {
    struct Case {
        std::size_t n_passes;
        double trades;
        bool trades_mapped;
        double breadth, trade_score;
    };
    // Breadth follows the logarithmic ramp from 40 to 1800 passes, so 200 passes already give
    // about 42.3, and 5000 stay capped at 100. Trades follow a linear ramp from 25 to 400: 212.5
    // is halfway, 187.5 / 375. An unmapped trade column gets a fixed 45 instead of the 0 that a
    // median of no trades would earn.
    const Case cases[] = {
        {40, 25, true, 0.0, 0.0},
        {200, 400, true, std::log(5.0) / std::log(45.0) * 100, 100.0},
        {1800, 212.5, true, 100.0, 50.0},
        {5000, 0, false, 100.0, 45.0},
    };
    for (const Case& c : cases) {
        ScoreInputs inputs = inputs_with(1.5, 0.5, c.trades, c.trades_mapped);
        inputs.n_passes = c.n_passes;
        // The caller works out the risk and passes it in; subscores takes it as given, which is
        // why other tests can simply pass 0.
        auto scores = subscores(inputs, overfit_risk(inputs));
        EXPECT_NEAR(scores[0].score, c.breadth, 1e-9) << c.n_passes;
        EXPECT_NEAR(scores[1].score, c.trade_score, 1e-9) << c.trades;
    }
    ScoreInputs unmapped = inputs_with(1.5, 0.5, 0, false);
    // An unmapped count is unknown, not zero, so it brings no penalty here.
    EXPECT_EQ(overfit_risk(unmapped), 0.0);
    EXPECT_EQ(subscores(unmapped, 0)[1].detail, "Trade count column not mapped — significance unverified");
    // The text rounds 99.5 to 100, while the checklist and the warnings still compare the
    // unrounded 99.5 with their limit of 100.
    ScoreInputs mapped = inputs_with(1.5, 0.5, 99.5);
    EXPECT_EQ(subscores(mapped, 0)[1].detail, "Median 100 trades per pass in the robust cluster");
    EXPECT_EQ(subscores(mapped, 0)[0].detail, "500 parameter combinations tested");
}

TEST(SubScores, DrawdownSanity) {
    struct Case {
        double dd;
        double score;
        const char* detail;
    };
    // The score peaks at a drawdown of 12 and loses 3.2 points for each percentage point away from
    // it, with a floor of 25: 5 is 7 away, so 100 - 22.4 = 77.6, and 36 would give 23.2 but is
    // held at 25. Two ranges leave this curve. Above 40 the score is 20, and at 0.5 or below it is
    // 25 with a text that doubts the data. Just past that limit, 0.6 is back on the curve at 100 -
    // 11.4 * 3.2 = 63.52.
    const Case cases[] = {
        {12, 100, "Median drawdown 12.0%"},
        {5, 77.6, "Median drawdown 5.0%"},
        {20, 74.4, "Median drawdown 20.0%"},
        {36, 25, "Median drawdown 36.0%"},
        {40, 25, "Median drawdown 40.0%"},
        {40.1, 20, "DD 40.1% is very high"},
        {0.5, 25, "DD 0.5% is implausibly low — check the data"},
        {0.6, 63.52, "Median drawdown 0.6%"},
        {0, 25, "DD 0.0% is implausibly low — check the data"},
    };
    for (const Case& c : cases) {
        ScoreInputs inputs = inputs_with(1.5, 0.5, 200);
        // Without this flag each case would get the unmapped score and its dd would be ignored.
        inputs.drawdown_mapped = true;
        inputs.medians.dd = c.dd;
        SubScore score = subscores(inputs, 0)[5];
        EXPECT_NEAR(score.score, c.score, 1e-9) << c.dd;
        EXPECT_EQ(score.detail, c.detail);
    }
    // An unmapped drawdown scores 45, more than a mapped one that is implausibly low or very high.
    SubScore unmapped = subscores(inputs_with(1.5, 0.5, 200), 0)[5];
    EXPECT_EQ(unmapped.score, 45.0);
    EXPECT_EQ(unmapped.detail, "Drawdown column not mapped");
}

TEST(SubScores, CohesionAndAgreement) {
    ScoreInputs inputs = inputs_with(1.5, 0.5, 200);
    inputs.n_passes = 100;
    inputs.winning_size = 30;
    // No variation among the composite scores and a cluster holding 30% of the passes together
    // give full marks.
    inputs.composite_cv = 0.0;
    auto scores = subscores(inputs, 0);
    EXPECT_DOUBLE_EQ(scores[2].score, 100.0);
    EXPECT_EQ(scores[2].detail, "Robust cluster = 30 passes (30% of runs), CV=0.00");
    // A cluster of 3% with a variation of 1.7 is poor on both counts, and the score stops at 0.
    inputs.winning_size = 3;
    inputs.composite_cv = 1.7;
    EXPECT_DOUBLE_EQ(subscores(inputs, 0)[2].score, 0.0);

    // Profit factor and drawdown only: just one of the four headline metrics can agree.
    ScoreInputs sparse = inputs_with(1.5, 0.5, 0, false);
    // One of the four metrics agrees, and 1 / 4 of 100 is 25.
    EXPECT_EQ(subscores(sparse, 0)[4].score, 25.0);
    EXPECT_EQ(subscores(sparse, 0)[4].detail, "1/4 headline metrics point the same way");
    // The values fill the fields of medians in their order of declaration, so moving a field there
    // would silently change what this line sets. Now all four metrics agree.
    sparse.medians = {1.2, 0.4, 0.1, 10, 0, 500, 1};
    EXPECT_EQ(subscores(sparse, 0)[4].score, 100.0);

    // Callers pick scores by position, such as 3 for overfit and 5 for drawdown in the tests
    // above, so this order must not change.
    const std::vector<std::string> keys = {"breadth", "trades", "cohesion", "overfit", "consistency", "drawdown"};
    for (std::size_t index = 0; index < keys.size(); ++index)
        EXPECT_EQ(scores[index].key, keys[index]);
}

TEST(Quality, WeightsTheSixScores) {
    std::vector<SubScore> scores = {{"breadth", "", 100, ""}, {"trades", "", 0, ""},   {"cohesion", "", 100, ""},
                                    {"overfit", "", 0, ""},   {"consistency", "", 100, ""}, {"drawdown", "", 0, ""}};
    // Breadth, cohesion and consistency together weigh 0.45, which leaves 0.55 for trades, overfit
    // and drawdown. With all six at 100 the result is 100, so the weights add up to 1.
    EXPECT_NEAR(quality(scores), 45.0, 1e-9);
    for (SubScore& score : scores)
        score.score = 100;
    EXPECT_NEAR(quality(scores), 100.0, 1e-9);
}

// Names run from In1 in list order, which lets the warning tests tell inputs apart. The
// recommended value and range are the same for each and play no part in the stability checks.
std::vector<ParamRec> params_with(const std::vector<std::string>& stabilities) {
    std::vector<ParamRec> params;
    for (std::size_t index = 0; index < stabilities.size(); ++index)
        params.push_back({"In" + std::to_string(index + 1), 1, true, 1, 1, stabilities[index]});
    return params;
}

TEST(Checklist, StatusPerRowCondition) {
    // row is the checklist line under test; the other figures of a case stay at harmless values so
    // that its own condition decides.
    struct Case {
        const char* what;
        std::size_t row;
        std::size_t n_passes;
        double pf, dd, trades, share;
        bool trades_mapped, dd_mapped;
        std::vector<std::string> stabilities;
        const char* status;
        const char* detail;
    };
    // Statuses go by unrounded figures: 99.5 trades reads as 100 in the text but is still a
    // warning. Limits belong to the better side, as 200 passes, 100 trades, a profit factor of 3.0
    // and a 20% share all pass. A mapped drawdown of 0 warns because it is doubtful, whereas an
    // unmapped one fails. One stable input in three is enough to pass, but one in four is not, and
    // having no inputs fails instead of passing as vacuously stable.
    const std::vector<Case> cases = {
        {"200 passes", 0, 200, 1.5, 10, 200, 0.5, true, true, {}, "pass", "200 combinations (target >= 200)"},
        {"80 passes", 0, 80, 1.5, 10, 200, 0.5, true, true, {}, "warn", "80 combinations (target >= 200)"},
        {"79 passes", 0, 79, 1.5, 10, 200, 0.5, true, true, {}, "fail", "79 combinations (target >= 200)"},
        {"99.5 trades", 1, 200, 1.5, 10, 99.5, 0.5, true, true, {}, "warn", "100 median trades (target >= 100)"},
        {"100 trades", 1, 200, 1.5, 10, 100, 0.5, true, true, {}, "pass", "100 median trades (target >= 100)"},
        {"49 trades", 1, 200, 1.5, 10, 49, 0.5, true, true, {}, "fail", "49 median trades (target >= 100)"},
        {"no trades", 1, 200, 1.5, 10, 0, 0.5, false, true, {}, "fail", "0 median trades (target >= 100)"},
        {"pf 1.1", 2, 200, 1.1, 10, 200, 0.5, true, true, {}, "warn", "PF 1.10 (healthy 1.2-3.0)"},
        {"pf 3.0", 2, 200, 3.0, 10, 200, 0.5, true, true, {}, "pass", "PF 3.00 (healthy 1.2-3.0)"},
        {"pf 3.5", 2, 200, 3.5, 10, 200, 0.5, true, true, {}, "warn", "PF 3.50 (healthy 1.2-3.0)"},
        {"pf 4.01", 2, 200, 4.01, 10, 200, 0.5, true, true, {}, "fail", "PF 4.01 (healthy 1.2-3.0)"},
        {"no pf", 2, 200, 1.0, 10, 200, 0.5, true, true, {}, "fail", "PF 1.00 (healthy 1.2-3.0)"},
        {"dd 0", 3, 200, 1.5, 0, 200, 0.5, true, true, {}, "warn", "DD 0.0% (verify vs your limit)"},
        {"dd 25", 3, 200, 1.5, 25, 200, 0.5, true, true, {}, "pass", "DD 25.0% (verify vs your limit)"},
        {"dd 30", 3, 200, 1.5, 30, 200, 0.5, true, true, {}, "warn", "DD 30.0% (verify vs your limit)"},
        {"dd 36", 3, 200, 1.5, 36, 200, 0.5, true, true, {}, "fail", "DD 36.0% (verify vs your limit)"},
        {"no dd", 3, 200, 1.5, 0, 200, 0.5, true, false, {}, "fail", "DD 0.0% (verify vs your limit)"},
        {"no inputs", 4, 200, 1.5, 10, 200, 0.5, true, true, {}, "fail", "0/0 inputs stable"},
        {"1 of 3 stable", 4, 200, 1.5, 10, 200, 0.5, true, true, {"Stable", "Sensitive", "Sensitive"}, "pass",
         "1/3 inputs stable"},
        {"1 of 4 stable", 4, 200, 1.5, 10, 200, 0.5, true, true, {"Stable", "Moderate", "Sensitive", "Sensitive"},
         "warn", "1/4 inputs stable"},
        {"all sensitive", 4, 200, 1.5, 10, 200, 0.5, true, true, {"Sensitive", "Sensitive"}, "fail",
         "0/2 inputs stable"},
        {"20% profitable", 5, 200, 1.5, 10, 200, 0.2, true, true, {}, "pass",
         "20% of passes profitable (target >= 20%)"},
        {"10% profitable", 5, 200, 1.5, 10, 200, 0.1, true, true, {}, "warn",
         "10% of passes profitable (target >= 20%)"},
        {"9% profitable", 5, 200, 1.5, 10, 200, 0.09, true, true, {}, "fail",
         "9% of passes profitable (target >= 20%)"},
    };
    for (const Case& c : cases) {
        ScoreInputs inputs = inputs_with(c.pf, c.share, c.trades, c.trades_mapped);
        inputs.n_passes = c.n_passes;
        inputs.medians.dd = c.dd;
        // The case sets this explicitly because the helper leaves drawdown unmapped, which would
        // fail row 3 whatever dd says.
        inputs.drawdown_mapped = c.dd_mapped;
        std::vector<ChecklistItem> rows = checklist(inputs, params_with(c.stabilities));
        // Guards the lookup by row below: there are always six rows for these cases, even with
        // nothing mapped or no inputs.
        ASSERT_EQ(rows.size(), 6u);
        EXPECT_EQ(rows[c.row].status, c.status) << c.what;
        EXPECT_EQ(rows[c.row].detail, c.detail) << c.what;
    }
    // An empty parameter list does not shorten the checklist or shift its labels.
    std::vector<ChecklistItem> rows = checklist(inputs_with(1.5, 0.5, 200), {});
    const char* labels[] = {"Parameter space well sampled", "Statistically meaningful trade count",
                            "Profit factor in a healthy (non-overfit) band",
                            "Drawdown within a prop-firm-friendly range", "Recommended inputs are parameter-stable",
                            "Robust profitable region (not a lucky spike)"};
    for (std::size_t index = 0; index < 6; ++index)
        EXPECT_EQ(rows[index].label, labels[index]);
}

// Stands in for an empty list: it is expected alone, and any real warning replaces it.
const std::string NO_FLAGS = "No major red flags detected. Confirm on a clean out-of-sample window before going live.";
const std::string PROVISIONAL =
    "No sufficiently large, statistically significant cluster was found. The recommended inputs come from the best "
    "available group but should be treated as provisional — gather more passes or a longer test window.";

TEST(Warnings, OrderAndConditions) {
    ScoreInputs clean = inputs_with(1.5, 0.5, 200);
    clean.drawdown_mapped = true;
    clean.medians.dd = 10;
    // The last argument tells whether a sound cluster was found. False adds the provisional
    // notice, which counts as a warning and so keeps the all-clear text out.
    EXPECT_EQ(warnings(clean, params_with({"Stable"}), true), std::vector<std::string>{NO_FLAGS});
    EXPECT_EQ(warnings(clean, {}, false), std::vector<std::string>{PROVISIONAL});

    ScoreInputs low_trades = clean;
    low_trades.medians.trades = 99.5;
    std::vector<std::string> list = warnings(low_trades, {}, false);
    ASSERT_EQ(list.size(), 2u);
    // The provisional notice leads the list, ahead of warnings about single figures.
    EXPECT_EQ(list[0], PROVISIONAL);
    EXPECT_EQ(list[1],
              "Low trade count (100): results may not be statistically robust. Prefer a longer test window or a more "
              "active strategy.");

    // Raises all the figure-based warnings at once to fix their order: trades, profit factor,
    // profitable share, drawdown, sensitive inputs. The cluster is marked as found, so no
    // provisional notice comes before them.
    ScoreInputs everything = clean;
    everything.medians.trades = 40;
    everything.medians.pf = 3.456;
    // 12.5% is an exact tie and is printed as 12, the even neighbour.
    everything.profitable_share = 0.125;
    everything.medians.dd = 0.5;
    // Of the two inputs only the sensitive one is named, by its own name and not by its place
    // among the sensitive ones.
    list = warnings(everything, params_with({"Stable", "Sensitive"}), true);
    const std::vector<std::string> expected = {
        "Low trade count (40): results may not be statistically robust. Prefer a longer test window or a more active "
        "strategy.",
        "Profit factor of 3.46 is unusually high and often signals curve-fitting. Treat OOS confirmation as essential.",
        "Only 12% of parameter combinations were profitable — the edge may be concentrated in a narrow, fragile "
        "region.",
        "Reported drawdown is near zero, which is rarely realistic — double-check the export.",
        "Sensitive parameters (small changes swing results a lot): In2. Widen the step or re-optimize these.",
    };
    EXPECT_EQ(list, expected);

    // Unmapped trades and drawdown raise neither of their warnings.
    ScoreInputs unmapped = inputs_with(1.5, 0.5, 0, false);
    // Both medians are zero here and would look alarming if they were mapped; the flags keep them
    // from being judged.
    EXPECT_EQ(warnings(unmapped, {}, true), std::vector<std::string>{NO_FLAGS});
}

TEST(Warnings, NamesAtMostSixSensitiveInputs) {
    ScoreInputs clean = inputs_with(1.5, 0.5, 200);
    // Seven of the eight are sensitive. The stable In2 is skipped without using up a place, so the
    // six names run to In7 and In8 is left out.
    std::vector<ParamRec> params = params_with({"Sensitive", "Stable", "Sensitive", "Sensitive", "Sensitive",
                                                "Sensitive", "Sensitive", "Sensitive"});
    std::vector<std::string> list = warnings(clean, params, true);
    // The helper leaves drawdown unmapped and its other figures are healthy, so the sensitive
    // inputs are the sole warning.
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0],
              "Sensitive parameters (small changes swing results a lot): In1, In3, In4, In5, In6, In7. Widen the step "
              "or re-optimize these.");
}

}  // namespace
}  // namespace corvane::core::detail
