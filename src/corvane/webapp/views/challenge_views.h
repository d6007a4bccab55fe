#pragma once

// The challenge blocks the results and simulation screens add beside the firm cards: each
// percentage's Wilson interval, the risk ladder's chart and table, and the edge sensitivity.

#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>

#include "corvane/simulator/challenge.h"
#include "corvane/simulator/risk_ladder.h"
#include "corvane/webapp/edge_sensitivity.h"

namespace corvane::webapp {

/// Adds to a firm card the 95% interval text of each percentage it shows ("overall_ci", "p1_pass_ci",
/// "p2_pass_ci", "p1_breach_ci", and "pass_ci", "breach_ci", "daily_ci", "maxloss_ci" in each of its "phases").
/// Passing both phases counts as a share of the n_sims accounts, slightly wider than the product's own spread.
void add_challenge_intervals(nlohmann::ordered_json& card, const simulator::ChallengeResult& sim);

/// The simulation screen's ladder block: "svg" (the chart), "rows" (the table), "best_text" and "own_text".
/// `own` is the user's own simulation, highlighted where its risk lies.
nlohmann::ordered_json ladder_view(const simulator::RiskLadder& ladder, const simulator::ChallengeResult& own);

/// The ladder as an SVG chart: pass-both and phase-1 breach against risk, each with its interval band, the best
/// level marked and the user's own risk and figures highlighted. Styled by the page's sheet.
std::string ladder_svg(const simulator::RiskLadder& ladder, const simulator::ChallengeResult& own);

/// The results screen's edge-sensitivity block for the firm card of the default simulation at `index`.
nlohmann::ordered_json edge_view(const EdgeSensitivity& edge, std::size_t index);

}  // namespace corvane::webapp
