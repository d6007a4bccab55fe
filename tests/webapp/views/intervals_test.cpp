/*
 * Checks confidence intervals for a proportion, from the numbers to the printed range. Wilson
 * bounds are fractions from 0 to 1, interval_text turns such a pair into percent text, and the
 * percentage helpers first recover a count from a percentage and its total. The tests call these
 * functions directly and share no state.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "corvane/webapp/views/intervals.h"

namespace corvane::webapp {
namespace {

// Newcombe (1998), "Two-sided confidence intervals for the single proportion", Table I, score method.
TEST(WilsonInterval, MatchesPublishedValues) {
    struct Case {
        double successes, trials, low, high;
    };
    for (const auto& c : {Case{81, 263, 0.2553, 0.3662}, Case{15, 148, 0.0624, 0.1605}, Case{0, 20, 0.0, 0.1611},
                          Case{1, 29, 0.0061, 0.1718}}) {
        const Interval interval = wilson_interval(c.successes, c.trials);
        EXPECT_NEAR(interval.low, c.low, 5e-5) << c.successes << " of " << c.trials;
        EXPECT_NEAR(interval.high, c.high, 5e-5) << c.successes << " of " << c.trials;
    }
}

TEST(WilsonInterval, StaysWithinZeroAndOneAtTheEnds) {
    EXPECT_EQ(wilson_interval(0, 8000).low, 0.0);
    EXPECT_GT(wilson_interval(0, 8000).high, 0.0);  // no pass in 8,000 still leaves room
    EXPECT_EQ(wilson_interval(20, 20).high, 1.0);
    EXPECT_NEAR(wilson_interval(20, 20).low, 0.8389, 5e-5);
    // More successes than trials, here 25 of 20, still caps the upper bound at 1 instead of
    // failing.
    EXPECT_EQ(wilson_interval(25, 20).high, 1.0);
    EXPECT_THROW(wilson_interval(0, 0), std::invalid_argument);
}

TEST(IntervalText, RoundsOutwardsSoTheRangeNeverLooksNarrower) {
    EXPECT_EQ(interval_text({0.2553, 0.3662}, 1), "25.5\u201336.7%");
    EXPECT_EQ(interval_text({0.0, 0.00048}, 1), "0.0\u20130.1%");
    EXPECT_EQ(interval_text({0.613, 0.635}, 1), "61.3\u201363.5%");  // exact bounds stay put
    // With no decimals 7.77 goes down to 7 and 12.10 goes up to 13.
    EXPECT_EQ(interval_text({0.0777, 0.1210}, 0), "7\u201313%");
}

TEST(PercentIntervalText, TakesTheCountBehindThePercentage) {
    EXPECT_EQ(count_behind(0.1, 8000), 8.0);
    EXPECT_EQ(count_behind(62.4, 8000), 4992.0);
    EXPECT_EQ(percent_interval_text(62.4, 8000), "61.3\u201363.5%");
    EXPECT_EQ(percent_interval_text(100.0, 8000), "99.9\u2013100.0%");
    EXPECT_EQ(percent_interval_text(9.72, 720, 0), "7\u201313%");
    // No trials gives an empty text here, whereas wilson_interval throws.
    EXPECT_EQ(percent_interval_text(50.0, 0), "");
}

}  // namespace
}  // namespace corvane::webapp
