/*
 * Turns doubles into text in fixed, grouped, general and shortest forms. format_fixed is the base
 * for round_to, format_grouped and the whole-number case of format_plain, so its rounding and its
 * dropping of the sign on zero reach all of them. Non-finite values become "nan", "inf" or "-inf"
 * throughout.
 */
#include "corvane/base/number_format.h"

#include <cmath>
#include <cstdio>
#include <charconv>
#include <cstdlib>

namespace corvane {

namespace {

std::string print(const char* format, int precision, double value) {
    char buffer[512];
    int length = std::snprintf(buffer, sizeof buffer, format, precision, value);
    if (length < 0)
        return {};
    if (static_cast<std::size_t>(length) < sizeof buffer)
        return std::string(buffer, static_cast<std::size_t>(length));
    // snprintf returned the full length needed, so a second call with room for the terminator
    // prints everything.
    std::string large(static_cast<std::size_t>(length) + 1, '\0');
    std::snprintf(large.data(), large.size(), format, precision, value);
    large.resize(static_cast<std::size_t>(length));
    return large;
}

}  // namespace

// glibc's printf rounds the exact binary value with ties to even, which is the rounding we promise.
std::string format_fixed(double value, int decimals) {
    if (!std::isfinite(value))
        return std::isnan(value) ? "nan" : (value > 0 ? "inf" : "-inf");
    std::string text = print("%.*f", decimals, value);
    if (text.starts_with("-") && text.find_first_not_of("-0.") == std::string::npos)
        text.erase(0, 1);  // -0.00 reads as 0.00
    return text;
}

double round_to(double value, int decimals) {
    if (!std::isfinite(value))
        return value;
    if (decimals == 0) {
        // The same exact ties-to-even rounding without the text round trip; + 0.0 makes -0 read as 0, as the text does.
        return std::nearbyint(value) + 0.0;
    }
    // Rounds the stored binary value: 2.675 lies just below its decimal form, so two decimals give
    // 2.67.
    return std::strtod(format_fixed(value, decimals).c_str(), nullptr);
}

std::string format_grouped(double value, int decimals) {
    std::string text = format_fixed(value, decimals);
    if (!std::isfinite(value))
        return text;
    std::size_t start = text.starts_with("-") ? 1 : 0;
    std::size_t point = text.find('.');
    std::size_t end = point == std::string::npos ? text.size() : point;
    // Works from the right, so positions still to be visited do not move: 1234567.5 gets commas at
    // 4, then 1. Counting from start keeps "-123" from becoming "-,123".
    for (std::size_t position = end; position > start + 3; position -= 3)
        text.insert(position - 3, ",");
    return text;
}

std::string format_general(double value, int significant) {
    if (!std::isfinite(value))
        return std::isnan(value) ? "nan" : (value > 0 ? "inf" : "-inf");
    return print("%.*g", significant, value);
}

std::string shortest_number_text(double value) {
    if (std::isnan(value))
        return "nan";
    if (std::isinf(value))
        return value > 0 ? "inf" : "-inf";
    char buffer[64];
    // The shortest text that reads back as the same double fits easily in 64 bytes; it is not
    // terminated, so end supplies the length.
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    (void)error;
    return std::string(buffer, end);
}

std::string format_plain(double value) {
    // Avoids exponents for ordinary whole numbers: 100000 stays "100000" instead of "1e+05".
    if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 1e15)
        return format_fixed(value, 0);
    return shortest_number_text(value);
}

}  // namespace corvane
