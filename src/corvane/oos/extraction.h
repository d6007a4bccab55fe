#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "corvane/oos/metric_map.h"

namespace corvane::oos {

/// The out-of-sample metrics read from one file.
struct OosExtraction {
    std::optional<MetricMap> metrics;  // canonical keys plus "win_rate"; absent when nothing was found
    std::size_t n_rows = 0;            // rows the metrics came from; 1 for a label-and-value report
    bool matched = false;              // true when the rows were narrowed to the recommended point

    /// {"metrics", "n_rows", "matched"} as JSON (metrics null when absent).
    nlohmann::ordered_json public_dict() const;
};

/// Reads an out-of-sample export and reduces it to one set of metrics. `recommended` is a JSON
/// object of input name to recommended value (number or numeric text); null or any non-object
/// means no rows are picked out. Never fails: an unreadable file gives (absent, 0, false).
OosExtraction extract_oos_metrics(std::string_view data, std::string_view filename,
                                  const nlohmann::ordered_json& recommended = nullptr);

namespace detail {

/// A JSON number, or text holding one, as a real; nullopt when unreadable or not-a-number.
std::optional<double> num(const nlohmann::ordered_json& value);

/// A real, or nullopt when it is not-a-number.
std::optional<double> num(double value);

/// Drawdown as a non-negative percentage. A value already known to be a percentage (written
/// with "%", or from a "%" column) only loses its sign; otherwise a value of at most 1.5 is a
/// fraction and is multiplied by 100.
std::optional<double> normalise_dd(std::optional<double> value, bool known_percent = false);

}  // namespace detail

}  // namespace corvane::oos
