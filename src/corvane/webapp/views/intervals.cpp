#include "corvane/webapp/views/intervals.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "corvane/base/number_format.h"

namespace corvane::webapp {

namespace {

// The two-sided 95% quantile of the standard normal distribution.
constexpr double Z = 1.959963984540054;

// Percentages built from rounded figures sit a hair off their decimal; without this slack a bound of exactly
// 61.3 could round outwards to 61.2.
constexpr double SLACK = 1e-9;

}  // namespace

Interval wilson_interval(double successes, double trials) {
    if (!(trials > 0))
        throw std::invalid_argument("wilson_interval needs at least one trial");
    const double share = std::clamp(successes, 0.0, trials) / trials;
    const double z2 = Z * Z;
    const double denominator = 1.0 + z2 / trials;
    const double centre = (share + z2 / (2.0 * trials)) / denominator;
    const double half_width = Z * std::sqrt(share * (1.0 - share) / trials + z2 / (4.0 * trials * trials)) /
                              denominator;
    // At either end the bound is exact, where the arithmetic would leave a trace of rounding.
    const double low = share == 0.0 ? 0.0 : std::max(0.0, centre - half_width);
    const double high = share == 1.0 ? 1.0 : std::min(1.0, centre + half_width);
    return {low, high};
}

double count_behind(double percent, double trials) { return std::round(percent * trials / 100.0); }

std::string interval_text(const Interval& interval, int decimals) {
    const double scale = std::pow(10.0, decimals);
    const double low = std::floor(interval.low * 100.0 * scale + SLACK) / scale;
    const double high = std::ceil(interval.high * 100.0 * scale - SLACK) / scale;
    return format_fixed(std::max(low, 0.0), decimals) + "\u2013" + format_fixed(std::min(high, 100.0), decimals) + "%";
}

std::string percent_interval_text(double percent, double trials, int decimals) {
    if (!(trials > 0) || !std::isfinite(percent))
        return {};
    return interval_text(wilson_interval(count_behind(percent, trials), trials), decimals);
}

}  // namespace corvane::webapp
