/*
 * Turns evaluation numbers into five report charts: gauge, risk bar, sub-score bars, cluster
 * scatter and histogram. Small detail helpers first work out the geometry (angles, ring, bins)
 * without touching a surface. The *_figure functions then build a Figure, lay Axes over part of it
 * and paint in order, later shapes covering earlier ones. The *_png functions pass that figure to
 * finish(), where an encoding failure becomes the returned error. No mutable state is shared
 * between charts. NaN or infinite input is replaced or skipped before it is used as a drawing
 * coordinate.
 */
#include "corvane/report/charts.h"
#include "corvane/report/chart_figures.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <utility>
#include <vector>

#include "corvane/base/number_format.h"
#include "corvane/report/plot.h"

namespace corvane::report {
namespace {

using plot::Area;
using plot::Axes;
using plot::Figure;
using plot::HAlign;
using plot::Range;
using plot::Side;
using plot::TextStyle;
using plot::VAlign;

// Gap in points between the plot edge and the texts beside it. Figure::text works in pixels, so
// callers convert it with plot::points first.
constexpr double TICK_PAD_POINTS = 3.5;
constexpr double LABEL_PAD_POINTS = 4.0;
// Share of the data range added as breathing room. The histogram applies it by hand to its top
// only, so that bars keep standing on zero.
constexpr double MARGIN_FRACTION = 0.05;
// Both dot styles are read twice, by the scatter and by its legend, so a change here keeps the two
// in step.
const plot::DotStyle OTHER_DOT{14.0, OTHER_CLUSTERS, 0.7, std::nullopt, 0.0};
const plot::DotStyle WINNING_DOT{26.0, GOLD, 0.95, GOLD_DK, 0.5};

// An encoding failure leaves through CORVANE_TRY before any ChartImage is made, so a returned
// image has its bytes and its size together.
ErrorOr<ChartImage> finish(const Figure& figure) {
    std::string png = CORVANE_TRY(figure.encode_png());
    return ChartImage{std::move(png), figure.width(), figure.height()};
}

TextStyle style(double size, Color color, bool bold = false) { return {size, color, bold, 0.0}; }

// The shorter list decides, so an index below this count is valid in both: 5 points with 3 labels
// give 3 pairs, and the last 2 points are ignored.
std::size_t paired_count(std::span<const core::ProjectedPoint> coords, std::span<const int> labels) {
    return std::min(coords.size(), labels.size());
}

// Builds the arrow along a unit vector and its left-hand normal, so one outline serves every
// angle. At 90 degrees the direction is (0, 1), the normal (-1, 0) and the tip (0, 0.8).
void draw_gauge_needle(const Axes& axes, double degrees) {
    // An arrow of total length 0.8 (head included): shaft 0.012 wide, head 0.06 wide and 0.1 long.
    constexpr double LENGTH = 0.8, kShaft = 0.012, kHeadWidth = 0.06, kHeadLength = 0.1;
    const double ux = std::cos(degrees * std::numbers::pi / 180.0);
    const double uy = std::sin(degrees * std::numbers::pi / 180.0);
    const double nx = -uy, ny = ux;
    auto at = [&](double along, double across) {
        return std::pair{along * ux + across * nx, along * uy + across * ny};
    };
    // The neck, at 0.7, occurs twice on each side of the outline: once at shaft width and once at
    // head width, which forms the step where the head begins.
    const double neck = LENGTH - kHeadLength;
    axes.polygon({at(0, kShaft / 2), at(neck, kShaft / 2), at(neck, kHeadWidth / 2), at(LENGTH, 0),
                  at(neck, -kHeadWidth / 2), at(neck, -kShaft / 2), at(0, -kShaft / 2)},
                 INK, INK, 0.6);
}

}  // namespace

namespace detail {

// Walks from 180 degrees down to 0, so the first colour lands on the left, while each segment
// still has from below to. Four segments span 45 degrees each: 135 to 180, 90 to 135, 45 to 90 and
// 0 to 45.
std::vector<GaugeSegment> gauge_segments(std::size_t count) {
    std::vector<GaugeSegment> segments;
    if (count == 0)
        return segments;
    const double span = 180.0 / static_cast<double>(count);
    for (std::size_t i = 0; i < count; ++i)
        segments.push_back({180.0 - static_cast<double>(i + 1) * span, 180.0 - static_cast<double>(i) * span});
    return segments;
}

// NaN is tested first because std::clamp would hand it back unchanged; it points the needle at the
// zero end. A score of 75 gives 180 - 135 = 45 degrees.
double gauge_needle_degrees(double score) {
    const double clamped = std::isnan(score) ? 0.0 : std::clamp(score, 0.0, 100.0);
    return 180.0 - clamped / 100.0 * 180.0;
}

// Takes the raw score, so numeral and needle can differ: 120 prints as 120 while the needle stops
// at the 100 end.
std::string gauge_numeral(double score) { return format_fixed(score, 0); }

// Keeps the marker one unit inside the ends of the 0 to 100 axis; NaN goes to the low end, since
// std::clamp would let it through.
double risk_marker_x(double score) { return std::isnan(score) ? 1.0 : std::clamp(score, 1.0, 99.0); }

Color subscore_color(double score) { return core::level_color(core::band_for(score).level); }

// One pass finds the centre, a second the spread around it. Winners at (0, 0) and (2, 0) give
// centre (1, 0), mean squared distance 1 and radius 2.2; a single finite winner gives radius 0.
// Coordinates are not filtered here, so a non-finite winner makes the radius non-finite and
// landscape_figure then draws no ring.
std::optional<Ring> winning_ring(std::span<const core::ProjectedPoint> coords, std::span<const int> labels,
                                 int winning_label) {
    const std::size_t count = paired_count(coords, labels);
    double sum_x = 0.0, sum_y = 0.0;
    std::size_t members = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (labels[i] != winning_label)
            continue;
        sum_x += coords[i].x;
        sum_y += coords[i].y;
        ++members;
    }
    // Must precede the divisions below, which would otherwise divide zero by zero.
    if (members == 0)
        return std::nullopt;
    const double center_x = sum_x / static_cast<double>(members);
    const double center_y = sum_y / static_cast<double>(members);
    double squared = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        if (labels[i] != winning_label)
            continue;
        const double dx = coords[i].x - center_x, dy = coords[i].y - center_y;
        squared += dx * dx + dy * dy;
    }
    return Ring{center_x, center_y, 2.2 * std::sqrt(squared / static_cast<double>(members))};
}

