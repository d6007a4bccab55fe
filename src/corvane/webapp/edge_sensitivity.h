#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "corvane/core/evaluation/records.h"
#include "corvane/simulator/challenge.h"

namespace corvane::webapp {

/// The challenge odds at the low and the high end of the winning cluster's profit factors, beside the odds at
/// its median, so a trader sees how much they hang on the edge estimate.
struct EdgeSensitivity {
    double pf_low = 0.0;                              ///< 25th percentile of the winning cluster's profit factors
    double pf_high = 0.0;                             ///< 75th percentile
    std::vector<simulator::ChallengeResult> at_low;   ///< one per default simulation, in its order
    std::vector<simulator::ChallengeResult> at_high;  ///< likewise
};

/// Each simulation of sims again at the cluster's quartile profit factors, with the same win rate, risk, trades per
/// day, runs and seed. Absent when the result has no profit-factor series or the quartiles are not finite.
std::optional<EdgeSensitivity> edge_sensitivity(const core::EvalResult& result,
                                                const std::vector<simulator::ChallengeResult>& sims, double win_rate);

namespace detail {

/// The 25th and 75th percentiles (linear between closest ranks) of the profit factors of the passes labelled with
/// the winning cluster; absent without the chart arrays or when no pass belongs to it.
std::optional<std::pair<double, double>> cluster_profit_factor_quartiles(const core::EvalResult& result);

}  // namespace detail

}  // namespace corvane::webapp
