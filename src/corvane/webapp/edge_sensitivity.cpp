/*
 * Reruns the given challenge simulations at a weaker and a stronger profit factor to show how far
 * the odds move. The winning cluster's series is filtered and sorted, its quartiles are
 * interpolated, and each simulation is then repeated once at either end in parallel. The other
 * settings come from the simulation itself, except the win rate, which the caller must pass as
 * originally used for the odds to be comparable.
 */
#include "corvane/webapp/edge_sensitivity.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "corvane/core/task_pool.h"

namespace corvane::webapp {

namespace {

// Percentile p (0-100) of sorted values, linear between closest ranks.
double percentile_of_sorted(const std::vector<double>& sorted, double p) {
    // Needs a non-empty vector, or size() - 1 wraps. For 1.0, 1.2, 1.6, 2.0 and p = 25 the rank is
    // 0.75, giving 1.0 + 0.2 * 0.75 = 1.15.
    const double rank = p / 100.0 * static_cast<double>(sorted.size() - 1);
    const auto below = static_cast<std::size_t>(std::floor(rank));
    const std::size_t above = std::min(below + 1, sorted.size() - 1);
    return sorted[below] + (sorted[above] - sorted[below]) * (rank - static_cast<double>(below));
}

}  // namespace

namespace detail {

std::optional<std::pair<double, double>> cluster_profit_factor_quartiles(const core::EvalResult& result) {
    // The two arrays are read by a shared index, so unequal lengths could pair a value with
    // another pass's label.
    if (!result.pf_series || !result.labels || result.pf_series->size() != result.labels->size())
        return std::nullopt;
    std::vector<double> values;
    // NaN must go before sorting, as it breaks the ordering std::sort relies on.
    for (std::size_t index = 0; index < result.labels->size(); ++index)
        if ((*result.labels)[index] == result.winning_cluster && !std::isnan((*result.pf_series)[index]))
            values.push_back((*result.pf_series)[index]);
    if (values.empty())
        return std::nullopt;
    std::sort(values.begin(), values.end());
    return std::pair{percentile_of_sorted(values, 25.0), percentile_of_sorted(values, 75.0)};
}

}  // namespace detail

std::optional<EdgeSensitivity> edge_sensitivity(const core::EvalResult& result,
                                                const std::vector<simulator::ChallengeResult>& sims, double win_rate) {
    const auto quartiles = detail::cluster_profit_factor_quartiles(result);
    // Infinite profit factors survive the filter and can make a quartile infinite or NaN.
    if (!quartiles || sims.empty() || !std::isfinite(quartiles->first) || !std::isfinite(quartiles->second))
        return std::nullopt;
    EdgeSensitivity edge;
    edge.pf_low = quartiles->first;
    edge.pf_high = quartiles->second;
    // Sized beforehand so that parallel tasks never grow a vector.
    edge.at_low.resize(sims.size());
    edge.at_high.resize(sims.size());
    // Each run owns its slot; the default simulations' seed is the simulator's default.
    core::parallel_for(2 * sims.size(), [&](std::size_t task) {
        // Two tasks share a simulation: 4 and 5 are the low and high runs of sims[2].
        const simulator::ChallengeResult& sim = sims[task / 2];
        const bool low = task % 2 == 0;
        (low ? edge.at_low : edge.at_high)[task / 2] = simulator::simulate_challenge(low ? edge.pf_low : edge.pf_high,
                                                                                     win_rate, sim.firm, sim.risk_pct,
                                                                                     sim.trades_per_day, sim.n_sims);
    });
    return edge;
}

}  // namespace corvane::webapp
