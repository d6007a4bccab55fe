/*
 * Checks that lowering changes the letters A to Z alone, and that a number without a finite value,
 * or an absent one, becomes a JSON null.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "corvane/base/json.h"
#include "corvane/base/text.h"

namespace corvane {
namespace {

TEST(Text, LowerAsciiLowersOnlyAsciiLetters) {
    EXPECT_EQ(lower_ascii("Report.HTM"), "report.htm");
    EXPECT_EQ(lower_ascii("@[`{ 09"), "@[`{ 09");                      // the neighbours of A-Z and a-z stay
    EXPECT_EQ(lower_ascii("\xC3\x89T\xC3\x89"), "\xC3\x89t\xC3\x89");  // "ÉTÉ": UTF-8 bytes untouched
    EXPECT_EQ(lower_ascii('Q'), 'q');
}

TEST(Json, NumberOrNullWritesNullForNoValue) {
    EXPECT_EQ(number_or_null(1.5).dump(), "1.5");
    EXPECT_TRUE(number_or_null(NAN).is_null());
    EXPECT_TRUE(number_or_null(-INFINITY).is_null());
    // An empty optional and one holding NaN must both give null, as JSON has no notation for NaN.
    EXPECT_TRUE(number_or_null(std::optional<double>()).is_null());
    EXPECT_TRUE(number_or_null(std::optional<double>(NAN)).is_null());
    // Zero is a value, so it must not be mistaken for an absent one.
    EXPECT_EQ(number_or_null(std::optional<double>(0.0)).dump(), "0.0");
}

}  // namespace
}  // namespace corvane
