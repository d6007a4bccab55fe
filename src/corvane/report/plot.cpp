#include "corvane/report/plot.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <vector>

#include "corvane/base/number_format.h"
#include "corvane/report/fonts.h"

namespace corvane::report::plot {
namespace {

constexpr double SPINE_POINTS = 0.8;

// The chart text face: the registered "DejaVu Serif" of the report fonts, else whatever fontconfig
// answers for the family (Cairo's own lookup), so a chart never fails for want of a face.
cairo_font_face_t* serif_face(bool bold) {
    if (cairo_font_face_t* registered = family_font_face("DejaVu Serif", bold))
        return registered;
    static cairo_font_face_t* const regular = cairo_toy_font_face_create("DejaVu Serif", CAIRO_FONT_SLANT_NORMAL,
                                                                         CAIRO_FONT_WEIGHT_NORMAL);
    static cairo_font_face_t* const heavy = cairo_toy_font_face_create("DejaVu Serif", CAIRO_FONT_SLANT_NORMAL,
                                                                       CAIRO_FONT_WEIGHT_BOLD);
    return bold ? heavy : regular;
}

void set_source(cairo_t* context, Color color, double alpha = 1.0) {
    cairo_set_source_rgba(context, color.r, color.g, color.b, alpha);
}

cairo_status_t append_to_string(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

double radians(double degrees) { return degrees * std::numbers::pi / 180.0; }

// Fills the current path, then strokes it in the edge colour (same opacity) when there is an edge. A join is
// set only when asked for: the context keeps it for the strokes that follow.
void fill_with_edge(cairo_t* context, Color fill, double alpha, std::optional<Color> edge, double edge_points,
                    std::optional<cairo_line_join_t> join = std::nullopt) {
    set_source(context, fill, alpha);
    if (!edge) {
        cairo_fill(context);
        return;
    }
    cairo_fill_preserve(context);
    set_source(context, *edge, alpha);
    cairo_set_line_width(context, points(edge_points));
    if (join)
        cairo_set_line_join(context, *join);
    cairo_stroke(context);
}

// Dot centres are rounded to this many positions per pixel along each axis: fine enough that the
// rounding cannot be seen, coarse enough that one pre-rendered dot per position serves every pass.
constexpr int SUBPIXEL_STEPS = 4;

// A layer pixel this opaque no longer changes visibly (by half a level of eight bits) under further dots.
constexpr float OPAQUE_ALPHA = 1.0f - 0.5f / 255.0f;

// Premultiplied colour with opacity, as floats in 0..1.
struct Premultiplied {
    float red = 0.0f;
    float green = 0.0f;
    float blue = 0.0f;
    float alpha = 0.0f;
};

// One dot rendered by Cairo at one sub-pixel offset, with the columns each row actually covers, so that
// a dot can be tested against the opaque pixels row by row.
struct DotStamp {
    std::vector<Premultiplied> pixels;
    std::vector<std::pair<int, int>> row_spans;  // [begin, end) of the covered columns, per row
};

// Whether `count` flags from `flags` on are all set (each flag a byte of 0 or 1). Reads eight bytes at a
// time, so up to seven bytes past the last flag must be readable.
bool all_set(const std::uint8_t* flags, int count) {
    constexpr std::uint64_t ONES = 0x0101010101010101ull;
    for (; count > 0; count -= 8, flags += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, flags, sizeof word);
        const std::uint64_t mask = count >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * count)) - 1;
        if ((word & mask) != (ONES & mask))
            return false;
    }
    return true;
}

