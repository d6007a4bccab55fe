#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/base/color.h"
#include "corvane/base/error_or.h"
#include "corvane/core/evaluation/records.h"

namespace corvane::report {

/// An in-memory PNG image with its pixel size; pages scale it into the box they give it. Each chart below
/// returns one, or the failure of drawing it (a surface Cairo could not make).
struct ChartImage {
    std::string png;  // the encoded PNG bytes
    int width = 0;    // pixels
    int height = 0;   // pixels
};

/// Semicircular reliability gauge: one ring segment per band colour, needle at the clamped score,
/// the unclamped score as a whole number below the hub (34 pt, or 26 pt when big is false).
ErrorOr<ChartImage> gauge_png(double score, std::span<const Color> band_colors, bool big = true);

/// Overfitting-risk bar: LOW / MED / HIGH segments, one per overfitting band in its colour, with a marker at the
/// score clamped to 1..99.
ErrorOr<ChartImage> risk_bar_png(double score);

/// Horizontal bars of the sub-scores, first entry on top, each coloured by its score band.
ErrorOr<ChartImage> subscores_png(std::span<const core::SubScore> subscores);

/// Scatter of every pass's 2-D projection, the winning cluster highlighted and ringed.
ErrorOr<ChartImage> landscape_png(std::span<const core::ProjectedPoint> coords, std::span<const int> labels,
                                  int winning_label);

/// Histogram of the finite values in 28 equal bins with the band low..high highlighted.
ErrorOr<ChartImage> hist_png(std::span<const double> values, std::string_view title, double low, double high,
                             std::string_view x_label);

namespace detail {

/// One ring segment of the gauge, angles in degrees counter-clockwise from the positive x axis.
struct GaugeSegment {
    double from_degrees = 0.0;
    double to_degrees = 0.0;
};

/// The n equal segments of the half ring, first (leftmost) to last (rightmost).
std::vector<GaugeSegment> gauge_segments(std::size_t count);

/// Needle direction in degrees for a score (clamped to 0..100): 180 at 0, 90 at 50, 0 at 100.
double gauge_needle_degrees(double score);

/// The gauge numeral: the unclamped score with no decimals, halves to even.
std::string gauge_numeral(double score);

/// x position of the risk marker: the score clamped to 1..99.
double risk_marker_x(double score);

/// Bar colour of a sub-score: the reliability band colour of its value.
Color subscore_color(double score);

/// The dashed ring around the winning cluster, in data units.
struct Ring {
    double center_x = 0.0;
    double center_y = 0.0;
    double radius = 0.0;
};

/// Ring at the mean of the winning passes, radius 2.2 x their root-mean-square distance from it;
/// absent when no pass carries the winning label. Only the pairs both lists hold are read.
std::optional<Ring> winning_ring(std::span<const core::ProjectedPoint> coords, std::span<const int> labels,
                                 int winning_label);

/// Equal-width histogram of the finite values: counts.size() bins, edges.size() == bins + 1.
struct Histogram {
    std::vector<double> edges;
    std::vector<int> counts;
};

/// Bins the finite values into `bins` equal bins from their minimum to their maximum (a single
/// distinct value spans value - 0.5 .. value + 0.5, the maximum falls in the last bin); empty when none is finite.
Histogram histogram_bins(std::span<const double> values, int bins = 28);

}  // namespace detail

}  // namespace corvane::report