// Empty edges and counts are the signal for nothing to bin, and hist_figure tests for them.
// Otherwise a bin holds its lower edge but not its upper one, except the last, which holds both.
Histogram histogram_bins(std::span<const double> values, int bins) {
    Histogram histogram;
    if (bins < 1)
        return histogram;
    // Two passes over the values, no copy of them: a report may bin a million passes.
    double low = std::numeric_limits<double>::infinity(), high = -low;
    for (double value : values)
        if (std::isfinite(value)) {
            low = std::min(low, value);
            high = std::max(high, value);
        }
    // With no finite value, low is still +infinity and high -infinity, so the comparison fails.
    if (!(low <= high))
        return histogram;
    // A zero width would make the scale below a division by zero. A lone value of 5 is spread over
    // 4.5 to 5.5.
    if (low == high) {
        low -= 0.5;
        high += 0.5;
    }
    histogram.edges.resize(static_cast<std::size_t>(bins) + 1);
    for (int i = 0; i <= bins; ++i)
        histogram.edges[i] = low + (high - low) * i / bins;
    // Interpolation may round the last edge slightly off, so it is set to the exact maximum.
    histogram.edges.back() = high;
    histogram.counts.assign(static_cast<std::size_t>(bins), 0);
    const double bins_per_unit = bins / (high - low);
    for (double value : values) {
        // Must match the filter of the first pass; converting NaN or infinity to int is undefined.
        if (!std::isfinite(value))
            continue;
        int index = static_cast<int>((value - low) * bins_per_unit);
        // The maximum scales to bins itself, one past the end: with 4 bins over 0 to 10, the value
        // 10 gives 4 and becomes 3. Clamping comes before the corrections below because they index
        // edges with the result.
        index = std::clamp(index, 0, bins - 1);
        // The scaling can land one bin off next to an edge; the edges themselves decide.
        if (index > 0 && value < histogram.edges[index])
            --index;
        // The last bin is excluded so that the maximum, which equals the final edge, is not pushed
        // out of range.
        if (index < bins - 1 && value >= histogram.edges[index + 1])
            ++index;
        ++histogram.counts[index];
    }
    return histogram;
}

}  // namespace detail