// Renders one dot at every sub-pixel offset with the very path and paint calls of a single dot.
std::vector<DotStamp> render_dot_stamps(const DotStyle& style, double radius, int size, int center) {
    std::vector<DotStamp> stamps;
    stamps.reserve(SUBPIXEL_STEPS * SUBPIXEL_STEPS);
    for (int step_y = 0; step_y < SUBPIXEL_STEPS; ++step_y) {
        for (int step_x = 0; step_x < SUBPIXEL_STEPS; ++step_x) {
            CairoSurface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size));
            CairoContext context(cairo_create(surface.get()));
            DotStamp& stamp = stamps.emplace_back();
            stamp.pixels.resize(static_cast<std::size_t>(size) * size);
            stamp.row_spans.assign(static_cast<std::size_t>(size), {0, 0});
            if (cairo_status(context.get()) != CAIRO_STATUS_SUCCESS)
                continue;
            cairo_new_path(context.get());
            cairo_arc(context.get(), center + static_cast<double>(step_x) / SUBPIXEL_STEPS,
                      center + static_cast<double>(step_y) / SUBPIXEL_STEPS, radius, 0.0, 2.0 * std::numbers::pi);
            fill_with_edge(context.get(), style.fill, style.alpha, style.edge, style.edge_points);
            cairo_surface_flush(surface.get());
            const unsigned char* data = cairo_image_surface_get_data(surface.get());
            const int stride = cairo_image_surface_get_stride(surface.get());
            for (int row = 0; row < size; ++row) {
                const auto* line = reinterpret_cast<const std::uint32_t*>(data +
                                                                          static_cast<std::ptrdiff_t>(row) * stride);
                int begin = size, end = 0;
                for (int column = 0; column < size; ++column) {
                    const std::uint32_t pixel = line[column];
                    if (pixel == 0)
                        continue;
                    begin = std::min(begin, column);
                    end = column + 1;
                    stamp.pixels[static_cast<std::size_t>(row) * size + column] = {
                        static_cast<float>((pixel >> 16) & 0xff) / 255.0f,
                        static_cast<float>((pixel >> 8) & 0xff) / 255.0f, static_cast<float>(pixel & 0xff) / 255.0f,
                        static_cast<float>(pixel >> 24) / 255.0f};
                }
                if (begin < end)
                    stamp.row_spans[row] = {begin, end};
            }
        }
    }
    return stamps;
}

}  // namespace

Figure::Figure(double width_inches, double height_inches, Color background)
    : width_(static_cast<int>(std::lround(width_inches * DPI))),
      height_(static_cast<int>(std::lround(height_inches * DPI))) {
    surface_.reset(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width_, height_));
    context_.reset(cairo_create(surface_.get()));
    // A context in an error state ignores every later call, so the marks drawn on it are harmless no-ops.
    created_ = cairo_status(context_.get()) == CAIRO_STATUS_SUCCESS;
    if (!created_)
        return;
    CairoFontOptions options(cairo_font_options_create());
    cairo_font_options_set_hint_metrics(options.get(), CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options.get(), CAIRO_HINT_STYLE_NONE);
    cairo_set_font_options(context_.get(), options.get());
    set_source(context_.get(), background);
    cairo_paint(context_.get());
}

void Figure::select_font(const TextStyle& style) const {
    cairo_set_font_face(context_.get(), serif_face(style.bold));
    cairo_set_font_size(context_.get(), points(style.size_points));
}

double Figure::text_width(std::string_view text, const TextStyle& style) const {
    select_font(style);
    const std::string owned(text);
    cairo_text_extents_t extents;
    cairo_text_extents(context_.get(), owned.c_str(), &extents);
    return extents.x_advance;
}

double Figure::text_height(std::string_view text, const TextStyle& style) const {
    select_font(style);
    const std::string owned(text);
    cairo_text_extents_t extents;
    cairo_text_extents(context_.get(), owned.c_str(), &extents);
    return extents.height;
}

void Figure::text(double x, double y, std::string_view text, const TextStyle& style, HAlign h, VAlign v) const {
    if (text.empty())
        return;
    select_font(style);
    const std::string owned(text);
    cairo_text_extents_t extents;
    cairo_text_extents(context_.get(), owned.c_str(), &extents);
    // Vertical anchors use the cap height, so labels of different letters line up on one row.
    cairo_text_extents_t capitals;
    cairo_text_extents(context_.get(), "H", &capitals);
    const double cap_height = -capitals.y_bearing;

    double dx = 0.0;
    if (h == HAlign::center)
        dx = -extents.x_advance / 2.0;
    if (h == HAlign::right)
        dx = -extents.x_advance;
    double dy = 0.0;
    if (v == VAlign::center)
        dy = cap_height / 2.0;
    if (v == VAlign::top)
        dy = cap_height;

    cairo_save(context_.get());
    cairo_translate(context_.get(), x, y);
    cairo_rotate(context_.get(), -radians(style.rotation_degrees));
    set_source(context_.get(), style.color);
    cairo_move_to(context_.get(), dx, dy);
    cairo_show_text(context_.get(), owned.c_str());
    cairo_restore(context_.get());
}

