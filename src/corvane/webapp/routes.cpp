/*
 * Turns parsed forms and path parts into Reply values, which the server then writes out as HTTP
 * responses. The main path starts in inspect, which stashes an upload under a token; report takes
 * that token with the confirmed mapping, runs the analysis, then drops the upload and shelves the
 * result so result_again can redraw it. The stored PDF is fetched separately through download, by
 * report id. Simulation and out-of-sample comparison work from the posted form alone and touch
 * neither stash nor shelf.
 */
#include "corvane/webapp/routes.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>

#include <nlohmann/json.hpp>

#include "corvane/core/columns.h"
#include "corvane/core/evaluation/id.h"
#include "corvane/core/task_pool.h"
#include "corvane/simulator/challenge.h"
#include "corvane/simulator/risk_ladder.h"
#include "corvane/webapp/analysis.h"
#include "corvane/webapp/edge_sensitivity.h"
#include "corvane/webapp/simulation_rules.h"
#include "corvane/webapp/single_backtest.h"
#include "corvane/webapp/views/views.h"

namespace corvane::webapp::detail {

namespace {

Reply page(std::string html, int status = 200) {
    Reply reply;
    reply.status = status;
    reply.body = std::move(html);
    return reply;
}

// A 303 makes the browser fetch the target with GET, even after a POST, so the form is not sent
// again.
Reply redirect_home() {
    Reply reply;
    reply.status = 303;
    reply.location = "/";
    reply.content_type = "text/plain; charset=utf-8";
    return reply;
}

// The message is shown on a fresh upload screen with status 200, not an error status.
Reply upload_error(std::string_view message) { return page(render_upload(message)); }

core::Mapping mapping_from(const Form& form) {
    core::Mapping mapping;
    // Each canonical metric gets an entry, in canonical order; one the form did not send is mapped
    // to an empty column name.
    for (auto key : core::CANONICAL_METRICS)
        mapping.metrics.emplace_back(std::string(key), form.field("metric_" + std::string(key)).value_or(""));
    mapping.params = form.all("params");
    return mapping;
}

// The log line must stay one line whatever the failure's text holds.
void log_pdf_failure(std::string message) {
    std::replace(message.begin(), message.end(), '\n', ' ');
    std::replace(message.begin(), message.end(), '\r', ' ');
    std::cerr << "PDF build failed: " << message << std::endl;
}

// Nothing on the page would help the user with an internal failure, so they get the generic
// answer, as for any other fault of the program; the failed PDF stays the only thing logged.
Reply internal_error(const Error&) { return plain(500, "Internal Server Error"); }

// The odds at the winning cluster's quartile edges; deterministic (a fixed seed), so a results screen drawn
// again shows the same figures.
std::optional<EdgeSensitivity> edge_of(const Analysis& analysis) {
    if (!analysis.sims)
        return std::nullopt;
    return edge_sensitivity(analysis.result, *analysis.sims, detail::simulation_win_rate(analysis.result));
}

std::optional<double> form_real(const Form& form, std::string_view name, std::string_view fallback) {
    auto text = form.field(name);
    // The fallback stands in only for a field that was not sent: an absent "pf" reads as "1.3",
    // while one sent empty goes to read_real as it is.
    return read_real(text ? *text : std::string(fallback));
}

}  // namespace

Reply index() { return page(render_upload()); }

Reply inspect(RouteContext context, Form& form) {
    Upload* file = form.file("file");
    // Browsers send a file part with an empty filename when nothing was chosen, so both cases
    // count as no file.
    if (file == nullptr || file->filename.empty())
        return upload_error("Please choose a file first.");
    if (!is_allowed_upload(file->filename))
        return upload_error("Unsupported file type '" + file_extension(file->filename) +
                            "'. Use CSV, TSV, XLSX, XLS, XML or HTML.");
    auto inspected = core::inspect_columns(file->data, file->filename);
    if (!inspected.ok())
        return internal_error(inspected.error());
    const core::ColumnPlan& plan = inspected.value();
    // Two levels of failure: an error above is internal and gets the generic 500, while a plan
    // that is not ok carries a message for the user.
    if (!plan.ok)
        return upload_error(plan.error.value_or(""));

    // Read before the bytes move into the stash.
    auto notice = single_backtest_notice(file->data, plan.all_columns);
    StashEntry entry;
    // Moved, not copied: an upload may be a quarter of a gigabyte.
    entry.is = std::move(*file);
    Upload* oos_file = form.file("oos_file");
    // The second file is optional, so a missing or unsupported one leaves entry.oos empty and the
    // upload goes on without it.
    if (oos_file != nullptr && !oos_file->filename.empty() && is_allowed_upload(oos_file->filename))
        entry.oos = std::move(*oos_file);
    // Copied out before the entry is moved into the stash, because the mapping screen still needs
    // the name.
    std::string source = entry.is.filename;
    std::string token = context.stash.put(std::move(entry));
    return page(render_mapping(plan, token, source, notice));
}

Reply report(RouteContext context, const Form& form) {
    std::string token = form.field("token").value_or("");
    auto entry = context.stash.find(token);
    // A token that was never issued, or whose report has already succeeded, leads back to the
    // upload screen.
    if (!entry)
        return redirect_home();

    AnalysisRequest request;
    request.data = entry->is.data;
    request.filename = entry->is.filename;
    request.mapping = mapping_from(form);
    // Points into the stash entry, so entry must stay in scope until run_analysis returns.
    request.oos_file = entry->oos ? &*entry->oos : nullptr;
    request.report_dir = context.config.report_dir;
    auto analysed = run_analysis(request);
    if (!analysed.ok())
        return internal_error(analysed.error());
    auto analysis = std::make_shared<const Analysis>(std::move(analysed).value());
    if (!analysis->result.ok)
        return upload_error(analysis->result.error.value_or(""));
    // A failed PDF is only logged; the analysis itself succeeded, so its results screen is still
    // shown.
    if (analysis->report && !analysis->report->ok())
        log_pdf_failure(analysis->report->error().message);
    // Reached only after a successful analysis: a refused mapping returns earlier and leaves the
    // upload stashed, so the same token can be posted again with other columns.
    context.stash.remove(token);
    if (context.results)
        context.results->put(analysis);
    return page(render_result(*analysis, edge_of(*analysis)));
}

Reply result_again(RouteContext context, std::string_view report_id, const LandscapePick& pick) {
    if (!context.results || !core::is_report_id(report_id))
        return redirect_home();
    auto analysis = context.results->find(report_id);
    if (!analysis)
        return redirect_home();
    return page(render_result(*analysis, edge_of(*analysis), pick));
}

Reply download(RouteContext context, std::string_view report_id) {
    // Checked before the id becomes part of a file path and of the attachment name, so text that
    // is not a report id gets a 404 without touching the disk.
    if (!core::is_report_id(report_id))
        return plain(404, "Not found");
    auto path = std::filesystem::path(context.config.report_dir) / (std::string(report_id) + ".pdf");
    std::ifstream file(path, std::ios::binary);
    std::error_code error;
    // The error_code overload returns false instead of throwing, and the regular-file test also
    // rules out a directory, which some platforms let a stream open.
    if (!file || !std::filesystem::is_regular_file(path, error))
        return plain(404, "Not found");
    std::ostringstream bytes;
    bytes << file.rdbuf();
    Reply reply;
    reply.content_type = "application/pdf";
    reply.body = std::move(bytes).str();
    reply.attachment_name = std::string(report_id) + ".pdf";
    return reply;
}

std::optional<SimulationView> read_simulation_form(const Form& form) {
    auto pf = form_real(form, "pf", "1.3");
    auto win_rate = form_real(form, "win_rate", "50");
    auto risk = form_real(form, "risk_pct", "1.0");
    auto trades = form_real(form, "trades_per_day", "5");
    // One unreadable number rejects the whole form; trades per day must also be finite before it
    // is clamped below.
    if (!pf || !win_rate || !risk || !trades || !std::isfinite(*trades))
        return std::nullopt;
    SimulationView view;
    view.pf = *pf;
    view.wr = *win_rate;
    view.sel_firm = firm_or_default(form.field("firm").value_or(std::string(DEFAULT_FIRM)));
    view.risk = clamp_risk(*risk);
    view.tpd = clamp_trades_per_day(*trades);
    return view;
}

Reply simulate(const Form& form) {
    auto view = read_simulation_form(form);
    if (!view)
        return redirect_home();
    view->sim = simulator::simulate_challenge(view->pf, view->wr, view->sel_firm, view->risk, view->tpd);
    // Must follow the simulation, whose n_sims it reuses. The posted risk is not passed on, as it
    // is to the simulation above.
    view->ladder = simulator::risk_ladder(view->pf, view->wr, view->sel_firm, view->tpd, view->sim.n_sims, 42,
                                          core::parallel_for);
    return page(render_simulation(*view));
}

Reply oos_route(const Form& form) {
    const Upload* file = form.file("oos_file");
    if (file == nullptr || file->filename.empty())
        return redirect_home();
    auto is_m = in_sample_from_fields([&](std::string_view name) { return form.field(name); });
    auto outcome = compare_oos_upload(*file, is_m, form.field("recommended").value_or("{}"));
    // Only internal errors become a 500; other failures stay in the outcome and are handed to the
    // result page.
    if (!outcome.ok() && outcome.error().kind == ErrorKind::internal)
        return internal_error(outcome.error());
    return page(render_oos_result(outcome));
}

Reply health(RouteContext context) {
    nlohmann::ordered_json body;
    body["ok"] = true;
    // Made absolute so a relative report_dir shows where it resolves from the current working
    // directory.
    body["reports_dir"] = std::filesystem::absolute(context.config.report_dir).string();
    Reply reply;
    reply.content_type = "application/json";
    reply.body = body.dump();
    return reply;
}

Reply too_big() { return page(render_upload(TOO_BIG_MESSAGE), 413); }

Reply static_file(std::string_view name) {
    auto asset = static_asset(name);
    if (!asset)
        return plain(404, "Not found");
    Reply reply;
    reply.content_type = asset->content_type;
    reply.body = std::move(asset->body);
    return reply;
}

Reply plain(int status, std::string_view text) {
    Reply reply;
    reply.status = status;
    // Replaces the HTML default of Reply, so browsers show the text as it is rather than as
    // markup.
    reply.content_type = "text/plain; charset=utf-8";
    reply.body = std::string(text);
    return reply;
}

}  // namespace corvane::webapp::detail
