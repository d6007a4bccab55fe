#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "corvane/core/evaluation/evaluation.h"
#include "corvane/core/evaluation/records.h"
#include "corvane/oos/comparison.h"
#include "corvane/oos/metric_map.h"
#include "corvane/simulator/challenge.h"
#include "corvane/webapp/uploads.h"

namespace corvane::webapp {

/// What one analysis needs: the export, the confirmed mapping, the optional out-of-sample file
/// and where the PDF goes (nowhere when neither report_file nor report_dir is set).
struct AnalysisRequest {
    std::string_view data;
    std::string_view filename;
    std::optional<core::Mapping> mapping;    // absent: detect the columns automatically
    const Upload* oos_file = nullptr;        // the stashed out-of-sample file, if any
    std::optional<std::string> report_file;  // exact path of the PDF
    std::optional<std::string> report_dir;   // folder of the PDF, named by the report id + ".pdf"
};

/// Everything the results screen shows for one analysis.
struct Analysis {
    core::EvalResult result;
    std::string verdict;                                          // the band's sentence, or "Analysis complete"
    std::optional<std::vector<simulator::ChallengeResult>> sims;  // absent when unfit or when evaluation failed
    double sim_win_rate = 50.0;                                   // the simulations' win rate in percent, one decimal
    std::optional<oos::OosOutcome> oos;                           // absent without an out-of-sample file
    std::optional<ErrorOr<std::string>> report;  // absent when no PDF was asked for; else its path or why it failed
    oos::MetricMap is_metrics_hidden;            // in-sample figures for the out-of-sample form
    std::string recommended_json;                // recommended inputs as a JSON object
    core::AnalysedPasses passes;                 // what the evaluation analysed, for the parameter landscape

    /// {"result", "verdict", "sims", "sim_win_rate", "oos", "report"}; after a failed evaluation
    /// only "result" is filled and the others are null.
    nlohmann::ordered_json public_dict() const;
};

/// Runs one whole analysis: evaluation, challenge odds unless unfit, out-of-sample comparison and
/// PDF. A failed evaluation stops there (result.ok false); a failed PDF is kept in report. Only an
/// internal failure of the evaluation comes back as the Error.
ErrorOr<Analysis> run_analysis(const AnalysisRequest& request);

/// Runs the analysis above on what reading request.data gave (request.data itself is not read
/// again), so that a caller may let go of the file's bytes before the analysis.
ErrorOr<Analysis> run_analysis(const AnalysisRequest& request, ErrorOr<core::Table> read);

/// The out-of-sample route's work: extension check, in-sample figures and recommended inputs as
/// posted (unreadable JSON or a non-object means none), extraction and comparison.
oos::OosOutcome compare_oos_upload(const Upload& file, const oos::MetricMap& is_m, std::string_view recommended_json);

/// The in-sample figures of an out-of-sample post: for each of IS_METRIC_KEYS in order, the
/// value of field "is_" + key when it is present and reads as a real; others are left out.
oos::MetricMap in_sample_from_fields(const std::function<std::optional<std::string>(std::string_view)>& field);

/// Reads posted recommended inputs: the JSON object, or nullopt for unreadable JSON or any other value.
std::optional<nlohmann::ordered_json> read_recommended(std::string_view text);

/// Reads a posted in-sample figure: a real number (surrounding white space allowed); nullopt
/// for empty, unreadable or not-a-number text.
std::optional<double> read_real(std::string_view text);

/// The in-sample metric keys an out-of-sample post may carry, in form order.
inline constexpr std::array<std::string_view, 5> IS_METRIC_KEYS = {"profit_factor", "sharpe", "drawdown", "trades",
                                                                   "net_profit"};

namespace detail {

/// Verdict sentences by quality band.
inline constexpr std::array<std::pair<core::QualityLevel, std::string_view>, 5> VERDICTS = {{
    {core::QualityLevel::very_good, "Reliable — take it to out-of-sample with confidence"},
    {core::QualityLevel::good, "Reliable enough for out-of-sample testing"},
    {core::QualityLevel::fair, "Usable, but treat the result with caution"},
    {core::QualityLevel::poor, "Weak — likely curve-fit; don't trust it yet"},
    {core::QualityLevel::very_poor, "Not trustworthy — re-optimize before going further"},
}};

/// The verdict sentence of a band label, or "Analysis complete" for a label no band has.
std::string_view verdict_for(std::string_view band);

/// The win rate the default simulations use: the result's median win rate, or 50 when it is 0.
double simulation_win_rate(const core::EvalResult& result);

/// In-sample medians of the mapped metrics (recovery factor never included), in fixed order.
oos::MetricMap is_metrics(const core::EvalResult& result);

/// Recommended input name to value (an integer for whole-number inputs), in params order.
nlohmann::ordered_json recommended_inputs(const core::EvalResult& result);

/// Extracts and compares an out-of-sample file against the result, or says why it cannot.
oos::OosOutcome run_oos(const core::EvalResult& result, const Upload& file);

}  // namespace detail

}  // namespace corvane::webapp
