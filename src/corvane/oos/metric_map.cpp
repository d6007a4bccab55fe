/*
 * Treats a vector of pairs as a small insertion-ordered map: lookups and updates scan it from the
 * front, and the order carries over into the JSON object.
 */
#include "corvane/oos/metric_map.h"

#include <cmath>

namespace corvane::oos {

std::optional<double> lookup(const MetricMap& metrics, std::string_view key) {
    for (const auto& [name, value] : metrics)
        if (name == key)
            return value;
    return std::nullopt;
}

void assign(MetricMap& metrics, std::string_view key, double value) {
    for (auto& [name, stored] : metrics)
        if (name == key) {
            stored = value;
            return;
        }
    metrics.emplace_back(std::string(key), value);
}

nlohmann::ordered_json to_json(const MetricMap& metrics) {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    // JSON has no notation for NaN or infinity, so null keeps the key visible without a number.
    for (const auto& [name, value] : metrics)
        json[name] = std::isfinite(value) ? nlohmann::ordered_json(value) : nlohmann::ordered_json(nullptr);
    return json;
}

}  // namespace corvane::oos
