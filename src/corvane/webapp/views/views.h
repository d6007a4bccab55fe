#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "corvane/core/columns.h"
#include "corvane/oos/comparison.h"
#include "corvane/simulator/challenge.h"
#include "corvane/simulator/risk_ladder.h"
#include "corvane/webapp/analysis.h"
#include "corvane/webapp/edge_sensitivity.h"
#include "corvane/webapp/single_backtest.h"

namespace corvane::webapp {

/// What the simulation screen shows: the result and the form's values (pf and wr as posted,
/// risk and trades per day after clamping, the firm key used).
struct SimulationView {
    simulator::ChallengeResult sim;
    double pf = 1.3;
    double wr = 50.0;
    std::string sel_firm = "ftmo";
    double risk = 1.0;
    int tpd = 5;
    std::optional<simulator::RiskLadder> ladder;  // the same settings at every risk of the ladder
};

/// The pair of inputs the results screen's heat map is asked to show (input names; empty for
/// the default pair).
struct LandscapePick {
    std::string x;
    std::string y;
};

/// The upload screen, showing the message when one is given.
std::string render_upload(std::optional<std::string_view> error = std::nullopt);

/// The column-mapping screen of a plan that read (plan.ok true), with the notice above the mapping when given.
std::string render_mapping(const core::ColumnPlan& plan, std::string_view token, std::string_view source,
                           const std::optional<SingleBacktestNotice>& notice = std::nullopt);

/// The results screen of an analysis whose evaluation succeeded: with the odds at the cluster's quartile profit
/// factors beside each firm's when given, and its heat map over the picked pair.
std::string render_result(const Analysis& analysis, const std::optional<EdgeSensitivity>& edge = std::nullopt,
                          const LandscapePick& pick = {});

/// The simulation screen: the result and the form again.
std::string render_simulation(const SimulationView& view);

/// The out-of-sample result screen: the comparison or its error sentence.
std::string render_oos_result(const oos::OosOutcome& outcome);

/// A file the pages load (style sheet, fonts, script), served under "/static/".
struct StaticAsset {
    std::string content_type;
    std::string body;
};

/// The asset at a path below "/static/" (for example "corvane.css"); absent when there is none.
std::optional<StaticAsset> static_asset(std::string_view name);

namespace detail {

/// The file of src/corvane/templates compiled into the program under its name; absent when none.
std::optional<std::string_view> embedded_file(std::string_view name);

/// Renders the embedded template of that name with the view's values; the "_*.html" files are
/// its partials ({{> _header}}). Throws std::logic_error for a missing or malformed template.
std::string render_template(std::string_view name, const nlohmann::ordered_json& view);

/// The parameter landscape's view: a slice chart per recommended input and the heat map of the
/// picked pair (the two slices that vary most when the pick names no two distinct such inputs).
nlohmann::ordered_json landscape_view(const Analysis& analysis, const LandscapePick& pick);

/// Padded base64 (RFC 4648) of the bytes, for data: URIs.
std::string base64(std::string_view bytes);

}  // namespace detail

}  // namespace corvane::webapp
