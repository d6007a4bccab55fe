#include <gtest/gtest.h>

#include "corvane/base/color.h"

namespace corvane {
namespace {

TEST(Color, HexTextRoundTrips) {
    EXPECT_EQ(parse_hex_color("#8FA24E"), rgb(0x8FA24E));
    EXPECT_EQ(parse_hex_color("b4513e"), rgb(0xB4513E));
    EXPECT_FALSE(parse_hex_color("#8FA24"));
    EXPECT_FALSE(parse_hex_color("#GGGGGG"));
    EXPECT_FALSE(parse_hex_color(""));
    // Upper-case pairs, channels rounded rather than truncated: the style sheet prints these.
    EXPECT_EQ(hex_text(rgb(0x0A0B0C)), "#0A0B0C");
    EXPECT_EQ(hex_text(rgb(0xF7F2E7)), "#F7F2E7");
    EXPECT_EQ(hex_text(Color{0.999, 0.0, 1.0}), "#FF00FF");
}

}  // namespace
}  // namespace corvane
