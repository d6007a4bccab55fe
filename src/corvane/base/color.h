#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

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

/// The colour as hex text "#RRGGBB", upper case.
std::string hex_text(Color color);

// Palette: every colour of the report, its charts and the web pages, written once.
inline constexpr Color CREAM = rgb(0xF7F2E7);         ///< page ground, chart ground
inline constexpr Color CREAM_CARD = rgb(0xFCFAF3);    ///< chip cards, zebra rows, panels, histogram bar edges
inline constexpr Color INK = rgb(0x17172B);           ///< header band, main text, dark boxes
inline constexpr Color INK_SOFT = rgb(0x4A4A63);      ///< secondary and footer text
inline constexpr Color GOLD = rgb(0xC9A961);          ///< accents
inline constexpr Color GOLD_DK = rgb(0xA8863B);       ///< recommended values, tick ring, second band rule
inline constexpr Color LINE = rgb(0xE4DBC5);          ///< hairlines, card borders, chart frames
inline constexpr Color GREEN = rgb(0x4E8D6E);         ///< good state
inline constexpr Color OLIVE = rgb(0x8FA24E);         ///< between good and caution: the second-best reliability band
inline constexpr Color AMBER = rgb(0xC99A3B);         ///< caution state
inline constexpr Color RUST = rgb(0xC0703C);          ///< between caution and bad: the second-worst reliability band
inline constexpr Color RED = rgb(0xB4513E);           ///< bad state
inline constexpr Color COPPER = rgb(0xC06B43);        ///< warnings of the challenge and out-of-sample pages
inline constexpr Color COPPER_TINT = rgb(0xFAEEE7);   ///< ground of a copper warning box
inline constexpr Color GOLD_TINT = rgb(0xFAF3E0);     ///< ground of a gold note box
inline constexpr Color MUTED = rgb(0x8F8A7C);         ///< muted figures and labels
inline constexpr Color FINE_PRINT = rgb(0x9A9486);    ///< fine print under tables
inline constexpr Color PANEL_BORDER = rgb(0xE7DEC9);  ///< border of the challenge and out-of-sample panels
inline constexpr Color ROW_HAIRLINE = rgb(0xEFE8D8);  ///< rules between table rows
inline constexpr Color BAND_STRIP = rgb(0x1F1F38);    ///< strip across the header band
inline constexpr Color BAND_DOTS = rgb(0x2C2C4A);     ///< dot pattern of the header band
inline constexpr Color BAND_TAGLINE = rgb(0xB9B3C4);  ///< tagline in the band, body of the call to action
inline constexpr Color BAND_TITLE = rgb(0xEDE7DA);    ///< page title in the band
inline constexpr Color WHITE = rgb(0xFFFFFF);         ///< text on dark boxes
inline constexpr Color COMPASS_BLUE = rgb(0x3D82C4);  ///< needle of the compass mark
inline constexpr Color COMPASS_LIGHT_GOLD = rgb(0xE7C878);  ///< light face of the compass mark
inline constexpr Color COMPASS_CORE = rgb(0xFBEFC9);        ///< centre of the compass mark
inline constexpr Color CTA_TITLE = rgb(0xF0E9DA);           ///< title of the call-to-action box
inline constexpr Color BAR_TRACK = rgb(0xECE4D0);           ///< track behind the sub-score bars
inline constexpr Color OTHER_CLUSTERS = rgb(0xCBBE9C);      ///< dots of the passes outside the winning cluster
inline constexpr Color HISTOGRAM_BAR = rgb(0xD8CBA6);       ///< histogram bars

}  // namespace corvane
