#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "corvane/base/error_or.h"
#include "corvane/oos/metric_map.h"

namespace corvane::oos {

namespace detail {

/// Display labels of the compared metrics, in table order.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 5> LABELS = {{
    {"profit_factor", "Profit factor"},
    {"sharpe", "Sharpe ratio"},
    {"drawdown", "Max drawdown %"},
    {"trades", "Trades"},
    {"net_profit", "Net profit"},
}};

}  // namespace detail

/// The message shown when an out-of-sample file yields no metrics.
inline constexpr std::string_view OOS_UNREADABLE_MESSAGE =
    "Couldn't read out-of-sample performance from that file. Export it with the same metric columns as "
    "your optimization file.";

/// The message shown when an out-of-sample upload has an extension that is not accepted.
inline constexpr std::string_view OOS_UNSUPPORTED_MESSAGE = "Unsupported file type for the out-of-sample results.";

/// One line of the comparison table.
struct OosRow {
    std::string label;
    std::string key;           // metric key, or "expectancy"
    std::optional<double> is;  // rounded to three decimals (two for expectancy)
    std::optional<double> oos;

    /// {"label", "key", "is", "oos"} (absent values as null).
    nlohmann::ordered_json public_dict() const;
};

/// How much of the in-sample edge survived out-of-sample.
struct OosComparison {
    std::string level;  // "overfit", "unknown", "robust", "caution" or "weak"
    std::string headline;
    std::optional<double> wfe;  // walk-forward efficiency in percent, whole number
    std::string wfe_basis;      // "per-trade expectancy", "profit-factor edge" or ""
    bool oos_profitable = false;
    std::vector<OosRow> rows;
    bool dd_flag = false;
    std::size_t n_rows = 1;
    bool matched_point = false;
    std::optional<std::string> oos_source;  // set by the caller: the out-of-sample file's name

    /// The fields in order as JSON; `oos_source` only when set.
    nlohmann::ordered_json public_dict() const;
};

/// The outcome of an out-of-sample step: a comparison, or the sentence saying why there is none.
using OosOutcome = ErrorOr<OosComparison>;

/// The outcome's JSON: the comparison's public_dict, or {"error": <the failure's message>}.
nlohmann::ordered_json public_dict(const OosOutcome& outcome);

/// Compares in-sample with out-of-sample metrics: efficiency, verdict, table and drawdown flag.
OosComparison compare_oos(const MetricMap& is_m, const MetricMap& oos_m, std::size_t n_rows = 1, bool matched = false);

}  // namespace corvane::oos
