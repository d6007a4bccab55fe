/*
 * Checks how optimisation passes are grouped along one input or two and how the scores in each
 * group are summarised. Values first go through bin_axis, which gives the bins that slices and
 * heat maps build on; slice_of then takes a median score per bin, heat_map_of a median per pair of
 * bins, and default_pair picks two slices by their spread. The input and score vectors are
 * parallel, so one index means one pass in all of them. A missing value is written as NaN, both in
 * the inputs and in the results.
 */
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "corvane/core/evaluation/landscape.h"

namespace corvane::core {
namespace {

// NaN never equals itself, so results that may hold it are checked with std::isnan and not with
// EXPECT_EQ.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

// One bin_axis call and its expected bins. lows and highs run in parallel, one entry a bin, and
// for discrete bins both hold the value itself.
struct AxisCase {
    std::string what;
    std::vector<double> values;
    std::size_t max_bins;
    bool discrete;
    bool integer;
    std::vector<double> lows;
    std::vector<double> highs;
};

TEST(Landscape, BinsAnAxisByItsDistinctValuesOrByEqualWidths) {
    // Whole-number bins have inclusive ends with a gap of one between them: 1..7 is seven numbers,
    // so three bins need width 3, giving 1-3, 4-6 and 7. Real bins share their edges: 0..1 in four
    // parts meets at 0.25, 0.5 and 0.75. The integer flag stays false for discrete axes, even when
    // the values are whole.
    const std::vector<AxisCase> cases = {
        {"few values, each its own bin, sorted; absent and infinite left out",
         {3, 1, NaN, 2, 3, INF, 1},
         4,
         true,
         false,
         {1, 2, 3},
         {1, 2, 3}},
        {"exactly max_bins distinct values stay discrete",
         {0.5, 1.5, 2.5},
         3,
         true,
         false,
         {0.5, 1.5, 2.5},
         {0.5, 1.5, 2.5}},
        {"whole numbers 1..7 into 3 bins of width 3, the last cut at the maximum",
         {1, 2, 3, 4, 5, 6, 7},
         3,
         false,
         true,
         {1, 4, 7},
         {3, 6, 7}},
        {"whole numbers 0..9 into 5 bins of width 2",
         {9, 0, 1, 2, 3, 4, 5, 6, 7, 8},
         5,
         false,
         true,
         {0, 2, 4, 6, 8},
         {1, 3, 5, 7, 9}},
        {"reals 0..1 into 4 equal widths",
         {0, 0.1, 0.3, 0.55, 0.8, 1},
         4,
         false,
         false,
         {0, 0.25, 0.5, 0.75},
         {0.25, 0.5, 0.75, 1}},
        {"nothing present: no bins", {NaN, NaN}, 4, true, false, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AxisBins bins = bin_axis(c.values, c.max_bins);
        EXPECT_EQ(bins.discrete, c.discrete);
        EXPECT_EQ(bins.integer, c.integer);
        EXPECT_EQ(bins.lows, c.lows);
        EXPECT_EQ(bins.highs, c.highs);
    }
}

TEST(Landscape, EveryValueFallsInTheBinThatShowsIt) {
    AxisBins discrete = bin_axis({10, 20, 30}, 5);
    EXPECT_EQ(discrete.bin_of(20), 1u);
    // A discrete bin matches its own value alone, so 25 does not snap to 20 or 30.
    EXPECT_EQ(discrete.bin_of(25), std::nullopt);
    EXPECT_EQ(discrete.bin_of(NaN), std::nullopt);

    AxisBins whole = bin_axis({1, 2, 3, 4, 5, 6, 7}, 3);  // 1-3, 4-6, 7
    EXPECT_EQ(whole.bin_of(3), 0u);
    EXPECT_EQ(whole.bin_of(4), 1u);
    EXPECT_EQ(whole.bin_of(3.9999999999), 1u);  // a whole-number input read back with a rounding error
    EXPECT_EQ(whole.bin_of(7), 2u);
    EXPECT_EQ(whole.bin_of(8), std::nullopt);
    EXPECT_EQ(whole.bin_of(0), std::nullopt);

    AxisBins real = bin_axis({0, 0.1, 0.3, 0.55, 0.8, 1}, 4);
    EXPECT_EQ(real.bin_of(0), 0u);
    // A real value goes by its range: 0.3 lies between 0.25 and 0.5, which is bin 1.
    EXPECT_EQ(real.bin_of(0.3), 1u);
    EXPECT_EQ(real.bin_of(1), 3u);  // the last bin holds the maximum
    EXPECT_EQ(real.bin_of(1.01), std::nullopt);
}

// A 3 x 2 grid of inputs, a in {1, 2, 3} and b in {10, 20}, two passes a cell with known scores.
struct Grid {
    std::vector<double> a;
    std::vector<double> b;
    std::vector<double> composite;
};

// Builds twelve passes, with b changing slowest and the twin fastest. The first two entries are
// therefore both a = 1, b = 10, which the heat map test relies on when it erases that cell.
Grid tiny_grid() {
    Grid grid;
    for (double b : {10.0, 20.0})
        for (double a : {1.0, 2.0, 3.0})
            for (double twin : {0.0, 0.2}) {
                grid.a.push_back(a);
                grid.b.push_back(b);
                grid.composite.push_back(a + b / 10 + twin);  // cell median: a + b/10 + 0.1
            }
    return grid;
}

TEST(Landscape, SliceTakesTheMedianScoreOfEachValue) {
    Grid grid = tiny_grid();
    Slice slice = slice_of("a", grid.a, grid.composite);
    EXPECT_TRUE(slice.bins.discrete);
    EXPECT_EQ(slice.counts, (std::vector<std::size_t>{4, 4, 4}));
    // Stops the test here on a wrong size, so the loop below cannot index past the end.
    ASSERT_EQ(slice.medians.size(), 3u);
    // Along a, each value holds b = 10 and 20: scores a+1, a+1.2, a+2, a+2.2, median a + 1.6.
    for (std::size_t bin = 0; bin < 3; ++bin)
        EXPECT_NEAR(slice.medians[bin], static_cast<double>(bin) + 2.6, 1e-12);
    // The medians are 2.6, 3.6 and 4.6, and the spread is the highest less the lowest.
    EXPECT_NEAR(slice.spread, 2.0, 1e-12);

    // An absent input value and a non-finite score leave their pass out.
    grid.a.push_back(NaN);
    // A score of 100 is far outside the grid, so counting this pass anywhere would show.
    grid.composite.push_back(100);
    grid.a.push_back(3);
    grid.composite.push_back(NaN);
    Slice again = slice_of("a", grid.a, grid.composite);
    EXPECT_EQ(again.counts, slice.counts);
    EXPECT_EQ(again.medians, slice.medians);
}

TEST(Landscape, SliceOfManyValuesBinsThemAndLeavesUntestedRangesEmpty) {
    // 1..30 without 11..20: three bins of ten at most 3 bins, the middle one untested.
    std::vector<double> values;
    std::vector<double> composite;
    for (int value = 1; value <= 30; ++value) {
        if (value > 10 && value <= 20)
            continue;
        values.push_back(value);
        composite.push_back(value <= 10 ? 1.0 : 3.0);
    }
    Slice slice = slice_of("period", values, composite, 3);
    EXPECT_FALSE(slice.bins.discrete);
    // The bins are 1-10, 11-20 and 21-30; the middle one keeps its place with a count of zero.
    EXPECT_EQ(slice.counts, (std::vector<std::size_t>{10, 0, 10}));
    EXPECT_EQ(slice.medians[0], 1.0);
    EXPECT_TRUE(std::isnan(slice.medians[1]));
    EXPECT_EQ(slice.medians[2], 3.0);
    // Spread and range pass over the empty bin's NaN: 3 - 1 = 2.
    EXPECT_EQ(slice.spread, 2.0);
    EXPECT_EQ(slice.median_range(), (std::pair{1.0, 3.0}));

    Slice flat = slice_of("lots", {0.1, 0.1, 0.1}, {1, 2, 3});
    EXPECT_EQ(flat.spread, 0.0);  // one value: nothing to compare
}

TEST(Landscape, HeatMapCellsAreRowsOfTheSecondInputAcrossTheFirst) {
    Grid grid = tiny_grid();
    HeatMap map = heat_map_of("a", grid.a, "b", grid.b, grid.composite);
    ASSERT_EQ(map.x_bins.size(), 3u);
    ASSERT_EQ(map.y_bins.size(), 2u);
    EXPECT_EQ(map.counts, (std::vector<std::size_t>(6, 2)));
    // Cells lie row by row, so a = 2, b = 20 is index 1 * 3 + 1 = 4 with median 2 + 2 + 0.1 = 4.1.
    for (std::size_t y = 0; y < 2; ++y)
        for (std::size_t x = 0; x < 3; ++x)
            EXPECT_NEAR(map.medians[y * 3 + x], static_cast<double>(x + 1) + static_cast<double>(y + 1) + 0.1, 1e-12)
                << "cell a=" << x + 1 << " b=" << (y + 1) * 10;
    EXPECT_EQ(map.median_range(), (std::pair{2.1, 5.1}));

    // A pass lacking either input is left out; a cell nobody tested has no median.
    grid.a.erase(grid.a.begin(), grid.a.begin() + 2);  // the two passes of a=1, b=10 go
    // All three vectors lose the same entries, or the remaining passes would pair the wrong inputs
    // and scores.
    grid.b.erase(grid.b.begin(), grid.b.begin() + 2);
    grid.composite.erase(grid.composite.begin(), grid.composite.begin() + 2);
    grid.a.push_back(2);
    grid.b.push_back(NaN);
    grid.composite.push_back(50);
    HeatMap holed = heat_map_of("a", grid.a, "b", grid.b, grid.composite);
    // The map stays 3 x 2 because a = 1 still occurs with b = 20, and b = 10 with the other two
    // values.
    EXPECT_EQ(holed.counts, (std::vector<std::size_t>{0, 2, 2, 2, 2, 2}));
    EXPECT_TRUE(std::isnan(holed.medians[0]));
    EXPECT_NEAR(holed.medians[1], 3.1, 1e-12);
}

TEST(Landscape, DefaultPairIsTheTwoSlicesThatVaryMostInSliceOrder) {
    // Sets nothing but the spread, so the choice of pair is tested without bins or medians.
    auto slices_with = [](std::vector<double> spreads) {
        std::vector<Slice> slices(spreads.size());
        for (std::size_t index = 0; index < spreads.size(); ++index)
            slices[index].spread = spreads[index];
        return slices;
    };
    EXPECT_EQ(default_pair(slices_with({0.1, 0.9, 0.2, 0.5})), (std::pair<std::size_t, std::size_t>{1, 3}));
    // Equal spreads go to the earlier slices, and a spread of zero still qualifies. One slice
    // alone makes no pair.
    EXPECT_EQ(default_pair(slices_with({0.3, 0.3, 0.3})), (std::pair<std::size_t, std::size_t>{0, 1}));
    EXPECT_EQ(default_pair(slices_with({0.0, 0.0})), (std::pair<std::size_t, std::size_t>{0, 1}));
    EXPECT_EQ(default_pair(slices_with({0.7})), std::nullopt);
}

}  // namespace
}  // namespace corvane::core
