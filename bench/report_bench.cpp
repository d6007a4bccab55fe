/*
 * Times report generation at several depths: whole reports written to disk, pages rendered in
 * memory, one chart, and the canvas alone. Fixture results are built before each timed loop, so
 * their cost stays out of the figures, and a failed call marks its benchmark as skipped with the
 * error's message. Comparing the 1,000-pass and million-pass runs shows how cost grows with the
 * data, while the canvas run separates PDF writing from chart drawing.
 */
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "corvane/report/canvas.h"
#include "corvane/report/charts.h"
#include "corvane/report/report.h"
#include "report/report_fixtures.h"

namespace {

using namespace corvane;
using corvane::testing::healthy_result_with_inputs;

// A six-page report written to disk, as the analysis step does it (1,000 passes, 6 inputs).
void BM_BuildReportSixPages(benchmark::State& state) {
    core::EvalResult res = healthy_result_with_inputs(6, 1000);
    auto simulations = corvane::testing::two_sims();
    oos::OosOutcome outcome = corvane::testing::robust_comparison();
    std::string path = (std::filesystem::temp_directory_path() / "corvane_bench_report.pdf").string();
    for (auto _ : state) {
        auto built = report::build_report(res, path, "sweep.csv", std::nullopt, simulations, outcome);
        if (!built.ok())
            state.SkipWithError(built.error().message.c_str());
    }
    // Queried after the loop so that the file-system call is not timed, and before the file is
    // removed below.
    state.counters["file_bytes"] = static_cast<double>(std::filesystem::file_size(path));
    std::filesystem::remove(path);
}
BENCHMARK(BM_BuildReportSixPages)->Unit(benchmark::kMillisecond);

// The same six pages at a million passes: the scatter and the histograms are the only parts that grow.
void BM_BuildReportMillionPasses(benchmark::State& state) {
    core::EvalResult res = healthy_result_with_inputs(6, 1000000);
    auto simulations = corvane::testing::two_sims();
    oos::OosOutcome outcome = corvane::testing::robust_comparison();
    // A different file name from the 1,000-pass benchmark, so the two never share an output file.
    std::string path = (std::filesystem::temp_directory_path() / "corvane_bench_report_million.pdf").string();
    for (auto _ : state) {
        auto built = report::build_report(res, path, "sweep.csv", std::nullopt, simulations, outcome);
        if (!built.ok())
            state.SkipWithError(built.error().message.c_str());
    }
    std::filesystem::remove(path);
}
BENCHMARK(BM_BuildReportMillionPasses)->Unit(benchmark::kMillisecond);

// The landscape scatter alone (drawn and PNG-encoded), by pass count.
void BM_LandscapeChart(benchmark::State& state) {
    core::EvalResult res = healthy_result_with_inputs(6, static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        // Both optionals are dereferenced unchecked, so the fixture has to fill pca and labels.
        auto image = report::landscape_png(*res.pca, *res.labels, 2);
        if (!image.ok())
            state.SkipWithError(image.error().message.c_str());
    }
}
// Each Arg becomes a separate run, read back through state.range(0); the two differ by a factor of
// 1,000, which exposes how the time scales.
BENCHMARK(BM_LandscapeChart)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// The four fixed pages in memory, with 20 inputs.
void BM_RenderReportFourPages(benchmark::State& state) {
    core::EvalResult res = healthy_result_with_inputs(20, 1000);
    // Declared outside the loop to keep the size from the latest successful render; it stays 0 if
    // none succeeds.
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
    core::EvalResult res = healthy_result_with_inputs(6, 1000);
    // Drawn once, ahead of the timed loop, so the loop measures only what the canvas does with
    // finished PNGs.
    std::vector<ErrorOr<report::ChartImage>> images = {
        report::gauge_png(74, core::quality_band_colors()),
        report::risk_bar_png(27.5),
        report::subscores_png(res.subscores),
        report::landscape_png(*res.pca, *res.labels, 2),
        report::hist_png(*res.pf_series, "Profit factor distribution", 1.4, 1.8, "Profit factor"),
        report::hist_png(*res.dd_series, "Drawdown distribution", 10, 14, "Equity DD %"),
    };
    // The timed loop reads image->png without checking, so a chart that failed has to end the
    // benchmark here.
    for (const ErrorOr<report::ChartImage>& image : images)
        if (!image.ok()) {
            state.SkipWithError(image.error().message.c_str());
            return;
        }
    for (auto _ : state) {
        // A new canvas each iteration makes every pass produce one complete single-page document.
        report::Canvas canvas(report::PW, report::PH);
        // All six images get the same position and size and so overlap; only the work of placing
        // them matters here.
        for (const ErrorOr<report::ChartImage>& image : images)
            canvas.image_png(image->png, 40, 300, 250, 150);
        canvas.end_page();
        auto pdf = canvas.finish();
        if (!pdf.ok())
            state.SkipWithError(pdf.error().message.c_str());
    }
}
BENCHMARK(BM_PlaceChartImages)->Unit(benchmark::kMillisecond);

}  // namespace
