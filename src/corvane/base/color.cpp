/*
 * Converts between colours and six-digit hex text, going through whole channel values of 0 to 255,
 * so a channel between two steps is rounded when written.
 */
#include "corvane/base/color.h"

#include <algorithm>
#include <cmath>

namespace corvane {
namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<Color> parse_hex_color(std::string_view text) {
    if (text.starts_with('#'))
        text.remove_prefix(1);
    // Three-digit shorthand is refused too.
    if (text.size() != 6)
        return std::nullopt;
    std::uint32_t value = 0;
    for (char c : text) {
        int digit = hex_digit(c);
        if (digit < 0)
            return std::nullopt;
        // Each digit shifts the earlier ones up by four bits.
        value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    return rgb(value);
}

std::string hex_text(Color color) {
    constexpr std::string_view digits = "0123456789ABCDEF";
    std::string text = "#";
    for (double channel : {color.r, color.g, color.b}) {
        // Clamping keeps both digit lookups in range: 0.5 becomes 128, written "80".
        const auto value = static_cast<unsigned>(std::lround(std::clamp(channel, 0.0, 1.0) * 255.0));
        text += digits[value / 16];
        text += digits[value % 16];
    }
    return text;
}

}  // namespace corvane
