#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace corvane::oos {

/// Metric key to value, in the order the keys were added; each key appears at most once.
using MetricMap = std::vector<std::pair<std::string, double>>;

/// The value stored under key, or nullopt when the metric is not available.
std::optional<double> lookup(const MetricMap& metrics, std::string_view key);

/// Sets key to value, replacing an earlier value of the same key in place.
void assign(MetricMap& metrics, std::string_view key, double value);

/// The map as a JSON object in its order (a non-finite value becomes null).
nlohmann::ordered_json to_json(const MetricMap& metrics);

}  // namespace corvane::oos
