// The parameter landscape of the results screen: one slice chart per recommended input and a heat
// map over a pair of inputs, drawn as SVG by the _landscape template from the geometry made here.

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "corvane/base/color.h"
#include "corvane/base/number_format.h"
#include "corvane/core/evaluation/landscape.h"
#include "corvane/webapp/views/views.h"

namespace corvane::webapp::detail {
namespace {

using Json = nlohmann::ordered_json;

// Slice chart geometry, in SVG user units.
constexpr double SLICE_WIDTH = 320;
constexpr double SLICE_HEIGHT = 168;
constexpr double SLICE_LEFT = 46;
constexpr double SLICE_RIGHT = 10;
constexpr double SLICE_TOP = 10;
constexpr double SLICE_BOTTOM = 32;

// Heat map geometry.
constexpr double MAP_WIDTH = 620;
constexpr double MAP_HEIGHT = 384;
constexpr double MAP_LEFT = 84;
constexpr double MAP_RIGHT = 96;
constexpr double MAP_TOP = 10;
constexpr double MAP_BOTTOM = 58;

// Axis tick labels shown at most, so a dozen ranges stay legible on a small chart.
constexpr std::size_t MAX_SLICE_TICKS = 5;
constexpr std::size_t MAX_MAP_TICKS = 6;
// Longest input name written inside a chart before it is shortened.
constexpr std::size_t MAX_NAME_LENGTH = 32;

// The heat map's colour ramp, lowest score first: the report's pale track, its gold, its ink.
constexpr Color RAMP_LOW = BAR_TRACK;
constexpr Color RAMP_MIDDLE = GOLD;
constexpr Color RAMP_HIGH = INK;

std::string coordinate(double value) { return format_fixed(value, 1); }

std::string short_name(const std::string& name) {
    if (name.size() <= MAX_NAME_LENGTH)
        return name;
    std::size_t cut = MAX_NAME_LENGTH - 1;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
        --cut;  // never split a UTF-8 sequence
    return name.substr(0, cut) + "\u2026";
}

// Enough decimals to tell neighbouring bin edges apart, and no more.
int decimals_for(double step) {
    if (!(step > 0) || !std::isfinite(step))
        return 2;
    return std::clamp(static_cast<int>(std::ceil(-std::log10(step))) + 1, 0, 4);
}

std::string value_text(const core::AxisBins& bins, double value) {
    if (bins.integer || bins.discrete)
        return bins.integer ? format_fixed(value, 0) : format_plain(value);
    return format_fixed(value, decimals_for(bins.width));
}

std::string bin_text(const core::AxisBins& bins, std::size_t bin) {
    if (bins.discrete || bins.lows[bin] == bins.highs[bin])
        return value_text(bins, bins.lows[bin]);
    return value_text(bins, bins.lows[bin]) + "\u2013" + value_text(bins, bins.highs[bin]);
}

// Where a value sits along an axis of bins drawn side by side, in bins from the left edge (bin i
// spans i to i + 1): between the centres of neighbouring values on a discrete axis, in proportion
// within a range otherwise; clamped to the drawn axis.
double axis_position(const core::AxisBins& bins, double value) {
    const double count = static_cast<double>(bins.size());
    if (bins.size() == 0)
        return 0;
    if (bins.discrete) {
        if (bins.size() == 1 || value <= bins.lows.front())
            return 0.5;
        if (value >= bins.lows.back())
            return count - 0.5;
        auto upper = static_cast<std::size_t>(std::upper_bound(bins.lows.begin(), bins.lows.end(), value) -
                                              bins.lows.begin());
        double below = bins.lows[upper - 1];
        double above = bins.lows[upper];
        return static_cast<double>(upper) - 0.5 + (value - below) / (above - below);
    }
    if (!(bins.width > 0))
        return 0.5;
    // A whole-number bin holds its values from half below its first to half above its last.
    double origin = bins.integer ? bins.lows.front() - 0.5 : bins.lows.front();
    return std::clamp((value - origin) / bins.width, 0.0, count);
}

// A slice's tick label: a range of reals would not fit under its point, so it names the middle.
std::string slice_tick_text(const core::AxisBins& bins, std::size_t bin) {
    if (bins.discrete || bins.integer)
        return bin_text(bins, bin);
    return value_text(bins, (bins.lows[bin] + bins.highs[bin]) / 2);
}

// The bins whose labels fit: every one when few, else an even spread that keeps the first.
std::vector<std::size_t> labelled_bins(std::size_t count, std::size_t most) {
    std::vector<std::size_t> bins;
    if (count == 0)
        return bins;
    std::size_t step = (count + most - 1) / most;
    for (std::size_t bin = 0; bin < count; bin += step)
        bins.push_back(bin);
    return bins;
}

struct Scale {
    double low = 0;
    double high = 1;
    double to_low = 0;
    double to_high = 1;

