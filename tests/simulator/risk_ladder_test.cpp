/*
 * Checks the risk ladder, which plays the same challenge once for each risk in RISK_LADDER and can
 * then name the best level. Each level is held against a separate simulate_challenge call with the
 * same inputs and seed, so the ladder may add nothing of its own to the figures. The levels run
 * through a runner that the caller may supply; the tests pass one that counts and one that
 * reverses, because the result must not depend on how the work is scheduled.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <limits>
#include <vector>

#include "corvane/simulator/challenge.h"
#include "corvane/simulator/risk_ladder.h"

namespace corvane::simulator {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Two missing medians count as equal here, which plain == on NaN would deny.
bool same_number(double left, double right) { return left == right || (std::isnan(left) && std::isnan(right)); }

// Runs the levels last first: a ladder that leaned on running them in order would come out different.
void run_backwards(std::size_t count, const std::function<void(std::size_t)>& task) {
    // The decrement sits in the condition because an unsigned index can never fall below zero to
    // end the loop.
    for (std::size_t index = count; index-- > 0;)
        task(index);
}

TEST(RiskLadder, EveryLevelIsTheChallengeAtThatRiskWithTheSameSeed) {
    std::vector<std::size_t> ran;
    const ParallelRunner recording = [&](std::size_t count, const std::function<void(std::size_t)>& task) {
        for (std::size_t index = 0; index < count; ++index) {
            ran.push_back(index);
            task(index);
        }
    };
    const RiskLadder ladder = risk_ladder(1.4, 48, "the5ers_new", 3, 600, 7, recording);
    // Shows that the supplied runner was used and was given one task for each level.
    EXPECT_EQ(ran.size(), RISK_LADDER.size());
    ASSERT_EQ(ladder.levels.size(), RISK_LADDER.size());
    for (std::size_t index = 0; index < RISK_LADDER.size(); ++index) {
        const RiskLevel& level = ladder.levels[index];
        const ChallengeResult alone = simulate_challenge(1.4, 48, "the5ers_new", RISK_LADDER[index], 3, 600, 7);
        EXPECT_EQ(level.risk_pct, RISK_LADDER[index]);
        EXPECT_EQ(level.pass_both_pct, alone.overall_pass_pct) << "at " << level.risk_pct << "%";
        EXPECT_EQ(level.breach_pct, alone.p1.breach_pct) << "at " << level.risk_pct << "%";
        EXPECT_TRUE(same_number(level.median_days, alone.median_days_overall)) << "at " << level.risk_pct << "%";
    }
    EXPECT_EQ(ladder.firm, "the5ers_new");
    EXPECT_EQ(ladder.label, "The5ers High Stakes (New)");
    EXPECT_EQ(ladder.win_rate_pct, 48.0);
    EXPECT_EQ(ladder.trades_per_day, 3);
    EXPECT_EQ(ladder.n_sims, 600);
    EXPECT_EQ(ladder.seed, 7u);
    // More risk per trade breaches far more often: the ends of the ladder cannot be mixed up.
    EXPECT_LT(ladder.levels.front().breach_pct, ladder.levels.back().breach_pct);
}

TEST(RiskLadder, DoesNotDependOnTheOrderTheLevelsRun) {
    const RiskLadder in_order = risk_ladder(1.3, 50, "ftmo", 5, 400, 42);
    const RiskLadder backwards = risk_ladder(1.3, 50, "ftmo", 5, 400, 42, run_backwards);
    EXPECT_EQ(in_order.public_dict(), backwards.public_dict());
}

TEST(RiskLadder, BestLevelHasTheHighestOddsThenTheQuickerPassThenTheLowerRisk) {
    struct Level {
        double pass_both_pct, median_days;
    };
    const auto ladder_of = [](std::vector<Level> levels) {
        RiskLadder ladder;
        for (std::size_t index = 0; index < levels.size(); ++index)
            ladder.levels.push_back({RISK_LADDER[index], levels[index].pass_both_pct, 0.0, levels[index].median_days});
        return ladder;
    };
    // Odds come first, so 30.5 beats the quicker 20.0. Between two levels at 100.0 the median of
    // 12 beats 24, and the 9 days at 99.7 do not count. A full tie goes to index 0, the lower
    // risk. When no level has a pass there is no best one, and best_risk_pct is null.
    EXPECT_EQ(ladder_of({{10.0, 40}, {30.5, 20}, {20.0, 10}}).best_level(), 1u);
    EXPECT_EQ(ladder_of({{100.0, 24}, {100.0, 12}, {99.7, 9}}).best_level(), 1u);
    EXPECT_EQ(ladder_of({{30.5, 20}, {30.5, 20}}).best_level(), 0u);
    EXPECT_EQ(ladder_of({{0.0, NaN}, {0.0, NaN}, {0.0, NaN}}).best_level(), std::nullopt);
    EXPECT_TRUE(ladder_of({{0.0, NaN}, {0.0, NaN}}).public_dict()["best_risk_pct"].is_null());
    EXPECT_EQ(ladder_of({{0.0, NaN}, {4.0, 90}}).public_dict()["best_risk_pct"], 0.5);
}

TEST(RiskLadder, NamesItsFieldsAndWritesAMissingMedianAsNull) {
    // The third value is the phase-one breach share, hence the key p1_breach_pct.
    const RiskLevel level{0.25, 0.0, 1.5, NaN};
    const nlohmann::ordered_json expected = {{"risk_pct", 0.25},
                                             {"pass_both_pct", 0.0},
                                             {"p1_breach_pct", 1.5},
                                             {"median_days", nullptr}};
    EXPECT_EQ(level.public_dict(), expected);
}

}  // namespace
}  // namespace corvane::simulator
