/*
 * Groups optimisation passes by the value of one parameter, or of two, and takes the median
 * composite score of each group. An axis is first divided into bins, then each pass is placed
 * through bin_of, and the counts and medians are computed from the same groups. Passes lacking a
 * finite value or score are set to NaN beforehand, which keeps them out of both the axis range and
 * the groups. NaN also marks the median of an empty group, and the range functions skip it.
 */
#include "corvane/core/evaluation/landscape.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "corvane/core/columns.h"
#include "corvane/core/evaluation/scoring.h"

namespace corvane::core {

namespace {

constexpr double MISSING = std::numeric_limits<double>::quiet_NaN();

// The sorted distinct values, or nullopt as soon as there are more than limit of them; a short
// sorted vector beats a hash set at a dozen entries and never holds more.
std::optional<std::vector<double>> few_distinct(const std::vector<double>& values, std::size_t limit) {
    std::vector<double> distinct;
    for (double value : values) {
        // NaN has no place in an ordering, so letting it in would break the sorted order that
        // lower_bound relies on.
        if (!std::isfinite(value))
            continue;
        auto place = std::lower_bound(distinct.begin(), distinct.end(), value);
        if (place != distinct.end() && *place == value)
            continue;
        // Checked only after the duplicate test, so a column with exactly limit distinct values
        // still succeeds however often they repeat.
        if (distinct.size() == limit)
            return std::nullopt;
        distinct.insert(place, value);
    }
    return distinct;
}

// Covers low to high, both included, with bins a whole number wide. For 1 to 25 and at most 10
// bins, the span is 25, the width ceil(2.5) = 3 and the count ceil(25 / 3) = 9: 1-3, 4-6 and so
// on, with the last cut to 25-25.
AxisBins integer_bins(double low, double high, std::size_t max_bins) {
    AxisBins bins;
    bins.discrete = false;
    bins.integer = true;
    const double span = high - low + 1;
    bins.width = std::ceil(span / static_cast<double>(max_bins));
    const auto count = static_cast<std::size_t>(std::ceil(span / bins.width));
    for (std::size_t index = 0; index < count; ++index) {
        double first = low + static_cast<double>(index) * bins.width;
        bins.lows.push_back(first);
        bins.highs.push_back(std::min(first + bins.width - 1, high));
    }
    return bins;
}

AxisBins real_bins(double low, double high, std::size_t max_bins) {
    AxisBins bins;
    bins.discrete = false;
    bins.width = (high - low) / static_cast<double>(max_bins);
    for (std::size_t index = 0; index < max_bins; ++index) {
        bins.lows.push_back(low + static_cast<double>(index) * bins.width);
        // The last edge is high itself, not a computed sum, because rounding could put the sum
        // just below the largest value and bin_of would then reject it.
        bins.highs.push_back(index + 1 == max_bins ? high : low + static_cast<double>(index + 1) * bins.width);
    }
    return bins;
}

std::optional<std::pair<double, double>> finite_range(const std::vector<double>& values) {
    std::optional<std::pair<double, double>> range;
    for (double value : values) {
        if (!std::isfinite(value))
            continue;
        if (!range)
            range = std::pair{value, value};
        range->first = std::min(range->first, value);
        range->second = std::max(range->second, value);
    }
    return range;
}

// The medians of the groups; NaN for an empty group.
std::vector<double> group_medians(std::vector<std::vector<double>> groups) {
    std::vector<double> medians;
    medians.reserve(groups.size());
    for (auto& group : groups)
        medians.push_back(group.empty() ? MISSING : median(std::move(group)));
    return medians;
}

std::vector<std::size_t> group_counts(const std::vector<std::vector<double>>& groups) {
    std::vector<std::size_t> counts;
    counts.reserve(groups.size());
    for (const auto& group : groups)
        counts.push_back(group.size());
    return counts;
}

}  // namespace

// The position of the name in input_names is also the position of its column in inputs, so the two
// must stay parallel. The first match wins, and the pointer is into this object, valid only while
// inputs is left unchanged.
const std::vector<double>* AnalysedPasses::input(const std::string& name) const {
    auto found = std::find(input_names.begin(), input_names.end(), name);
    if (found == input_names.end())
        return nullptr;
    return &inputs[static_cast<std::size_t>(found - input_names.begin())];
}

std::optional<std::size_t> AxisBins::bin_of(double value) const {
    if (std::isnan(value) || lows.empty())
        return std::nullopt;
    if (discrete) {
        // Discrete bins hold single values, so only an exact match counts; a value between two of
        // them has no bin.
        auto place = std::lower_bound(lows.begin(), lows.end(), value);
        if (place == lows.end() || *place != value)
            return std::nullopt;
        return static_cast<std::size_t>(place - lows.begin());
    }
    // Whole-number bins leave gaps between one high and the next low. With bins 1-3 and 4-6,
    // 3.9999 rounds to 4 and lands in the second; unrounded, the division below would put it in
    // the first.
    if (integer)
        value = std::round(value);
    if (value < lows.front() || value > highs.back())
        return std::nullopt;
    if (!(width > 0))
        return 0;
    // The largest value of a real axis would land one past the end: over 0 to 10 with 5 bins of
    // width 2, 10 gives index 5, which is brought back to 4.
    auto index = static_cast<std::size_t>(std::floor((value - lows.front()) / width));
    return std::min(index, size() - 1);
}

AxisBins bin_axis(const std::vector<double>& values, std::size_t max_bins) {
    max_bins = std::max<std::size_t>(max_bins, 1);
    if (auto distinct = few_distinct(values, max_bins)) {
        AxisBins bins;
        bins.lows = *distinct;
        bins.highs = std::move(*distinct);
        return bins;
    }
    // The dereference holds because few_distinct gives up only on finding more than max_bins
    // finite values, and max_bins is at least 1. So there are at least two distinct values here
    // and low is below high.
    auto [low, high] = *finite_range(values);
    return is_integer_series(values) ? integer_bins(low, high, max_bins) : real_bins(low, high, max_bins);
}

std::optional<std::pair<double, double>> Slice::median_range() const { return finite_range(medians); }

std::optional<std::pair<double, double>> HeatMap::median_range() const { return finite_range(medians); }

Slice slice_of(const std::string& name, const std::vector<double>& values, const std::vector<double>& composite,
               std::size_t max_bins) {
    // Entries stay NaN unless both value and score are finite, so the bins span only passes that
    // are counted. This also guards the read of composite below: positions past its end remain NaN
    // and get no bin.
    std::vector<double> present(values.size(), MISSING);
    for (std::size_t pass = 0; pass < values.size() && pass < composite.size(); ++pass)
        if (std::isfinite(values[pass]) && std::isfinite(composite[pass]))
            present[pass] = values[pass];
    Slice slice;
    slice.name = name;
    slice.bins = bin_axis(present, max_bins);
    std::vector<std::vector<double>> groups(slice.bins.size());
    for (std::size_t pass = 0; pass < present.size(); ++pass)
        if (auto bin = slice.bins.bin_of(present[pass]))
            groups[*bin].push_back(composite[pass]);
    slice.counts = group_counts(groups);
    slice.medians = group_medians(std::move(groups));
    // A spread compares bins with each other, so it is set only when at least two hold passes;
    // otherwise the field keeps its initial value.
    auto filled = std::count_if(slice.counts.begin(), slice.counts.end(), [](std::size_t n) { return n > 0; });
    if (auto range = slice.median_range(); range && filled >= 2)
        slice.spread = range->second - range->first;
    return slice;
}

HeatMap heat_map_of(const std::string& x_name, const std::vector<double>& x_values, const std::string& y_name,
                    const std::vector<double>& y_values, const std::vector<double>& composite, std::size_t max_bins) {
    const std::size_t passes = std::min({x_values.size(), y_values.size(), composite.size()});
    std::vector<double> xs(passes, MISSING);
    std::vector<double> ys(passes, MISSING);
    // A pass needs both coordinates and a score; if one is missing it is dropped from both axes,
    // so neither axis gets a bin for a pass that cannot be placed.
    for (std::size_t pass = 0; pass < passes; ++pass) {
        if (std::isfinite(x_values[pass]) && std::isfinite(y_values[pass]) && std::isfinite(composite[pass])) {
            xs[pass] = x_values[pass];
            ys[pass] = y_values[pass];
        }
    }
    HeatMap map;
    map.x_name = x_name;
    map.y_name = y_name;
    map.x_bins = bin_axis(xs, max_bins);
    map.y_bins = bin_axis(ys, max_bins);
    // Cells are stored row by row, y choosing the row: with 4 x bins, x bin 1 and y bin 2 give
    // cell 2 * 4 + 1 = 9. Counts and medians keep this layout.
    std::vector<std::vector<double>> cells(map.x_bins.size() * map.y_bins.size());
    for (std::size_t pass = 0; pass < passes; ++pass) {
        auto x = map.x_bins.bin_of(xs[pass]);
        auto y = map.y_bins.bin_of(ys[pass]);
        if (x && y)
            cells[*y * map.x_bins.size() + *x].push_back(composite[pass]);
    }
    map.counts = group_counts(cells);
    map.medians = group_medians(std::move(cells));
    return map;
}

// Picks the two slices with the widest spread but returns their indices in ascending order, not by
// rank. Spreads 0.3, 0.1, 0.5 sort to 2, 0, 1 and give (0, 2). The stable sort lets the earlier
// slice win a tie.
std::optional<std::pair<std::size_t, std::size_t>> default_pair(const std::vector<Slice>& slices) {
    if (slices.size() < 2)
        return std::nullopt;
    std::vector<std::size_t> order(slices.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return slices[a].spread > slices[b].spread; });
    return std::pair{std::min(order[0], order[1]), std::max(order[0], order[1])};
}

}  // namespace corvane::core
