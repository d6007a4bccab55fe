#include <array>
#include <future>
#include <span>
#include <string_view>
#include <utility>

#include "corvane/core/task_pool.h"
#include "corvane/report/charts.h"
#include "corvane/report/chart_figures.h"
#include "corvane/report/pages/pages.h"

namespace corvane::report::detail {
namespace {

// Each chart is a Cairo image surface of its own with no shared drawing state, so the charts of a report
// render side by side on the process-wide pool and the page thread only places their pixels. The page thread
// waits on these futures, so a report must not be drawn from inside a pool task.
template <typename Draw>
PendingChart start(Draw draw) {
    return core::submit([draw = std::move(draw)]() -> ErrorOr<Bitmap> {
        plot::Figure figure = draw();
        return Bitmap(CORVANE_TRY(figure.release_pixels()));
    });
}

}  // namespace

// A chart task may outlive the report that started it (a page that throws drops its futures without
// waiting), so each task owns copies of what it draws rather than pointing into the result.
SummaryCharts start_summary_charts(const core::EvalResult& result) {
    SummaryCharts charts;
    charts.gauge = start(
        [score = result.quality_score] { return detail::gauge_figure(score, core::quality_band_colors(), true); });
    charts.risk_bar = start([score = result.overfit_score] { return detail::risk_bar_figure(score); });
    return charts;
}

DiagnosticsCharts start_diagnostics_charts(const core::EvalResult& result) {
    DiagnosticsCharts charts;
    charts.subscores = start([subscores = result.subscores] { return detail::subscores_figure(subscores); });
    charts.landscape = start([pca = result.pca, labels = result.labels, winner = result.winning_cluster] {
        const std::span<const core::ProjectedPoint> coords = pca ? std::span<const core::ProjectedPoint>(*pca)
                                                                 : std::span<const core::ProjectedPoint>();
        const std::span<const int> cluster_labels = labels ? std::span<const int>(*labels) : std::span<const int>();
        return detail::landscape_figure(coords, cluster_labels, winner);
    });
    if (result.pf_series)
        charts.pf_hist = start([series = *result.pf_series, median = result.med_pf] {
            return detail::hist_figure(series, "Profit factor distribution", median * 0.9, median * 1.1,
                                       "Profit factor");
        });
    if (result.dd_series)
        charts.dd_hist = start([series = *result.dd_series, median = result.med_dd] {
            return detail::hist_figure(series, "Drawdown distribution", median * 0.85, median * 1.15, "Equity DD %");
        });
    return charts;
}

void place_chart(Canvas& canvas, PendingChart& chart, double x, double y, double w, double h) {
    const ErrorOr<Bitmap> image = chart.get();
    if (!image.ok()) {
        canvas.fail(image.error().message);
        return;
    }
    canvas.image(*image, x, y, w, h);
}

}  // namespace corvane::report::detail
