#pragma once

// The parameter landscape: how the composite score of the analysed passes varies along one input
// (a slice) and over a pair of inputs (a heat map), so a broad plateau and a narrow spike look
// different at a glance.

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvane::core {

/// The passes one evaluation analysed: each input's values and each pass's composite score.
struct AnalysedPasses {
    std::vector<std::string> input_names;     // the analysed input columns, in order
    std::vector<std::vector<double>> inputs;  // per input, one value per pass (NaN where absent)
    std::vector<double> composite;            // one per pass

    /// The values of the input of that name, or nullptr when no analysed input has it.
    const std::vector<double>* input(const std::string& name) const;
};

/// Most bins along one input of a slice.
inline constexpr std::size_t SLICE_BINS = 12;
/// Most bins along each input of a heat map.
inline constexpr std::size_t HEAT_MAP_BINS = 10;

/// How an input's values fall into bins: bin i holds the values from lows[i] to highs[i]. With
/// few distinct values (discrete) each is a bin of its own (low == high); otherwise the range is
/// cut into equal widths (whole-number widths for a whole-number input), the last bin closed.
struct AxisBins {
    bool discrete = true;
    bool integer = false;
    double width = 0.0;  // the bins' width when not discrete
    std::vector<double> lows;
    std::vector<double> highs;

    /// Number of bins.
    std::size_t size() const { return lows.size(); }
    /// The bin a value falls in; nullopt for NaN or a value outside every bin (a whole-number
    /// axis rounds the value first).
    std::optional<std::size_t> bin_of(double value) const;
};

/// The bins of an input's finite values, at most max_bins (at least 1) of them; none without values.
AxisBins bin_axis(const std::vector<double>& values, std::size_t max_bins);

/// The median composite score of the passes along one input.
struct Slice {
    std::string name;
    AxisBins bins;
    std::vector<std::size_t> counts;  // passes in each bin
    std::vector<double> medians;      // median composite of each bin; NaN for an empty bin
    double spread = 0.0;              // highest minus lowest bin median; 0 with fewer than two bins filled

    /// Lowest and highest bin median; nullopt when every bin is empty.
    std::optional<std::pair<double, double>> median_range() const;
};

/// The slice of one input; passes whose value is absent or whose composite is not finite are left out.
Slice slice_of(const std::string& name, const std::vector<double>& values, const std::vector<double>& composite,
               std::size_t max_bins = SLICE_BINS);

/// The median composite score over a grid of two inputs.
struct HeatMap {
    std::string x_name;
    std::string y_name;
    AxisBins x_bins;
    AxisBins y_bins;
    std::vector<std::size_t> counts;  // cell (x, y) at y * x_bins.size() + x
    std::vector<double> medians;      // NaN for an empty cell

    /// Lowest and highest cell median; nullopt when every cell is empty.
    std::optional<std::pair<double, double>> median_range() const;
};

/// The heat map of two inputs; passes lacking either value or a finite composite are left out.
HeatMap heat_map_of(const std::string& x_name, const std::vector<double>& x_values, const std::string& y_name,
                    const std::vector<double>& y_values, const std::vector<double>& composite,
                    std::size_t max_bins = HEAT_MAP_BINS);

/// The positions of the two slices that vary most (largest spread; on a tie the earlier one),
/// the first before the second in slice order; nullopt with fewer than two slices.
std::optional<std::pair<std::size_t, std::size_t>> default_pair(const std::vector<Slice>& slices);

}  // namespace corvane::core
