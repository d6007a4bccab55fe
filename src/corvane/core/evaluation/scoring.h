#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "corvane/core/evaluation/records.h"

namespace corvane::core {

/// Median (mean of the two middle values over an even count); NaN when empty.
double median(std::vector<double> values);

}  // namespace corvane::core

namespace corvane::core::detail {

/// Percentile p (0-100) with linear interpolation between closest ranks; NaN when empty.
double percentile(std::vector<double> values, double p);

/// Population standard deviation divided by (|mean| + 1e-9); 0 when empty.
double coefficient_of_variation(const std::vector<double>& values);

/// "Stable", "Moderate" or "Sensitive" from the interquartile range relative to |median| (or 1 near 0).
std::string stability_for(double q1, double middle, double q3);

/// The values that are not NaN, in their order.
std::vector<double> present_values(const std::vector<double>& values);

/// The recommended input from its present values in the winning cluster; nullopt when there are none.
std::optional<ParamRec> recommend_input(const std::string& name, const std::vector<double>& winning_values,
                                        bool is_integer);

/// The 25th, 50th and 75th percentiles of an input's present values in the winning cluster.
struct Quartiles {
    double q1 = 0.0;
    double middle = 0.0;
    double q3 = 0.0;
};

/// The recommended input from its quartiles, as recommend_input makes it.
ParamRec input_record(const std::string& name, const Quartiles& quartiles, bool is_integer);

/// Medians of the winning cluster; an unmapped metric keeps its fixed value.
struct Medians {
    double pf = 1.0;
    double rf = 0.0;
    double sharpe = 0.0;
    double dd = 0.0;
    double trades = 0.0;
    double profit = 0.0;
    double composite = 0.0;
};

/// What the sub-scores, the checklist and the warnings are computed from (all unrounded).
struct ScoreInputs {
    std::size_t n_passes = 0;
    std::size_t winning_size = 0;
    double profitable_share = 0.0;
    Medians medians;
    bool trades_mapped = false;
    bool drawdown_mapped = false;
    double composite_cv = 0.0;  // coefficient of variation of the winning composites
};

/// Overfitting risk 0-100 (higher is riskier) from profit factor, profitable share and trade count.
double overfit_risk(const ScoreInputs& inputs);

/// The six sub-scores in order: breadth, trades, cohesion, overfit, consistency, drawdown.
std::vector<SubScore> subscores(const ScoreInputs& inputs, double risk);

/// Weighted sum of the six sub-scores.
double quality(const std::vector<SubScore>& scores);

/// The six readiness rows in fixed order.
std::vector<ChecklistItem> checklist(const ScoreInputs& inputs, const std::vector<ParamRec>& params);

/// The warning sentences in order; never empty.
std::vector<std::string> warnings(const ScoreInputs& inputs, const std::vector<ParamRec>& params, bool robust_pick);

}  // namespace corvane::core::detail