plot::Figure detail::gauge_figure(double score, std::span<const Color> band_colors, bool big) {
    Figure figure(4.4, 2.6, CREAM);
    // The bottom margin keeps "/ 100" clear of the band pill the page places just under the image.
    const Axes axes = Axes::equal_aspect(figure, Area{0.04, 0.96, 0.08, 0.97}, Range{-1.15, 1.15}, Range{-0.62, 1.12},
                                         CREAM);
    // One segment per colour keeps band_colors[i] in range; with no colours the ring is absent but
    // needle, hub and texts are still drawn.
    const std::vector<detail::GaugeSegment> segments = detail::gauge_segments(band_colors.size());
    for (std::size_t i = 0; i < segments.size(); ++i)
        axes.wedge(0.0, 0.0, 1.0, 0.7, segments[i].from_degrees, segments[i].to_degrees, band_colors[i], CREAM, 2.0);
    // Drawn after the ring, which it overlaps from 0.7 to its tip at 0.8, and before the hub
    // discs, which cover its base.
    draw_gauge_needle(axes, detail::gauge_needle_degrees(score));
    axes.disc(0.0, 0.0, 0.055, INK);
    axes.disc(0.0, 0.0, 0.028, GOLD);
    axes.text(0.0, -0.28, detail::gauge_numeral(score), style(big ? 34.0 : 26.0, INK, true), HAlign::center,
              VAlign::center);
    axes.text(0.0, -0.52, "/ 100", style(10.0, INK_SOFT), HAlign::center, VAlign::center);
    return figure;
}

plot::Figure detail::risk_bar_figure(double score) {
    Figure figure(4.4, 0.95, CREAM);
    // A small side margin lines the bar up with the caption and pill drawn beside it on the page.
    const Axes axes(figure, Area{0.024, 0.976, 0.0, 1.0}, Range{0.0, 100.0}, Range{-0.9, 0.7}, CREAM);
    // The bands must be in ascending order of lower bound, as each one ends where the next begins.
    // A new band also needs a short label: too few initialisers still compile and leave a null
    // pointer.
    constexpr auto& kBands = core::OVERFIT_BANDS;
    constexpr std::array<const char*, kBands.size()> kShortLabels = {"LOW", "MED", "HIGH"};
    // Each band reaches up to the next one's lower bound, the last one to 100.
    const auto upper = [&](std::size_t i) { return i + 1 < kBands.size() ? kBands[i + 1].lower : 100.0; };
    for (std::size_t i = 0; i < kBands.size(); ++i)
        axes.rectangle(kBands[i].lower, -0.25, upper(i), 0.25, core::level_color(kBands[i].level), 1.0, CREAM, 1.5);
    for (std::size_t i = 0; i < kBands.size(); ++i)
        axes.text((kBands[i].lower + upper(i)) / 2.0, -0.62, kShortLabels[i], style(8.0, INK_SOFT), HAlign::center,
                  VAlign::center);
    const double x = detail::risk_marker_x(score);
    // The stem runs from the bottom of the bar to just above its top at 0.25, ending below the
    // triangle's anchor.
    axes.line(x, -0.25, x, 0.3, INK, 1.4);
    // A downward triangle 11 points across, centred on its anchor.
    axes.marker(x, 0.42, {{0.0, -5.5}, {-5.5, 5.5}, {5.5, 5.5}}, INK, 0.5);
    return figure;
}

// Rows are one unit apart with the last entry at y = 0, so three entries sit at 2, 1 and 0.
plot::Figure detail::subscores_figure(std::span<const core::SubScore> subscores) {
    Figure figure(5.2, 2.9, CREAM);
    const double rows = static_cast<double>(subscores.size());
    constexpr double HALF_BAR = 0.31;
    // Without entries the formula would give an inverted range, -0.31 to -0.69, so a plain 0 to 1
    // is used.
    const Range y_range = subscores.empty()
                              ? Range{0.0, 1.0}
                              : plot::with_margins(Range{-HALF_BAR, rows - 1.0 + HALF_BAR}, MARGIN_FRACTION);
    // The axis runs past 100 to leave room for the numeral, which starts 2 units right of the bar,
    // at 102 for a full one.
    const Axes axes(figure, Area{0.34, 0.98, 0.04, 0.98}, Range{0.0, 112.0}, y_range, CREAM);
    for (std::size_t i = 0; i < subscores.size(); ++i) {
        // The first sub-score sits on the top row.
        const core::SubScore& entry = subscores[i];
        const double y = rows - 1.0 - static_cast<double>(i);
        axes.rectangle(0.0, y - HALF_BAR, 100.0, y + HALF_BAR, BAR_TRACK);
        // A non-finite score is shown as 0: the track stays empty and the numeral reads 0.
        const double value = std::isfinite(entry.score) ? entry.score : 0.0;
        if (value > 0.0) {
            axes.rectangle(0.0, y - HALF_BAR, value, y + HALF_BAR, detail::subscore_color(value));
        }
        // A negative score prints as it is, but its numeral stays at x = 2 instead of moving left
        // over the labels.
        axes.text(std::max(value, 0.0) + 2.0, y, format_fixed(value, 0), style(9.0, INK, true), HAlign::left,
                  VAlign::center);
        // The label lies outside the axes, so it is placed in figure pixels: x is measured from
        // the plot's left edge and y is the row converted by py().
        figure.text(axes.left_px() - plot::points(TICK_PAD_POINTS), axes.py(y), entry.label, style(9.5, INK_SOFT),
                    HAlign::right, VAlign::center);
    }
    axes.spine(Side::left, LINE);
    return figure;
}

