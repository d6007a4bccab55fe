#pragma once

// A small plotting layer over Cairo image surfaces, made for the report's handful of charts:
// figures sized in inches at 200 dpi, plotting areas as figure fractions, data-to-pixel transforms
// and the few marks the charts use. Every figure owns its own surface, so nothing is shared
// between threads.

#include <cairo.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/base/error_or.h"
#include "corvane/report/brand.h"
#include "corvane/report/graphics_handles.h"

namespace corvane::report::plot {

/// Resolution of every chart figure.
inline constexpr double DPI = 200.0;

/// Pixels of a length given in points at the figure resolution.
inline double points(double length_points) { return length_points * DPI / 72.0; }

/// Horizontal anchor of a text.
enum class HAlign { left, center, right };
/// Vertical anchor of a text: baseline, or the middle, top or bottom of its drawn glyphs.
enum class VAlign { baseline, center, top, bottom };

/// Text style: size in points, colour, weight and rotation (90 reads bottom to top).
struct TextStyle {
    double size_points = 10.0;
    Color color;
    bool bold = false;
    double rotation_degrees = 0.0;
};

/// A figure: a cream-filled image surface of width x height inches. A surface that cannot be created leaves
/// the drawing without effect; encode_png reports it.
class Figure {
public:
    /// Creates the surface and fills it with the background colour.
    Figure(double width_inches, double height_inches, Color background);
    Figure(const Figure&) = delete;
    Figure& operator=(const Figure&) = delete;
    Figure(Figure&&) = default;
    Figure& operator=(Figure&&) = default;

    /// Width in pixels.
    int width() const { return width_; }
    /// Height in pixels.
    int height() const { return height_; }
    /// The drawing context (pixel units, y down).
    cairo_t* context() const { return context_.get(); }
    /// The image surface the context draws on.
    cairo_surface_t* surface() const { return surface_.get(); }

    /// Draws text anchored at a pixel position.
    void text(double x, double y, std::string_view text, const TextStyle& style, HAlign h, VAlign v) const;
    /// Advance width in pixels of a text in a style.
    double text_width(std::string_view text, const TextStyle& style) const;
    /// Height in pixels of the drawn glyphs of a text (ink extent).
    double text_height(std::string_view text, const TextStyle& style) const;

    /// Encodes the surface as PNG in memory, or the failure of creating, drawing or encoding it.
    ErrorOr<std::string> encode_png() const;
    /// Hands over the drawn pixels (the figure can draw no more), or the failure of creating or drawing them.
    ErrorOr<CairoSurface> release_pixels();

private:
    void select_font(const TextStyle& style) const;
    ErrorOr<void> check_drawn() const;

    int width_ = 0;
    int height_ = 0;
    bool created_ = false;
    CairoSurface surface_;
    CairoContext context_;
};

/// A closed interval of data values.
struct Range {
    double low = 0.0;
    double high = 1.0;
};

/// Plotting area as fractions of the figure, measured from its left and bottom edges.
struct Area {
    double left = 0.0;
    double right = 1.0;
    double bottom = 0.0;
    double top = 1.0;
};

/// Which frame line of a plotting area.
enum class Side { left, right, bottom, top };

/// One legend row: a mark drawn in the handle box and a label.
struct LegendEntry {
    /// The handle: a scatter dot or a filled patch.
    enum class Mark { dot, patch };
    Mark mark = Mark::patch;
    std::string label;
    Color fill;
    double alpha = 1.0;
    std::optional<Color> edge;
    double edge_points = 0.0;
    double dot_area_points = 0.0;  // for dots: marker area in square points
};

/// Look of a scatter dot: marker area in square points, fill, opacity and an optional outline.
struct DotStyle {
    double area_points = 0.0;
    Color fill;
    double alpha = 1.0;
    std::optional<Color> edge;
    double edge_points = 0.0;
};

/// A data point of a scatter.
struct DataPoint {
    double x = 0.0;
    double y = 0.0;
};

/// A plotting area with data ranges; maps data coordinates to figure pixels.
class Axes {
public:
    /// Axes over the given figure fractions and data ranges; the area is filled with the background.
    Axes(const Figure& figure, Area area, Range x, Range y, std::optional<Color> background);
    /// Axes whose area is shrunk (centred) so that one data unit is as long on both axes.
    static Axes equal_aspect(const Figure& figure, Area area, Range x, Range y, std::optional<Color> background);

