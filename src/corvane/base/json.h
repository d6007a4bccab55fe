#pragma once

#include <cmath>
#include <cstddef>
#include <optional>
#include <string>
#include <map>
#include <utility>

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

/// Builds a JSON object key by key in time linear in its size: operator[] on an ordered object
/// searches every key before it, which makes a wide object quadratic. A repeated key replaces the
/// earlier value in its place, as operator[] does, so the text written is the same.
class JsonObjectBuilder {
public:
    /// Sets key to value.
    void set(std::string key, nlohmann::ordered_json value) {
        // The object's members as the vector they are: its own insert and operator[] search the keys.
        auto& members = static_cast<nlohmann::ordered_json::object_t::Container&>(
            object_.get_ref<nlohmann::ordered_json::object_t&>());
        auto [position, added] = positions_.try_emplace(key, members.size());
        if (!added) {
            members[position->second].second = std::move(value);
            return;
        }
        members.emplace_back(std::move(key), std::move(value));
    }
    /// The object built.
    nlohmann::ordered_json take() && { return std::move(object_); }

private:
    nlohmann::ordered_json object_ = nlohmann::ordered_json::object();
    std::map<std::string, std::size_t, std::less<>> positions_;
};

}  // namespace corvane
