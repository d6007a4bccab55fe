#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace corvane::core {

/// True when the whole text is a report id: "VTR-KX-" and exactly 8 of 0-9 or upper-case A-F.
bool is_report_id(std::string_view text);

}  // namespace corvane::core

namespace corvane::core::detail {

/// ISO 8601 UTC text with microseconds ("2025-01-31T14:05:09.123456+00:00"; no fraction when it is 0).
std::string iso_utc(std::chrono::system_clock::time_point time);

/// "%Y-%m-%d %H:%M UTC" of the time.
std::string created_utc_text(std::chrono::system_clock::time_point time);

/// "VTR-KX-" and the first 8 hex digits, upper case, of SHA-1(filename followed by iso_time).
std::string report_id_for(std::string_view filename, std::string_view iso_time);

}  // namespace corvane::core::detail
