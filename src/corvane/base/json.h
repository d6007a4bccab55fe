#pragma once

#include <cmath>
#include <optional>

#include <nlohmann/json.hpp>

namespace corvane {

/// The number, or null when it is not finite: JSON has no form for NaN or infinity, and readers take null as "no value".
inline nlohmann::ordered_json number_or_null(double value) {
    if (!std::isfinite(value))
        return nullptr;
    return value;
}

/// The number, or null when it is absent or not finite.
inline nlohmann::ordered_json number_or_null(const std::optional<double>& value) {
    if (!value)
        return nullptr;
    return number_or_null(*value);
}

}  // namespace corvane
