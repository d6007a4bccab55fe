/*
 * Turns one uploaded export into the verdict, simulations, comparison and report of the results
 * screen, and handles a separate out-of-sample post. run_analysis evaluates the table first; the
 * later steps all read that stored result, so a failed evaluation returns before any of them. The
 * report comes last because it is built from the simulations and comparison already stored.
 * is_metrics_hidden and recommended_json hold the in-sample side of a comparison, and
 * compare_oos_upload accepts the same kinds of data without needing the evaluation result.
 */
#include "corvane/webapp/analysis.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cmath>
#include <exception>
#include <filesystem>

#include "corvane/base/json.h"
#include "corvane/base/number_format.h"
#include "corvane/core/reader/reader.h"
#include "corvane/oos/extraction.h"
#include "corvane/report/report.h"

namespace corvane::webapp {

namespace detail {

std::string_view verdict_for(std::string_view band) {
    const core::QualityBand* known = core::band_labelled(band);
    if (!known)
        return "Analysis complete";
    // The label is resolved to a level first, so the sentences do not depend on how a band is
    // worded.
    for (auto [level, sentence] : VERDICTS)
        if (level == known->level)
            return sentence;
    return "Analysis complete";
}

// Only an exact zero is replaced: 0.4 stays 0.4, while 0 becomes 50.
double simulation_win_rate(const core::EvalResult& result) {
    return result.med_winrate != 0 ? result.med_winrate : 50.0;
}

oos::MetricMap is_metrics(const core::EvalResult& result) {
    const std::array<std::pair<std::string_view, double>, 5> medians = {{
        {"profit_factor", result.med_pf},
        {"sharpe", result.med_sharpe},
        {"drawdown", result.med_dd},
        {"trades", result.med_trades},
        {"net_profit", result.med_profit},
    }};
    oos::MetricMap metrics;
    for (auto [key, value] : medians) {
        // Presence is decided by metrics_found, not by the number, so a found median of 0 is kept
        // and an unmapped metric is left out instead of being compared as 0. The names must match
        // the keys above exactly.
        bool found = std::find(result.metrics_found.begin(), result.metrics_found.end(), key) !=
                     result.metrics_found.end();
        if (found)
            metrics.emplace_back(std::string(key), value);
    }
    return metrics;
}

nlohmann::ordered_json recommended_inputs(const core::EvalResult& result) {
    JsonObjectBuilder inputs;
    // The 9e18 limit lies below the 64-bit maximum of about 9.22e18, so llround cannot overflow; a
    // whole-number input held as 13.9 becomes 14. NaN fails that comparison and infinity exceeds
    // the limit, so both reach the last branch and become null, as JSON has no form for them.
    for (const auto& param : result.params) {
        // Whole numbers beyond the 64-bit range stay reals, as in the result itself, rather
        // than wrap into a value no row holds.
        if (param.is_integer && std::fabs(param.recommended) < 9e18)
            inputs.set(param.name, static_cast<std::int64_t>(std::llround(param.recommended)));
        else if (std::isfinite(param.recommended))
            inputs.set(param.name, param.recommended);
        else
            inputs.set(param.name, nullptr);
    }
    return std::move(inputs).take();
}

oos::OosOutcome run_oos(const core::EvalResult& result, const Upload& file) {
    auto extraction = oos::extract_oos_metrics(file.data, file.filename, recommended_inputs(result));
    // An absent map and an empty one both leave nothing to compare, so they give the same error.
    if (!extraction.metrics || extraction.metrics->empty())
        return Error{std::string(oos::OOS_UNREADABLE_MESSAGE)};
    auto comparison = oos::compare_oos(is_metrics(result), *extraction.metrics, extraction.n_rows, extraction.matched);
    comparison.oos_source = file.filename;
    return comparison;
}

}  // namespace detail

namespace {

std::optional<std::string> report_path(const AnalysisRequest& request, const core::EvalResult& result) {
    if (request.report_file)
        return request.report_file;
    // Reached only without an exact path, which wins when both are set. Folder "out" and id "r1"
    // give "r1.pdf" inside "out".
    if (request.report_dir)
        return (std::filesystem::path(*request.report_dir) / (result.report_id + ".pdf")).string();
    return std::nullopt;
}

// A report that cannot be written must not cost the user the analysis itself, so every
// failure of the build, thrown or returned, ends up as a reason beside the result.
void write_report(Analysis& analysis, const AnalysisRequest& request) {
    auto path = report_path(request, analysis.result);
    // Leaving report unset here keeps "not asked for" distinct from "failed", which stores an
    // Error.
    if (!path)
        return;
    try {
        analysis.report = report::build_report(analysis.result, *path, analysis.result.source_name, std::nullopt,
                                               analysis.sims, analysis.oos);
    } catch (const std::exception& error) {
        analysis.report = Error{error.what(), ErrorKind::internal};
    }
}

// Absent and failed reports both become null here; the reason for a failure stays in
// Analysis::report.
nlohmann::ordered_json written_path(const std::optional<ErrorOr<std::string>>& report) {
    return report && report->ok() ? nlohmann::ordered_json(report->value()) : nlohmann::ordered_json(nullptr);
}

}  // namespace

nlohmann::ordered_json Analysis::public_dict() const {
    nlohmann::ordered_json json;
    json["result"] = result.public_dict();
    // After a failed evaluation verdict is still empty and sim_win_rate still 50.0, so both are
    // gated on result.ok to keep those defaults from passing for findings.
    json["verdict"] = result.ok ? nlohmann::ordered_json(verdict) : nlohmann::ordered_json(nullptr);
    // Setting null first fixes the key's place in the ordered object even when there are no
    // simulations.
    json["sims"] = nullptr;
    if (sims) {
        json["sims"] = nlohmann::ordered_json::array();
        for (const auto& sim : *sims)
            json["sims"].push_back(sim.public_dict());
    }
    json["sim_win_rate"] = result.ok ? nlohmann::ordered_json(sim_win_rate) : nlohmann::ordered_json(nullptr);
    json["oos"] = oos ? oos::public_dict(*oos) : nlohmann::ordered_json(nullptr);
    json["report"] = written_path(report);
    return json;
}

ErrorOr<Analysis> run_analysis(const AnalysisRequest& request) {
    return run_analysis(request, core::read_any(request.data, request.filename));
}

ErrorOr<Analysis> run_analysis(const AnalysisRequest& request, ErrorOr<core::Table> read) {
    Analysis analysis;
    // A failed read travels in as the ErrorOr and is left to the evaluation; an Error from that
    // call returns here, before anything is stored.
    auto evaluated = CORVANE_TRY(core::evaluate_read_with_passes(std::move(read), request.filename, request.mapping));
    analysis.result = std::move(evaluated.result);
    analysis.passes = std::move(evaluated.passes);
    if (!analysis.result.ok)
        return analysis;
    const auto& result = analysis.result;
    analysis.verdict = detail::verdict_for(result.quality_band);
    double win_rate = detail::simulation_win_rate(result);
    // Rounding is for display only: a median of 47.36 is shown as 47.4 but simulated as 47.36.
    analysis.sim_win_rate = round_to(win_rate, 1);
    if (result.strategy_level != "unfit")
        analysis.sims = simulator::simulate_all(result.med_pf, win_rate, 1.0, 5);
    if (request.oos_file)
        analysis.oos = detail::run_oos(result, *request.oos_file);
    analysis.is_metrics_hidden = detail::is_metrics(result);
    analysis.recommended_json = detail::recommended_inputs(result).dump();
    // Needs sims and oos already filled in, since it passes both to the report as they stand.
    write_report(analysis, request);
    return analysis;
}

std::optional<double> read_real(std::string_view text) {
    constexpr std::string_view blanks = " \t\r\n\v\f";
    auto first = text.find_first_not_of(blanks);
    // Blank text must leave here, because the trimming below needs at least one other character.
    if (first == std::string_view::npos)
        return std::nullopt;
    text = text.substr(first, text.find_last_not_of(blanks) - first + 1);
    // from_chars rejects a leading plus, so one is dropped: "+1.5" reads as 1.5. "+-1" keeps its
    // plus and fails, rather than passing as -1.
    if (text.size() > 1 && text.front() == '+' && text[1] != '-')
        text.remove_prefix(1);
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Parsing must consume the whole text, so "1.5x" is refused, as is a number out of double's
    // range such as "1e999".
    if (error != std::errc() || end != text.data() + text.size() || std::isnan(value))
        return std::nullopt;
    return value;
}

std::optional<nlohmann::ordered_json> read_recommended(std::string_view text) {
    // Read into the sorted kind of object: the ordered kind searches every key for each key it
    // reads. Only the members matter, not their order, and a repeated key keeps its last value
    // either way.
    auto recommended = nlohmann::json::parse(text, nullptr, false);
    // With exceptions turned off, malformed text gives a discarded value, which is not an object
    // either, so one check covers both cases.
    if (!recommended.is_object())
        return std::nullopt;
    return nlohmann::ordered_json(recommended);
}

oos::MetricMap in_sample_from_fields(const std::function<std::optional<std::string>(std::string_view)>& field) {
    oos::MetricMap metrics;
    for (auto key : IS_METRIC_KEYS) {
        // The prefix is only for the form: "is_sharpe" is stored as "sharpe", the key is_metrics
        // uses.
        auto text = field("is_" + std::string(key));
        if (!text)
            continue;
        if (auto value = read_real(*text))
            metrics.emplace_back(std::string(key), *value);
    }
    return metrics;
}

oos::OosOutcome compare_oos_upload(const Upload& file, const oos::MetricMap& is_m, std::string_view recommended_json) {
    // The name is checked before any content is read.
    if (!is_allowed_upload(file.filename))
        return Error{std::string(oos::OOS_UNSUPPORTED_MESSAGE)};
    // Unreadable inputs become an empty object, so the comparison still goes ahead without them.
    auto recommended = read_recommended(recommended_json).value_or(nlohmann::ordered_json::object());
    auto extraction = oos::extract_oos_metrics(file.data, file.filename, recommended);
    if (!extraction.metrics || extraction.metrics->empty())
        return Error{std::string(oos::OOS_UNREADABLE_MESSAGE)};
    auto comparison = oos::compare_oos(is_m, *extraction.metrics, extraction.n_rows, extraction.matched);
    comparison.oos_source = file.filename;
    return comparison;
}

}  // namespace corvane::webapp
