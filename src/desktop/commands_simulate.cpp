/*
 * Turns the text options of a simulation run into checked numbers, runs either a single challenge
 * simulation or a risk ladder, and prints the result as one line of JSON. read_request hands back
 * a complete SimulationRequest or the first error it met, so nothing is simulated on a half-read
 * request. Errors and notes go to err and only the JSON goes to out, which lets a script parse the
 * output directly. Text that does not read ends the run with USAGE_ERROR_EXIT, while a risk or
 * trade count out of range is clamped and mentioned in a note.
 */
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/base/error_or.h"
#include "corvane/core/task_pool.h"
#include "corvane/simulator/challenge.h"
#include "corvane/simulator/risk_ladder.h"
#include "corvane/webapp/analysis.h"
#include "corvane/webapp/simulation_rules.h"
#include "desktop/commands.h"

namespace corvane::desktop {

namespace {

// Memory grows with the account count; a million accounts is already far beyond useful precision.
constexpr long long MAX_SIMS = 1'000'000;

// Strips spaces and tabs only. The result is a view into the caller's text and must not outlive
// it.
std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    // Blank text has to end here, because substr throws when its start is npos.
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// from_chars takes no plus sign; drop one, but only one, so "+-5" stays unreadable.
std::string_view without_plus_sign(std::string_view text) {
    // "+5" becomes "5", while "++5" stays whole and fails in from_chars. A lone "+" becomes empty
    // text, which read_integer refuses.
    if (text.starts_with("+") && !text.substr(1).starts_with("-") && !text.substr(1).starts_with("+"))
        text.remove_prefix(1);
    return text;
}

// Read as the simulation form reads a field, but an infinite figure is no figure to simulate with.
std::optional<double> read_finite_real(std::string_view text) {
    auto value = webapp::read_real(text);
    // isfinite is false for NaN too, so the clamps further on get only ordinary numbers to
    // compare.
    if (!value || !std::isfinite(*value))
        return std::nullopt;
    return value;
}

template <typename Integer>
std::optional<Integer> read_integer(std::string_view text) {
    // For an unsigned Integer, from_chars takes no minus sign, so "-1" is refused rather than
    // wrapped to a huge value.
    text = without_plus_sign(trimmed(text));
    Integer value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars succeeds on a readable prefix, so the end pointer is compared as well: "12x"
    // stops at the x and "1e3" at the e, and both give nullopt. A value too large for Integer sets
    // the error code.
    if (text.empty() || error != std::errc{} || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// The options after checking: sims lies within 1 to MAX_SIMS, and risk_pct and trades_per_day have
// been through their clamps.
struct SimulationRequest {
    double profit_factor = 0.0;
    double win_rate = 0.0;
    std::string firm;
    double risk_pct = 0.0;
    int trades_per_day = 0;
    int sims = 0;
    std::uint64_t seed = 0;
    std::vector<std::string> notes;  // figures brought into range, to be told to the user
};

// Default stream format gives at most six significant digits without trailing zeros, so 2.0 reads
// "2" and not "2.000000" as std::to_string would write it.
std::string number_text(double value) {
    std::ostringstream text;
    text << value;
    return text.str();
}

// The web form quietly brings these into range; a script should hear that its figure was changed.
std::string outside_note(std::string_view option, const std::string& typed, const std::string& minimum,
                         const std::string& maximum, const std::string& used) {
    return std::string(option) + " " + typed + " is outside " + minimum + " to " + maximum + "; using " + used;
}

// Stops at the first option that fails, in the order below. Range notes are added only once every
// option has been read.
ErrorOr<SimulationRequest> read_request(const SimulateOptions& options) {
    const auto not_a_number = [](std::string_view option, const std::string& value) {
        return Error{std::string(option) + ": '" + value + "' is not a number"};
    };
    const auto profit_factor = read_finite_real(options.pf);
    if (!profit_factor)
        return not_a_number("--pf", options.pf);
    const auto win_rate = read_finite_real(options.win_rate);
    if (!win_rate)
        return not_a_number("--win-rate", options.win_rate);
    // The web form falls back to the default firm; a script naming another firm made a mistake.
    if (webapp::firm_or_default(options.firm) != options.firm)
        return Error{"--firm: unknown firm '" + options.firm + "' (firms: " + firm_keys() + ")"};
    const auto risk = read_finite_real(options.risk);
    if (!risk)
        return not_a_number("--risk", options.risk);
    const auto trades = read_finite_real(options.trades_per_day);
    if (!trades)
        return not_a_number("--trades-per-day", options.trades_per_day);
    const auto sims = read_integer<long long>(options.sims);
    if (!sims || *sims < 1 || *sims > MAX_SIMS)
        return Error{"--sims: '" + options.sims + "' is not a whole number from 1 to " + std::to_string(MAX_SIMS)};
    const auto seed = read_integer<std::uint64_t>(options.seed);
    if (!seed)
        return Error{"--seed: '" + options.seed + "' is not a non-negative whole number"};

    SimulationRequest request;
    request.profit_factor = *profit_factor;
    request.win_rate = *win_rate;
    request.firm = options.firm;
    request.risk_pct = webapp::clamp_risk(*risk);
    request.trades_per_day = webapp::clamp_trades_per_day(*trades);
    // The cast cannot overflow, as sims was held to MAX_SIMS above.
    request.sims = static_cast<int>(*sims);
    request.seed = *seed;
    // The note quotes the text as typed, beside the figure that replaces it.
    if (*risk != request.risk_pct)
        request.notes.push_back(outside_note("--risk", options.risk, number_text(webapp::MIN_RISK_PCT),
                                             number_text(webapp::MAX_RISK_PCT), number_text(request.risk_pct)));
    // Compared without its fraction, so 5.7 run as 5 trades raises no note; only a change to the
    // whole part does.
    if (std::trunc(*trades) != request.trades_per_day)
        request.notes.push_back(
            outside_note("--trades-per-day", options.trades_per_day, std::to_string(webapp::MIN_TRADES_PER_DAY),
                         std::to_string(webapp::MAX_TRADES_PER_DAY), std::to_string(request.trades_per_day)));
    return request;
}

}  // namespace

std::string firm_keys() {
    std::string firms;
    for (const auto& firm : simulator::FIRMS)
        firms += (firms.empty() ? "" : ", ") + std::string(firm.key);
    return firms;
}

int run_simulate(const SimulateOptions& options, std::ostream& out, std::ostream& err) {
    ErrorOr<SimulationRequest> read = read_request(options);
    if (!read.ok()) {
        err << "corvane: " << read.error().message << "\n";
        return USAGE_ERROR_EXIT;
    }
    // Refers into read, which must stay alive until the simulation is done.
    const SimulationRequest& request = *read;
    // Written before the simulation starts, so a changed figure is known even while a long run is
    // going.
    for (const auto& note : request.notes)
        err << "corvane: " << note << "\n";
    // The ladder call takes no risk_pct, though --risk must still be readable to get this far.
    if (options.risk_ladder) {
        const simulator::RiskLadder ladder = simulator::risk_ladder(request.profit_factor, request.win_rate,
                                                                    request.firm, request.trades_per_day, request.sims,
                                                                    request.seed, core::parallel_for);
        out << ladder.public_dict().dump() << "\n";
        return 0;
    }
    const simulator::ChallengeResult result = simulator::simulate_challenge(request.profit_factor, request.win_rate,
                                                                            request.firm, request.risk_pct,
                                                                            request.trades_per_day, request.sims,
                                                                            request.seed);
    // The exit code says that the simulation ran; how the challenge came out is told only in the
    // JSON.
    out << result.public_dict().dump() << "\n";
    return 0;
}

}  // namespace corvane::desktop
