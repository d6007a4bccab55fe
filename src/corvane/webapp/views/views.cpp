/*
 * Builds the HTML of the upload, mapping, results, simulation and out-of-sample pages. Each render
 * function starts a JSON view with the frame from page(), adds blocks made by the helpers above it
 * and hands the view to detail::render_template. Wording, rounding and tones are settled here:
 * several blocks take a result's public_dict() and set display keys such as "_text" and "tone"
 * beside the raw figures. Optional parts are given as null or with a flag, so a template can leave
 * them out. No state is kept between calls, and only the charts are made in parallel.
 */
#include "corvane/webapp/views/views.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <map>
#include <set>
#include <vector>

#include "corvane/base/number_format.h"
#include "corvane/core/task_pool.h"
#include "corvane/report/brand.h"
#include "corvane/report/charts.h"
#include "corvane/webapp/views/challenge_views.h"
#include "corvane/webapp/views/intervals.h"

namespace corvane::webapp {
namespace {

using Json = nlohmann::ordered_json;

// ---------------------------------------------------------------- page frame

constexpr std::array<std::string_view, 4> STEPS = {"Upload", "Map columns", "Results", "Follow-up"};

// `step` counts from 1 while the loop counts from 0. With step 3, "Upload" and "Map columns" are
// done, "Results" is current and "Follow-up" is still to do.
Json page(std::string_view name, std::string_view title, std::size_t step) {
    const report::Brand brand;
    Json steps = Json::array();
    for (std::size_t index = 0; index < STEPS.size(); ++index) {
        std::string_view state = index + 1 < step ? "done" : index + 1 == step ? "current" : "todo";
        steps.push_back(
            {{"number", index + 1}, {"label", STEPS[index]}, {"state", state}, {"current", index + 1 == step}});
    }
    return {{"name", name},
            {"title", title},
            {"steps", steps},
            {"company", brand.company},
            {"division", brand.division},
            {"tagline", brand.tagline}};
}

// ---------------------------------------------------------------- numbers

std::string percent_text(double value, int decimals = 1) { return format_fixed(value, decimals) + "%"; }

// Takes a fraction, not a percentage as percent_text does: 0.42 reads "42%".
std::string share_text(double fraction) { return format_fixed(fraction * 100.0, 0) + "%"; }

// The size decides the decimals, sign aside: -1500.25 is shown without any, 950.5 with two.
std::string money_text(double value) { return format_grouped(value, std::fabs(value) >= 1000.0 ? 0 : 2); }

// Signed change, with a true minus sign so a loss reads at a glance.
std::string signed_percent_text(double value) {
    // Rounding the absolute value first lets one comparison catch everything that shows as zero:
    // -0.3 gives a plain "0%", while -12.4 gives a minus sign and "12%".
    std::string text = format_fixed(std::fabs(value), 0) + "%";
    if (text == "0%")
        return text;
    return (value < 0 ? "\u2212" : "+") + text;
}

// Good, caution or bad for a probability of passing.
std::string_view pass_tone(double pass_pct) {
    // The limits belong to the better tone: exactly 50 is good and exactly 20 is caution. NaN
    // fails both comparisons and ends as bad.
    if (pass_pct >= 50.0)
        return "good";
    if (pass_pct >= 20.0)
        return "caution";
    return "bad";
}

// ---------------------------------------------------------------- shared blocks

Json firm_card(const simulator::ChallengeResult& sim) {
    Json card = sim.public_dict();
    card["overall_text"] = percent_text(sim.overall_pass_pct);
    card["tone"] = pass_tone(sim.overall_pass_pct);
    card["p1_pass_text"] = percent_text(sim.p1.pass_pct);
    card["p2_pass_text"] = percent_text(sim.p2.pass_pct);
    card["p1_breach_text"] = percent_text(sim.p1.breach_pct);
    card["p2_breach_text"] = percent_text(sim.p2.breach_pct);
    // NaN stands for a median that does not exist, so it has to be tested before the figure is
    // formatted.
    card["days_text"] = std::isnan(sim.median_days_overall)
                            ? std::string("No simulated account passed both phases")
                            : "~" + format_fixed(sim.median_days_overall, 0) + " trading days to pass both";
    card["settings_text"] = format_grouped(sim.n_sims, 0) + " runs \u00b7 " + format_plain(sim.risk_pct) +
                            "% risk \u00b7 " + std::to_string(sim.trades_per_day) + " trades/day \u00b7 win " +
                            percent_text(sim.win_rate_pct) + " \u00b7 reward:risk " + format_fixed(sim.payoff, 2);
    card["has_note"] = !sim.note.empty();
    card["win_rate_text"] = percent_text(sim.win_rate_pct);
    Json phases = Json::array();
    // The loop runs over the addresses of the members themselves, because the phase's name is
    // chosen by comparing the pointer with &sim.p1; iterating over copies would label both "Phase
    // 2".
    for (const auto* phase : {&sim.p1, &sim.p2})
        phases.push_back(
            {{"name", phase == &sim.p1 ? "Phase 1" : "Phase 2"},
             {"pass_text", percent_text(phase->pass_pct)},
             {"breach_text", percent_text(phase->breach_pct)},
             {"daily_text", percent_text(phase->daily_breach_pct)},
             {"maxloss_text", percent_text(phase->maxloss_breach_pct)},
             {"days_text", std::isnan(phase->median_days_to_pass) ? std::string("\u2014")
                                                                  : format_fixed(phase->median_days_to_pass, 1)}});
    card["phases"] = std::move(phases);
    // This has to come after "phases" is in place, since it also writes interval texts into each
    // phase's entry.
    add_challenge_intervals(card, sim);
    return card;
}

// A key that matches no firm is no error here: the list is still complete, with nothing selected.
Json firm_options(std::string_view selected) {
    Json options = Json::array();
    for (const auto& firm : simulator::FIRMS)
        options.push_back({{"key", firm.key}, {"label", firm.rules.label}, {"selected", firm.key == selected}});
    return options;
}

// The values are formatted as the form fields should show them. A whole risk keeps one decimal, so
// 1 appears as "1.0", while 0.75 goes through format_plain.
Json simulation_form(double pf, double win_rate, double risk, int trades_per_day, std::string_view firm) {
    return {{"pf", format_plain(pf)},
            {"win_rate", format_plain(win_rate)},
            {"risk", risk == std::trunc(risk) ? format_fixed(risk, 1) : format_plain(risk)},
            {"tpd", std::to_string(trades_per_day)},
            {"firm_opts", firm_options(firm)}};
}

// A level outside the four listed reads as not scored. oos_level_tone tests the same words, so a
// new level has to be added to both.
std::string_view oos_level_label(std::string_view level) {
    if (level == "robust")
        return "Robust";
    if (level == "caution")
        return "Caution";
    if (level == "weak")
        return "Weak";
    if (level == "overfit")
        return "Overfit";
    return "Not scored";
}

std::string_view oos_level_tone(std::string_view level) {
    if (level == "robust")
        return "good";
    if (level == "caution")
        return "caution";
    if (level == "weak" || level == "overfit")
        return "bad";
    return "neutral";
}

// The key picks the unit and decimals, and a key not listed falls back to format_plain. A missing
// value becomes a dash, which keeps it apart from a real zero.
std::string oos_value_text(std::string_view key, const std::optional<double>& value) {
    if (!value)
        return "\u2014";
    if (key == "drawdown")
        return format_fixed(*value, 2) + "%";
    if (key == "net_profit" || key == "expectancy")
        return format_grouped(*value, 2);
    if (key == "profit_factor" || key == "sharpe")
        return format_fixed(*value, 2);
    return format_plain(*value);
}

// The out-of-sample side against the in-sample side; a higher drawdown is the bad direction.
void add_change(Json& row, const oos::OosRow& source) {
    // Both keys are set before the early return, so a row without a usable change still carries
    // them.
    row["change_text"] = "";
    row["change_tone"] = "neutral";
    // A relative change needs both sides and a base other than zero, as the base is the divisor
    // below.
    if (!source.is || !source.oos || *source.is == 0.0)
        return;
    // Dividing by the absolute base keeps the sign true to the direction when the base is
    // negative: from -200 to -100 is +50%, not -50%.
    double change = (*source.oos - *source.is) / std::fabs(*source.is) * 100.0;
    bool better = source.key == "drawdown" ? change < 0 : change > 0;
    row["change_text"] = signed_percent_text(change);
    // The tone follows the rounded text: a change of 0.4 is shown as "0%" and stays neutral
    // instead of being coloured.
    if (format_fixed(std::fabs(change), 0) != "0")
        row["change_tone"] = better ? "good" : "bad";
}

Json comparison_view(const oos::OosComparison& comparison) {
    Json view = comparison.public_dict();
    view["level_label"] = oos_level_label(comparison.level);
    view["tone"] = oos_level_tone(comparison.level);
    view["has_wfe"] = comparison.wfe.has_value();
    // The figure is already a percentage, so unlike share_text nothing is multiplied by 100 here.
    view["wfe_text"] = comparison.wfe ? format_fixed(*comparison.wfe, 0) + "%" : std::string("\u2014");
    view["n_rows_text"] = format_grouped(static_cast<double>(comparison.n_rows), 0);
    view["single_row"] = comparison.n_rows == 1;
    view["source"] = comparison.oos_source.value_or("");
    // The list is built afresh from the typed rows and assigned whole to "rows", so it replaces
    // any list public_dict() put under that key.
    Json rows = Json::array();
    for (const auto& source : comparison.rows) {
        Json row = source.public_dict();
        row["is_text"] = oos_value_text(source.key, source.is);
        row["oos_text"] = oos_value_text(source.key, source.oos);
        add_change(row, source);
        rows.push_back(std::move(row));
    }
    view["rows"] = std::move(rows);
    return view;
}

Json oos_view(const oos::OosOutcome& outcome) {
    // An outcome holds either an error or a comparison, so ok() is asked before either is read.
    // Both branches return the same three keys.
    if (!outcome.ok())
        return {{"has_error", true}, {"error", outcome.error().message}, {"comparison", nullptr}};
    return {{"has_error", false}, {"error", ""}, {"comparison", comparison_view(outcome.value())}};
}

// ---------------------------------------------------------------- mapping

std::string_view ignored_reason(std::string_view column) {
    // The first reason that fits wins, so a column recognised as a metric is called a result even
    // if a pattern below would catch it too.
    if (core::match_metric(column))
        return "a result, not an input";
    std::string header = core::normalise_header(column);
    for (std::string_view pattern : core::IGNORE_INPUT_PATTERNS) {
        // A pattern matches the whole header or its leading words, never part of a word: a pattern
        // "pass" would catch "pass 3" but not "passive". The size test comes first so that the
        // index after the pattern is within the header.
        bool caught = header == pattern ||
                      (header.size() > pattern.size() && header.starts_with(pattern) && header[pattern.size()] == ' ');
        if (caught)
            return "pass number or label";
    }
    // Reached by elimination: the column's values are not looked at here.
    return "constant or not numeric";
}

bool contains(const std::vector<std::string>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

Json mapping_metrics(const core::ColumnPlan& plan) {
    Json metrics = Json::array();
    for (const auto& [key, proposed] : plan.metrics) {
        Json options = Json::array();
        // Without the empty test, an unmapped metric would preselect a column whose header is
        // blank.
        for (const auto& column : plan.all_columns)
            options.push_back({{"name", column}, {"selected", !proposed.empty() && column == proposed}});
        metrics.push_back({{"key", key},
                           {"label", core::metric_label(key)},
                           {"field", "metric_" + key},
                           {"proposed", proposed},
                           {"unmapped", proposed.empty()},
                           {"options", std::move(options)}});
    }
    return metrics;
}

// Unmapped metrics are dropped. A column proposed for two metrics appears twice, which does no
// harm because the callers only ask whether a name is in the list.
std::vector<std::string> proposed_metric_columns(const core::ColumnPlan& plan) {
    std::vector<std::string> columns;
    for (const auto& [key, column] : plan.metrics)
        if (!column.empty())
            columns.push_back(column);
    return columns;
}

Json preview_view(const core::ColumnPlan& plan, const std::vector<std::string>& metric_columns) {
    // Sets and positions by name: a search per column would make a wide export's page quadratic.
    const std::set<std::string_view> metrics(metric_columns.begin(), metric_columns.end());
    // These sets hold views into the plan and the caller's list, not copies, so they must not
    // outlive either; both last for the whole call.
    const std::set<std::string_view> inputs(plan.params.begin(), plan.params.end());
    Json columns = Json::array();
    for (const auto& column : plan.all_columns) {
        // The metric role wins when a column is in both sets, as it does in render_mapping, so the
        // preview and the input list agree.
        bool metric = metrics.contains(column);
        bool input = !metric && inputs.contains(column);
        std::string_view role = metric ? "metric" : input ? "input" : "ignored";
        std::string_view role_label = metric ? "metric" : input ? "input" : "left out";
        columns.push_back({{"name", column}, {"role", role}, {"role_label", role_label}});
    }
    Json rows = Json::array();
    for (const auto& row : plan.preview) {
        std::map<std::string_view, std::string_view> texts;
        for (const auto& [column, text] : row)
            texts.emplace(column, text);  // the first cell of a name, as a search would find
        Json cells = Json::array();
        // Cells follow the order of the column list, not of the row, and a missing one becomes an
        // empty cell; otherwise the rest of the row would slide under the wrong headers.
        for (const auto& column : plan.all_columns) {
            auto cell = texts.find(column);
            cells.push_back({{"text", cell == texts.end() ? std::string() : std::string(cell->second)}});
        }
        rows.push_back({{"cells", std::move(cells)}});
    }
    return {{"columns", std::move(columns)}, {"rows", std::move(rows)}};
}

// ---------------------------------------------------------------- results

struct Chart {
    // Becomes the chart's key in the view; charts_view presets these same names to null, so a new
    // chart needs its name there too.
    std::string_view key;
    std::string_view alt;
    // Drawing is put off until this is called, which lets charts_view run it on the pool. The
    // functions made by chart_list refer to the result they were given, so that result must
    // outlive them.
    std::function<ErrorOr<report::ChartImage>()> draw;
};

// Only lists the charts and draws nothing. The two histograms are left off when their series is
// absent, so their functions can dereference it without a test.
std::vector<Chart> chart_list(const core::EvalResult& result) {
    std::vector<Chart> charts;
    charts.push_back({"gauge", "Reliability gauge",
                      [&result] { return report::gauge_png(result.quality_score, core::quality_band_colors()); }});
    charts.push_back(
        {"risk_bar", "Overfitting risk bar", [&result] { return report::risk_bar_png(result.overfit_score); }});
    charts.push_back(
        {"subscores", "Reliability sub-scores", [&result] { return report::subscores_png(result.subscores); }});
    charts.push_back({"landscape", "Cluster landscape of every pass", [&result] {
                          // The spans stay empty when the projection or the labels are absent, so
                          // landscape_png is called either way. They point into the result and
                          // copy nothing.
                          std::span<const core::ProjectedPoint> coords;
                          std::span<const int> labels;
                          if (result.pca)
                              coords = *result.pca;
                          if (result.labels)
                              labels = *result.labels;
                          return report::landscape_png(coords, labels, result.winning_cluster);
                      }});
    // The two bounds passed with the series lie 10% either side of the median profit factor: 1.50
    // gives 1.35 and 1.65.
    if (result.pf_series)
        charts.push_back({"pf_hist", "Profit factor distribution", [&result] {
                              return report::hist_png(*result.pf_series, "Profit factor distribution",
                                                      result.med_pf * 0.9, result.med_pf * 1.1, "Profit factor");
                          }});
    // The drawdown bounds are wider, 15% either side of the median: 8.0 gives 6.8 and 9.2.
    if (result.dd_series)
        charts.push_back({"dd_hist", "Drawdown distribution", [&result] {
                              return report::hist_png(*result.dd_series, "Drawdown distribution", result.med_dd * 0.85,
                                                      result.med_dd * 1.15, "Equity DD %");
                          }});
    return charts;
}

// A chart that could not be drawn is left out of the page, as a chart without data is: the figures stay.
Json image_view(const ErrorOr<report::ChartImage>& chart, std::string_view alt) {
    // A failed drawing and an empty image both become null, so the template has one case to test.
    // ok() goes first because the chart is only there to read on success.
    if (!chart.ok() || chart->png.empty())
        return nullptr;
    const report::ChartImage& image = *chart;
    // The image travels inside the page as a data URI, so the browser needs no second request for
    // it.
    return {{"src", "data:image/png;base64," + detail::base64(image.png)},
            {"width", image.width},
            {"height", image.height},
            {"alt", alt}};
}

// Each chart draws on a surface of its own, so they render side by side on the shared pool, as
// the report's do; parallel_for waits with the calling thread working too.
Json charts_view(const core::EvalResult& result) {
    std::vector<Chart> charts = chart_list(result);
    // Sized before the work starts, so each task writes only to its own slot and no lock is
    // needed. Inserting into one shared JSON object from several threads would be a data race.
    std::vector<Json> images(charts.size());
    core::parallel_for(charts.size(),
                       [&](std::size_t index) { images[index] = image_view(charts[index].draw(), charts[index].alt); });
    // Every chart's key exists from the start, so one that was not listed reads as null, just like
    // one that failed to draw.
    Json view = {{"gauge", nullptr},     {"risk_bar", nullptr}, {"subscores", nullptr},
                 {"landscape", nullptr}, {"pf_hist", nullptr},  {"dd_hist", nullptr}};
    for (std::size_t index = 0; index < charts.size(); ++index)
        view[std::string(charts[index].key)] = std::move(images[index]);
    return view;
}

// Serves both the inputs table and the text for copying, so the two show the same value.
std::string recommended_value_text(const core::ParamRec& param) {
    if (param.is_integer)
        return format_fixed(param.recommended, 0);
    return format_plain(param.recommended);
}

// Any status other than "pass" or "warn" gets the cross, so an unknown one does not look passed.
std::string_view checklist_mark(std::string_view status) {
    if (status == "pass")
        return "\u2713";
    if (status == "warn")
        return "!";
    return "\u2715";
}

std::string_view screen_level_label(std::string_view level) {
    if (level == "unfit")
        return "Unfit for prop-firm challenges";
    if (level == "caution")
        return "Use with caution at a prop firm";
    return "No prohibited mechanics found";
}

// "note" has a tone of its own here, though screen_level_label gives it the same wording as a
// level with no findings.
std::string_view screen_tone(std::string_view level) {
    if (level == "unfit")
        return "bad";
    if (level == "caution")
        return "caution";
    if (level == "note")
        return "neutral";
    return "good";
}

// The caller formats the value even when the metric is not mapped; it is then replaced by a dash,
// so a default of 0 is not taken for a measured figure.
Json glance_chip(std::string_view label, bool mapped, const std::string& value) {
    return {{"label", label}, {"value", mapped ? value : std::string("\u2014")}, {"mapped", mapped}};
}

Json glance_view(const core::EvalResult& r) {
    auto found = [&r](std::string_view key) { return contains(r.metrics_found, key); };
    Json chips = Json::array();
    chips.push_back(glance_chip("Profit factor", found("profit_factor"), format_fixed(r.med_pf, 2)));
    chips.push_back(glance_chip("Max drawdown", found("drawdown"), percent_text(r.med_dd)));
    chips.push_back(glance_chip("Median trades", found("trades"), format_grouped(r.med_trades, 0)));
    chips.push_back(glance_chip("Recovery factor", found("recovery_factor"), format_fixed(r.med_rf, 2)));
    chips.push_back(glance_chip("Sharpe ratio", found("sharpe"), format_fixed(r.med_sharpe, 2)));
    chips.push_back(glance_chip("Net profit", found("net_profit"), money_text(r.med_profit)));
    // Win rate is judged by its value, not by metrics_found: 0 counts as absent. The composite
    // score below is shown in every case.
    chips.push_back(glance_chip("Win rate", r.med_winrate != 0.0, percent_text(r.med_winrate)));
    chips.push_back(glance_chip("Composite score", true, format_fixed(r.med_composite, 2)));
    return chips;
}

// The pill class of the overfitting band; an unknown label reads as the riskiest.
std::string_view overfit_tone(std::string_view band_label) {
    const core::OverfitBand* band = core::overfit_band_labelled(band_label);
    if (band && band->level == core::OverfitLevel::low)
        return "good";
    if (band && band->level == core::OverfitLevel::medium)
        return "caution";
    return "bad";
}

Json result_record(const core::EvalResult& r) {
    Json res = r.public_dict();
    res["quality_score_text"] = format_fixed(r.quality_score, 0);
    res["overfit_score_text"] = format_fixed(r.overfit_score, 0);
    res["winning_share_text"] = share_text(r.winning_share);
    res["profitable_share_text"] = share_text(r.profitable_share);
    const double passes = static_cast<double>(r.n_passes);
    // The share is scaled to a percentage first, as the interval function expects. A share of 0.40
    // over 100 passes has bounds near 30.9 and 49.8, which round outwards to 30 and 50. With no
    // passes the text is empty.
    res["winning_share_ci"] = percent_interval_text(r.winning_share * 100.0, passes, 0);
    res["profitable_share_ci"] = percent_interval_text(r.profitable_share * 100.0, passes, 0);
    res["n_passes_text"] = format_grouped(static_cast<double>(r.n_passes), 0);
    res["winning_size_text"] = format_grouped(static_cast<double>(r.winning_size), 0);
    res["overfit_tone"] = overfit_tone(r.overfit_band);
    // Here and in the loops below, keys are added to the rows public_dict() made, matched by
    // position alone. Its lists must keep the order of the vectors in the result, or texts would
    // land on the wrong rows.
    for (std::size_t index = 0; index < r.subscores.size(); ++index) {
        Json& row = res["subscores"][index];
        row["score_text"] = format_fixed(r.subscores[index].score, 0);
        // The colour comes from the band the sub-score falls in, not from the overall score.
        row["color"] = hex_text(core::level_color(core::band_for(r.subscores[index].score).level));
    }
    std::string copy_text;
    for (std::size_t index = 0; index < r.params.size(); ++index) {
        const auto& param = r.params[index];
        Json& row = res["params"][index];
        row["recommended_text"] = recommended_value_text(param);
        row["low_text"] = format_plain(param.low);
        row["high_text"] = format_plain(param.high);
        row["stability_class"] = core::normalise_header(param.stability);
        // One "name=value" line per input, such as "Period=14", each closed by a newline.
        copy_text += param.name + "=" + recommended_value_text(param) + "\n";
    }
    res["params_copy_text"] = copy_text;
    // One line for each input, but at least 2, even when there are no inputs.
    res["params_copy_lines"] = std::max<std::size_t>(2, r.params.size());
    for (std::size_t index = 0; index < r.checklist.size(); ++index) {
        Json& row = res["checklist"][index];
        row["mark"] = checklist_mark(r.checklist[index].status);
    }
    for (std::size_t index = 0; index < r.strategy_flags.size(); ++index) {
        const auto& flag = r.strategy_flags[index];
        Json& row = res["strategy_flags"][index];
        std::string inputs;
        // The separator goes before every name but the first, giving "A, B" with nothing trailing.
        for (const auto& name : flag.inputs)
            inputs += (inputs.empty() ? "" : ", ") + name;
        row["inputs_text"] = inputs;
        row["has_inputs"] = !flag.inputs.empty();
        row["tone"] = screen_tone(flag.level);
    }
    res["has_warnings"] = !r.warnings.empty();
    res["has_flags"] = !r.strategy_flags.empty();
    res["strategy_label"] = screen_level_label(r.strategy_level);
    res["strategy_tone"] = screen_tone(r.strategy_level);
    return res;
}

// The prefix marks the figures as in-sample: "sharpe" becomes a field named "is_sharpe".
Json hidden_is_fields(const oos::MetricMap& metrics) {
    Json fields = Json::array();
    for (const auto& [key, value] : metrics)
        fields.push_back({{"name", "is_" + key}, {"value", format_plain(value)}});
    return fields;
}

Json report_view(const Analysis& analysis) {
    const std::string& id = analysis.result.report_id;
    // Only a report that is present and holds an error counts as failed. With no report yet, the
    // download is still offered as available.
    const bool pdf_failed = analysis.report && !analysis.report->ok();
    return {{"id", id},
            {"href", "/download/" + id},
            {"available", !pdf_failed},
            {"failed", pdf_failed},
            {"error", pdf_failed ? analysis.report->error().message : std::string()}};
}

}  // namespace

std::string render_upload(std::optional<std::string_view> error) {
    Json view{{"page", page("upload", "Validate an optimisation", 1)}};
    // No error gives null, which the template treats as an absent section.
    view["error"] = error ? Json(std::string(*error)) : Json(nullptr);
    return detail::render_template("upload.html", view);
}

std::string render_mapping(const core::ColumnPlan& plan, std::string_view token, std::string_view source,
                           const std::optional<SingleBacktestNotice>& notice) {
    std::vector<std::string> metric_columns = proposed_metric_columns(plan);
    const std::set<std::string_view> inputs(plan.params.begin(), plan.params.end());
    Json candidates = Json::array();
    Json params = Json::array();
    Json left_out = Json::array();
    for (const auto& column : plan.all_columns) {
        // Columns taken by a metric are not offered as inputs. All the others are, including those
        // not proposed, which appear unticked with a reason and are listed again under "left_out".
        if (contains(metric_columns, column))
            continue;
        candidates.push_back(column);
        bool proposed = inputs.contains(column);
        // A proposed column needs no reason. One that looks like a metric but was not chosen for
        // it is explained as a result.
        std::string_view reason = proposed ? "" : ignored_reason(column);
        params.push_back({{"name", column}, {"checked", proposed}, {"ignored", !proposed}, {"reason", reason}});
        if (!proposed)
            left_out.push_back({{"name", column}, {"reason", reason}});
    }
    Json labels = Json::object();
    for (auto [key, label] : core::METRIC_LABELS)
        labels[std::string(key)] = label;

    Json view{{"page", page("mapping", "Confirm the columns", 2)}};
    view["plan"] = plan.public_dict();
    view["token"] = token;
    view["source"] = source;
    view["n_rows_text"] = format_grouped(static_cast<double>(plan.n_rows), 0);
    view["n_columns"] = plan.all_columns.size();
    view["metric_keys"] = core::CANONICAL_METRICS;
    view["metric_labels"] = labels;
    view["param_candidates"] = candidates;
    view["metrics"] = mapping_metrics(plan);
    view["params"] = params;
    view["has_params"] = !params.empty();
    view["left_out"] = left_out;
    view["preview"] = preview_view(plan, metric_columns);
    view["notice"] = notice ? Json{{"title", notice->title}, {"detail", notice->detail}} : Json(nullptr);
    return detail::render_template("mapping.html", view);
}

std::string render_result(const Analysis& analysis, const std::optional<EdgeSensitivity>& edge,
                          const LandscapePick& pick) {
    const core::EvalResult& r = analysis.result;
    Json view{{"page", page("result", "Executive summary", 3)}};
    view["res"] = result_record(r);
    view["verdict"] = analysis.verdict;
    view["glance"] = glance_view(r);
    view["sims"] = nullptr;
    // An absent list and an empty one differ: absent sets "sims_withheld", while empty leaves both
    // that flag and "has_sims" false.
    if (analysis.sims) {
        view["sims"] = Json::array();
        for (std::size_t index = 0; index < analysis.sims->size(); ++index) {
            Json card = firm_card((*analysis.sims)[index]);
            // The sensitivity is looked up by the card's position, so it has to cover the
            // simulations in the same order as analysis.sims.
            card["edge"] = edge ? edge_view(*edge, index) : Json(nullptr);
            view["sims"].push_back(std::move(card));
        }
    }
    view["has_sims"] = analysis.sims && !analysis.sims->empty();
    view["sims_withheld"] = !analysis.sims.has_value();
    view["sim_win_rate"] = analysis.sim_win_rate;
    view["sim_win_rate_text"] = percent_text(analysis.sim_win_rate);
    // The form opens with this result's median profit factor and win rate, at 1% risk and 5 trades
    // a day.
    view["sim_form"] = simulation_form(r.med_pf, analysis.sim_win_rate, 1.0, 5, "ftmo");
    view["oos"] = analysis.oos ? oos_view(*analysis.oos) : Json(nullptr);
    view["is_metrics_hidden"] = hidden_is_fields(analysis.is_metrics_hidden);
    view["recommended_json"] = analysis.recommended_json;
    view["report"] = report_view(analysis);
    // Waits here until every chart has been drawn or has failed; a failure costs its own image,
    // not the page.
    view["charts"] = charts_view(r);
    view["param_landscape"] = detail::landscape_view(analysis, pick);
    return detail::render_template("result.html", view);
}

std::string render_simulation(const SimulationView& simulation) {
    Json view{{"page", page("simulation", "Prop-firm challenge simulation", 4)}};
    view["sim"] = firm_card(simulation.sim);
    view["pf"] = simulation.pf;
    view["wr"] = simulation.wr;
    view["firm_opts"] = firm_options(simulation.sel_firm);
    view["sel_firm"] = simulation.sel_firm;
    view["risk"] = simulation.risk;
    view["tpd"] = simulation.tpd;
    // True when the simulation ran with another win rate than the one asked for. Comparing the
    // rounded texts ignores differences nobody could see: 55.04 against 55.0 both read "55.0".
    view["bounded"] = format_fixed(simulation.sim.win_rate_pct, 1) != format_fixed(simulation.wr, 1);
    view["sim_form"] = simulation_form(simulation.pf, simulation.wr, simulation.risk, simulation.tpd,
                                       simulation.sel_firm);
    // The user's own simulation goes along with the ladder so that its risk can be marked among
    // the levels.
    view["ladder"] = simulation.ladder ? ladder_view(*simulation.ladder, simulation.sim) : Json(nullptr);
    return detail::render_template("simulation.html", view);
}

std::string render_oos_result(const oos::OosOutcome& outcome) {
    Json view{{"page", page("oos", "Out-of-sample validation", 4)}};
    // A failed comparison still renders the page, with the message in place of the figures.
    view["oos"] = oos_view(outcome);
    return detail::render_template("oos_result.html", view);
}

}  // namespace corvane::webapp
