/*
 * Simulates one challenge at each risk in RISK_LADDER and picks the risk with the best odds.
 * risk_ladder hands the runs to a ParallelRunner, each filling its own result, then copies them in
 * ladder order into a RiskLadder. The pick is not stored: public_dict asks best_level for it on
 * export, so it follows any later change to levels.
 */
#include "corvane/simulator/risk_ladder.h"

#include <stdexcept>

#include "corvane/base/json.h"
#include "corvane/simulator/challenge.h"

namespace corvane::simulator {

nlohmann::ordered_json RiskLevel::public_dict() const {
    nlohmann::ordered_json dict;
    dict["risk_pct"] = number_or_null(risk_pct);
    dict["pass_both_pct"] = number_or_null(pass_both_pct);
    dict["p1_breach_pct"] = number_or_null(breach_pct);
    dict["median_days"] = number_or_null(median_days);
    return dict;
}

std::optional<std::size_t> RiskLadder::best_level() const {
    std::optional<std::size_t> best;
    for (std::size_t index = 0; index < levels.size(); ++index) {
        const RiskLevel& level = levels[index];
        // In a ladder built by risk_ladder, a positive overall figure needs passes in both phases,
        // so the levels left have real medians and the comparison below does not meet NaN.
        if (level.pass_both_pct <= 0.0)
            continue;
        // Equal odds are won by the quicker pass; equal again, by the lower risk, met first.
        const bool better = !best || level.pass_both_pct > levels[*best].pass_both_pct ||
                            (level.pass_both_pct == levels[*best].pass_both_pct &&
                             level.median_days < levels[*best].median_days);
        if (better)
            best = index;
    }
    return best;
}

nlohmann::ordered_json RiskLadder::public_dict() const {
    nlohmann::ordered_json dict;
    dict["firm"] = firm;
    dict["label"] = label;
    dict["win_rate_pct"] = number_or_null(win_rate_pct);
    dict["payoff"] = number_or_null(payoff);
    dict["trades_per_day"] = trades_per_day;
    dict["n_sims"] = n_sims;
    dict["seed"] = seed;
    const auto best = best_level();
    dict["best_risk_pct"] = best ? nlohmann::ordered_json(levels[*best].risk_pct) : nlohmann::ordered_json(nullptr);
    // Set to an array first, so a ladder without levels exports [] and not null.
    dict["levels"] = nlohmann::ordered_json::array();
    for (const auto& level : levels)
        dict["levels"].push_back(level.public_dict());
    return dict;
}

void run_in_order(std::size_t count, const std::function<void(std::size_t)>& task) {
    for (std::size_t index = 0; index < count; ++index)
        task(index);
}

RiskLadder risk_ladder(double profit_factor, double win_rate, std::string_view firm, double trades_per_day, int n_sims,
                       std::uint64_t seed, const ParallelRunner& run) {
    // Checked before any task starts, so the error is raised here and not inside a runner's
    // thread.
    if (n_sims < 1)
        throw std::invalid_argument("risk_ladder needs at least one account");
    // Each level owns its slot, so the tasks share nothing while they run.
    std::vector<ChallengeResult> results(RISK_LADDER.size());
    // The task captures locals by reference, so run must not return while a task is still going.
    run(RISK_LADDER.size(), [&](std::size_t index) {
        results[index] = simulate_challenge(profit_factor, win_rate, firm, RISK_LADDER[index], trades_per_day, n_sims,
                                            seed);
    });

    RiskLadder ladder;
    // Only the risk differs between runs, so the shared fields can come from any of them.
    const ChallengeResult& first = results.front();
    ladder.firm = first.firm;
    ladder.label = first.label;
    ladder.win_rate_pct = first.win_rate_pct;
    ladder.payoff = first.payoff;
    ladder.trades_per_day = first.trades_per_day;
    ladder.n_sims = n_sims;
    ladder.seed = seed;
    for (const auto& result : results)
        ladder.levels.push_back(
            {result.risk_pct, result.overall_pass_pct, result.p1.breach_pct, result.median_days_overall});
    return ladder;
}

}  // namespace corvane::simulator