ErrorOr<void> Figure::check_drawn() const {
    if (!created_)
        return Error{"chart surface could not be created"};
    if (cairo_status(context_.get()) != CAIRO_STATUS_SUCCESS)
        return Error{std::string("chart drawing failed: ") + cairo_status_to_string(cairo_status(context_.get()))};
    cairo_surface_flush(surface_.get());
    return {};
}

ErrorOr<CairoSurface> Figure::release_pixels() {
    CORVANE_TRY(check_drawn());
    context_.reset();
    created_ = false;
    return std::move(surface_);
}

ErrorOr<std::string> Figure::encode_png() const {
    CORVANE_TRY(check_drawn());
    std::string png;
    if (cairo_surface_write_to_png_stream(surface_.get(), append_to_string, &png) != CAIRO_STATUS_SUCCESS)
        return Error{"chart could not be encoded as PNG"};
    return png;
}

Axes::Axes(const Figure& figure, Area area, Range x, Range y, std::optional<Color> background)
    : figure_(figure), x_(x), y_(y) {
    left_ = area.left * figure.width();
    right_ = area.right * figure.width();
    top_ = (1.0 - area.top) * figure.height();
    bottom_ = (1.0 - area.bottom) * figure.height();
    if (!(x_.high > x_.low))
        x_ = with_margins(x_, 0.0);
    if (!(y_.high > y_.low))
        y_ = with_margins(y_, 0.0);
    if (background) {
        cairo_t* context = figure.context();
        set_source(context, *background);
        cairo_rectangle(context, left_, top_, right_ - left_, bottom_ - top_);
        cairo_fill(context);
    }
}

Axes Axes::equal_aspect(const Figure& figure, Area area, Range x, Range y, std::optional<Color> background) {
    const double width = (area.right - area.left) * figure.width();
    const double height = (area.top - area.bottom) * figure.height();
    const double scale = std::min(width / (x.high - x.low), height / (y.high - y.low));
    const double used_width = scale * (x.high - x.low) / figure.width();
    const double used_height = scale * (y.high - y.low) / figure.height();
    const double middle_x = (area.left + area.right) / 2.0;
    const double middle_y = (area.bottom + area.top) / 2.0;
    const Area shrunk{middle_x - used_width / 2.0, middle_x + used_width / 2.0, middle_y - used_height / 2.0,
                      middle_y + used_height / 2.0};
    return Axes(figure, shrunk, x, y, background);
}

void Axes::rectangle(double x0, double y0, double x1, double y1, Color fill, double alpha, std::optional<Color> edge,
                     double edge_points) const {
    cairo_t* context = figure_.context();
    const double left = std::min(px(x0), px(x1));
    const double top = std::min(py(y0), py(y1));
    cairo_rectangle(context, left, top, std::abs(px(x1) - px(x0)), std::abs(py(y1) - py(y0)));
    fill_with_edge(context, fill, alpha, edge, edge_points);
}

void Axes::vertical_band(double x0, double x1, Color fill, double alpha) const {
    cairo_t* context = figure_.context();
    const double left = std::min(px(x0), px(x1));
    cairo_rectangle(context, left, top_, std::abs(px(x1) - px(x0)), bottom_ - top_);
    set_source(context, fill, alpha);
    cairo_fill(context);
}

void Axes::wedge(double cx, double cy, double outer, double inner, double from_degrees, double to_degrees, Color fill,
                 std::optional<Color> edge, double edge_points) const {
    cairo_t* context = figure_.context();
    const double center_x = px(cx);
    const double center_y = py(cy);
    // Data angles run counter-clockwise with y up; on the y-down surface that is the negative direction.
    cairo_new_path(context);
    cairo_arc_negative(context, center_x, center_y, outer * scale_x(), -radians(from_degrees), -radians(to_degrees));
    if (inner > 0.0)
        cairo_arc(context, center_x, center_y, inner * scale_x(), -radians(to_degrees), -radians(from_degrees));
    else
        cairo_line_to(context, center_x, center_y);
    cairo_close_path(context);
    fill_with_edge(context, fill, 1.0, edge, edge_points, CAIRO_LINE_JOIN_MITER);
}

