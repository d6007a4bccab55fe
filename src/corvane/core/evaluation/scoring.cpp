/*
 * Scores an evaluation from its medians, counts and shares, and words the findings. The values of
 * each input become quartiles, then a ParamRec with a stability word, which the checklist and the
 * warnings later count or name. The overfitting risk is worked out first and passed to subscores,
 * whose rows quality then adds up by weight. The functions share no mutable state, so the order of
 * calls follows only from what each takes as arguments.
 */
#include "corvane/core/evaluation/scoring.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string_view>

#include "corvane/base/number_format.h"

namespace corvane::core {

// Takes a copy because nth_element reorders it. The values must hold no NaN, which has no place in
// the ordering.
double median(std::vector<double> values) {
    if (values.empty())
        return std::numeric_limits<double>::quiet_NaN();
    const std::size_t middle = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(middle), values.end());
    const double upper = values[middle];
    if (values.size() % 2 == 1)
        return upper;
    // With an even count, nth_element has left the smaller half in front, so its maximum is the
    // lower middle value. For {4, 1, 3, 2} upper is 3, lower is 2 and the median 2.5.
    const double lower = *std::max_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(middle));
    return (lower + upper) / 2.0;
}

}  // namespace corvane::core

namespace corvane::core::detail {

namespace {

constexpr double NOT_A_NUMBER = std::numeric_limits<double>::quiet_NaN();

struct Weight {
    std::string_view key;
    double weight;
};
// The weights add up to 1, so sub-scores from 0 to 100 give a total from 0 to 100. The keys must
// match those written by subscores, because quality pairs them by text.
constexpr std::array<Weight, 6> SUBSCORE_WEIGHTS = {{
    {"breadth", 0.15},
    {"trades", 0.25},
    {"cohesion", 0.2},
    {"overfit", 0.2},
    {"consistency", 0.1},
    {"drawdown", 0.1},
}};

std::string count_text(std::size_t count) { return std::to_string(count); }

// A fraction from 0 to 1, not a percentage; the zero check avoids dividing by an empty pass count.
double winning_share(const ScoreInputs& inputs) {
    if (inputs.n_passes == 0)
        return 0.0;
    return static_cast<double>(inputs.winning_size) / static_cast<double>(inputs.n_passes);
}

std::string percent_text(double fraction) { return format_fixed(fraction * 100.0, 0); }

// Without a trade column the score is a fixed 45, about what a median of 194 trades would earn on
// the ramp from 25 to 400.
SubScore trades_score(const ScoreInputs& inputs) {
    if (!inputs.trades_mapped)
        return {"trades", "Trade sample size", 45.0, "Trade count column not mapped — significance unverified"};
    return {"trades", "Trade sample size", lin_ramp(inputs.medians.trades, 25, 400),
            "Median " + format_fixed(inputs.medians.trades, 0) + " trades per pass in the robust cluster"};
}

SubScore cohesion_score(const ScoreInputs& inputs) {
    const double share = winning_share(inputs);
    // Up to 70 points come from a low variation and up to 30 from the cluster's share of the
    // passes. The variation is capped at 1 so that its part cannot go negative. A CV of 0.4 and a
    // share of 0.165 give 42 + 15 = 57.
    double score = 100.0 * (1.0 - std::min(inputs.composite_cv, 1.0)) * 0.7 + lin_ramp(share, 0.03, 0.3) * 0.3;
    score = std::clamp(score, 0.0, 100.0);
    return {"cohesion", "Cluster robustness", score,
            "Robust cluster = " + count_text(inputs.winning_size) + " passes (" + percent_text(share) +
                "% of runs), CV=" + format_fixed(inputs.composite_cv, 2)};
}

// Each comparison adds 0 or 1, so the count runs from 0 to 4; a NaN median compares false and adds
// nothing.
int agreement_count(const Medians& medians) {
    return (medians.pf > 1.0) + (medians.rf > 0.0) + (medians.sharpe > 0.0) + (medians.profit > 0.0);
}

SubScore drawdown_score(const ScoreInputs& inputs) {
    const std::string label = "Drawdown sanity";
    const double dd = inputs.medians.dd;
    if (!inputs.drawdown_mapped)
        return {"drawdown", label, 45.0, "Drawdown column not mapped"};
    const std::string shown = format_fixed(dd, 1);
    // The two extremes get fixed scores before the curve below is tried; otherwise a drawdown of 0
    // would earn 61.6.
    if (dd <= 0.5)
        return {"drawdown", label, 25.0, "DD " + shown + "% is implausibly low — check the data"};
    if (dd > 40)
        return {"drawdown", label, 20.0, "DD " + shown + "% is very high"};
    // Peaks at 12% and loses 3.2 points per percentage point either way, down to 25: a drawdown of
    // 20 scores 74.4.
    return {"drawdown", label, std::clamp(100.0 - std::fabs(dd - 12.0) * 3.2, 25.0, 100.0),
            "Median drawdown " + shown + "%"};
}

// Pass beats warn beats fail.
std::string status_for(bool pass, bool warn) { return pass ? "pass" : (warn ? "warn" : "fail"); }

}  // namespace

// Interpolates linearly between neighbouring ranks; p must lie in 0 to 100 and the values must
// hold no NaN. For {10, 20, 30, 40} and p = 25 the position is 0.75, which gives 10 + 10 * 0.75 =
// 17.5.
double percentile(std::vector<double> values, double p) {
    if (values.empty())
        return NOT_A_NUMBER;
    const double position = p / 100.0 * static_cast<double>(values.size() - 1);
    const auto below = static_cast<std::size_t>(std::floor(position));
    const double fraction = position - static_cast<double>(below);
    auto at = values.begin() + static_cast<std::ptrdiff_t>(below);
    std::nth_element(values.begin(), at, values.end());
    const double low = *at;
    // Also keeps the search below from running on an empty range when the position is the last
    // element.
    if (fraction == 0.0 || below + 1 >= values.size())
        return low;
    // After nth_element nothing behind at is smaller than it, so the minimum there is the next
    // rank.
    const double high = *std::min_element(at + 1, values.end());
    return low + (high - low) * fraction;
}

// Population standard deviation over the absolute mean: {8, 12} gives 2 / 10 = 0.2. The small
// addend keeps a zero mean from dividing by zero, though the result is then very large.
double coefficient_of_variation(const std::vector<double>& values) {
    if (values.empty())
        return 0.0;
    const double count = static_cast<double>(values.size());
    double mean = 0.0;
    for (double value : values)
        mean += value;
    mean /= count;
    double squares = 0.0;
    for (double value : values)
        squares += (value - mean) * (value - mean);
    return std::sqrt(squares / count) / (std::fabs(mean) + 1e-9);
}

std::string stability_for(double q1, double middle, double q3) {
    // A median of practically zero cannot serve as a scale, so the quartile distance is then
    // judged as it stands. Quartiles 9, 10 and 12 give 0.3, which is Moderate.
    const double scale = std::fabs(middle) > 1e-9 ? std::fabs(middle) : 1.0;
    const double spread = (q3 - q1) / scale;
    if (spread < 0.15)
        return "Stable";
    if (spread < 0.45)
        return "Moderate";
    return "Sensitive";
}

// Drops NaN only; infinite values stay in.
std::vector<double> present_values(const std::vector<double>& values) {
    std::vector<double> present;
    present.reserve(values.size());
    for (double value : values)
        if (!std::isnan(value))
            present.push_back(value);
    return present;
}

std::optional<ParamRec> recommend_input(const std::string& name, const std::vector<double>& winning_values,
                                        bool is_integer) {
    // NaN must go before the percentiles, which order the values. Each percentile call works on
    // its own copy, so present serves all three.
    const std::vector<double> present = present_values(winning_values);
    if (present.empty())
        return std::nullopt;
    return input_record(name, {percentile(present, 25), percentile(present, 50), percentile(present, 75)},
                        is_integer);
}

ParamRec input_record(const std::string& name, const Quartiles& quartiles, bool is_integer) {
    const double q1 = quartiles.q1;
    const double middle = quartiles.middle;
    const double q3 = quartiles.q3;
    ParamRec record;
    record.name = name;
    record.is_integer = is_integer;
    record.recommended = is_integer ? round_to(middle, 0) : round_to(middle, 4);
    record.low = round_to(q1, 4);
    record.high = round_to(q3, 4);
    // Judged on the unrounded quartiles, so rounding to 4 places cannot make a small-valued input
    // look steadier than it is.
    record.stability = stability_for(q1, middle, q3);
    return record;
}

double overfit_risk(const ScoreInputs& inputs) {
    const double pf_penalty = lin_ramp(inputs.medians.pf, 3.0, 6.0);
    // The ramp runs on the shortfall below 0.2: a profitable share of 0.2 or more costs nothing,
    // 0.1 costs 50 and 0 the full 100.
    const double profitable_penalty = lin_ramp(0.2 - inputs.profitable_share, 0.0, 0.2);
    const double thin_penalty = inputs.trades_mapped ? lin_ramp(150 - inputs.medians.trades, 0, 150) : 0.0;
    // A profit factor of 4.5, a profitable share of 0.1 and 75 trades each give a penalty of 50,
    // so the risk is 50. With trades unmapped the thin-sample part is 0 and the risk stays at or
    // below 75.
    return std::clamp(0.45 * pf_penalty + 0.3 * profitable_penalty + 0.25 * thin_penalty, 0.0, 100.0);
}

// The risk should be what overfit_risk gave for the same inputs, since the overfit row shows its
// complement beside their figures.
std::vector<SubScore> subscores(const ScoreInputs& inputs, double risk) {
    const int agreement = agreement_count(inputs.medians);
    return {
        {"breadth", "Sample breadth", log_ramp(static_cast<double>(inputs.n_passes), 40, 1800),
         count_text(inputs.n_passes) + " parameter combinations tested"},
        trades_score(inputs),
        cohesion_score(inputs),
        {"overfit", "Overfitting resistance", 100.0 - risk,
         "PF " + format_fixed(inputs.medians.pf, 2) + ", " + percent_text(inputs.profitable_share) +
             "% of passes profitable"},
        {"consistency", "Metric agreement", agreement / 4.0 * 100.0,
         std::to_string(agreement) + "/4 headline metrics point the same way"},
        drawdown_score(inputs),
    };
}

// A row with an unknown key adds nothing, and a missing row is not made up for by the others:
// without trades the total can reach only 75.
double quality(const std::vector<SubScore>& scores) {
    double total = 0.0;
    for (const SubScore& score : scores)
        for (const Weight& weight : SUBSCORE_WEIGHTS)
            if (weight.key == score.key)
                total += score.score * weight.weight;
    return total;
}

std::vector<ChecklistItem> checklist(const ScoreInputs& inputs, const std::vector<ParamRec>& params) {
    const Medians& m = inputs.medians;
    const std::size_t n = inputs.n_passes;
    const std::size_t total = params.size();
    std::size_t stable = 0, not_sensitive = 0;
    for (const ParamRec& param : params) {
        stable += param.stability == "Stable";
        not_sensitive += param.stability != "Sensitive";
    }
    // Half of the inputs, rounded down, but at least one: five inputs need two. The minimum makes
    // an empty list fail instead of passing with 0 of 0.
    const std::size_t needed = std::max<std::size_t>(1, total / 2);
    const bool dd = inputs.drawdown_mapped;
    return {
        {"Parameter space well sampled", status_for(n >= 200, n >= 80),
         count_text(n) + " combinations (target >= 200)"},
        {"Statistically meaningful trade count",
         status_for(inputs.trades_mapped && m.trades >= 100, inputs.trades_mapped && m.trades >= 50),
         format_fixed(m.trades, 0) + " median trades (target >= 100)"},
        {"Profit factor in a healthy (non-overfit) band",
         status_for(1.2 <= m.pf && m.pf <= 3.0, 1.05 <= m.pf && m.pf <= 4.0),
         "PF " + format_fixed(m.pf, 2) + " (healthy 1.2-3.0)"},
        {"Drawdown within a prop-firm-friendly range", status_for(dd && 0 < m.dd && m.dd <= 25, dd && m.dd <= 35),
         "DD " + format_fixed(m.dd, 1) + "% (verify vs your limit)"},
        {"Recommended inputs are parameter-stable", status_for(stable >= needed, not_sensitive >= needed),
         count_text(stable) + "/" + count_text(total) + " inputs stable"},
        {"Robust profitable region (not a lucky spike)",
         status_for(inputs.profitable_share >= 0.2, inputs.profitable_share >= 0.1),
         percent_text(inputs.profitable_share) + "% of passes profitable (target >= 20%)"},
    };
}

std::vector<std::string> warnings(const ScoreInputs& inputs, const std::vector<ParamRec>& params, bool robust_pick) {
    const Medians& m = inputs.medians;
    std::vector<std::string> list;
    if (!robust_pick)
        list.push_back(
            "No sufficiently large, statistically significant cluster was found. The recommended inputs come from "
            "the best available group but should be treated as provisional — gather more passes or a longer test "
            "window.");
    if (inputs.trades_mapped && m.trades < 100)
        list.push_back("Low trade count (" + format_fixed(m.trades, 0) +
                       "): results may not be statistically robust. Prefer a longer test window or a more active "
                       "strategy.");
    if (m.pf > 3.0)
        list.push_back("Profit factor of " + format_fixed(m.pf, 2) +
                       " is unusually high and often signals curve-fitting. Treat OOS confirmation as essential.");
    // This limit lies between the checklist's 0.1 and 0.2, so a share of 0.17 is a warn there but
    // adds no line here.
    if (inputs.profitable_share < 0.15)
        list.push_back("Only " + percent_text(inputs.profitable_share) +
                       "% of parameter combinations were profitable — the edge may be concentrated in a narrow, "
                       "fragile region.");
    if (inputs.drawdown_mapped && m.dd <= 0.5)
        list.push_back("Reported drawdown is near zero, which is rarely realistic — double-check the export.");
    std::string sensitive;
    int named = 0;
    for (const ParamRec& param : params) {
        // Names at most six inputs, in the order of params; further sensitive ones are skipped.
        if (param.stability != "Sensitive" || named == 6)
            continue;
        // The postfix increment yields 0 for the first name, so the separator starts with the
        // second.
        sensitive += (named++ ? ", " : "") + param.name;
    }
    if (named > 0)
        list.push_back("Sensitive parameters (small changes swing results a lot): " + sensitive +
                       ". Widen the step or re-optimize these.");
    // Has to stay the last check, as the all-clear holds only when no earlier one added a line.
    if (list.empty())
        list.push_back("No major red flags detected. Confirm on a clean out-of-sample window before going live.");
    return list;
}

}  // namespace corvane::core::detail
