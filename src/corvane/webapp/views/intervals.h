#pragma once

#include <string>

namespace corvane::webapp {

/// A range of proportions, both ends between 0 and 1.
struct Interval {
    double low = 0.0;
    double high = 0.0;
};

/// The 95% Wilson score interval of a proportion: successes out of trials (successes held to 0 .. trials).
/// trials must be above 0.
Interval wilson_interval(double successes, double trials);

/// The whole count a percentage of trials stands for (a one-decimal percentage of 8,000 accounts is at most
/// 4 accounts off the count it was made from).
double count_behind(double percent, double trials);

/// The interval in percent as "61.3–63.5%", rounded outwards to the decimals so it never looks narrower.
std::string interval_text(const Interval& interval, int decimals);

/// interval_text of the Wilson interval behind a percentage of trials; empty when trials is not above 0.
std::string percent_interval_text(double percent, double trials, int decimals = 1);

}  // namespace corvane::webapp
