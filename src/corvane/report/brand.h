#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::report {

// Page geometry in PDF points, origin at the bottom-left corner, y growing upwards.
inline constexpr double PW = 595.2756;          ///< A4 width (210 mm)
inline constexpr double PH = 841.8898;          ///< A4 height (297 mm)
inline constexpr double MARGIN = 42.0;          ///< left and right margin
inline constexpr double CW = PW - 2 * MARGIN;   ///< content width, 511.2756
inline constexpr double HEADER_HEIGHT = 118.0;  ///< height of the dark band at the top of every page
inline constexpr double FOOTER_Y = 30.0;        ///< footer baseline
inline constexpr double FOOTER_RULE_Y = 44.0;   ///< footer rule

/// An opaque RGB colour, each channel 0 … 1.
struct Color {
    double r = 0.0;
    double g = 0.0;
    double b = 0.0;

    friend constexpr bool operator==(const Color&, const Color&) = default;
};

/// The colour of a 0xRRGGBB value.
constexpr Color rgb(std::uint32_t hex) {
    return {((hex >> 16) & 0xFF) / 255.0, ((hex >> 8) & 0xFF) / 255.0, (hex & 0xFF) / 255.0};
}

/// The colour named by hex text "#RRGGBB" (the "#" optional, case-insensitive); absent when malformed.
std::optional<Color> parse_hex_color(std::string_view text);

// Palette.
inline constexpr Color CREAM = rgb(0xF7F2E7);       ///< page ground
inline constexpr Color CREAM_CARD = rgb(0xFCFAF3);  ///< chip cards, zebra rows
inline constexpr Color INK = rgb(0x17172B);         ///< header band, main text, dark boxes
inline constexpr Color INK_SOFT = rgb(0x4A4A63);    ///< secondary and footer text
inline constexpr Color GOLD = rgb(0xC9A961);        ///< accents
inline constexpr Color GOLD_DK = rgb(0xA8863B);     ///< recommended values, tick ring, second band rule
inline constexpr Color LINE = rgb(0xE4DBC5);        ///< hairlines and card borders
inline constexpr Color GREEN = rgb(0x4E8D6E);       ///< good state
inline constexpr Color AMBER = rgb(0xC99A3B);       ///< caution state
inline constexpr Color RED = rgb(0xB4513E);         ///< bad state
inline constexpr std::string_view CREAM_HEX = "#F7F2E7";  ///< page ground as hex text, the chart background

/// The maker's web address: the default footer address and the page-4 pill.
inline constexpr std::string_view DEFAULT_WEBSITE = "vantrel.example";

/// Texts of the report's branding; every field has a default.
struct Brand {
    std::string company = "VANTREL";
    std::string division = "Corvane";
    std::string tool = "Strategy Validation Report";
    std::string website = std::string(DEFAULT_WEBSITE);
    std::string tagline = "Guiding Your Strategy · Revealing What Matters";
    std::string cta_title = "Your next step: confirm on out-of-sample data";
    std::string cta_body =
        "These inputs are the robust core of your optimization — a strong hypothesis, not a guarantee. Lock "
        "them, then validate on a clean out-of-sample and forward window before risking live capital.";
};

}  // namespace corvane::report
