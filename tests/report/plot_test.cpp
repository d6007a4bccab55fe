#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "corvane/report/brand.h"
#include "corvane/report/plot.h"

namespace corvane::report::plot {
namespace {

// The largest difference of one colour channel between two figures of the same size.
int largest_channel_difference(const Figure& first, const Figure& second) {
    cairo_surface_flush(first.surface());
    cairo_surface_flush(second.surface());
    const unsigned char* first_data = cairo_image_surface_get_data(first.surface());
    const unsigned char* second_data = cairo_image_surface_get_data(second.surface());
    const int stride = cairo_image_surface_get_stride(first.surface());
    int largest = 0;
    for (int row = 0; row < first.height(); ++row)
        for (int byte = 0; byte < first.width() * 4; ++byte) {
            if (byte % 4 == 3)  // the unused byte of a pixel without alpha
                continue;
            const std::size_t at = static_cast<std::size_t>(row) * stride + byte;
            largest = std::max(largest, std::abs(int{first_data[at]} - int{second_data[at]}));
        }
    return largest;
}

// Dots drawn by hand must look like Cairo drawing each dot in turn. The centres sit on quarter pixels
// (one data unit is one pixel), so the only differences left are eight-bit rounding.
TEST(Dots, LookLikeCairoDrawingEachDotInTurn) {
    const DotStyle translucent{14.0, OTHER_CLUSTERS, 0.7, std::nullopt, 0.0};
    const DotStyle outlined{26.0, GOLD, 0.95, GOLD_DK, 0.5};
    std::vector<DataPoint> stacked;  // enough overlap that most of the earlier dots end up hidden
    for (int i = 0; i < 400; ++i)
        stacked.push_back({100.0 + (i * 37 % 41) * 0.25, 100.0 + (i * 53 % 43) * 0.25});
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<DataPoint> at_the_edges = {
        {-2.0, 50.0}, {199.75, 120.5}, {60.25, -1.5}, {nan, 40.0}, {30.0, std::numeric_limits<double>::infinity()},
        {1e300, 5.0}};
    const std::vector<DataPoint> one = {{80.5, 60.75}};
    struct Case {
        std::string name;
        DotStyle style;
        std::vector<DataPoint> points;
    };
    const std::vector<Case> cases = {
        {"stacked translucent", translucent, stacked},
        {"stacked outlined", outlined, stacked},
        {"clipped at the edges", outlined, at_the_edges},
        {"one dot", translucent, one},
        {"no dots", translucent, {}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Axes inset from the figure, so the clip to the area shows too.
        const Area area{0.1, 0.9, 0.1, 0.9};
        Figure by_cairo(1.0, 1.0, CREAM), by_hand(1.0, 1.0, CREAM);
        const Axes reference(by_cairo, area, Range{20.0, 180.0}, Range{20.0, 180.0}, CREAM);
        const Axes drawn(by_hand, area, Range{20.0, 180.0}, Range{20.0, 180.0}, CREAM);
        ASSERT_DOUBLE_EQ(drawn.scale_x(), 1.0);
        reference.clip();
        for (const DataPoint& point : test.points)
            if (std::isfinite(point.x) && std::isfinite(point.y))
                reference.dot(point.x, point.y, test.style.area_points, test.style.fill, test.style.alpha,
                              test.style.edge, test.style.edge_points);
        reference.unclip();
        drawn.clip();
        drawn.dots(test.points, test.style);
        drawn.unclip();
        EXPECT_LE(largest_channel_difference(by_cairo, by_hand), 3);
    }
}

}  // namespace
}  // namespace corvane::report::plot
