/*
 * Tests the report's charts in two ways. Helpers that compute angles, colours, rings and bins are
 * compared with numbers worked out by hand. Whole charts are drawn to PNG, decoded again with
 * Cairo and examined pixel by pixel, which catches drawing errors that the helpers cannot show.
 * The pixel tests share one route: decode turns the chart into a plain array of colours, and near
 * and count_near search it with a small tolerance, since smoothed edges blend colours.
 */
#include <cairo.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "corvane/report/charts.h"

namespace corvane::report {
namespace {

// Fed to the charts to check that non-finite data neither fails the drawing nor reaches a bin or a
// marker position.
constexpr double NOT_A_NUMBER = std::numeric_limits<double>::quiet_NaN();
constexpr double INFINITE = std::numeric_limits<double>::infinity();
constexpr auto BAND_COLORS = core::quality_band_colors();

// A decoded chart: pixels as 0xRRGGBB.
struct Decoded {
    // Stays 0 when decoding failed, which callers can test before they read pixels.
    int width = 0;
    int height = 0;
    // Row after row from the top, without the padding Cairo may keep at the end of a row.
    std::vector<std::uint32_t> pixels;

    // Does not check its arguments: x must be below width and y below height. The cast comes
    // before the multiplication so that the index is computed in the wider type.
    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// Read position within PNG bytes held elsewhere. The view owns nothing, so the chart must outlive
// the reader.
struct PngReader {
    std::string_view bytes;
    // Next unread byte; it never passes the end, because read_chunk advances it only after
    // checking the length.
    std::size_t offset = 0;
};

// Cairo's read callback: it must deliver exactly length bytes or report an error, as there is no
// way to return a shorter count.
cairo_status_t read_chunk(void* closure, unsigned char* data, unsigned int length) {
    auto* reader = static_cast<PngReader*>(closure);
    // Compares against what is left instead of adding length to offset, and leaves both the buffer
    // and the position untouched when too little remains.
    if (reader->bytes.size() - reader->offset < length)
        return CAIRO_STATUS_READ_ERROR;
    std::memcpy(data, reader->bytes.data() + reader->offset, length);
    reader->offset += length;
    return CAIRO_STATUS_SUCCESS;
}

// Decodes a chart's PNG bytes with Cairo; a chart that failed, or an image that does not decode, gives width 0.
Decoded decode(const ErrorOr<ChartImage>& chart) {
    if (!chart.ok()) {
        // Records the failure without stopping the test, as a helper that returns a value cannot
        // use ASSERT. The empty result then makes the caller's own checks fail.
        ADD_FAILURE() << "the chart failed: " << chart.error().message;
        return {};
    }
    PngReader reader{chart->png};
    // Cairo returns a surface object even on failure, so success has to be read from its status
    // and not from a null check. The smart pointer releases it on the early return as well.
    std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(
        cairo_image_surface_create_from_png_stream(read_chunk, &reader), cairo_surface_destroy);
    Decoded decoded;
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
        return decoded;
    // Cairo requires a flush before its pixel memory is read directly.
    cairo_surface_flush(surface.get());
    decoded.width = cairo_image_surface_get_width(surface.get());
    decoded.height = cairo_image_surface_get_height(surface.get());
    // Rows are addressed by stride in bytes, which may be larger than four times the width.
    const int stride = cairo_image_surface_get_stride(surface.get());
    const unsigned char* data = cairo_image_surface_get_data(surface.get());
    for (int y = 0; y < decoded.height; ++y)
        for (int x = 0; x < decoded.width; ++x) {
            std::uint32_t pixel;
            // Copying four bytes avoids an aligned access through a cast pointer and gives the
            // pixel in the machine's own byte order, as Cairo stores it. The mask then drops the
            // top byte and leaves 0xRRGGBB.
            std::memcpy(&pixel, data + static_cast<std::size_t>(y) * stride + 4 * x, 4);
            decoded.pixels.push_back(pixel & 0xFFFFFF);
        }
    return decoded;
}

// Compares channel by channel, because a difference of 1 in red would be 65536 between the whole
// numbers. With tolerance 6, 0x17172B accepts anything up to 0x1D1D31.
bool near(std::uint32_t pixel, std::uint32_t color, int tolerance = 6) {
    for (int shift : {0, 8, 16}) {
        const int a = static_cast<int>((pixel >> shift) & 0xFF), b = static_cast<int>((color >> shift) & 0xFF);
        if (std::abs(a - b) > tolerance)
            return false;
    }
    return true;
}

// Counts within a rectangle that includes x0 and y0 but not x1 and y1. It is clipped to the image,
// so a box around a point near the edge may reach outside.
int count_near(const Decoded& image, std::uint32_t color, int x0, int y0, int x1, int y1) {
    int count = 0;
    for (int y = std::max(y0, 0); y < std::min(y1, image.height); ++y)
        for (int x = std::max(x0, 0); x < std::min(x1, image.width); ++x)
            if (near(image.at(x, y), color))
                ++count;
    return count;
}

// Runs each chart with ordinary input and with the awkward kinds: no entries, a winning label that
// no pass carries, non-finite coordinates, and values without a single finite one. Each must still
// give a picture of the full size.
TEST(Charts, EveryChartDecodesAsPngOfItsFigureSizeOnCream) {
    const std::vector<core::SubScore> subscores = {{"breadth", "Sample breadth", 88, ""}, {"trades", "Trades", 12, ""}};
    const std::vector<core::ProjectedPoint> points = {{0, 0}, {1, 2}, {2, 1}, {-1, 0.5}};
    const std::vector<int> labels = {1, 1, 0, 0};
    const std::vector<core::ProjectedPoint> odd_points = {{0, 0}, {NOT_A_NUMBER, 2}, {2, INFINITE}, {-1, 0.5}};
    const std::vector<double> values = {1.1, 1.4, 1.4, 2.0, NOT_A_NUMBER};
    const std::vector<double> none = {NOT_A_NUMBER, INFINITE, -INFINITE};
    struct Case {
        const char* name;
        // Lambdas let charts with different arguments share one table. Some capture the vectors
        // above by reference, so the table must not outlive them.
        std::function<ErrorOr<ChartImage>()> draw;
        int width, height;
    };
    const Case cases[] = {
        {"gauge", [] { return gauge_png(72.5, BAND_COLORS); }, 880, 520},
        {"gauge small numeral", [] { return gauge_png(104, BAND_COLORS, false); }, 880, 520},
        {"risk bar", [] { return risk_bar_png(42); }, 880, 190},
        {"sub-scores", [&] { return subscores_png(subscores); }, 1040, 580},
        {"no sub-scores", [] { return subscores_png({}); }, 1040, 580},
        {"landscape", [&] { return landscape_png(points, labels, 1); }, 860, 640},
        {"landscape without passes", [] { return landscape_png({}, {}, 0); }, 860, 640},
        {"landscape without winners", [&] { return landscape_png(points, labels, 7); }, 860, 640},
        {"landscape with a non-finite pass", [&] { return landscape_png(odd_points, labels, 1); }, 860, 640},
        {"histogram", [&] { return hist_png(values, "Profit factor distribution", 1.3, 1.5, "Profit factor"); }, 860,
         430},
        {"histogram without finite values",
         [&] { return hist_png(none, "Drawdown distribution", 0, 0, "Equity DD %"); }, 860, 430},
    };
    for (const Case& c : cases) {
        const ErrorOr<ChartImage> image = c.draw();
        ASSERT_TRUE(image.ok()) << c.name << ": " << image.error().message;
        // The size is checked twice: here as the chart reports it, and below as the PNG itself
        // states it.
        EXPECT_EQ(image->width, c.width) << c.name;
        EXPECT_EQ(image->height, c.height) << c.name;
        const Decoded decoded = decode(image);
        ASSERT_EQ(decoded.width, c.width) << c.name;
        ASSERT_EQ(decoded.height, c.height) << c.name;
        // The corners show the figure ground, so the chart blends into the page.
        EXPECT_TRUE(near(decoded.at(0, 0), 0xF7F2E7, 0)) << c.name;
        EXPECT_TRUE(near(decoded.at(c.width - 1, c.height - 1), 0xF7F2E7, 0)) << c.name;
    }
}

// Angles run against the index: 180 degrees is the left end and 0 the right, so the first segment
// is the leftmost. Five segments span 180 / 5 = 36 degrees each, and of three the middle one
// covers 60 to 120. No segments gives an empty list.
TEST(Gauge, SegmentsRunFromLeftToRightInEqualSpans) {
    const std::vector<detail::GaugeSegment> five = detail::gauge_segments(5);
    ASSERT_EQ(five.size(), 5u);
    const double expected[5][2] = {{144, 180}, {108, 144}, {72, 108}, {36, 72}, {0, 36}};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_DOUBLE_EQ(five[i].from_degrees, expected[i][0]) << i;
        EXPECT_DOUBLE_EQ(five[i].to_degrees, expected[i][1]) << i;
    }
    const std::vector<detail::GaugeSegment> three = detail::gauge_segments(3);
    ASSERT_EQ(three.size(), 3u);
    EXPECT_DOUBLE_EQ(three[1].from_degrees, 60);
    EXPECT_DOUBLE_EQ(three[1].to_degrees, 120);
    EXPECT_TRUE(detail::gauge_segments(0).empty());
}

// The needle stands at 180 minus 1.8 times the score, so 72.5 gives 180 - 130.5 = 49.5 degrees.
// For 104 it stops at 0 degrees, while the numeral still shows 104. Halves go to the even
// neighbour: 72.5 reads 72 and 73.5 reads 74.
TEST(Gauge, NeedleIsClampedAndNumeralIsNotAndRoundsHalvesToEven) {
    const struct {
        double score, degrees;
        const char* numeral;
    } cases[] = {
        {0, 180, "0"},   {50, 90, "50"},     {100, 0, "100"},    {104, 0, "104"},
        {-3, 180, "-3"}, {72.5, 49.5, "72"}, {73.5, 47.7, "74"}, {25, 135, "25"},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(detail::gauge_needle_degrees(c.score), c.degrees, 1e-9) << c.score;
        EXPECT_EQ(detail::gauge_numeral(c.score), c.numeral) << c.score;
    }
}

TEST(Gauge, DrawnNeedlePointsWhereTheScoreSays) {
    // Locate the hub by its gold core, then look for the ink needle to its left, right and top.
    struct Case {
        double score;
        bool left, up, right;
    };
    const Case cases[] = {{0, true, false, false},
                          {50, false, true, false},
                          {100, false, false, true},
                          {104, false, false, true}};
    for (const Case& c : cases) {
        // The hub is found by averaging the positions of its gold pixels, so the test does not
        // depend on the chart's layout constants. The tolerance is tighter than the default to
        // keep similar colours out of the average.
        const Decoded image = decode(gauge_png(c.score, BAND_COLORS));
        long sum_x = 0, sum_y = 0, count = 0;
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x)
                if (near(image.at(x, y), 0xC9A961, 2))
                    sum_x += x, sum_y += y, ++count;
        // Without gold pixels the averages below would divide by zero.
        ASSERT_GT(count, 0) << c.score;
        const int hub_x = static_cast<int>(sum_x / count), hub_y = static_cast<int>(sum_y / count);
        constexpr std::uint32_t kInk = 0x17172B;
        // Each box is 8 pixels thick and starts 40 pixels from the centre, clear of the hub, which
        // would otherwise count in all directions. Image rows grow downwards, so the box above the
        // hub has the smaller y values.
        const int left = count_near(image, kInk, hub_x - 150, hub_y - 4, hub_x - 40, hub_y + 4);
        const int right = count_near(image, kInk, hub_x + 40, hub_y - 4, hub_x + 150, hub_y + 4);
        const int up = count_near(image, kInk, hub_x - 4, hub_y - 150, hub_x + 4, hub_y - 40);
        EXPECT_EQ(left > 0, c.left) << c.score;
        EXPECT_EQ(up > 0, c.up) << c.score;
        EXPECT_EQ(right > 0, c.right) << c.score;
    }
}

// Keeps the marker off both ends of the bar. NaN has to be handled apart, because comparisons with
// it are false and an ordinary clamp would pass it through; it goes to 1.
TEST(RiskBar, MarkerIsClampedToOneAndNinetyNine) {
    const std::pair<double, double> cases[] = {{0, 1}, {100, 99}, {42.3, 42.3}, {-5, 1}, {250, 99}, {NOT_A_NUMBER, 1}};
    for (auto [score, x] : cases)
        EXPECT_DOUBLE_EQ(detail::risk_marker_x(score), x) << score;
}

// A band includes its lower bound: 80 has the top colour and 79.9 the next one. Likewise 20 is
// still above the lowest band and 19.9 is in it.
TEST(SubScores, BarColorFollowsTheReliabilityBands) {
    const std::pair<double, std::string_view> cases[] = {
        {100, "#4E8D6E"}, {80, "#4E8D6E"}, {79.9, "#8FA24E"}, {60, "#8FA24E"},
        {40, "#C99A3B"},  {20, "#C0703C"}, {19.9, "#B4513E"}, {0, "#B4513E"},
    };
    for (auto [score, color] : cases)
        EXPECT_EQ(hex_text(detail::subscore_color(score)), color) << score;
}

// The first entry scores 95 and the others 10, so the first bar has the top band's colour and the
// rest the lowest band's. The colour met first from above tells which entry was drawn on top.
TEST(SubScores, FirstEntryIsTheTopRow) {
    const std::vector<core::SubScore> subscores = {{"breadth", "Sample breadth", 95, ""},
                                                   {"trades", "Trade count", 10, ""},
                                                   {"cohesion", "Cluster cohesion", 10, ""}};
    const Decoded image = decode(subscores_png(subscores));
    // Just right of the bars' common start, walk down until the first bar colour shows.
    const int x = static_cast<int>(0.34 * image.width) + 6;
    // Stays 0 if no bar is met, and black is near neither colour, so missing bars fail the test
    // too.
    std::uint32_t first = 0;
    for (int y = 0; y < image.height && first == 0; ++y)
        if (near(image.at(x, y), 0x4E8D6E) || near(image.at(x, y), 0xB4513E))
            first = image.at(x, y);
    EXPECT_TRUE(near(first, 0x4E8D6E)) << std::hex << first;
}

// The winners (0, 0) and (2, 0) have their mean at (1, 0) and lie 1 away from it, so the root mean
// square distance is 1 and the radius 2.2. The passes with another label do not affect the ring.
TEST(Landscape, RingSitsAtTheWinnersMeanWithTwicePointTwoTheirRmsDistance) {
    const std::vector<core::ProjectedPoint> points = {{0, 0}, {2, 0}, {10, 10}, {5, 5}};
    const std::vector<int> labels = {3, 3, 1, 1};
    const std::optional<detail::Ring> ring = detail::winning_ring(points, labels, 3);
    ASSERT_TRUE(ring);
    EXPECT_DOUBLE_EQ(ring->center_x, 1.0);
    EXPECT_DOUBLE_EQ(ring->center_y, 0.0);
    EXPECT_DOUBLE_EQ(ring->radius, 2.2);

    // A single winner lies on its own mean, which gives a ring of radius 0 and not an absent one.
    const std::optional<detail::Ring> single = detail::winning_ring(points, std::vector<int>{0, 1, 1, 1}, 0);
    ASSERT_TRUE(single);
    EXPECT_DOUBLE_EQ(single->radius, 0.0);

    // A label that no point carries gives no ring, as there is no mean to place it at.
    EXPECT_FALSE(detail::winning_ring(points, labels, 9));
    // Only pairs both lists hold count: the fourth point has no label here.
    const std::optional<detail::Ring> short_labels = detail::winning_ring(points, std::vector<int>{1, 1, 2}, 1);
    ASSERT_TRUE(short_labels);
    EXPECT_DOUBLE_EQ(short_labels->center_x, 1.0);
}

// The values 0 to 28 give bins of width 1, each holding its lower edge but not its upper one. The
// last bin is closed on both sides, so 27 and 28 both fall in it; otherwise the maximum would be
// lost.
TEST(Histogram, TwentyEightEqualBinsFromMinimumToMaximum) {
    std::vector<double> values;
    for (int i = 0; i <= 28; ++i)
        values.push_back(i);
    const detail::Histogram histogram = detail::histogram_bins(values);
    ASSERT_EQ(histogram.counts.size(), 28u);
    ASSERT_EQ(histogram.edges.size(), 29u);
    EXPECT_DOUBLE_EQ(histogram.edges.front(), 0);
    EXPECT_DOUBLE_EQ(histogram.edges.back(), 28);
    for (int i = 0; i < 27; ++i)
        EXPECT_EQ(histogram.counts[i], 1) << i;
    EXPECT_EQ(histogram.counts[27], 2);  // the maximum closes the last bin
}

// Only 1 and 2 survive from the mixed list, so they alone set the range. Equal values would give
// bins of width 0, so the range is widened by half a unit each way: for 5 it is 4.5 to 5.5, and 5
// lies 14 bins of 1/28 above the start, in the bin with index 14.
TEST(Histogram, NonFiniteValuesAreDroppedAndOneDistinctValueGetsAUnitSpan) {
    const std::vector<double> mixed = {1.0, NOT_A_NUMBER, INFINITE, -INFINITE, 2.0};
    const detail::Histogram histogram = detail::histogram_bins(mixed);
    int total = 0;
    for (int count : histogram.counts)
        total += count;
    EXPECT_EQ(total, 2);
    EXPECT_DOUBLE_EQ(histogram.edges.front(), 1.0);
    EXPECT_DOUBLE_EQ(histogram.edges.back(), 2.0);

    const detail::Histogram single = detail::histogram_bins(std::vector<double>{5, 5, 5});
    EXPECT_DOUBLE_EQ(single.edges.front(), 4.5);
    EXPECT_DOUBLE_EQ(single.edges.back(), 5.5);
    EXPECT_EQ(single.counts[14], 3);

    // Without finite values there is no minimum or maximum, so neither counts nor edges are
    // produced.
    EXPECT_TRUE(detail::histogram_bins(std::vector<double>{NOT_A_NUMBER, INFINITE}).counts.empty());
    EXPECT_TRUE(detail::histogram_bins({}).edges.empty());
}

// Searches the whole picture for the bar colour. The ground, 0xF7F2E7, differs from it by 31 in
// red, far outside the tolerance of 6, so an empty histogram counts 0.
TEST(Histogram, BarsAppearOnlyForFiniteValues) {
    constexpr std::uint32_t kBar = 0xD8CBA6;
    const Decoded with_bars = decode(hist_png(std::vector<double>{1, 2, 2, 3}, "t", 10, 11, "x"));
    const Decoded without = decode(hist_png(std::vector<double>{NOT_A_NUMBER, INFINITE}, "t", 10, 11, "x"));
    EXPECT_GT(count_near(with_bars, kBar, 0, 0, with_bars.width, with_bars.height), 0);
    EXPECT_EQ(count_near(without, kBar, 0, 0, without.width, without.height), 0);
}

}  // namespace
}  // namespace corvane::report
