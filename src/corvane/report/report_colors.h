/*
 * Fixes a small palette at compile time: each name is one rgb() call on a six-digit hex value, and
 * inline constexpr lets several source files include the header and share one definition.
 */
#pragma once

#include "corvane/report/brand.h"

// Colours used only by the challenge and out-of-sample pages.
namespace corvane::report::detail {

inline constexpr Color PAGE_GREEN = rgb(0x4E8D6E);
inline constexpr Color PAGE_GOLD = rgb(0xA8863B);
inline constexpr Color COPPER = rgb(0xC06B43);
inline constexpr Color COPPER_TINT = rgb(0xFAEEE7);
inline constexpr Color GOLD_TINT = rgb(0xFAF3E0);
inline constexpr Color MUTED = rgb(0x8F8A7C);
inline constexpr Color FINE_PRINT = rgb(0x9A9486);
inline constexpr Color PANEL_FILL = rgb(0xFCFAF3);
inline constexpr Color PANEL_BORDER = rgb(0xE7DEC9);
inline constexpr Color ROW_HAIRLINE = rgb(0xEFE8D8);

}  // namespace corvane::report::detail