void Axes::disc(double cx, double cy, double radius, Color fill) const {
    cairo_t* context = figure_.context();
    cairo_new_path(context);
    cairo_arc(context, px(cx), py(cy), radius * scale_x(), 0.0, 2.0 * std::numbers::pi);
    set_source(context, fill);
    cairo_fill(context);
}

void Axes::dot(double x, double y, double area_points, Color fill, double alpha, std::optional<Color> edge,
               double edge_points) const {
    cairo_t* context = figure_.context();
    // A marker's area is the square of its diameter in points.
    const double radius = points(std::sqrt(std::max(area_points, 0.0)) / 2.0);
    cairo_new_path(context);
    cairo_arc(context, px(x), py(y), radius, 0.0, 2.0 * std::numbers::pi);
    fill_with_edge(context, fill, alpha, edge, edge_points);
}

void Axes::dots(std::span<const DataPoint> positions, const DotStyle& style) const {
    // Thousands of translucent antialiased arcs cost Cairo a microsecond or more each; instead one dot is
    // pre-rendered per sub-pixel offset and the dots are composited by hand (in drawing order) onto a
    // transparent layer over the area, which Cairo then paints under whatever clip is in force.
    const double radius = points(std::sqrt(std::max(style.area_points, 0.0)) / 2.0);
    const double reach = radius + (style.edge ? points(style.edge_points) / 2.0 : 0.0);
    const int center = static_cast<int>(std::ceil(reach)) + 2;
    const int size = 2 * center + 2;
    const int layer_left = static_cast<int>(std::floor(left_)), layer_top = static_cast<int>(std::floor(top_));
    const int layer_width = static_cast<int>(std::ceil(right_)) - layer_left;
    const int layer_height = static_cast<int>(std::ceil(bottom_)) - layer_top;
    if (positions.empty() || layer_width <= 0 || layer_height <= 0 || !(radius > 0.0))
        return;
    const std::vector<DotStamp> stamps = render_dot_stamps(style, radius, size, center);

    const auto layer_size = static_cast<std::size_t>(layer_width) * layer_height;
    std::vector<Premultiplied> layer(layer_size);
    // Padded so that the flags can be read eight at a time.
    const auto opaque_stride = static_cast<std::size_t>(layer_width) + 8;
    std::vector<std::uint8_t> opaque(opaque_stride * layer_height + 8, 0);
    // The columns any offset's dot covers, per row, and per centre pixel whether they are all opaque.
    std::vector<std::pair<int, int>> any_offset_spans(static_cast<std::size_t>(size), {size, 0});
    for (const DotStamp& stamp : stamps)
        for (int row = 0; row < size; ++row) {
            const auto [begin, end] = stamp.row_spans[row];
            if (begin < end)
                any_offset_spans[row] = {std::min(any_offset_spans[row].first, begin),
                                         std::max(any_offset_spans[row].second, end)};
        }
    for (auto& [begin, end] : any_offset_spans)
        if (begin >= end)
            begin = end = 0;
    const auto hidden_width = static_cast<std::size_t>(layer_width) + 2 * size + 2;
    std::vector<std::uint8_t> hidden_centres(hidden_width * (static_cast<std::size_t>(layer_height) + 2 * size + 2), 0);
    // Front to back: the last dot is composited first and each earlier one goes under what is there, so a
    // dot whose every pixel is already opaque would not show and is skipped without changing the picture.
    for (auto it = positions.rbegin(); it != positions.rend(); ++it) {
        const DataPoint& point = *it;
        const double x = px(point.x), y = py(point.y);
        // Also rejects non-finite coordinates, before any conversion to integers.
        if (!(x > layer_left - size && x < layer_left + layer_width + size && y > layer_top - size &&
              y < layer_top + layer_height + size))
            continue;
        // The range test above keeps both within a long; floor(v + 0.5) rounds as lround does, halves aside.
        const auto quarter_x = static_cast<long>(std::floor(x * SUBPIXEL_STEPS + 0.5));
        const auto quarter_y = static_cast<long>(std::floor(y * SUBPIXEL_STEPS + 0.5));
        const long pixel_x = quarter_x >= 0 ? quarter_x / SUBPIXEL_STEPS
                                            : (quarter_x - SUBPIXEL_STEPS + 1) / SUBPIXEL_STEPS;
        const long pixel_y = quarter_y >= 0 ? quarter_y / SUBPIXEL_STEPS
                                            : (quarter_y - SUBPIXEL_STEPS + 1) / SUBPIXEL_STEPS;
        const DotStamp& stamp = stamps[static_cast<std::size_t>(
            (quarter_y - pixel_y * SUBPIXEL_STEPS) * SUBPIXEL_STEPS + (quarter_x - pixel_x * SUBPIXEL_STEPS))];
        // Stamp origin in layer pixels.
        const int origin_x = static_cast<int>(pixel_x) - center - layer_left;
        const int origin_y = static_cast<int>(pixel_y) - center - layer_top;
        const int first_row = std::max(0, -origin_y), last_row = std::min(size, layer_height - origin_y);
        auto clamped_span = [&](const std::vector<std::pair<int, int>>& spans, int row) {
            const auto [begin, end] = spans[row];
            return std::pair{std::max(begin, -origin_x), std::min(end, layer_width - origin_x)};
        };
        auto hidden = [&](const std::vector<std::pair<int, int>>& spans) {
            for (int row = first_row; row < last_row; ++row) {
                const auto [begin, end] = clamped_span(spans, row);
                if (!all_set(opaque.data() + static_cast<std::size_t>(origin_y + row) * opaque_stride + origin_x +
                                 begin,
                             end - begin))
                    return false;
            }
            return true;
        };
        // Opacity only grows, so a pixel found hidden for every offset stays hidden: most dots of a dense
        // cloud then cost one look-up instead of a walk over their rows.
        std::uint8_t& hidden_here = hidden_centres[static_cast<std::size_t>(pixel_y - layer_top + size) * hidden_width +
                                                   static_cast<std::size_t>(pixel_x - layer_left + size)];
        if (hidden_here)
            continue;
        if (hidden(any_offset_spans)) {
            hidden_here = 1;
            continue;
        }
        if (hidden(stamp.row_spans))
            continue;
        for (int row = first_row; row < last_row; ++row) {
            const auto [begin, end] = clamped_span(stamp.row_spans, row);
            const std::size_t line = static_cast<std::size_t>(origin_y + row) * layer_width + origin_x;
            const std::size_t opaque_line = static_cast<std::size_t>(origin_y + row) * opaque_stride + origin_x;
            const Premultiplied* source = stamp.pixels.data() + static_cast<std::size_t>(row) * size;
            for (int column = begin; column < end; ++column) {
                Premultiplied& target = layer[line + column];
                const Premultiplied& dot = source[column];
                const float show = 1.0f - target.alpha;
                target.red += dot.red * show;
                target.green += dot.green * show;
                target.blue += dot.blue * show;
                target.alpha += dot.alpha * show;
                opaque[opaque_line + column] = target.alpha >= OPAQUE_ALPHA;
            }
        }
    }

    CairoSurface image(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, layer_width, layer_height));
    if (cairo_surface_status(image.get()) != CAIRO_STATUS_SUCCESS)
        return;
    unsigned char* data = cairo_image_surface_get_data(image.get());
    const int stride = cairo_image_surface_get_stride(image.get());
    // Rounds to the nearest level (values are in 0..1); a library call per channel would cost more than the dots.
    auto level = [](float value) { return static_cast<std::uint32_t>(std::clamp(value, 0.0f, 1.0f) * 255.0f + 0.5f); };
    for (int row = 0; row < layer_height; ++row) {
        auto* line = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(row) * stride);
        const Premultiplied* source = layer.data() + static_cast<std::size_t>(row) * layer_width;
        for (int column = 0; column < layer_width; ++column) {
            const Premultiplied& pixel = source[column];
            line[column] = level(pixel.alpha) << 24 | level(pixel.red) << 16 | level(pixel.green) << 8 |
                           level(pixel.blue);
        }
    }
    cairo_surface_mark_dirty(image.get());
    cairo_t* context = figure_.context();
    cairo_set_source_surface(context, image.get(), layer_left, layer_top);
    cairo_paint(context);
}

