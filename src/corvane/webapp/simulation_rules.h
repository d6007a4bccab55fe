#pragma once

#include <string>
#include <string_view>

namespace corvane::webapp {

/// Bounds of the risk per trade, in percent, that a simulation accepts.
inline constexpr double MIN_RISK_PCT = 0.05;
inline constexpr double MAX_RISK_PCT = 10.0;
/// Bounds of the trades per day that a simulation accepts.
inline constexpr int MIN_TRADES_PER_DAY = 1;
inline constexpr int MAX_TRADES_PER_DAY = 50;
/// The firm simulated when the one asked for is not known.
inline constexpr std::string_view DEFAULT_FIRM = "ftmo";

/// The risk per trade brought into MIN_RISK_PCT..MAX_RISK_PCT.
double clamp_risk(double risk_pct);

/// The trades per day truncated toward zero, then brought into MIN_TRADES_PER_DAY..MAX_TRADES_PER_DAY;
/// only meaningful for a finite value.
int clamp_trades_per_day(double trades_per_day);

/// The firm key when it names one of simulator::FIRMS, else DEFAULT_FIRM.
std::string firm_or_default(std::string_view firm);

}  // namespace corvane::webapp
