#include <array>
#include <future>
#include <span>
#include <string_view>
#include <utility>

#include "corvane/report/charts.h"
#include "corvane/report/pages.h"

namespace corvane::report::detail {
namespace {

// Each chart is a Cairo image surface of its own with no shared drawing state, so the charts of a report
// render side by side; decoding the PNG there too leaves the page thread only the placing.
template <typename Draw>
PendingChart start(Draw draw) {
    return std::async(std::launch::async, [draw = std::move(draw)] { return DecodedPng(draw().png); });
}

}  // namespace

SummaryCharts start_summary_charts(const core::EvalResult& result) {
    SummaryCharts charts;
    charts.gauge = start([&result] {
        std::array<std::string_view, core::QUALITY_BANDS.size()> band_colours{};
        for (std::size_t i = 0; i < band_colours.size(); ++i) band_colours[i] = core::QUALITY_BANDS[i].color;
        return gauge_png(result.quality_score, band_colours);
    });
    charts.risk_bar = start([&result] { return risk_bar_png(result.overfit_score); });
    return charts;
}

DiagnosticsCharts start_diagnostics_charts(const core::EvalResult& result) {
    DiagnosticsCharts charts;
    charts.subscores = start([&result] { return subscores_png(result.subscores); });
    charts.landscape = start([&result] {
        const std::span<const core::ProjectedPoint> coords =
            result.pca ? std::span<const core::ProjectedPoint>(*result.pca) : std::span<const core::ProjectedPoint>();
        const std::span<const int> labels =
            result.labels ? std::span<const int>(*result.labels) : std::span<const int>();
        return landscape_png(coords, labels, result.winning_cluster);
    });
    if (result.pf_series)
        charts.pf_hist = start([&result] {
            return hist_png(*result.pf_series, "Profit factor distribution", result.med_pf * 0.9, result.med_pf * 1.1,
                            "Profit factor");
        });
    if (result.dd_series)
        charts.dd_hist = start([&result] {
            return hist_png(*result.dd_series, "Drawdown distribution", result.med_dd * 0.85, result.med_dd * 1.15,
                            "Equity DD %");
        });
    return charts;
}

}  // namespace corvane::report::detail