plot::Figure detail::landscape_figure(std::span<const core::ProjectedPoint> coords, std::span<const int> labels,
                                      int winning_label) {
    Figure figure(4.3, 3.2, CREAM);
    const std::size_t count = paired_count(coords, labels);
    const std::optional<detail::Ring> ring = detail::winning_ring(coords, labels, winning_label);

    // The view follows the dots and the ring, with the usual 5 % margin.
    Range x_range{0.0, 1.0}, y_range{0.0, 1.0};
    bool seen = false;
    // The first finite point replaces the default 0 to 1 view instead of widening it: x values 5
    // and 7 give 5 to 7, not 0 to 7.
    auto include = [&](double x, double y) {
        if (!std::isfinite(x) || !std::isfinite(y))
            return;
        if (!seen) {
            x_range = {x, x};
            y_range = {y, y};
            seen = true;
        }
        x_range = {std::min(x_range.low, x), std::max(x_range.high, x)};
        y_range = {std::min(y_range.low, y), std::max(y_range.high, y)};
    };
    for (std::size_t i = 0; i < count; ++i)
        include(coords[i].x, coords[i].y);
    // Two opposite corners of the ring's bounding box are enough to bring the whole circle into
    // view.
    if (ring && std::isfinite(ring->radius)) {
        include(ring->center_x - ring->radius, ring->center_y - ring->radius);
        include(ring->center_x + ring->radius, ring->center_y + ring->radius);
    }
    const Axes axes(figure, Area{0.09, 0.97, 0.11, 0.97}, plot::with_margins(x_range, MARGIN_FRACTION),
                    plot::with_margins(y_range, MARGIN_FRACTION), CREAM);

    // A non-finite coordinate would put the drawing context into an error state; such a pass is left out.
    auto drawable = [&](std::size_t i) { return std::isfinite(coords[i].x) && std::isfinite(coords[i].y); };
    // Split into two lists so that winners can be drawn after the others and stay visible where
    // dots overlap.
    std::vector<plot::DataPoint> others, winners;
    for (std::size_t i = 0; i < count; ++i)
        if (drawable(i))
            (labels[i] == winning_label ? winners : others).push_back({coords[i].x, coords[i].y});
    axes.clip();
    axes.dots(others, OTHER_DOT);
    axes.dots(winners, WINNING_DOT);
    if (ring && std::isfinite(ring->center_x) && std::isfinite(ring->center_y) && std::isfinite(ring->radius))
        axes.dashed_circle(ring->center_x, ring->center_y, ring->radius, INK, 1.1, 4.0, 3.0);
    // Clipping has to end before the spines and axis labels, which lie on or outside the plot
    // edge.
    axes.unclip();

    for (Side side : {Side::left, Side::right, Side::bottom, Side::top})
        axes.spine(side, LINE);
    axes.x_label("Component 1", style(8.5, INK), LABEL_PAD_POINTS);
    axes.y_label("Component 2", style(8.5, INK), LABEL_PAD_POINTS);
    using Mark = plot::LegendEntry::Mark;
    axes.legend({{Mark::dot, "Other clusters", OTHER_DOT.fill, OTHER_DOT.alpha, OTHER_DOT.edge, OTHER_DOT.edge_points,
                  OTHER_DOT.area_points},
                 {Mark::dot, "Winning cluster", WINNING_DOT.fill, WINNING_DOT.alpha, WINNING_DOT.edge,
                  WINNING_DOT.edge_points, WINNING_DOT.area_points}},
                style(7.5, INK));
    return figure;
}