    double operator()(double value) const { return to_low + (value - low) / (high - low) * (to_high - to_low); }
};

// A score axis over the range of medians, padded so no point sits on the frame.
Scale score_scale(std::pair<double, double> range, double bottom, double top) {
    double pad = (range.second - range.first) * 0.1;
    if (!(pad > 0))
        pad = std::max(std::fabs(range.first) * 0.05, 0.05);
    return {range.first - pad, range.second + pad, bottom, top};
}

std::string score_text(double value) { return format_fixed(value, 2); }

Color mix(Color from, Color to, double share) {
    return {from.r + (to.r - from.r) * share, from.g + (to.g - from.g) * share, from.b + (to.b - from.b) * share};
}

// The ramp colour of a share of the score range (0 lowest, 1 highest).
Color ramp(double share) {
    share = std::clamp(share, 0.0, 1.0);
    return share < 0.5 ? mix(RAMP_LOW, RAMP_MIDDLE, share * 2) : mix(RAMP_MIDDLE, RAMP_HIGH, share * 2 - 1);
}

std::string passes_text(std::size_t count) {
    return format_grouped(static_cast<double>(count), 0) + (count == 1 ? " pass" : " passes");
}

// The winning cluster's interquartile range as a span of the axis: on a discrete axis it takes in
// the whole bins of the values at its ends, so it encloses the cells it speaks of; at least a
// sliver wide so a zero-width range still shows.
std::pair<double, double> iqr_span(const core::AxisBins& bins, const core::ParamRec& param, double unit) {
    const double widen = bins.discrete ? 0.5 : 0.0;
    const double count = static_cast<double>(bins.size());
    double from = std::max(axis_position(bins, param.low) - widen, 0.0) * unit;
    double to = std::min(axis_position(bins, param.high) + widen, count) * unit;
    if (to - from < 3) {
        double middle = (from + to) / 2;
        from = middle - 1.5;
        to = middle + 1.5;
    }
    return {from, to};
}

Json slice_chart(const core::Slice& slice, const core::ParamRec& param) {
    const double plot_width = SLICE_WIDTH - SLICE_LEFT - SLICE_RIGHT;
    const double plot_bottom = SLICE_HEIGHT - SLICE_BOTTOM;
    const double unit = plot_width / static_cast<double>(std::max<std::size_t>(slice.bins.size(), 1));
    Json chart = {{"name", param.name},
                  {"recommended_text",
                   param.is_integer ? format_fixed(param.recommended, 0) : format_plain(param.recommended)},
                  {"low_text", format_plain(param.low)},
                  {"high_text", format_plain(param.high)},
                  {"stability", param.stability},
                  {"binned", !slice.bins.discrete},
                  {"bin_count", slice.bins.size()},
                  {"single", slice.bins.size() == 1},
                  {"width", SLICE_WIDTH},
                  {"height", SLICE_HEIGHT},
                  {"plot_left", SLICE_LEFT},
                  {"plot_top", SLICE_TOP},
                  {"plot_width", plot_width},
                  {"plot_height", plot_bottom - SLICE_TOP},
                  {"plot_bottom", plot_bottom}};
    auto range = slice.median_range();
    chart["has_points"] = range.has_value();
    if (!range)
        return chart;
    const Scale y = score_scale(*range, plot_bottom, SLICE_TOP);
    auto [iqr_from, iqr_to] = iqr_span(slice.bins, param, unit);
    chart["iqr"] = {{"x", coordinate(SLICE_LEFT + iqr_from)}, {"width", coordinate(iqr_to - iqr_from)}};
    chart["rec_x"] = coordinate(SLICE_LEFT + axis_position(slice.bins, param.recommended) * unit);

    Json points = Json::array();
    std::string path;
    bool joined = false;
    for (std::size_t bin = 0; bin < slice.bins.size(); ++bin) {
        if (slice.counts[bin] == 0) {
            joined = false;  // an empty bin breaks the line: nothing was tested there
            continue;
        }
        std::string x = coordinate(SLICE_LEFT + (static_cast<double>(bin) + 0.5) * unit);
        std::string cy = coordinate(y(slice.medians[bin]));
        path += (joined ? "L" : "M") + x + " " + cy;
        joined = true;
        points.push_back({{"x", x},
                          {"y", cy},
                          {"title", param.name + " " + bin_text(slice.bins, bin) + ": median composite " +
                                        score_text(slice.medians[bin]) + " \u00b7 " + passes_text(slice.counts[bin])}});
    }
    chart["path"] = path;
    chart["points"] = std::move(points);

    Json x_ticks = Json::array();
    for (std::size_t bin : labelled_bins(slice.bins.size(), MAX_SLICE_TICKS))
        x_ticks.push_back({{"x", coordinate(SLICE_LEFT + (static_cast<double>(bin) + 0.5) * unit)},
                           {"label", slice_tick_text(slice.bins, bin)}});
    chart["x_ticks"] = std::move(x_ticks);
    chart["x_tick_y"] = coordinate(plot_bottom + 14);
    Json y_ticks = Json::array({{{"y", coordinate(y(range->second))}, {"label", score_text(range->second)}}});
    if (score_text(range->first) != score_text(range->second))  // a level slice gets one label, not two on top
        y_ticks.push_back({{"y", coordinate(y(range->first))}, {"label", score_text(range->first)}});
    chart["y_ticks"] = std::move(y_ticks);
    chart["y_tick_x"] = coordinate(SLICE_LEFT - 6);
    return chart;
}

Json heat_map_ticks(const core::AxisBins& bins, double start, double unit, bool reversed) {
    Json ticks = Json::array();
    for (std::size_t bin : labelled_bins(bins.size(), MAX_MAP_TICKS)) {
        double offset = (static_cast<double>(bin) + 0.5) * unit;
        ticks.push_back(
            {{"at", coordinate(reversed ? start - offset : start + offset)}, {"label", bin_text(bins, bin)}});
    }
    return ticks;
}

Json heat_map_chart(const core::HeatMap& map, const core::ParamRec& x_param, const core::ParamRec& y_param) {
    const double plot_width = MAP_WIDTH - MAP_LEFT - MAP_RIGHT;
    const double plot_height = MAP_HEIGHT - MAP_TOP - MAP_BOTTOM;
    const double plot_bottom = MAP_TOP + plot_height;
    const std::size_t columns = std::max<std::size_t>(map.x_bins.size(), 1);
    const std::size_t rows = std::max<std::size_t>(map.y_bins.size(), 1);
    const double cell_width = plot_width / static_cast<double>(columns);
    const double cell_height = plot_height / static_cast<double>(rows);
    Json chart = {{"x_name", x_param.name},
                  {"y_name", y_param.name},
                  {"x_label", short_name(x_param.name)},
                  {"y_label", short_name(y_param.name)},
                  {"width", MAP_WIDTH},
                  {"height", MAP_HEIGHT},
                  {"plot_left", MAP_LEFT},
                  {"plot_top", MAP_TOP},
                  {"plot_width", plot_width},
                  {"plot_height", plot_height}};
    auto range = map.median_range();
    chart["has_cells"] = range.has_value();
    if (!range)
        return chart;
    const double span = range->second - range->first;
    Json cells = Json::array();
    for (std::size_t row = 0; row < map.y_bins.size(); ++row) {
        for (std::size_t column = 0; column < map.x_bins.size(); ++column) {
            std::size_t cell = row * map.x_bins.size() + column;
            bool empty = map.counts[cell] == 0;
            double share = span > 0 ? (map.medians[cell] - range->first) / span : 1.0;
            std::string where = x_param.name + " " + bin_text(map.x_bins, column) + ", " + y_param.name + " " +
                                bin_text(map.y_bins, row);
            cells.push_back({{"x", coordinate(MAP_LEFT + static_cast<double>(column) * cell_width)},
                             // The lowest values of the y input sit at the bottom, as on any chart.
                             {"y", coordinate(plot_bottom - static_cast<double>(row + 1) * cell_height)},
                             {"width", coordinate(cell_width)},
                             {"height", coordinate(cell_height)},
                             {"empty", empty},
                             {"fill", empty ? std::string() : hex_text(ramp(share))},
                             {"title", empty ? where + ": no pass tested"
                                             : where + ": median composite " + score_text(map.medians[cell]) +
                                                   " \u00b7 " + passes_text(map.counts[cell])}});
        }
    }
    chart["cells"] = std::move(cells);

    auto [box_left, box_right] = iqr_span(map.x_bins, x_param, cell_width);
    auto [box_low, box_high] = iqr_span(map.y_bins, y_param, cell_height);
    chart["iqr"] = {{"x", coordinate(MAP_LEFT + box_left)},
                    {"y", coordinate(plot_bottom - box_high)},
                    {"width", coordinate(box_right - box_left)},
                    {"height", coordinate(box_high - box_low)}};
    chart["rec"] = {{"x", coordinate(MAP_LEFT + axis_position(map.x_bins, x_param.recommended) * cell_width)},
                    {"y", coordinate(plot_bottom - axis_position(map.y_bins, y_param.recommended) * cell_height)}};

    chart["x_ticks"] = heat_map_ticks(map.x_bins, MAP_LEFT, cell_width, false);
    chart["y_ticks"] = heat_map_ticks(map.y_bins, plot_bottom, cell_height, true);
    chart["x_tick_y"] = coordinate(plot_bottom + 15);
    chart["y_tick_x"] = coordinate(MAP_LEFT - 7);
    chart["x_title"] = {{"x", coordinate(MAP_LEFT + plot_width / 2)}, {"y", coordinate(plot_bottom + 40)}};
    chart["y_title"] = {{"x", coordinate(16)}, {"y", coordinate(MAP_TOP + plot_height / 2)}};

    const double legend_x = MAP_WIDTH - MAP_RIGHT + 22;
    chart["legend"] = {{"x", coordinate(legend_x)},
                       {"y", coordinate(MAP_TOP)},
                       {"width", 14},
                       {"height", coordinate(plot_height)},
                       {"label_x", coordinate(legend_x + 20)},
                       {"high_y", coordinate(MAP_TOP + 9)},
                       {"low_y", coordinate(plot_bottom)},
                       {"high_text", score_text(range->second)},
                       {"low_text", score_text(range->first)},
                       {"stops", Json::array({{{"offset", "0"}, {"color", hex_text(RAMP_HIGH)}},
                                              {{"offset", "0.5"}, {"color", hex_text(RAMP_MIDDLE)}},
                                              {{"offset", "1"}, {"color", hex_text(RAMP_LOW)}}})}};
    return chart;
}

// The pair asked for when both names are recommended inputs and differ; the default pair otherwise.
std::optional<std::pair<std::size_t, std::size_t>> chosen_pair(const std::vector<core::Slice>& slices,
                                                               const LandscapePick& pick, bool& refused) {
    refused = false;
    auto position = [&](const std::string& name) -> std::optional<std::size_t> {
        for (std::size_t index = 0; index < slices.size(); ++index)
            if (slices[index].name == name)
                return index;
        return std::nullopt;
    };
    if (!pick.x.empty() || !pick.y.empty()) {
        auto x = position(pick.x);
        auto y = position(pick.y);
        if (x && y && *x != *y)
            return std::pair{*x, *y};
        refused = true;
    }
    return core::default_pair(slices);
}

Json pair_options(const std::vector<core::Slice>& slices, std::size_t selected) {
    Json options = Json::array();
    for (std::size_t index = 0; index < slices.size(); ++index)
        options.push_back({{"name", slices[index].name}, {"selected", index == selected}});
    return options;
}

}  // namespace

Json landscape_view(const Analysis& analysis, const LandscapePick& pick) {
    const core::EvalResult& result = analysis.result;
    std::vector<core::Slice> slices;
    std::vector<const core::ParamRec*> params;
    std::vector<const std::vector<double>*> values;
    for (const auto& param : result.params) {
        const std::vector<double>* input = analysis.passes.input(param.name);
        if (!input)
            continue;
        slices.push_back(core::slice_of(param.name, *input, analysis.passes.composite));
        params.push_back(&param);
        values.push_back(input);
    }
    Json view = {{"report_id", result.report_id}, {"has_slices", !slices.empty()}, {"slices", Json::array()}};
    for (std::size_t index = 0; index < slices.size(); ++index)
        view["slices"].push_back(slice_chart(slices[index], *params[index]));

    bool refused = false;
    auto pair = chosen_pair(slices, pick, refused);
    view["has_heat_map"] = pair.has_value();
    view["pick_refused"] = refused && pair.has_value();
    view["heat_map"] = nullptr;
    if (!pair)
        return view;
    auto [x, y] = *pair;
    core::HeatMap map = core::heat_map_of(slices[x].name, *values[x], slices[y].name, *values[y],
                                          analysis.passes.composite);
    view["heat_map"] = heat_map_chart(map, *params[x], *params[y]);
    view["x_options"] = pair_options(slices, x);
    view["y_options"] = pair_options(slices, y);
    return view;
}

}  // namespace corvane::webapp::detail
