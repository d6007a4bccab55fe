#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "corvane/simulator/challenge.h"
#include "desktop/commands.h"

namespace corvane::desktop {

namespace {

constexpr double MIN_RISK_PCT = 0.05;
constexpr double MAX_RISK_PCT = 10.0;
constexpr int MIN_TRADES_PER_DAY = 1;
constexpr int MAX_TRADES_PER_DAY = 50;
// Memory grows with the account count; a million accounts is already far beyond useful precision.
constexpr long long MAX_SIMS = 1'000'000;

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// from_chars takes no plus sign; drop one, but only one, so "+-5" stays unreadable.
std::string_view without_plus_sign(std::string_view text) {
    if (text.starts_with("+") && !text.substr(1).starts_with("-") && !text.substr(1).starts_with("+"))
        text.remove_prefix(1);
    return text;
}

// Locale-independent, and the whole text must be the number.
std::optional<double> read_real(std::string_view text) {
    text = without_plus_sign(trimmed(text));
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

template <typename Integer>
std::optional<Integer> read_integer(std::string_view text) {
    text = without_plus_sign(trimmed(text));
    Integer value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

struct SimulationRequest {
    double profit_factor = 0.0;
    double win_rate = 0.0;
    std::string firm;
    double risk_pct = 0.0;
    int trades_per_day = 0;
    int sims = 0;
    std::uint64_t seed = 0;
};

struct UsageError {
    std::string message;
};

std::optional<UsageError> read_request(const SimulateOptions& options, SimulationRequest& request) {
    const auto not_a_number = [](std::string_view option, const std::string& value) {
        return UsageError{std::string(option) + ": '" + value + "' is not a number"};
    };
    const auto profit_factor = read_real(options.pf);
    if (!profit_factor)
        return not_a_number("--pf", options.pf);
    const auto win_rate = read_real(options.win_rate);
    if (!win_rate)
        return not_a_number("--win-rate", options.win_rate);
    const auto risk = read_real(options.risk);
    if (!risk)
        return not_a_number("--risk", options.risk);
    const auto trades = read_real(options.trades_per_day);
    if (!trades)
        return not_a_number("--trades-per-day", options.trades_per_day);
    const auto sims = read_integer<long long>(options.sims);
    if (!sims || *sims < 1 || *sims > MAX_SIMS)
        return UsageError{"--sims: '" + options.sims + "' is not a whole number from 1 to " +
                          std::to_string(MAX_SIMS)};
    const auto seed = read_integer<std::uint64_t>(options.seed);
    if (!seed)
        return UsageError{"--seed: '" + options.seed + "' is not a non-negative whole number"};

    request.profit_factor = *profit_factor;
    request.win_rate = *win_rate;
    request.firm = simulator::find_firm(options.firm) ? options.firm : "ftmo";
    request.risk_pct = std::clamp(*risk, MIN_RISK_PCT, MAX_RISK_PCT);
    // Clamp as a real first, so a huge count cannot overflow the integer.
    request.trades_per_day = static_cast<int>(std::clamp(std::trunc(*trades), static_cast<double>(MIN_TRADES_PER_DAY),
                                                         static_cast<double>(MAX_TRADES_PER_DAY)));
    request.sims = static_cast<int>(*sims);
    request.seed = *seed;
    return std::nullopt;
}

}  // namespace

int run_simulate(const SimulateOptions& options, std::ostream& out, std::ostream& err) {
    SimulationRequest request;
    if (auto error = read_request(options, request)) {
        err << "corvane: " << error->message << "\n";
        return usage_error_exit;
    }
    const simulator::ChallengeResult result =
        simulator::simulate_challenge(request.profit_factor, request.win_rate, request.firm, request.risk_pct,
                                      request.trades_per_day, request.sims, request.seed);
    out << result.public_dict().dump() << "\n";
    return 0;
}

}  // namespace corvane::desktop
