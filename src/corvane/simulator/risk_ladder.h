#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace corvane::simulator {

/// The risks per trade the ladder tries, in percent, lowest first.
inline constexpr std::array<double, 12> RISK_LADDER = {0.25, 0.5, 0.75, 1.0, 1.25, 1.5,
                                                       1.75, 2.0, 2.25, 2.5, 2.75, 3.0};

/// One rung of the ladder: a challenge simulated at one risk per trade.
struct RiskLevel {
    double risk_pct = 0.0;                                          ///< risk per trade in percent
    double pass_both_pct = 0.0;                                     ///< overall_pass_pct of the challenge at this risk
    double breach_pct = 0.0;                                        ///< phase 1's breach_pct
    double median_days = std::numeric_limits<double>::quiet_NaN();  ///< median_days_overall; NaN when none passed

    /// {"risk_pct", "pass_both_pct", "p1_breach_pct", "median_days"}; NaN becomes null.
    nlohmann::ordered_json public_dict() const;
};

/// One firm and edge simulated at every risk of RISK_LADDER with the same seed.
struct RiskLadder {
    std::string firm;  ///< the key as passed in
    std::string label;
    double win_rate_pct = 0.0;  ///< the clamped win probability in percent, one decimal
    double payoff = 0.0;        ///< reward:risk, two decimals
    int trades_per_day = 0;
    int n_sims = 0;
    std::uint64_t seed = 0;
    std::vector<RiskLevel> levels;  ///< in RISK_LADDER order

    /// The level with the highest pass-both odds; of equal odds the one with fewer median days, then the lower
    /// risk. Absent when no level passed.
    std::optional<std::size_t> best_level() const;

    /// The fields in order, "best_risk_pct" (null when no level passed) before "levels".
    nlohmann::ordered_json public_dict() const;
};

/// Runs task(0) .. task(count - 1), each exactly once, and returns when all have run; may run them at once.
using ParallelRunner = std::function<void(std::size_t count, const std::function<void(std::size_t)>& task)>;

/// A ParallelRunner that runs the tasks one after another on the calling thread.
void run_in_order(std::size_t count, const std::function<void(std::size_t)>& task);

/// simulate_challenge at every risk of RISK_LADDER, all with the given seed; the levels are independent, so
/// `run` may simulate them concurrently. n_sims must be at least 1.
RiskLadder risk_ladder(double profit_factor, double win_rate, std::string_view firm = "ftmo", double trades_per_day = 5,
                       int n_sims = 8000, std::uint64_t seed = 42, const ParallelRunner& run = run_in_order);

}  // namespace corvane::simulator
