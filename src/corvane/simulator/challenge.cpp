/*
 * Estimates by Monte Carlo how often an account passes a two-phase challenge and how it fails.
 * simulate_challenge turns win rate, profit factor and risk into one win probability and fixed win
 * and loss amounts, then runs simulate_phase once per phase. Both phases draw from one Generator,
 * so phase 1 must run first and phase 2 continues its random stream. simulate_phase moves the
 * accounts forward day by day, removes those that pass or breach, and reduces the tallies to
 * rounded percentages and a median.
 */
#include "corvane/simulator/challenge.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "corvane/base/json.h"
#include "corvane/base/number_format.h"

namespace corvane::simulator {

namespace {

// Equity sums carry rounding noise: five 1% losses may land a hair below a 5% floor. Every comparison of
// equity with a floor, target or threshold therefore leans this much in the account's favour.
constexpr double TOLERANCE = 1e-9;

// Keeps p off both ends: the payoff formula divides by p, and p = 1 would give a payoff of zero.
constexpr double MIN_WIN_PROBABILITY = 0.05;
constexpr double MAX_WIN_PROBABILITY = 0.95;
// Just above break-even: an average trade earns (profit factor - 1) * (1 - p) * risk, so for a
// positive risk this floor keeps the simulated edge slightly positive.
constexpr double MIN_PROFIT_FACTOR = 1.0001;
constexpr double DEFAULT_PROFIT_DAY_THRESHOLD = 0.005;
constexpr double LOW_PAYOFF = 0.3;

constexpr std::string_view NO_BREACH = "—";
constexpr std::string_view LOW_PAYOFF_NOTE =
    "Implied reward:risk is very low — the win rate and profit factor may be inconsistent.";

double win_probability(double win_rate) {
    // An unknown win rate is read as a coin flip, as the analysis does when the export has none.
    if (std::isnan(win_rate))
        return 0.5;
    return std::clamp(win_rate / 100.0, MIN_WIN_PROBABILITY, MAX_WIN_PROBABILITY);
}

double bounded_profit_factor(double profit_factor) {
    if (std::isnan(profit_factor))
        return MIN_PROFIT_FACTOR;
    return std::max(profit_factor, MIN_PROFIT_FACTOR);
}

int whole_trades_per_day(double trades_per_day) {
    if (std::isnan(trades_per_day) || trades_per_day < 1.0)
        return 1;
    // Clamping before the cast keeps it defined; callers cap the count far lower.
    return static_cast<int>(std::min(std::trunc(trades_per_day), static_cast<double>(INT_MAX)));
}

// Reads the median from a histogram, where counts[i] is how many samples have the value i, so
// nothing is sorted. With two samples of 4, one of 6 and one of 9, total is 4, ranks 1 and 2 find
// 4 and 6, and the result is 5.
double median_of_counts(const std::vector<int>& counts, int total) {
    if (total == 0)
        return std::numeric_limits<double>::quiet_NaN();
    const auto value_at = [&](int rank) {
        int seen = 0;
        for (std::size_t value = 0; value < counts.size(); ++value) {
            seen += counts[value];
            if (seen > rank)
                return static_cast<double>(value);
        }
        return static_cast<double>(counts.size() - 1);
    };
    if (total % 2 == 1)
        return value_at(total / 2);
    return (value_at(total / 2 - 1) + value_at(total / 2)) / 2.0;
}

// Amounts are fractions of the starting balance, so gains and losses do not compound as equity
// changes.
struct TradeStep {
    double win_probability;
    double win_amount;
    double loss_amount;
};

// While no account has finished, account k is at index k: a straight loop the compiler vectorises.
void trade_in_place(const TradeStep& trade, const double* __restrict draws, double* __restrict equity,
                    double* __restrict intraday_min, std::size_t count) {
    for (std::size_t index = 0; index < count; ++index) {
        equity[index] += draws[index] < trade.win_probability ? trade.win_amount : -trade.loss_amount;
        intraday_min[index] = std::min(intraday_min[index], equity[index]);
    }
}

// The state arrays are indexed by compacted position but the draws by original position. If
// accounts 0 and 2 of three remain, place is {0, 2} and equity[1] uses draws[2], the same draw it
// would get had account 1 stayed.
void trade_by_place(const TradeStep& trade, const double* __restrict draws, const std::uint32_t* __restrict place,
                    double* __restrict equity, double* __restrict intraday_min, std::size_t active) {
    for (std::size_t index = 0; index < active; ++index) {
        equity[index] += draws[place[index]] < trade.win_probability ? trade.win_amount : -trade.loss_amount;
        intraday_min[index] = std::min(intraday_min[index], equity[index]);
    }
}

}  // namespace

namespace detail {

double percent(int count, int total) { return round_to(100.0 * count / static_cast<double>(total), 1); }

double overall_pass_pct(double phase1_pass_pct, double phase2_pass_pct) {
    return round_to(phase1_pass_pct * phase2_pass_pct / 100.0, 1);
}

double median_days_overall(double phase1_median, double phase2_median) {
    return round_to(phase1_median + phase2_median, 0);
}

// Works on rounded figures: 3 breaches in 8000 accounts are 0.0375%, stored as 0.0, and count as
// none. A tie goes to the daily loss.
std::string dominant_breach(const PhaseResult& phase1) {
    if (phase1.breach_pct == 0.0)
        return std::string(NO_BREACH);
    return phase1.daily_breach_pct >= phase1.maxloss_breach_pct ? "daily loss" : "max drawdown";
}

PhaseResult simulate_phase(double target, double daily_loss, std::string_view daily_basis, double max_loss,
                           int min_days, int min_profit_days, double profit_threshold, double win_probability,
                           double payoff, double risk, int trades_per_day, int n, Generator& generator) {
    if (n < 1)
        throw std::invalid_argument("simulate_phase needs at least one account");
    const std::size_t count = static_cast<std::size_t>(n);
    const TradeStep trade{win_probability, payoff * risk, risk};
    const double maxloss_floor = 1.0 - max_loss - TOLERANCE;
    const double pass_level = 1.0 + target - TOLERANCE;
    const double profit_day_level = profit_threshold - TOLERANCE;
    const bool initial_basis = daily_basis == "initial";

    // The arrays hold the active accounts only, compacted at each day's end; `place` is each one's position in
    // the draw order, which every account keeps taking a draw in until the phase ends for all of them.
    std::vector<double> draws(count);
    std::vector<std::uint32_t> place(count);
    for (std::size_t index = 0; index < count; ++index)
        place[index] = static_cast<std::uint32_t>(index);
    std::vector<double> equity(count, 1.0);
    std::vector<double> day_start(count);
    std::vector<double> intraday_min(count);
    std::vector<int> profit_days(count, 0);
    std::vector<int> pass_day_counts(MAX_DAYS + 1, 0);
    int passed = 0;
    int daily_breaches = 0;
    int maxloss_breaches = 0;
    std::size_t active = count;

    // Accounts still open after MAX_DAYS count as neither passed nor breached, so the two
    // percentages can add up to less than 100.
    for (int day = 0; day < MAX_DAYS && active > 0; ++day) {
        std::copy_n(equity.begin(), active, day_start.begin());
        // The day's low starts at the opening equity and is lowered by the trades, so a dip that
        // recovers before the close is still judged.
        std::copy_n(equity.begin(), active, intraday_min.begin());
        for (int step = 0; step < trades_per_day; ++step) {
            // Fills a draw for finished accounts too, so what one account receives does not depend
            // on when others leave.
            generator.fill_doubles(draws);
            if (active == count)
                trade_in_place(trade, draws.data(), equity.data(), intraday_min.data(), count);
            else
                trade_by_place(trade, draws.data(), place.data(), equity.data(), intraday_min.data(), active);
        }
        // Every active account has traded every day so far, so its trading-day count is the day number.
        const int trading_days = day + 1;
        // Survivors are moved to the front. kept is at most index, so a write cannot overwrite an
        // account not yet judged. day_start and intraday_min are not moved, as the next day
        // refills them.
        std::size_t kept = 0;
        for (std::size_t index = 0; index < active; ++index) {
            if (min_profit_days > 0 && equity[index] - day_start[index] >= profit_day_level)
                ++profit_days[index];
            // With daily_loss 0.05 and a day opened at 1.10, the fixed amount puts the floor at
            // 1.05 and the fraction puts it at 1.045.
            const double allowance = initial_basis ? daily_loss : daily_loss * day_start[index];
            const double daily_floor = day_start[index] - allowance - TOLERANCE;
            // The order decides how an account is counted: crossing both floors is a max-loss
            // breach only, and a breach earlier in the day outranks a close above the target.
            if (intraday_min[index] < maxloss_floor) {
                ++maxloss_breaches;
            } else if (intraday_min[index] < daily_floor) {
                ++daily_breaches;
            } else if (equity[index] >= pass_level && trading_days >= min_days &&
                       profit_days[index] >= min_profit_days) {
                ++pass_day_counts[static_cast<std::size_t>(trading_days)];
                ++passed;
            } else {
                equity[kept] = equity[index];
                profit_days[kept] = profit_days[index];
                place[kept] = place[index];
                ++kept;
            }
        }
        active = kept;
    }

    PhaseResult result;
    result.pass_pct = percent(passed, n);
    // Rounded from the combined count, so it can differ from the sum of its parts: 3 and 3 of 8000
    // each show 0.0, together 0.1.
    result.breach_pct = percent(daily_breaches + maxloss_breaches, n);
    result.daily_breach_pct = percent(daily_breaches, n);
    result.maxloss_breach_pct = percent(maxloss_breaches, n);
    result.median_days_to_pass = median_of_counts(pass_day_counts, passed);
    return result;
}

}  // namespace detail

const FirmRules* find_firm(std::string_view key) {
    for (const auto& firm : FIRMS)
        if (firm.key == key)
            return &firm.rules;
    return nullptr;
}

nlohmann::ordered_json PhaseResult::public_dict() const {
    nlohmann::ordered_json dict;
    dict["pass_pct"] = number_or_null(pass_pct);
    dict["breach_pct"] = number_or_null(breach_pct);
    dict["daily_breach_pct"] = number_or_null(daily_breach_pct);
    dict["maxloss_breach_pct"] = number_or_null(maxloss_breach_pct);
    dict["median_days_to_pass"] = number_or_null(median_days_to_pass);
    return dict;
}

nlohmann::ordered_json ChallengeResult::public_dict() const {
    nlohmann::ordered_json dict;
    dict["firm"] = firm;
    dict["label"] = label;
    dict["risk_pct"] = number_or_null(risk_pct);
    dict["win_rate_pct"] = number_or_null(win_rate_pct);
    dict["payoff"] = number_or_null(payoff);
    dict["trades_per_day"] = trades_per_day;
    dict["n_sims"] = n_sims;
    dict["p1"] = p1.public_dict();
    dict["p2"] = p2.public_dict();
    dict["overall_pass_pct"] = number_or_null(overall_pass_pct);
    dict["median_days_overall"] = number_or_null(median_days_overall);
    dict["dominant_breach"] = dominant_breach;
    dict["note"] = note;
    return dict;
}

ChallengeResult simulate_challenge(double profit_factor, double win_rate, std::string_view firm, double risk_pct,
                                   double trades_per_day, int n_sims, std::uint64_t seed) {
    if (n_sims < 1)
        throw std::invalid_argument("simulate_challenge needs at least one account");
    const FirmRules* found = find_firm(firm);
    // After a fallback, result.firm still holds the key as given while label names the rules
    // really used.
    const FirmRules& rules = found ? *found : FIRMS.front().rules;
    const double p = win_probability(win_rate);
    // Solves profit factor = p * payoff / (1 - p) for the payoff: a factor of 1.5 with p = 0.6
    // gives 1.5 * 0.4 / 0.6 = 1.0.
    const double payoff = bounded_profit_factor(profit_factor) * (1.0 - p) / p;
    const double risk = risk_pct / 100.0;
    const int trades = whole_trades_per_day(trades_per_day);
    const double threshold = rules.profit_day_threshold.value_or(DEFAULT_PROFIT_DAY_THRESHOLD);

    Generator generator(seed);
    const auto run_phase = [&](double target) {
        return detail::simulate_phase(target, rules.daily_loss, rules.daily_basis, rules.max_loss, rules.min_days,
                                      rules.min_profit_days, threshold, p, payoff, risk, trades, n_sims, generator);
    };
    ChallengeResult result;
    result.p1 = run_phase(rules.targets[0]);
    // Phase 2 starts again with n_sims accounts at equity 1.0, not with phase 1's survivors, so
    // its pass rate is measured on a full sample.
    result.p2 = run_phase(rules.targets[1]);

    result.firm = std::string(firm);
    result.label = std::string(rules.label);
    result.risk_pct = risk_pct;
    result.win_rate_pct = round_to(p * 100.0, 1);
    result.payoff = round_to(payoff, 2);
    result.trades_per_day = trades;
    result.n_sims = n_sims;
    result.overall_pass_pct = detail::overall_pass_pct(result.p1.pass_pct, result.p2.pass_pct);
    result.median_days_overall = detail::median_days_overall(result.p1.median_days_to_pass,
                                                             result.p2.median_days_to_pass);
    result.dominant_breach = detail::dominant_breach(result.p1);
    // Tests the unrounded payoff, so 0.297 is shown as 0.3 and still gets the note. A win rate of
    // 95 with a factor of 1.5 gives about 0.08.
    if (payoff < LOW_PAYOFF)
        result.note = std::string(LOW_PAYOFF_NOTE);
    return result;
}

// No seed is passed, so each firm's phase 1 starts from the same random stream and differences
// there come from the rules. An empty list returns an empty result.
std::vector<ChallengeResult> simulate_all(double profit_factor, double win_rate, double risk_pct, double trades_per_day,
                                          int n_sims, const std::vector<std::string>& firms) {
    std::vector<ChallengeResult> results;
    results.reserve(firms.size());
    for (const auto& firm : firms)
        results.push_back(simulate_challenge(profit_factor, win_rate, firm, risk_pct, trades_per_day, n_sims));
    return results;
}

}  // namespace corvane::simulator