void Axes::dashed_circle(double cx, double cy, double radius, Color color, double line_points, double on_points,
                         double off_points) const {
    if (!(radius > 0.0))
        return;
    cairo_t* context = figure_.context();
    cairo_save(context);
    cairo_new_path(context);
    cairo_translate(context, px(cx), py(cy));
    cairo_scale(context, scale_x(), scale_y());
    cairo_arc(context, 0.0, 0.0, radius, 0.0, 2.0 * std::numbers::pi);
    cairo_restore(context);  // stroke in pixel units, so the line keeps its width on both axes
    const double dashes[2] = {points(on_points), points(off_points)};
    cairo_save(context);
    cairo_set_dash(context, dashes, 2, 0.0);
    cairo_set_line_width(context, points(line_points));
    set_source(context, color);
    cairo_stroke(context);
    cairo_restore(context);
}

void Axes::line(double x0, double y0, double x1, double y1, Color color, double line_points) const {
    cairo_t* context = figure_.context();
    cairo_new_path(context);
    cairo_move_to(context, px(x0), py(y0));
    cairo_line_to(context, px(x1), py(y1));
    set_source(context, color);
    cairo_set_line_width(context, points(line_points));
    cairo_set_line_cap(context, CAIRO_LINE_CAP_BUTT);
    cairo_stroke(context);
}

