#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "corvane/simulator/generator.h"

namespace corvane::simulator {

/// One firm's two-phase challenge rules; amounts are fractions of the initial balance.
struct FirmRules {
    std::string_view label;
    std::array<double, 2> targets{};  ///< profit target of phase 1 and phase 2
    double daily_loss = 0.0;          ///< daily-loss allowance
    std::string_view daily_basis;     ///< "initial": fixed amount; anything else: fraction of day-start equity
    double max_loss = 0.0;            ///< static floor at 1 - max_loss
    int min_days = 0;                 ///< trading days before a phase can pass
    int min_profit_days = 0;          ///< profitable days before a phase can pass
    std::optional<double> profit_day_threshold;  ///< absent means 0.005
};

/// A firm key with its rules.
struct Firm {
    std::string_view key;
    FirmRules rules;
};

/// The firm rule table, in display order.
inline constexpr std::array<Firm, 3> FIRMS = {{
    {"ftmo", {"FTMO 2-Step", {0.1, 0.05}, 0.05, "initial", 0.1, 4, 0, std::nullopt}},
    {"the5ers_new", {"The5ers High Stakes (New)", {0.1, 0.05}, 0.05, "day_start", 0.1, 0, 3, 0.005}},
    {"the5ers_classic", {"The5ers High Stakes (Classic)", {0.08, 0.05}, 0.05, "day_start", 0.1, 0, 3, 0.005}},
}};

/// The most trading days one phase is simulated for.
inline constexpr int MAX_DAYS = 400;

/// The rules of a firm key; nullptr when the key is not in FIRMS.
const FirmRules* find_firm(std::string_view key);

/// The outcome of one simulated phase; percentages to one decimal.
struct PhaseResult {
    double pass_pct = 0.0;
    double breach_pct = 0.0;
    double daily_breach_pct = 0.0;
    double maxloss_breach_pct = 0.0;
    double median_days_to_pass = std::numeric_limits<double>::quiet_NaN();  ///< NaN when no account passed

    /// The five fields by name; NaN becomes null.
    nlohmann::ordered_json public_dict() const;
};

/// The outcome of one firm's two-phase challenge.
struct ChallengeResult {
    std::string firm;  ///< the key as passed in
    std::string label;
    double risk_pct = 0.0;      ///< as passed in
    double win_rate_pct = 0.0;  ///< clamped win probability in percent, one decimal
    double payoff = 0.0;        ///< reward:risk, two decimals
    int trades_per_day = 0;
    int n_sims = 0;
    PhaseResult p1;
    PhaseResult p2;
    double overall_pass_pct = 0.0;
    double median_days_overall =
        std::numeric_limits<double>::quiet_NaN();  ///< whole days; NaN when a phase has no median
    std::string dominant_breach;                   ///< "daily loss", "max drawdown" or "—"
    std::string note;

    /// All fields in order, p1 and p2 nested; NaN becomes null.
    nlohmann::ordered_json public_dict() const;
};

/// Monte-Carlo odds of one firm's challenge; an unknown firm key uses the "ftmo" rules. n_sims must be at least 1.
ChallengeResult simulate_challenge(double profit_factor, double win_rate, std::string_view firm = "ftmo",
                                   double risk_pct = 1.0, double trades_per_day = 5, int n_sims = 8000,
                                   std::uint64_t seed = 42);

/// simulate_challenge for each firm key in order, all with the default seed.
std::vector<ChallengeResult> simulate_all(double profit_factor, double win_rate, double risk_pct = 1.0,
                                          double trades_per_day = 5, int n_sims = 8000,
                                          const std::vector<std::string>& firms = {"ftmo", "the5ers_new"});

namespace detail {

/// Simulates n accounts through one phase in lock-step, advancing the caller's generator.
PhaseResult simulate_phase(double target, double daily_loss, std::string_view daily_basis, double max_loss,
                           int min_days, int min_profit_days, double profit_threshold, double win_probability,
                           double payoff, double risk, int trades_per_day, int n, Generator& generator);

/// 100 × count / total to one decimal.
double percent(int count, int total);

/// Both phases passed, treated as independent, from the rounded phase percentages; one decimal.
double overall_pass_pct(double phase1_pass_pct, double phase2_pass_pct);

/// The two phase medians added, to a whole number; NaN when either is NaN.
double median_days_overall(double phase1_median, double phase2_median);

/// How phase 1 usually fails: "daily loss", "max drawdown", or "—" without breaches.
std::string dominant_breach(const PhaseResult& phase1);

}  // namespace detail

}  // namespace corvane::simulator
