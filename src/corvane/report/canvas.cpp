/*
 * Draws shapes, text and images through cairo into a PDF held in memory, which finish() hands out
 * as a string. Callers use y-up coordinates, and flip() turns them into cairo's y-down ones.
 * Colours, font and character spacing live in state_ and are applied at each drawing call. The
 * first error is kept, turns later drawing into no-ops and comes back from finish(), so callers
 * need not check each call. Scaled fonts are cached and shared by measuring and drawing, which
 * keeps alignment in step with the output.
 */
#include "corvane/report/canvas.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include <cairo-pdf.h>
#include <cairo.h>

#include "corvane/base/utf8.h"
#include "corvane/report/fonts.h"

namespace corvane::report {

namespace {

cairo_status_t append_to_string(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

struct PngSource {
    std::string_view bytes;
    std::size_t position = 0;
};

// Cairo asks for an exact number of bytes, so a short remainder is an error, not a partial read.
// The position never passes the end, which keeps the subtraction from wrapping.
cairo_status_t read_from_view(void* closure, unsigned char* data, unsigned int length) {
    auto* source = static_cast<PngSource*>(closure);
    if (source->bytes.size() - source->position < length)
        return CAIRO_STATUS_READ_ERROR;
    std::memcpy(data, source->bytes.data() + source->position, length);
    source->position += length;
    return CAIRO_STATUS_SUCCESS;
}

// Counts the bytes that are not UTF-8 continuation bytes: C3 A9 counts as one character.
std::size_t code_points(std::string_view text) {
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

void set_source(cairo_t* cairo, Color color) { cairo_set_source_rgb(cairo, color.r, color.g, color.b); }

}  // namespace

Canvas::Canvas(double width, double height, const PdfMetadata& metadata)
    : width_(width), height_(height), output_(std::make_unique<std::string>()) {
    register_fonts();
    // Cairo keeps the raw pointer to the output string and writes through it until the surface is
    // finished. Holding the string on the heap keeps that address the same when the Canvas is
    // moved.
    surface_.reset(cairo_pdf_surface_create_for_stream(append_to_string, output_.get(), width, height));
    if (cairo_surface_status(surface_.get()) != CAIRO_STATUS_SUCCESS) {
        fail(std::string("cannot start the PDF: ") + cairo_status_to_string(cairo_surface_status(surface_.get())));
        return;
    }
    // Cairo rejects ill-formed UTF-8, and file names and inputs may hold stray bytes.
    if (!metadata.title.empty())
        cairo_pdf_surface_set_metadata(surface_.get(), CAIRO_PDF_METADATA_TITLE,
                                       repair_utf8_bytewise(metadata.title).c_str());
    if (!metadata.author.empty())
        cairo_pdf_surface_set_metadata(surface_.get(), CAIRO_PDF_METADATA_AUTHOR,
                                       repair_utf8_bytewise(metadata.author).c_str());
    cairo_.reset(cairo_create(surface_.get()));
    check_status();
}

Canvas::Canvas(Canvas&&) noexcept = default;
Canvas& Canvas::operator=(Canvas&&) noexcept = default;
Canvas::~Canvas() = default;

// False after an error, after finish(), or when the constructor stopped before creating a context.
// Drawing methods test it before touching cairo.
bool Canvas::usable() const { return !error_ && !finished_ && cairo_; }

// A cairo context keeps its error once it has one, so path drawing can skip this check: the next
// text, image, page end or finish() still picks the error up.
void Canvas::check_status() {
    if (cairo_ && cairo_status(cairo_.get()) != CAIRO_STATUS_SUCCESS)
        fail(std::string("drawing failed: ") + cairo_status_to_string(cairo_status(cairo_.get())));
}

void Canvas::fail(std::string message) {
    if (!error_)
        error_ = std::move(message);
}

// Only records the choice. An unknown name becomes an error when text is first measured or drawn
// with it.
void Canvas::set_font(std::string_view logical_name, double size) {
    state_.font = std::string(logical_name);
    state_.size = size;
}

void Canvas::set_fill(Color color) { state_.fill = color; }

void Canvas::set_stroke(Color color) { state_.stroke = color; }

void Canvas::set_line_width(double width) {
    if (usable())
        cairo_set_line_width(cairo_.get(), width);
}

void Canvas::set_char_space(double spacing) { state_.char_space = spacing; }

// The line width lives in cairo's own state, while colours, font and spacing live in state_, so
// both must be saved together.
void Canvas::save() {
    if (!usable())
        return;
    cairo_save(cairo_.get());
    saved_.push_back(state_);
}

// A restore without a matching save is ignored, because cairo would treat it as an error and
// refuse all further drawing.
void Canvas::restore() {
    if (!usable() || saved_.empty())
        return;
    cairo_restore(cairo_.get());
    state_ = saved_.back();
    saved_.pop_back();
}

// Cairo has one source colour, so fill and stroke each set their own. Filling comes first and
// preserves the path when a stroke follows; the outline then lies on top at its full width.
void Canvas::paint_path(Paint paint) {
    cairo_t* cairo = cairo_.get();
    if (paint != Paint::stroke) {
        set_source(cairo, state_.fill);
        if (paint == Paint::fill_and_stroke)
            cairo_fill_preserve(cairo);
        else
            cairo_fill(cairo);
    }
    if (paint != Paint::fill) {
        set_source(cairo, state_.stroke);
        cairo_stroke(cairo);
    }
}

void Canvas::line(double x1, double y1, double x2, double y2) {
    if (!usable())
        return;
    cairo_new_path(cairo_.get());
    cairo_move_to(cairo_.get(), x1, flip(y1));
    cairo_line_to(cairo_.get(), x2, flip(y2));
    paint_path(Paint::stroke);
}

void Canvas::polyline(std::span<const Point> points) {
    if (!usable() || points.size() < 2)
        return;
    cairo_new_path(cairo_.get());
    cairo_move_to(cairo_.get(), points[0].x, flip(points[0].y));
    for (const Point& point : points.subspan(1))
        cairo_line_to(cairo_.get(), point.x, flip(point.y));
    paint_path(Paint::stroke);
}

void Canvas::rect(double x, double y, double w, double h, Paint paint) {
    if (!usable())
        return;
    cairo_new_path(cairo_.get());
    // Cairo's rectangle grows downwards from its top edge, hence flip(y + h). On a page 842 high,
    // y = 100 and h = 50 give a top of 692 and a bottom of 742.
    cairo_rectangle(cairo_.get(), x, flip(y + h), w, h);
    paint_path(paint);
}

void Canvas::round_rect(double x, double y, double w, double h, double radius, Paint paint) {
    if (!usable())
        return;
    // Limits the radius to half the shorter side, so opposite corners cannot overlap: a 40 by 10
    // box with radius 8 gets 5. A negative radius gives square corners.
    double r = std::clamp(radius, 0.0, std::min(std::fabs(w), std::fabs(h)) / 2);
    double left = x;
    double top = flip(y + h);
    double right = x + w;
    double bottom = flip(y);
    constexpr double quarter = std::numbers::pi / 2;
    cairo_t* cairo = cairo_.get();
    cairo_new_path(cairo);
    // The corners run clockwise on the page from the top right, as cairo's angles grow towards
    // positive y, which is down. Cairo joins each arc to the previous one with a straight side.
    cairo_arc(cairo, right - r, top + r, r, -quarter, 0);
    cairo_arc(cairo, right - r, bottom - r, r, 0, quarter);
    cairo_arc(cairo, left + r, bottom - r, r, quarter, 2 * quarter);
    cairo_arc(cairo, left + r, top + r, r, 2 * quarter, 3 * quarter);
    cairo_close_path(cairo);
    paint_path(paint);
}

void Canvas::circle(double cx, double cy, double r, Paint paint) {
    if (!usable())
        return;
    cairo_new_path(cairo_.get());
    cairo_arc(cairo_.get(), cx, flip(cy), r, 0, 2 * std::numbers::pi);
    cairo_close_path(cairo_.get());
    paint_path(paint);
}

void Canvas::polygon(std::span<const Point> points, Paint paint) {
    if (!usable() || points.empty())
        return;
    cairo_new_path(cairo_.get());
    cairo_move_to(cairo_.get(), points[0].x, flip(points[0].y));
    for (const Point& point : points.subspan(1))
        cairo_line_to(cairo_.get(), point.x, flip(point.y));
    cairo_close_path(cairo_.get());
    paint_path(paint);
}

// Returns the cached font for a name and size, creating it on first use. The pointer belongs to
// fonts_ and is valid until finish() clears it. Null means the canvas is unusable, and any failure
// here is recorded first.
cairo_scaled_font_t* Canvas::scaled_font(std::string_view logical_name, double size) {
    if (!usable())
        return nullptr;
    auto key = std::make_pair(std::string(logical_name), size);
    if (auto found = fonts_.find(key); found != fonts_.end())
        return found->second.get();
    if (logical_name.empty()) {
        fail("no font selected before drawing text");
        return nullptr;
    }
    cairo_font_face_t* face = font_face(logical_name);
    if (face == nullptr) {
        fail("font \"" + std::string(logical_name) + "\" is not registered");
        return nullptr;
    }
    cairo_matrix_t font_matrix;
    cairo_matrix_init_scale(&font_matrix, size, size);
    // This must match the context's own transformation when text is shown; image() scales the
    // context only between its save and restore.
    cairo_matrix_t identity;
    cairo_matrix_init_identity(&identity);
    // Unhinted metrics: widths are the font's own advances at the size, as in the PDF.
    CairoFontOptions options(cairo_font_options_create());
    cairo_font_options_set_hint_style(options.get(), CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options.get(), CAIRO_HINT_METRICS_OFF);
    CairoScaledFont font(cairo_scaled_font_create(face, &font_matrix, &identity, options.get()));
    if (cairo_scaled_font_status(font.get()) != CAIRO_STATUS_SUCCESS) {
        fail("font \"" + std::string(logical_name) +
             "\" cannot be used: " + cairo_status_to_string(cairo_scaled_font_status(font.get())));
        return nullptr;
    }
    return fonts_.emplace(std::move(key), std::move(font)).first->second.get();
}

// Returns the advance, not the extent of the ink, so trailing spaces count. The text is repaired
// first because an encoding error would stay with the cached font and spoil later use.
double Canvas::string_width(std::string_view text, std::string_view logical_name, double size) {
    cairo_scaled_font_t* font = scaled_font(logical_name, size);
    if (font == nullptr || text.empty())
        return 0.0;
    std::string clean = repair_utf8_bytewise(text);
    cairo_text_extents_t extents;
    cairo_scaled_font_text_extents(font, clean.c_str(), &extents);
    return extents.x_advance;
}

// Spacing falls between characters only: four characters with a spacing of 2 add 6.
double Canvas::spaced_width(std::string_view text) {
    double width = string_width(text, state_.font, state_.size);
    std::size_t characters = code_points(text);
    if (characters > 1)
        width += state_.char_space * static_cast<double>(characters - 1);
    return width;
}

void Canvas::show(double x, double y, std::string_view text, double offset_factor) {
    cairo_scaled_font_t* font = scaled_font(state_.font, state_.size);
    if (font == nullptr || text.empty())
        return;
    std::string clean = repair_utf8_bytewise(text);
    double width = spaced_width(clean);
    x -= width * offset_factor;
    if (text_log_ != nullptr)
        text_log_->push_back({x, y, clean, state_.font, state_.size, state_.fill, state_.char_space, width});

    cairo_glyph_t* glyphs = nullptr;
    int glyph_count = 0;
    cairo_text_cluster_t* clusters = nullptr;
    int cluster_count = 0;
    cairo_text_cluster_flags_t flags{};
    cairo_status_t status = cairo_scaled_font_text_to_glyphs(font, x, flip(y), clean.data(),
                                                             static_cast<int>(clean.size()), &glyphs, &glyph_count,
                                                             &clusters, &cluster_count, &flags);
    // Cairo allocates both arrays, so they get owners before the status check and are freed on the
    // early return too.
    const std::unique_ptr<cairo_glyph_t, detail::ReleaseWith<cairo_glyph_free>> glyphs_owner(glyphs);
    const std::unique_ptr<cairo_text_cluster_t, detail::ReleaseWith<cairo_text_cluster_free>> clusters_owner(clusters);
    if (status != CAIRO_STATUS_SUCCESS) {
        fail(std::string("cannot lay out text: ") + cairo_status_to_string(status));
        return;
    }
    if (state_.char_space != 0.0) {
        // Each glyph moves right by the spacing of every character before its cluster.
        double offset = 0.0;
        // With a spacing of 1.5, "ABC" gets shifts of 0, 1.5 and 3. Going by clusters keeps text
        // and glyphs in step: after a ligature of two characters, what follows moves by two
        // spacings.
        int glyph = 0;
        std::size_t byte = 0;
        for (int c = 0; c < cluster_count; ++c) {
            for (int g = 0; g < clusters[c].num_glyphs && glyph < glyph_count; ++g)
                glyphs[glyph++].x += offset;
            std::size_t length = static_cast<std::size_t>(clusters[c].num_bytes);
            offset += state_.char_space *
                      static_cast<double>(code_points(std::string_view(clean).substr(byte, length)));
            byte += length;
        }
    }
    cairo_set_scaled_font(cairo_.get(), font);
    set_source(cairo_.get(), state_.fill);
    // Passing the text and clusters along with the glyphs lets the PDF keep the characters for
    // searching and copying.
    cairo_show_text_glyphs(cairo_.get(), clean.data(), static_cast<int>(clean.size()), glyphs, glyph_count, clusters,
                           cluster_count, flags);
    check_status();
}

void Canvas::text(double x, double y, std::string_view text) { show(x, y, text, 0.0); }

void Canvas::text_right(double x, double y, std::string_view text) { show(x, y, text, 1.0); }

void Canvas::text_centred(double x, double y, std::string_view text) { show(x, y, text, 0.5); }

// Decoding finishes inside this call, so the bytes are not needed afterwards. Cairo returns an
// error surface rather than null on failure; it is dropped here, and width and height then report
// 0.
Bitmap::Bitmap(std::string_view png_bytes) {
    PngSource source{png_bytes};
    CairoSurface decoded(cairo_image_surface_create_from_png_stream(read_from_view, &source));
    if (cairo_surface_status(decoded.get()) != CAIRO_STATUS_SUCCESS)
        return;
    surface_ = std::move(decoded);
}

Bitmap::Bitmap(CairoSurface pixels) : surface_(std::move(pixels)) {}

int Bitmap::width() const { return surface_ ? cairo_image_surface_get_width(surface_.get()) : 0; }

int Bitmap::height() const { return surface_ ? cairo_image_surface_get_height(surface_.get()) : 0; }

void Canvas::image_png(std::string_view png_bytes, double x, double y, double w, double h) {
    if (!usable())
        return;
    image(Bitmap(png_bytes), x, y, w, h);
}

void Canvas::image(const Bitmap& image, double x, double y, double w, double h) {
    if (!usable())
        return;
    if (!image.readable()) {
        fail("chart image is not a readable PNG");
        return;
    }
    int image_width = image.width();
    int image_height = image.height();
    // An empty size draws nothing. A scale of zero would put the cairo context into a lasting
    // error.
    if (image_width <= 0 || image_height <= 0 || w <= 0 || h <= 0)
        return;
    cairo_t* cairo = cairo_.get();
    cairo_save(cairo);
    // Moves the origin to the top-left corner of the box, then makes one unit equal one image
    // pixel: an 800 by 400 image in a 400 by 200 box is scaled by 0.5 each way.
    cairo_translate(cairo, x, flip(y + h));
    cairo_scale(cairo, w / image_width, h / image_height);
    cairo_set_source_surface(cairo, image.surface(), 0, 0);
    // The filter belongs to the pattern that the previous call created, so it has to be set after
    // it.
    cairo_pattern_set_filter(cairo_get_source(cairo), CAIRO_FILTER_GOOD);
    cairo_new_path(cairo);
    cairo_rectangle(cairo, 0, 0, image_width, image_height);
    cairo_fill(cairo);
    cairo_restore(cairo);
    check_status();
}

void Canvas::end_page() {
    if (!usable())
        return;
    cairo_show_page(cairo_.get());
    ++pages_ended_;
    check_status();
}

ErrorOr<std::string> Canvas::finish() {
    if (finished_)
        return Error{"the document was already finished"};
    // Set before anything is released, so later drawing calls do nothing and a second finish()
    // returns an error.
    finished_ = true;
    check_status();
    fonts_.clear();
    cairo_.reset();
    if (surface_) {
        // Finishing the surface writes the rest of the PDF through append_to_string, so the output
        // is complete only after this. The context is checked and released before it, and any
        // recorded error is returned in place of the bytes.
        cairo_surface_finish(surface_.get());
        if (!error_ && cairo_surface_status(surface_.get()) != CAIRO_STATUS_SUCCESS)
            fail(std::string("cannot write the PDF: ") + cairo_status_to_string(cairo_surface_status(surface_.get())));
        surface_.reset();
    }
    if (error_)
        return Error{*error_};
    return std::move(*output_);
}

}  // namespace corvane::report
