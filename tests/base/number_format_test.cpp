/*
 * Fixes the exact text that the number formatters produce and the value that round_to returns. The
 * same awkward inputs, such as 2.675 and 0.15, go through both format_fixed and round_to, so a
 * rounded number and its printed form have to agree.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "corvane/base/number_format.h"

namespace corvane {
namespace {

struct FixedCase {
    double value;
    int decimals;
    const char* text;
};

TEST(NumberFormat, FixedRoundsTheExactDoubleTiesToEven) {
    // 2.675 has no exact double and is stored slightly below, so it goes down to 2.67. 0.125 and
    // 0.375 are exact ties and go to the even digit: 0.12 and 0.38. A minus sign is dropped when
    // only zeros remain, but -1.005 keeps it as -1.00.
    const FixedCase cases[] = {
        {2.675, 2, "2.67"}, {0.125, 2, "0.12"},  {0.375, 2, "0.38"},         {0.15, 1, "0.1"},     {2.5, 0, "2"},
        {3.5, 0, "4"},      {-0.001, 2, "0.00"}, {1234.5678, 3, "1234.568"}, {-1.005, 2, "-1.00"}, {100.0, 1, "100.0"},
    };
    for (const auto& item : cases)
        EXPECT_EQ(format_fixed(item.value, item.decimals), item.text) << item.value;
}

TEST(NumberFormat, RoundToMatchesFixedText) {
    EXPECT_DOUBLE_EQ(round_to(2.675, 2), 2.67);
    EXPECT_DOUBLE_EQ(round_to(0.15, 1), 0.1);
    // The product is 0.15 on paper and must round like the literal 0.15 above.
    EXPECT_DOUBLE_EQ(round_to(12.0 / 8000.0 * 100.0, 1), 0.1);
    EXPECT_TRUE(std::isnan(round_to(NAN, 2)));
    EXPECT_EQ(round_to(2.5, 0), 2.0);
    EXPECT_EQ(round_to(3.5, 0), 4.0);
    EXPECT_EQ(round_to(-2.5, 0), -2.0);
    EXPECT_FALSE(std::signbit(round_to(-0.4, 0)));  // "0", as format_fixed writes it
    EXPECT_FALSE(std::signbit(round_to(-0.001, 2)));
}

TEST(NumberFormat, GroupedGeneralAndPlain) {
    EXPECT_EQ(format_grouped(1234567.891, 2), "1,234,567.89");
    EXPECT_EQ(format_grouped(-12345.0, 0), "-12,345");
    EXPECT_EQ(format_grouped(999.0, 0), "999");
    EXPECT_EQ(format_general(1.5), "1.5");
    EXPECT_EQ(format_general(1000000.0), "1e+06");
    EXPECT_EQ(format_plain(12.0), "12");
    EXPECT_EQ(format_plain(0.1), "0.1");
    EXPECT_EQ(format_plain(1e20), "1e+20");
}

TEST(NumberFormat, ShortestTextReadsBackToTheSameDouble) {
    EXPECT_EQ(shortest_number_text(5.0), "5");
    EXPECT_EQ(shortest_number_text(0.1), "0.1");
    EXPECT_EQ(shortest_number_text(1.0 / 3.0), "0.3333333333333333");
    EXPECT_EQ(shortest_number_text(NAN), "nan");
    EXPECT_EQ(shortest_number_text(-INFINITY), "-inf");
}

}  // namespace
}  // namespace corvane
