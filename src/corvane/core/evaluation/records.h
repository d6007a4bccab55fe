#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "corvane/base/color.h"
#include "corvane/strategy/screener.h"

namespace corvane::core {

/// One component of the reliability score.
struct SubScore {
    std::string key;  // breadth, trades, cohesion, overfit, consistency or drawdown
    std::string label;
    double score = 0.0;  // 0 to 100, unrounded
    std::string detail;

    /// {key, label, score, detail} as JSON.
    nlohmann::ordered_json public_dict() const;
};

/// One recommended strategy input.
struct ParamRec {
    std::string name;
    double recommended = 0.0;  // a whole number when is_integer, else rounded to 4 places
    bool is_integer = false;
    double low = 0.0;       // 25th percentile in the winning cluster, 4 places
    double high = 0.0;      // 75th percentile, 4 places
    std::string stability;  // "Stable", "Moderate" or "Sensitive"

    /// {name, recommended, is_integer, low, high, stability} as JSON; recommended is a JSON integer when is_integer.
    nlohmann::ordered_json public_dict() const;
};

/// One row of the out-of-sample readiness checklist.
struct ChecklistItem {
    std::string label;
    std::string status;  // "pass", "warn" or "fail"
    std::string detail;

    /// {label, status, detail} as JSON.
    nlohmann::ordered_json public_dict() const;
};

/// One 2-D point of the cluster landscape.
struct ProjectedPoint {
    double x = 0.0;
    double y = 0.0;
};

/// The outcome of one evaluation; a failed one sets only ok (false) and error.
struct EvalResult {
    bool ok = false;
    std::optional<std::string> error;
    std::string report_id;    // "VTR-KX-" and 8 upper-case hex digits
    std::string created_utc;  // "%Y-%m-%d %H:%M UTC"
    std::string source_name;
    std::size_t n_passes = 0;
    std::size_t n_features_used = 0;
    int k = 0;
    int winning_cluster = 0;
    std::size_t winning_size = 0;
    double winning_share = 0.0;
    double profitable_share = 0.0;
    double med_pf = 0.0;
    double med_rf = 0.0;
    double med_sharpe = 0.0;
    double med_dd = 0.0;
    double med_trades = 0.0;
    double med_profit = 0.0;
    double med_composite = 0.0;
    double med_winrate = 0.0;
    double quality_score = 0.0;
    std::string quality_band;
    std::string quality_color;
    std::vector<SubScore> subscores;
    double overfit_score = 0.0;
    std::string overfit_band;
    std::string overfit_color;
    std::vector<ParamRec> params;
    std::vector<ChecklistItem> checklist;
    std::vector<std::string> warnings;
    std::vector<std::string> metrics_found;
    bool strategy_fit = true;
    std::string strategy_level = "ok";
    std::string strategy_headline;
    std::vector<strategy::ScreenFlag> strategy_flags;

    // Chart arrays, in analysed-pass order; never serialised.
    std::optional<std::vector<ProjectedPoint>> pca;
    std::optional<std::vector<int>> labels;
    std::optional<std::vector<double>> pf_series;
    std::optional<std::vector<double>> dd_series;

    /// The 35 fields from ok to strategy_flags in order (rows as objects, NaN as null), chart arrays left out.
    nlohmann::ordered_json public_dict() const;
};

/// The five reliability bands, worst first.
enum class QualityLevel { very_poor, poor, fair, good, very_good };

/// One reliability band: lower bound inclusive, upper bound exclusive, with the label it is shown with.
struct QualityBand {
    QualityLevel level;
    double lower;
    double upper;
    std::string_view label;
};

/// The five reliability bands in ascending order; the top one reaches 101 so that 100 lies inside it.
inline constexpr std::array<QualityBand, 5> QUALITY_BANDS = {{
    {QualityLevel::very_poor, 0, 20, "Very Poor"},
    {QualityLevel::poor, 20, 40, "Poor"},
    {QualityLevel::fair, 40, 60, "Fair"},
    {QualityLevel::good, 60, 80, "Good"},
    {QualityLevel::very_good, 80, 101, "Very Good"},
}};

/// The palette colour a reliability band is shown in, on the page, the charts and the screens alike.
constexpr Color level_color(QualityLevel level) {
    switch (level) {
    case QualityLevel::very_poor: return RED;
    case QualityLevel::poor: return RUST;
    case QualityLevel::fair: return AMBER;
    case QualityLevel::good: return OLIVE;
    case QualityLevel::very_good: return GREEN;
    }
    return RED;
}

/// The colours of QUALITY_BANDS, worst first: the segments of the reliability gauge.
constexpr std::array<Color, QUALITY_BANDS.size()> quality_band_colors() {
    std::array<Color, QUALITY_BANDS.size()> colors{};
    for (std::size_t index = 0; index < colors.size(); ++index)
        colors[index] = level_color(QUALITY_BANDS[index].level);
    return colors;
}

/// The first band with lower <= score < upper; the top band when none holds (also for NaN).
const QualityBand& band_for(double score);

/// The band a level names.
const QualityBand& band_of(QualityLevel level);

/// The band whose label is the text ("Good"), or nullptr when no band has that label.
const QualityBand* band_labelled(std::string_view label);

/// The three overfitting-risk bands, lowest risk first.
enum class OverfitLevel { low, medium, high };

/// One overfitting-risk band: it holds the risks from its lower bound up to the next band's.
struct OverfitBand {
    OverfitLevel level;
    double lower;
    std::string_view label;
};

/// The three overfitting-risk bands in ascending order of risk.
inline constexpr std::array<OverfitBand, 3> OVERFIT_BANDS = {{
    {OverfitLevel::low, 0, "Low"},
    {OverfitLevel::medium, 30, "Medium"},
    {OverfitLevel::high, 60, "High"},
}};

/// The palette colour an overfitting-risk band is shown in.
constexpr Color level_color(OverfitLevel level) {
    switch (level) {
    case OverfitLevel::low: return GREEN;
    case OverfitLevel::medium: return AMBER;
    case OverfitLevel::high: return RED;
    }
    return RED;
}

/// The highest band whose lower bound the unrounded risk reaches; the lowest band below 0 and for NaN.
const OverfitBand& overfit_band_for(double risk);

/// The overfitting band whose label is the text ("Medium"), or nullptr when no band has that label.
const OverfitBand* overfit_band_labelled(std::string_view label);

namespace detail {

/// 0 at or below lo, 100 at or above hi, logarithmic between; a step at lo when lo >= hi.
double log_ramp(double x, double lo, double hi);

/// 0 at or below lo, 100 at or above hi, linear between; a step at lo when lo >= hi.
double lin_ramp(double x, double lo, double hi);

}  // namespace detail

}  // namespace corvane::core
