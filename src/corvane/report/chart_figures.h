#pragma once

// Internal to the report: the charts of charts.h as drawn figures, before any encoding. The report places
// their pixels directly, since a PNG round trip of opaque pixels gives the same image for the cost of
// compressing and inflating it. Kept apart from charts.h, which the web screens include without Cairo.

#include <span>
#include <string_view>

#include "corvane/base/color.h"
#include "corvane/core/evaluation/records.h"
#include "corvane/report/plot.h"

namespace corvane::report::detail {

/// The figure gauge_png encodes.
plot::Figure gauge_figure(double score, std::span<const Color> band_colors, bool big);
/// The figure risk_bar_png encodes.
plot::Figure risk_bar_figure(double score);
/// The figure subscores_png encodes.
plot::Figure subscores_figure(std::span<const core::SubScore> subscores);
/// The figure landscape_png encodes.
plot::Figure landscape_figure(std::span<const core::ProjectedPoint> coords, std::span<const int> labels,
                              int winning_label);
/// The figure hist_png encodes.
plot::Figure hist_figure(std::span<const double> values, std::string_view title, double low, double high,
                         std::string_view x_label);

}  // namespace corvane::report::detail