void Axes::polygon(const std::vector<std::pair<double, double>>& vertices, Color fill, std::optional<Color> edge,
                   double edge_points) const {
    if (vertices.empty())
        return;
    cairo_t* context = figure_.context();
    cairo_new_path(context);
    for (const auto& [x, y] : vertices)
        cairo_line_to(context, px(x), py(y));
    cairo_close_path(context);
    fill_with_edge(context, fill, 1.0, edge, edge_points, CAIRO_LINE_JOIN_ROUND);
}

void Axes::marker(double x, double y, const std::vector<std::pair<double, double>>& offsets_points, Color fill,
                  double edge_points) const {
    if (offsets_points.empty())
        return;
    cairo_t* context = figure_.context();
    cairo_new_path(context);
    for (const auto& [dx, dy] : offsets_points)
        cairo_line_to(context, px(x) + points(dx), py(y) - points(dy));
    cairo_close_path(context);
    set_source(context, fill);
    cairo_fill_preserve(context);
    cairo_set_line_width(context, points(edge_points));
    cairo_set_line_join(context, CAIRO_LINE_JOIN_MITER);
    cairo_stroke(context);
}

void Axes::text(double x, double y, std::string_view text, const TextStyle& style, HAlign h, VAlign v) const {
    figure_.text(px(x), py(y), text, style, h, v);
}

void Axes::spine(Side side, Color color) const {
    cairo_t* context = figure_.context();
    cairo_new_path(context);
    switch (side) {
    case Side::left:
        cairo_move_to(context, left_, top_);
        cairo_line_to(context, left_, bottom_);
        break;
    case Side::right:
        cairo_move_to(context, right_, top_);
        cairo_line_to(context, right_, bottom_);
        break;
    case Side::bottom:
        cairo_move_to(context, left_, bottom_);
        cairo_line_to(context, right_, bottom_);
        break;
    case Side::top:
        cairo_move_to(context, left_, top_);
        cairo_line_to(context, right_, top_);
        break;
    }
    set_source(context, color);
    cairo_set_line_width(context, points(SPINE_POINTS));
    cairo_set_line_cap(context, CAIRO_LINE_CAP_SQUARE);
    cairo_stroke(context);
}

void Axes::x_label(std::string_view text, const TextStyle& style, double below_points) const {
    figure_.text((left_ + right_) / 2.0, bottom_ + points(below_points), text, style, HAlign::center, VAlign::top);
}

void Axes::y_label(std::string_view text, const TextStyle& style, double left_points) const {
    TextStyle rotated = style;
    rotated.rotation_degrees = 90.0;
    // Rotated a quarter turn, the text's baseline side faces the area: its "baseline" anchor sits
    // left_points away from the left edge, the glyphs extend leftwards from there.
    figure_.text(left_ - points(left_points), (top_ + bottom_) / 2.0, text, rotated, HAlign::center, VAlign::baseline);
}

void Axes::title(std::string_view text, const TextStyle& style, double pad_points) const {
    figure_.text((left_ + right_) / 2.0, top_ - points(pad_points), text, style, HAlign::center, VAlign::baseline);
}

