/*
 * Tests the prop-firm challenge simulator at three depths: a single phase whose outcome is
 * certain, the helpers that round and combine phase figures, and whole two-phase challenges drawn
 * from a seeded stream. The phase rules go through one parameterized test, so a new rule case
 * needs a table row and no new test body. The full runs rely on the fixed seed, which lets them
 * compare whole records for equality. A median of NaN means that no account passed, and the
 * written record turns it into null.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "corvane/simulator/challenge.h"

namespace corvane::simulator {
namespace {

// NaN marks a median that does not exist. It never equals itself, so an expected NaN is tested
// with std::isnan and not with EXPECT_EQ.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// A phase run with a win probability of 1 or 0 never depends on the random stream.
struct PhaseCase {
    // Also becomes the test's name, so each label must be unique and hold nothing but letters,
    // digits and underscores, as GoogleTest demands.
    const char* label;
    double target;
    // What the daily allowance is a share of: "initial" fixes it at 5% of the starting balance,
    // "day_start" lets it follow the equity at the day's opening.
    std::string_view basis;
    double max_loss;
    int min_days;
    int min_profit_days;
    double win_probability;
    double risk;
    int trades_per_day;
    // In order: pass, breach, daily breach and max-loss breach percentages, then the median days
    // to pass.
    PhaseResult expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// PhaseCase; a failing case then prints its label.
void PrintTo(const PhaseCase& c, std::ostream* out) { *out << c.label; }

class DeterministicPhase : public ::testing::TestWithParam<PhaseCase> {};

TEST_P(DeterministicPhase, FollowsTheRules) {
    const auto& c = GetParam();
    Generator generator(1);
    // The literals hold for every row: a 5% daily allowance, 0.005 as the least gain of a
    // profitable day, and a payoff of 1.0, so a win earns what a loss costs.
    PhaseResult result = detail::simulate_phase(c.target, 0.05, c.basis, c.max_loss, c.min_days, c.min_profit_days,
                                                0.005, c.win_probability, 1.0, c.risk, c.trades_per_day, 5, generator);
    EXPECT_EQ(result.pass_pct, c.expected.pass_pct);
    EXPECT_EQ(result.breach_pct, c.expected.breach_pct);
    EXPECT_EQ(result.daily_breach_pct, c.expected.daily_breach_pct);
    EXPECT_EQ(result.maxloss_breach_pct, c.expected.maxloss_breach_pct);
    if (std::isnan(c.expected.median_days_to_pass))
        EXPECT_TRUE(std::isnan(result.median_days_to_pass));
    else
        EXPECT_EQ(result.median_days_to_pass, c.expected.median_days_to_pass);
}

// With a 0.004 daily gain the 0.01 target falls on day 3, yet no day reaches the 0.005 threshold,
// so nobody passes. At 4.9% lost a day the fixed basis never trips: equity is 0.51 after ten days
// and drops under the 0.5 floor on day 11. On the day-start basis day 2 opens at 0.951 with an
// allowance of 0.04755, which its 0.049 loss exceeds. Of two 6% losses the first already breaks
// the daily limit, but the label is max loss, because the whole day's fall to 0.88 decides it.
INSTANTIATE_TEST_SUITE_P(
    Rules, DeterministicPhase,
    ::testing::Values(
        // +5% a day reaches +10% on day 2; the four-day minimum holds the pass back to the end of day 4.
        PhaseCase{"minimum_days_delay_pass", 0.1, "initial", 0.1, 4, 0, 1.0, 0.05, 1, {100.0, 0.0, 0.0, 0.0, 4.0}},
        PhaseCase{"no_minimum_passes_on_day_two", 0.1, "initial", 0.1, 0, 0, 1.0, 0.05, 1, {100.0, 0.0, 0.0, 0.0, 2.0}},
        // +0.005 a day: the target falls on day 2, the third profitable day on day 3. The threshold is in
        // initial-balance units, and 1.01 − 1.005 sits a hair below 0.005 in doubles.
        PhaseCase{"three_profitable_days", 0.01, "day_start", 0.1, 0, 3, 1.0, 0.005, 1, {100.0, 0.0, 0.0, 0.0, 3.0}},
        PhaseCase{
            "days_below_threshold_never_count", 0.01, "day_start", 0.1, 0, 3, 1.0, 0.004, 1, {0.0, 0.0, 0.0, 0.0, NaN}},
        // Five 1% losses a day land exactly on the 5% floor; on day 10 the sums fall a hair below it.
        PhaseCase{
            "losses_exactly_on_daily_floor", 0.1, "initial", 0.6, 0, 0, 0.0, 0.01, 5, {0.0, 100.0, 0.0, 100.0, NaN}},
        // 4.9% a day: within the fixed allowance, over 5% of a day-start equity below 0.98.
        PhaseCase{"initial_basis_allowance", 0.1, "initial", 0.5, 0, 0, 0.0, 0.0098, 5, {0.0, 100.0, 0.0, 100.0, NaN}},
        PhaseCase{
            "day_start_basis_allowance", 0.1, "day_start", 0.5, 0, 0, 0.0, 0.0098, 5, {0.0, 100.0, 100.0, 0.0, NaN}},
        PhaseCase{"daily_breach_alone", 0.1, "initial", 0.1, 0, 0, 0.0, 0.03, 2, {0.0, 100.0, 100.0, 0.0, NaN}},
        PhaseCase{
            "both_breaches_count_as_max_loss", 0.1, "initial", 0.1, 0, 0, 0.0, 0.06, 2, {0.0, 100.0, 0.0, 100.0, NaN}},
        // Nothing moves: every account is still trading after the last simulated day.
        PhaseCase{"undecided_after_last_day", 0.1, "initial", 0.1, 0, 0, 1.0, 0.0, 1, {0.0, 0.0, 0.0, 0.0, NaN}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(Rounding, PhaseAndOverallFigures) {
    EXPECT_EQ(detail::percent(12, 8000), 0.1);  // 0.15 is stored just below
    EXPECT_EQ(detail::percent(13, 8000), 0.2);
    EXPECT_EQ(detail::percent(8000, 8000), 100.0);
    EXPECT_EQ(detail::overall_pass_pct(50.0, 50.0), 25.0);
    EXPECT_EQ(detail::overall_pass_pct(0.0, 93.4), 0.0);
    EXPECT_EQ(detail::overall_pass_pct(91.7, 92.3), 84.6);
    // The sum is rounded half to even: 22.5 gives 22 while 23.5 gives 24. std::round would turn
    // 22.5 into 23.
    EXPECT_EQ(detail::median_days_overall(10.5, 12.0), 22.0);
    EXPECT_EQ(detail::median_days_overall(11.5, 12.0), 24.0);
    // A missing median in either phase makes the overall one missing.
    EXPECT_TRUE(std::isnan(detail::median_days_overall(NaN, 12.0)));
    EXPECT_TRUE(std::isnan(detail::median_days_overall(8.0, NaN)));
}

TEST(DominantBreach, ComparesRoundedPhaseOnePercentages) {
    struct Case {
        PhaseResult phase;
        std::string expected;
    };
    // The 10-to-10 row shows a tie going to the daily loss, and the first row gives a dash when
    // nobody breached.
    for (const auto& c : std::vector<Case>{{{90.0, 0.0, 0.0, 0.0}, "—"},
                                           {{50.0, 20.0, 10.0, 10.0}, "daily loss"},
                                           {{50.0, 20.0, 12.0, 8.0}, "daily loss"},
                                           {{50.0, 20.0, 8.0, 12.0}, "max drawdown"}})
        EXPECT_EQ(detail::dominant_breach(c.phase), c.expected);
}

TEST(SimulateChallenge, BoundsTheEdgeAndSettings) {
    struct Case {
        double profit_factor, win_rate, trades_per_day;
        double win_rate_pct, payoff;
        int trades;
        std::string note;
    };
    const std::string low_note =
        "Implied reward:risk is very low — the win rate and profit factor may be inconsistent.";
    // Payoff is profit factor × (1 − win rate) / win rate, with the win rate first held between 5%
    // and 95%: 1.5 × 0.95 / 0.05 = 28.5, and 1.5 × 0.05 / 0.95 = 0.079, shown as 0.08. A profit
    // factor of 0.8 is lifted to 1.0001 beforehand. Trades per day lose their fraction and never
    // go below 1, so 2.9 becomes 2 and −3 becomes 1.
    for (const auto& c :
         std::vector<Case>{{1.5, 0.55, 5, 5.0, 28.5, 5, ""},        // a fraction is read as 0.55 %, then clamped
                           {1.5, 100, 5, 95.0, 0.08, 5, low_note},  // clamped to 0.95
                           {0.8, 50, 5, 50.0, 1.0, 5, ""},          // 1.0001 × 0.5 / 0.5
                           {1.5, 90, 5, 90.0, 0.17, 5, low_note},
                           {1.5, 50, 0, 50.0, 1.5, 1, ""},
                           {1.5, 50, -3, 50.0, 1.5, 1, ""},
                           {1.5, 50, 2.9, 50.0, 1.5, 2, ""}}) {
        ChallengeResult result = simulate_challenge(c.profit_factor, c.win_rate, "ftmo", 1.0, c.trades_per_day, 20);
        EXPECT_EQ(result.win_rate_pct, c.win_rate_pct) << c.win_rate;
        EXPECT_EQ(result.payoff, c.payoff) << c.profit_factor << " " << c.win_rate;
        EXPECT_EQ(result.trades_per_day, c.trades) << c.trades_per_day;
        EXPECT_EQ(result.note, c.note) << c.win_rate;
    }
}

TEST(SimulateChallenge, UnknownFirmUsesFtmoRulesAndKeepsTheKey) {
    ChallengeResult unknown = simulate_challenge(1.4, 55, "acme", 1.0, 5, 500);
    ChallengeResult ftmo = simulate_challenge(1.4, 55, "ftmo", 1.0, 5, 500);
    EXPECT_EQ(unknown.firm, "acme");
    EXPECT_EQ(unknown.label, "FTMO 2-Step");
    // The record carries the firm key as it was asked for, so the keys are made equal before the
    // rest is compared.
    unknown.firm = "ftmo";
    EXPECT_EQ(unknown.public_dict(), ftmo.public_dict());
}

TEST(SimulateChallenge, SameCallGivesSameRecordAndSeedMatters) {
    nlohmann::ordered_json first = simulate_challenge(1.3, 50, "the5ers_new", 1.0, 5, 2000).public_dict();
    EXPECT_EQ(first, simulate_challenge(1.3, 50, "the5ers_new", 1.0, 5, 2000).public_dict());
    EXPECT_NE(first, simulate_challenge(1.3, 50, "the5ers_new", 1.0, 5, 2000, 7).public_dict());
}

TEST(SimulateAll, EveryFirmStartsFromTheDefaultSeed) {
    // "acme" runs the ftmo rules: only a shared stream makes its figures equal to ftmo's.
    std::vector<ChallengeResult> results = simulate_all(1.3, 50, 1.0, 5, 1000, {"ftmo", "the5ers_new", "acme"});
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0].firm, "ftmo");
    EXPECT_EQ(results[1].firm, "the5ers_new");
    EXPECT_EQ(results[1].public_dict(), simulate_challenge(1.3, 50, "the5ers_new", 1.0, 5, 1000).public_dict());
    results[2].firm = "ftmo";
    EXPECT_EQ(results[2].public_dict(), results[0].public_dict());
    EXPECT_EQ(simulate_all(1.3, 50).size(), 2u);
}

TEST(SimulateChallenge, StrongEdgeMostlyPassesAndCoinFlipAtTenPercentMostlyBreaches) {
    ChallengeResult strong = simulate_challenge(2.0, 60, "ftmo", 1.0, 5);
    EXPECT_GT(strong.p1.pass_pct, 90.0);
    EXPECT_GT(strong.overall_pass_pct, 80.0);
    EXPECT_GE(strong.p1.median_days_to_pass, 4.0);  // the FTMO minimum
    EXPECT_EQ(strong.median_days_overall, std::round(strong.p1.median_days_to_pass + strong.p2.median_days_to_pass));

    ChallengeResult coin = simulate_challenge(1.0, 50, "the5ers_new", 10.0, 5);
    EXPECT_GT(coin.p1.breach_pct, 80.0);
    EXPECT_LT(coin.overall_pass_pct, 10.0);
    EXPECT_EQ(coin.dominant_breach, "daily loss");
    for (const PhaseResult& phase : {strong.p1, strong.p2, coin.p1, coin.p2}) {
        EXPECT_LE(phase.pass_pct + phase.breach_pct, 100.05);
        // The three figures are each rounded to a tenth on their own, off by up to 0.05 apiece,
        // hence the 0.15.
        EXPECT_NEAR(phase.daily_breach_pct + phase.maxloss_breach_pct, phase.breach_pct, 0.15);
    }
}

TEST(SimulateChallenge, NoPassInPhaseOneGivesNaNMediansAndNulls) {
    // At 10% risk one loss breaks FTMO's fixed 5% daily allowance, so an account must open each of its first
    // four days with a win at a 0.05 win rate: about 6e-6 per account.
    ChallengeResult result = simulate_challenge(1.0, 5, "ftmo", 10.0, 50, 300);
    // With 300 accounts the chance that even one passes is at most about 0.002, and the fixed seed
    // makes the outcome repeat. The checks below hold only when nobody passes, so a failure here
    // ends the test and prints the record.
    ASSERT_EQ(result.p1.pass_pct, 0.0) << result.public_dict().dump();
    EXPECT_TRUE(std::isnan(result.p1.median_days_to_pass));
    EXPECT_TRUE(std::isnan(result.median_days_overall));
    EXPECT_EQ(result.overall_pass_pct, 0.0);
    nlohmann::ordered_json dict = result.public_dict();
    EXPECT_TRUE(dict["p1"]["median_days_to_pass"].is_null());
    EXPECT_TRUE(dict["median_days_overall"].is_null());
}

TEST(ChallengeResult, PublicDictKeepsFieldOrder) {
    ChallengeResult result = simulate_challenge(1.3, 50, "ftmo", 1.0, 5, 100);
    nlohmann::ordered_json dict = result.public_dict();
    std::vector<std::string> keys, phase_keys;
    // Collected before any access to dict["p1"], because operator[] on a non-const object inserts
    // a missing key as null and would change the list.
    for (const auto& item : dict.items())
        keys.push_back(item.key());
    for (const auto& item : dict["p1"].items())
        phase_keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"firm", "label", "risk_pct", "win_rate_pct", "payoff", "trades_per_day",
                                              "n_sims", "p1", "p2", "overall_pass_pct", "median_days_overall",
                                              "dominant_breach", "note"}));
    EXPECT_EQ(phase_keys, (std::vector<std::string>{"pass_pct", "breach_pct", "daily_breach_pct", "maxloss_breach_pct",
                                                    "median_days_to_pass"}));
    EXPECT_EQ(dict["n_sims"], 100);
    EXPECT_TRUE(dict["trades_per_day"].is_number_integer());
    EXPECT_EQ(dict["p2"]["pass_pct"], result.p2.pass_pct);
}

TEST(SimulateChallenge, NonFiniteInputsStillEndWithARecord) {
    const double inf = std::numeric_limits<double>::infinity();
    for (auto [profit_factor, win_rate, risk] : std::vector<std::tuple<double, double, double>>{
             {NaN, 50, 1.0}, {1.3, NaN, 1.0}, {inf, 50, 1.0}, {1.3, inf, 1.0}, {1.3, -inf, 1.0}, {1.3, 50, NaN}}) {
        ChallengeResult result = simulate_challenge(profit_factor, win_rate, "the5ers_new", risk, 5, 50);
        EXPECT_EQ(result.n_sims, 50);
        EXPECT_NO_THROW((void)result.public_dict().dump());
    }
    // A NaN win rate counts as 50%, a NaN profit factor gives a payoff of 1.0, and NaN trades per
    // day become 1. Casting NaN to an integer is undefined behavior in C++, so that last fallback
    // has to come before the cast.
    EXPECT_EQ(simulate_challenge(1.3, NaN, "ftmo", 1.0, 5, 10).win_rate_pct, 50.0);
    EXPECT_EQ(simulate_challenge(NaN, 50, "ftmo", 1.0, 5, 10).payoff, 1.0);
    EXPECT_EQ(simulate_challenge(1.3, 50, "ftmo", 1.0, NaN, 10).trades_per_day, 1);
}

TEST(SimulateChallenge, RejectsAnEmptyRun) {
    EXPECT_THROW(simulate_challenge(1.3, 50, "ftmo", 1.0, 5, 0), std::invalid_argument);
}

TEST(Firms, LookupIsByTheExactKey) {
    for (const Firm& firm : FIRMS)
        EXPECT_EQ(find_firm(firm.key), &firm.rules) << firm.key;
    // Matching is case-sensitive and has no fallback; taking FTMO's rules for an unknown key
    // belongs to simulate_challenge, not to the lookup.
    EXPECT_EQ(find_firm("FTMO"), nullptr);
    EXPECT_EQ(find_firm(""), nullptr);
}

// The two The5ers challenges differ only in the phase-one target (8 % against 10 %). Every account draws the
// same stream under both, so an account that reaches 10 % has reached 8 % no later: the lower target passes
// more accounts, and sooner. Swapped or equal targets fail this.
TEST(Firms, ClassicLowerPhaseOneTargetPassesMoreAccountsSooner) {
    ChallengeResult classic = simulate_challenge(1.3, 50, "the5ers_classic", 1.0, 5, 2000);
    ChallengeResult current = simulate_challenge(1.3, 50, "the5ers_new", 1.0, 5, 2000);
    EXPECT_EQ(classic.label, "The5ers High Stakes (Classic)");
    EXPECT_EQ(current.label, "The5ers High Stakes (New)");
    EXPECT_GT(classic.p1.pass_pct, current.p1.pass_pct);
    EXPECT_LE(classic.p1.median_days_to_pass, current.p1.median_days_to_pass);
}

}  // namespace
}  // namespace corvane::simulator
