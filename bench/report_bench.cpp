#include <cmath>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "corvane/report/canvas.h"
#include "corvane/report/charts.h"
#include "corvane/report/report.h"

namespace {

using namespace corvane;

core::EvalResult healthy_result(std::size_t passes, std::size_t inputs) {
    core::EvalResult res;
    res.ok = true;
    res.report_id = "VTR-KX-0A1B2C3D";
    res.created_utc = "2024-05-01 09:30 UTC";
    res.n_passes = passes;
    res.k = 4;
    res.winning_cluster = 2;
    res.winning_size = passes / 4;
    res.winning_share = 0.25;
    res.med_pf = 1.62;
    res.med_rf = 3.41;
    res.med_sharpe = 1.18;
    res.med_dd = 12.25;
    res.med_trades = 412;
    res.med_profit = 18450.5;
    res.med_composite = 1.27;
    res.quality_score = 74.4;
    res.quality_band = "Good";
    res.quality_color = "#8FA24E";
    res.subscores = {{"breadth", "Sample breadth", 88, ""}, {"trades", "Trade count", 76, ""},
                     {"cohesion", "Cluster cohesion", 64, ""}, {"overfit", "Overfitting control", 71, ""},
                     {"consistency", "Consistency", 58, ""},   {"drawdown", "Drawdown control", 69, ""}};
    res.overfit_score = 27.5;
    res.overfit_band = "Low";
    res.overfit_color = "#4E8D6E";
    const char* stability[] = {"Stable", "Moderate", "Sensitive"};
    for (std::size_t i = 0; i < inputs; ++i)
        res.params.push_back({"Input" + std::to_string(i), 10.0 + i, true, 8.0 + i, 12.0 + i, stability[i % 3]});
    res.checklist = {{"Enough passes", "pass", "ok"}, {"Overfitting risk", "warn", "27.5"}, {"Drawdown", "fail", "x"}};
    res.warnings = {"No serious warnings — the optimisation looks well behaved."};
    std::mt19937 generator(7);
    std::normal_distribution<double> noise(0.0, 0.6);
    std::vector<core::ProjectedPoint> points;
    std::vector<int> labels;
    std::vector<double> pf;
    std::vector<double> dd;
    for (std::size_t i = 0; i < passes; ++i) {
        int label = static_cast<int>(i % 4);
        points.push_back({2.5 * std::cos(label * 1.57) + noise(generator), 2.5 * std::sin(label * 1.57) + noise(generator)});
        labels.push_back(label);
        pf.push_back(1.2 + 0.1 * label + std::abs(noise(generator)) * 0.4);
        dd.push_back(8 + 2.0 * label + std::abs(noise(generator)) * 6);
    }
    res.pca = points;
    res.labels = labels;
    res.pf_series = pf;
    res.dd_series = dd;
    return res;
}

std::vector<simulator::ChallengeResult> sims() {
    simulator::ChallengeResult ftmo;
    ftmo.label = "FTMO 2-Step";
    ftmo.risk_pct = 1;
    ftmo.win_rate_pct = 55.3;
    ftmo.payoff = 1.25;
    ftmo.n_sims = 8000;
    ftmo.p1 = {62.0, 38.0, 11.5, 26.5, 18};
    ftmo.p2 = {71.4, 28.6, 9.0, 19.6, 9};
    ftmo.overall_pass_pct = 44.3;
    ftmo.median_days_overall = 27;
    ftmo.dominant_breach = "max drawdown";
    simulator::ChallengeResult the5ers = ftmo;
    the5ers.label = "The5ers High Stakes (New)";
    return {ftmo, the5ers};
}

oos::OosOutcome comparison() {
    oos::OosComparison c;
    c.level = "robust";
    c.headline = "The edge holds up out-of-sample.";
    c.wfe = 85;
    c.wfe_basis = "per-trade expectancy";
    c.rows = {{"Profit factor", "profit_factor", 1.62, 1.41}, {"Trades", "trades", 412.0, std::nullopt}};
    c.oos_source = "forward.csv";
    return c;
}

// A six-page report written to disk, as the analysis step does it (1,000 passes, 6 inputs).
void BM_BuildReportSixPages(benchmark::State& state) {
    core::EvalResult res = healthy_result(1000, 6);
    auto simulations = sims();
    auto outcome = comparison();
    std::string path = (std::filesystem::temp_directory_path() / "corvane_bench_report.pdf").string();
    for (auto _ : state) {
        auto built = report::build_report(res, path, "sweep.csv", std::nullopt, simulations, outcome);
        if (!built.ok())
            state.SkipWithError(built.error().message.c_str());
    }
    state.counters["file_bytes"] = static_cast<double>(std::filesystem::file_size(path));
    std::filesystem::remove(path);
}
BENCHMARK(BM_BuildReportSixPages)->Unit(benchmark::kMillisecond);

// The four fixed pages in memory, with 20 inputs.
void BM_RenderReportFourPages(benchmark::State& state) {
    core::EvalResult res = healthy_result(1000, 20);
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto pdf = report::render_report(res, "sweep.csv");
        if (!pdf.ok())
            state.SkipWithError(pdf.error().message.c_str());
        else
            bytes = pdf->size();
    }
    state.counters["pdf_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_RenderReportFourPages)->Unit(benchmark::kMillisecond);

// The canvas's share of a report: six chart PNGs decoded, placed and written into one PDF page.
void BM_PlaceChartImages(benchmark::State& state) {
    core::EvalResult res = healthy_result(1000, 6);
    std::string_view colours[] = {"#B4513E", "#C0703C", "#C99A3B", "#8FA24E", "#4E8D6E"};
    std::vector<report::ChartImage> images = {
        report::gauge_png(74, colours),
        report::risk_bar_png(27.5),
        report::subscores_png(res.subscores),
        report::landscape_png(*res.pca, *res.labels, 2),
        report::hist_png(*res.pf_series, "Profit factor distribution", 1.4, 1.8, "Profit factor"),
        report::hist_png(*res.dd_series, "Drawdown distribution", 10, 14, "Equity DD %"),
    };
    for (auto _ : state) {
        report::Canvas canvas(report::PW, report::PH);
        for (const report::ChartImage& image : images)
            canvas.image_png(image.png, 40, 300, 250, 150);
        canvas.end_page();
        auto pdf = canvas.finish();
        if (!pdf.ok())
            state.SkipWithError(pdf.error().message.c_str());
    }
}
BENCHMARK(BM_PlaceChartImages)->Unit(benchmark::kMillisecond);

}  // namespace