plot::Figure detail::hist_figure(std::span<const double> values, std::string_view title, double low, double high,
                                 std::string_view x_label) {
    Figure figure(4.3, 2.15, CREAM);
    const detail::Histogram histogram = detail::histogram_bins(values);
    // The band needs both ends; if either is non-finite, the band, its effect on the view and the
    // legend are all dropped.
    const bool has_band = std::isfinite(low) && std::isfinite(high);
    // Accepts the ends in either order: 8 and 3 become 3 to 8. With a NaN end the results go
    // unused, as has_band is false.
    const double band_low = std::min(low, high), band_high = std::max(low, high);

    // The x view spans the bars and the band together.
    Range x_range{0.0, 1.0};
    if (!histogram.edges.empty())
        x_range = {histogram.edges.front(), histogram.edges.back()};
    if (has_band) {
        // With no bars the band alone sets the view, so the 0 to 1 default does not stretch it.
        // Bars over 2 to 6 with a band of 5 to 9 give 2 to 9 before margins.
        x_range = histogram.edges.empty() ? Range{band_low, band_high}
                                          : Range{std::min(x_range.low, band_low), std::max(x_range.high, band_high)};
    }
    x_range = plot::with_margins(x_range, MARGIN_FRACTION);
    // A tallest count of 40 puts the top at 42; with no bars the top is 1, which keeps the range
    // from collapsing to zero height.
    const int tallest = histogram.counts.empty() ? 0
                                                 : *std::max_element(histogram.counts.begin(), histogram.counts.end());
    // Bars stand on zero; only the top gets the margin.
    const Range y_range{0.0, tallest > 0 ? tallest * (1.0 + MARGIN_FRACTION) : 1.0};
    const Axes axes(figure, Area{0.04, 0.97, 0.22, 0.86}, x_range, y_range, CREAM);

    axes.clip();
    // Empty bins are skipped, since a zero-height rectangle could still leave its outline on the
    // baseline.
    for (std::size_t i = 0; i < histogram.counts.size(); ++i)
        if (histogram.counts[i] > 0)
            axes.rectangle(histogram.edges[i], 0.0, histogram.edges[i + 1], histogram.counts[i], HISTOGRAM_BAR, 1.0,
                           CREAM_CARD, 0.4);
    // Painted over the bars at low opacity so they show through; the legend patch repeats the same
    // colour and opacity.
    if (has_band)
        axes.vertical_band(band_low, band_high, GOLD, 0.28);
    axes.unclip();

    axes.spine(Side::bottom, LINE);
    const TextStyle tick_style = style(7.5, INK_SOFT);
    const std::vector<double> ticks = plot::nice_ticks(x_range, 9);
    const std::vector<std::string> tick_texts = plot::tick_labels(ticks);
    for (std::size_t i = 0; i < ticks.size(); ++i)
        figure.text(axes.px(ticks[i]), axes.bottom_px() + plot::points(TICK_PAD_POINTS), tick_texts[i], tick_style,
                    HAlign::center, VAlign::top);
    // Text height comes in pixels but the label offset is in points, hence the conversion. The
    // offset stacks the tick gap, the height of a digit and the label gap, so the axis label
    // clears the tick texts.
    const double tick_height_points = figure.text_height("0", tick_style) * 72.0 / plot::DPI;
    axes.x_label(x_label, style(8.0, INK), TICK_PAD_POINTS + tick_height_points + LABEL_PAD_POINTS);
    axes.title(title, style(10.0, INK), 6.0);
    if (has_band) {
        using Mark = plot::LegendEntry::Mark;
        axes.legend({{Mark::patch, "Winning cluster IQR", GOLD, 0.28, std::nullopt, 0.0, 0.0}}, style(7.0, INK));
    }
    return figure;
}

// The figure functions return a plain Figure with no error channel, so callers learn of a failure
// only through finish().
ErrorOr<ChartImage> gauge_png(double score, std::span<const Color> band_colors, bool big) {
    return finish(detail::gauge_figure(score, band_colors, big));
}

ErrorOr<ChartImage> risk_bar_png(double score) { return finish(detail::risk_bar_figure(score)); }

ErrorOr<ChartImage> subscores_png(std::span<const core::SubScore> subscores) {
    return finish(detail::subscores_figure(subscores));
}

// The two lists may differ in length; entries without a partner are neither drawn nor counted in
// the ring.
ErrorOr<ChartImage> landscape_png(std::span<const core::ProjectedPoint> coords, std::span<const int> labels,
                                  int winning_label) {
    return finish(detail::landscape_figure(coords, labels, winning_label));
}

ErrorOr<ChartImage> hist_png(std::span<const double> values, std::string_view title, double low, double high,
                             std::string_view x_label) {
    return finish(detail::hist_figure(values, title, low, high, x_label));
}

}  // namespace corvane::report
