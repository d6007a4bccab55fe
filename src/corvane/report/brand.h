#pragma once

#include <array>
#include <string>
#include <string_view>

#include "corvane/base/color.h"

namespace corvane::report {

// Page geometry in PDF points, origin at the bottom-left corner, y growing upwards.
inline constexpr double PW = 595.2756;          ///< A4 width (210 mm)
inline constexpr double PH = 841.8898;          ///< A4 height (297 mm)
inline constexpr double MARGIN = 42.0;          ///< left and right margin
inline constexpr double CW = PW - 2 * MARGIN;   ///< content width, 511.2756
inline constexpr double HEADER_HEIGHT = 118.0;  ///< height of the dark band at the top of every page
inline constexpr double FOOTER_Y = 30.0;        ///< footer baseline
inline constexpr double FOOTER_RULE_Y = 44.0;   ///< footer rule

/// A palette colour the web pages use, under the name of its CSS custom property (without the "--").
struct ScreenColor {
    std::string_view property;
    Color color;
};

/// The palette colours the style sheet of the web pages refers to.
inline constexpr std::array<ScreenColor, 10> SCREEN_COLORS = {{
    {"cream", CREAM},
    {"card", CREAM_CARD},
    {"ink", INK},
    {"ink-soft", INK_SOFT},
    {"gold", GOLD},
    {"gold-dk", GOLD_DK},
    {"line", LINE},
    {"green", GREEN},
    {"amber", AMBER},
    {"red", RED},
}};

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
