#include "corvane/webapp/simulation_rules.h"

#include <algorithm>
#include <cmath>

#include "corvane/simulator/challenge.h"

namespace corvane::webapp {

double clamp_risk(double risk_pct) { return std::clamp(risk_pct, MIN_RISK_PCT, MAX_RISK_PCT); }

int clamp_trades_per_day(double trades_per_day) {
    // Clamped as a real first, so a huge count cannot overflow the integer.
    return static_cast<int>(std::clamp(std::trunc(trades_per_day), static_cast<double>(MIN_TRADES_PER_DAY),
                                       static_cast<double>(MAX_TRADES_PER_DAY)));
}

std::string firm_or_default(std::string_view firm) {
    return std::string(simulator::find_firm(firm) != nullptr ? firm : DEFAULT_FIRM);
}

}  // namespace corvane::webapp
