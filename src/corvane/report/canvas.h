#pragma once

#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "corvane/base/error_or.h"
#include "corvane/report/brand.h"
#include "corvane/report/graphics_handles.h"

namespace corvane::report {

/// How a closed shape is painted: filled with the fill colour, stroked with the stroke colour, or both.
enum class Paint { fill, stroke, fill_and_stroke };

/// A point in page coordinates (points, origin bottom-left, y up).
struct Point {
    double x = 0.0;
    double y = 0.0;
};

/// Document information written into the PDF.
struct PdfMetadata {
    std::string title;
    std::string author;
};

/// What one report build carries from page to page: the page being drawn and the total the footers print.
struct BuildContext {
    int page_number = 1;
    int total_pages = 4;
    /// Pages inserted after page 2 to continue a long inputs table; the pages after them number on from there.
    int continuation_pages = 0;
};

/// One piece of text as drawn: where it starts after alignment, its font, colour and spacing.
struct TextRun {
    double x = 0.0;
    double y = 0.0;
    std::string text;
    std::string font;
    double size = 0.0;
    Color color{};
    double char_space = 0.0;
    double width = 0.0;  ///< string width plus the spacing between characters
};

/// Pixels ready to be placed on a canvas: a decoded PNG or a chart's own image surface. Making one needs no
/// canvas, so it can happen on another thread than the drawing; copies share the pixels.
class Bitmap {
public:
    /// Decodes the PNG bytes; readable() is false when they are not a PNG this canvas can read.
    explicit Bitmap(std::string_view png_bytes);
    /// Takes over an image surface; readable() is false for a null one.
    explicit Bitmap(CairoSurface pixels);
    /// Whether there are pixels to place.
    bool readable() const { return surface_ != nullptr; }
    /// Pixel size (0 when unreadable).
    int width() const;
    int height() const;
    /// The pixels, for the canvas.
    cairo_surface_t* surface() const { return surface_.get(); }

private:
    std::shared_ptr<cairo_surface_t> surface_;
};

/// A PDF document drawn page by page in page coordinates (points, origin at the bottom-left, y up), kept in
/// memory until finish(). One build owns one canvas. The first failure (an unregistered font, a bad image, a
/// Cairo error) is kept and later drawing is skipped; finish() reports it.
class Canvas {
public:
    /// Starts a document whose pages are width × height points; registers the fonts if not done yet.
    Canvas(double width, double height, const PdfMetadata& metadata = {});
    Canvas(Canvas&&) noexcept;
    Canvas& operator=(Canvas&&) noexcept;
    ~Canvas();

    /// Page size in points.
    double width() const { return width_; }
    double height() const { return height_; }

    /// The build's page number and total page count, for footers.
    BuildContext& context() { return context_; }
    const BuildContext& context() const { return context_; }

    // Graphics state: kept until changed; save()/restore() bracket all of it.
    /// Selects a logical font ("Disp", "Body-Bold", …) at size points for the text operations.
    void set_font(std::string_view logical_name, double size);
    /// Colour of fills and of text.
    void set_fill(Color color);
    /// Colour of strokes.
    void set_stroke(Color color);
    /// Stroke width in points.
    void set_line_width(double width);
    /// Extra space in points placed after every character of the text operations (0 = none).
    void set_char_space(double spacing);
    /// Pushes the whole graphics state (font, colours, line width, character spacing).
    void save();
    /// Pops the state pushed by the matching save(); an unmatched restore is ignored.
    void restore();

    // Shapes.
    /// A straight stroke from (x1, y1) to (x2, y2).
    void line(double x1, double y1, double x2, double y2);
    /// An open stroked path through the points (mitred joins).
    void polyline(std::span<const Point> points);
    /// A rectangle with lower-left corner (x, y).
    void rect(double x, double y, double w, double h, Paint paint = Paint::fill);
    /// A rectangle with corners rounded at radius (clamped to half the shorter side).
    void round_rect(double x, double y, double w, double h, double radius, Paint paint = Paint::fill);
    /// A circle centred at (cx, cy).
    void circle(double cx, double cy, double r, Paint paint = Paint::fill);
    /// A closed polygon through the points.
    void polygon(std::span<const Point> points, Paint paint = Paint::fill);

    // Text, in the current font and fill colour, on the baseline y.
    /// Text starting at x.
    void text(double x, double y, std::string_view text);
    /// Text ending at x.
    void text_right(double x, double y, std::string_view text);
    /// Text centred on x.
    void text_centred(double x, double y, std::string_view text);
    /// Advance width of text in a logical font at size (the font's own advances, no kerning, no spacing);
    /// 0 and a kept failure when the font is not registered.
    double string_width(std::string_view text, std::string_view logical_name, double size);

    /// Draws a PNG image (bytes in memory) scaled to fill the box with lower-left corner (x, y), w × h.
    void image_png(std::string_view png_bytes, double x, double y, double w, double h);
    /// Draws pixels scaled to fill the box; an unreadable image fails the canvas.
    void image(const Bitmap& image, double x, double y, double w, double h);

    /// Ends the current page; the next drawing starts a new one.
    void end_page();
    /// Pages ended so far.
    int pages_ended() const { return pages_ended_; }

    /// From now on appends every drawn text to log (nullptr stops); the log must outlive the drawing.
    void record_text(std::vector<TextRun>* log) { text_log_ = log; }

    /// Records a failure that ends the build (the first one is kept).
    void fail(std::string message);
    /// The kept failure, if any.
    const std::optional<std::string>& error() const { return error_; }

    /// Closes the document and returns the PDF bytes, or the kept failure. Call once.
    ErrorOr<std::string> finish();

private:
    struct State {
        std::string font;
        double size = 10.0;
        Color fill{};
        Color stroke{};
        double char_space = 0.0;
    };

    bool usable() const;
    double flip(double y) const { return height_ - y; }
    void paint_path(Paint paint);
    cairo_scaled_font_t* scaled_font(std::string_view logical_name, double size);
    void show(double x, double y, std::string_view text, double offset_factor);
    double spaced_width(std::string_view text);
    void check_status();

    double width_ = 0.0;
    double height_ = 0.0;
    std::unique_ptr<std::string> output_;  // stable address for Cairo's write callback
    CairoSurface surface_;
    CairoContext cairo_;
    std::map<std::pair<std::string, double>, CairoScaledFont> fonts_;
    State state_;
    std::vector<State> saved_;
    BuildContext context_;
    std::vector<TextRun>* text_log_ = nullptr;
    int pages_ended_ = 0;
    bool finished_ = false;
    std::optional<std::string> error_;
};

}  // namespace corvane::report