    /// Pixel x of a data x.
    double px(double x) const { return left_ + (x - x_.low) / (x_.high - x_.low) * (right_ - left_); }
    /// Pixel y of a data y.
    double py(double y) const { return bottom_ - (y - y_.low) / (y_.high - y_.low) * (bottom_ - top_); }
    /// Pixels per data unit along x.
    double scale_x() const { return (right_ - left_) / (x_.high - x_.low); }
    /// Pixels per data unit along y.
    double scale_y() const { return (bottom_ - top_) / (y_.high - y_.low); }

    /// Pixel edges of the plotting area.
    double left_px() const { return left_; }
    double right_px() const { return right_; }
    double top_px() const { return top_; }
    double bottom_px() const { return bottom_; }
    /// The figure the axes draw on.
    const Figure& figure() const { return figure_; }

    /// Rectangle between two data corners, filled (with opacity) and optionally outlined.
    void rectangle(double x0, double y0, double x1, double y1, Color fill, double alpha = 1.0,
                   std::optional<Color> edge = std::nullopt, double edge_points = 0.0) const;
    /// Vertical band from x0 to x1 over the full height of the area.
    void vertical_band(double x0, double x1, Color fill, double alpha) const;
    /// Annular wedge centred at a data point between two angles (degrees, counter-clockwise);
    /// radii are in x data units. An inner radius of 0 gives a pie slice.
    void wedge(double cx, double cy, double outer, double inner, double from_degrees, double to_degrees, Color fill,
               std::optional<Color> edge, double edge_points) const;
    /// Filled disc of a data radius (x units).
    void disc(double cx, double cy, double radius, Color fill) const;
    /// Scatter dots of an area in square points, with opacity and an optional outline.
    void dot(double x, double y, double area_points, Color fill, double alpha, std::optional<Color> edge,
             double edge_points) const;
    /// Many dots of one style, later ones on top, with centres rounded to a quarter pixel; a dot hidden under
    /// opaque later ones costs next to nothing, so the cost stops growing with the count once the dots cover
    /// each other. Points with a non-finite coordinate are left out.
    void dots(std::span<const DataPoint> positions, const DotStyle& style) const;
    /// Circle of a radius in data units (an ellipse when the scales differ), dashed in points.
    void dashed_circle(double cx, double cy, double radius, Color color, double line_points, double on_points,
                       double off_points) const;
    /// Straight line between two data points.
    void line(double x0, double y0, double x1, double y1, Color color, double line_points) const;
    /// Filled polygon through data points.
    void polygon(const std::vector<std::pair<double, double>>& points, Color fill,
                 std::optional<Color> edge = std::nullopt, double edge_points = 0.0) const;
    /// Filled polygon given as offsets in points around a data anchor (markers keep their size).
    void marker(double x, double y, const std::vector<std::pair<double, double>>& offsets_points, Color fill,
                double edge_points) const;
    /// Text anchored at a data point.
    void text(double x, double y, std::string_view text, const TextStyle& style, HAlign h, VAlign v) const;

    /// One frame line of the area, 0.8 points wide.
    void spine(Side side, Color color) const;
    /// Axis label centred under (x) or left of (y, rotated) the area, pad points beyond the given offset.
    void x_label(std::string_view text, const TextStyle& style, double below_points) const;
    void y_label(std::string_view text, const TextStyle& style, double left_points) const;
    /// Title centred above the area, its baseline pad points above the top.
    void title(std::string_view text, const TextStyle& style, double pad_points) const;
    /// Legend without a frame in the upper-right corner.
    void legend(const std::vector<LegendEntry>& entries, const TextStyle& style) const;

    /// Clips later drawing to the area; unclip ends it.
    void clip() const;
    /// Ends the clip begun by clip.
    void unclip() const;

private:
    const Figure& figure_;
    Range x_;
    Range y_;
    double left_ = 0.0;
    double right_ = 0.0;
    double top_ = 0.0;
    double bottom_ = 0.0;
};

/// Tick positions inside a range: at most `max_bins` + 1 steps of 1, 2, 2.5 or 5 times a power of ten.
std::vector<double> nice_ticks(Range range, int max_bins);

/// Tick labels with the fewest decimals that tell the ticks apart; a minus sign for negatives.
std::vector<std::string> tick_labels(const std::vector<double>& ticks);

/// The range widened by a fraction of its span on both sides; a zero span is opened up first.
Range with_margins(Range range, double fraction);

}  // namespace corvane::report::plot