void Axes::legend(const std::vector<LegendEntry>& entries, const TextStyle& style) const {
    if (entries.empty())
        return;
    cairo_t* context = figure_.context();
    const double font = points(style.size_points);
    const double handle_width = 2.0 * font;
    const double handle_height = 0.7 * font;
    const double text_pad = 0.8 * font;
    const double row_gap = 0.5 * font;
    const double inset = 0.5 * font + 0.4 * font;  // distance to the axes corner plus the inner padding

    double widest = 0.0;
    for (const LegendEntry& entry : entries)
        widest = std::max(widest, figure_.text_width(entry.label, style));
    const double content_left = right_ - inset - (handle_width + text_pad + widest);

    for (std::size_t i = 0; i < entries.size(); ++i) {
        const LegendEntry& entry = entries[i];
        const double row_middle = top_ + inset + static_cast<double>(i) * (font + row_gap) + font / 2.0;
        cairo_new_path(context);
        if (entry.mark == LegendEntry::Mark::patch) {
            cairo_rectangle(context, content_left, row_middle - handle_height / 2.0, handle_width, handle_height);
        } else {
            const double radius = points(std::sqrt(std::max(entry.dot_area_points, 0.0)) / 2.0);
            cairo_arc(context, content_left + handle_width / 2.0, row_middle, radius, 0.0, 2.0 * std::numbers::pi);
        }
        set_source(context, entry.fill, entry.alpha);
        if (entry.edge) {
            cairo_fill_preserve(context);
            set_source(context, *entry.edge, entry.alpha);
            cairo_set_line_width(context, points(entry.edge_points));
            cairo_stroke(context);
        } else {
            cairo_fill(context);
        }
        figure_.text(content_left + handle_width + text_pad, row_middle, entry.label, style, HAlign::left,
                     VAlign::center);
    }
}

void Axes::clip() const {
    cairo_t* context = figure_.context();
    cairo_save(context);
    cairo_new_path(context);
    cairo_rectangle(context, left_, top_, right_ - left_, bottom_ - top_);
    cairo_clip(context);
}

void Axes::unclip() const { cairo_restore(figure_.context()); }

std::vector<double> nice_ticks(Range range, int max_bins) {
    const double span = range.high - range.low;
    if (!(span > 0.0) || !std::isfinite(span) || max_bins < 1)
        return {};
    const double raw_step = span / max_bins;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw_step)));
    constexpr double EPSILON = 1e-9;
    double step = 10.0 * magnitude;
    for (double multiple : {1.0, 2.0, 2.5, 5.0, 10.0}) {
        const double candidate = multiple * magnitude;
        if (candidate < raw_step * (1.0 - EPSILON))
            continue;
        const double count = std::floor(range.high / candidate + EPSILON) - std::ceil(range.low / candidate - EPSILON);
        if (count <= max_bins) {
            step = candidate;
            break;
        }
    }
    std::vector<double> ticks;
    const double first = std::ceil(range.low / step - EPSILON);
    const double last = std::floor(range.high / step + EPSILON);
    for (double k = first; k <= last; k += 1.0) {
        const double tick = k * step;
        ticks.push_back(std::abs(tick) < step * EPSILON ? 0.0 : tick);
    }
    return ticks;
}

std::vector<std::string> tick_labels(const std::vector<double>& ticks) {
    int decimals = 0;
    for (; decimals < 8; ++decimals) {
        const bool exact = std::all_of(ticks.begin(), ticks.end(), [decimals](double tick) {
            return std::abs(tick - round_to(tick, decimals)) <= 1e-9 * std::max(1.0, std::abs(tick));
        });
        if (exact)
            break;
    }
    std::vector<std::string> labels;
    labels.reserve(ticks.size());
    for (double tick : ticks) {
        std::string label = format_fixed(tick, decimals);
        // A typographic minus, as charts usually print it.
        if (!label.empty() && label.front() == '-')
            label = "\u2212" + label.substr(1);
        labels.push_back(std::move(label));
    }
    return labels;
}

Range with_margins(Range range, double fraction) {
    if (!std::isfinite(range.low) || !std::isfinite(range.high))
        return {0.0, 1.0};
    if (range.high < range.low)
        std::swap(range.low, range.high);
    if (range.high - range.low <= 1e-12 * std::max(1.0, std::abs(range.high))) {
        // A single value: open the range up around it so the transform stays defined.
        const double half = range.high == 0.0 ? 0.05 : 0.05 * std::abs(range.high);
        range = {range.low - half, range.high + half};
    }
    const double span = range.high - range.low;
    return {range.low - fraction * span, range.high + fraction * span};
}

}  // namespace corvane::report::plot
