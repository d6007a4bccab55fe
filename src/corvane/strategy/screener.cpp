/*
 * Judges a strategy from its input names and, for two checks, also their values. screen_strategy
 * passes the inputs through collect, which sorts matching names into one list per mechanic, then
 * build_flags, which turns non-empty lists into flags with a level and advice. The worst level
 * present then decides the verdict and headline. The lists are moved on into the flags, so
 * anything that needs them must read them before that.
 */
#include "corvane/strategy/screener.h"
#include "corvane/base/text.h"

#include <algorithm>

namespace corvane::strategy {

namespace detail {

bool isnum(const ScreenValue& value) {
    return std::holds_alternative<std::int64_t>(value) || std::holds_alternative<double>(value);
}

// Stems match anywhere in the name, also inside a longer word. The search is case-sensitive, so
// the name must already be lower case; an empty stem list matches nothing.
bool hit(std::string_view name_lc, std::span<const std::string_view> stems) {
    return std::any_of(stems.begin(), stems.end(),
                       [&](std::string_view stem) { return name_lc.find(stem) != std::string_view::npos; });
}

}  // namespace detail

namespace {

constexpr std::string_view UNFIT_PREFIX = "Not suitable for prop-firm challenges as configured — ";
constexpr std::string_view UNFIT_SUFFIX = " detected in the inputs.";
constexpr std::string_view CAUTION_HEADLINE =
    "Usable, but review these against your firm's prohibited-practices rules first.";
constexpr std::string_view OK_HEADLINE = "No prohibited strategy mechanics detected in the inputs.";

// The title does double duty: short_title cuts it at the first " / " for the headline, so that
// separator must stay intact when a title is reworded.
struct FlagText {
    std::string_view title;
    std::string_view detail;
};

constexpr FlagText MARTINGALE_FLAG = {
    "Martingale / size increase after losses",
    "These inputs increase position size after a loss. The5ers explicitly prohibits cost-averaging/martingale, "
    "and against a static 10% max drawdown one losing streak can wipe the account with no recovery room."};
constexpr FlagText AVERAGING_FLAG = {
    "Averaging into losing positions",
    "Cost-averaging / DCA into losers is prohibited by firms such as The5ers and stacks drawdown that breaches "
    "the max-loss limit."};
constexpr FlagText GRID_FLAG = {
    "Grid stacking",
    "Grid entries pile on correlated exposure that can hit the daily and max-drawdown limits at once. A "
    "fixed-size grid may be allowed, but any size increase makes it a prohibited martingale-grid — check the "
    "firm's rules."};
constexpr FlagText POSITIONS_FLAG = {
    "Many simultaneous positions",
    "Several open trades at once concentrate risk: one adverse move hits every leg together and can trip the "
    "daily-loss limit in a single session."};
constexpr FlagText HEDGING_FLAG = {
    "Hedging",
    "Opposite-direction positions are restricted at several firms and banned across connected accounts at FTMO."};
constexpr FlagText SCALPING_FLAG = {
    "Scalping / HFT signals",
    "Sub-second scalping and high order rates are prohibited at both FTMO (hyperactivity / feed-exploit rules) "
    "and The5ers."};
constexpr FlagText STOP_LOSS_FLAG = {
    "No stop-loss input detected",
    "The5ers requires a stop-loss on every trade. If your stop is hard-coded in the EA this is fine — otherwise "
    "add one before attempting a challenge."};

struct Findings {
    std::vector<std::string> martingale, grid, positions, averaging, hedging, scalping;
    bool stop_loss_seen = false;
};

// Exactly 1 does not count: a factor of 1 leaves the size unchanged and a limit of 1 allows a
// single position. Values held as neither integer nor double give false.
bool numeric_above_one(const ScreenValue& value) {
    if (const auto* integer = std::get_if<std::int64_t>(&value))
        return *integer > 1;
    if (const auto* real = std::get_if<double>(&value))
        return *real > 1.0;
    return false;
}

Findings collect(const std::vector<ScreenInput>& params) {
    Findings findings;
    for (const auto& input : params) {
        const std::string name_lc = lower_ascii(input.name);
        if (detail::hit(name_lc, detail::SL))
            findings.stop_loss_seen = true;
        // The word martingale is enough at any value, while a name matching MULT also needs a
        // value above one: 1.5 is listed, 1.0 is not.
        if (name_lc.find("martingale") != std::string::npos ||
            (detail::hit(name_lc, detail::MULT) && numeric_above_one(input.value)))
            findings.martingale.push_back(input.name);
        if (detail::hit(name_lc, detail::GRID))
            findings.grid.push_back(input.name);
        if (detail::hit(name_lc, detail::MAXPOS) && numeric_above_one(input.value))
            findings.positions.push_back(input.name);
        if (detail::hit(name_lc, detail::AVERAGE))
            findings.averaging.push_back(input.name);
        if (detail::hit(name_lc, detail::HEDGE))
            findings.hedging.push_back(input.name);
        if (detail::hit(name_lc, detail::SCALP))
            findings.scalping.push_back(input.name);
    }
    return findings;
}

void add_flag(std::vector<ScreenFlag>& flags, std::string_view level, const FlagText& text,
              std::vector<std::string> inputs) {
    flags.push_back({std::string(level), std::string(text.title), std::string(text.detail), std::move(inputs)});
}

// Flags come out in a fixed order with the unfit ones first, which is also the order of names in
// the headline.
std::vector<ScreenFlag> build_flags(Findings findings, bool any_input) {
    std::vector<ScreenFlag> flags;
    // Read before the list is moved away, because a moved-from vector no longer shows reliably
    // whether it had entries.
    const bool martingale = !findings.martingale.empty();
    if (martingale)
        add_flag(flags, "unfit", MARTINGALE_FLAG, std::move(findings.martingale));
    // Martingale inputs already explain the averaging ones; listing both would double the finding.
    if (!findings.averaging.empty() && !martingale)
        add_flag(flags, "unfit", AVERAGING_FLAG, std::move(findings.averaging));
    // A grid alone is a caution; together with martingale inputs its flag becomes unfit too.
    if (!findings.grid.empty())
        add_flag(flags, martingale ? "unfit" : "caution", GRID_FLAG, std::move(findings.grid));
    if (!findings.positions.empty())
        add_flag(flags, "caution", POSITIONS_FLAG, std::move(findings.positions));
    if (!findings.hedging.empty())
        add_flag(flags, "caution", HEDGING_FLAG, std::move(findings.hedging));
    if (!findings.scalping.empty())
        add_flag(flags, "caution", SCALPING_FLAG, std::move(findings.scalping));
    // With no inputs at all there is nothing to conclude, so the note is left out and the verdict
    // is ok.
    if (any_input && !findings.stop_loss_seen)
        add_flag(flags, "note", STOP_LOSS_FLAG, {});
    return flags;
}

// "Martingale / size increase after losses" becomes "martingale". Without the separator find
// returns npos and substr keeps the whole title, as in "grid stacking".
std::string short_title(std::string_view title) { return lower_ascii(title.substr(0, title.find(" / "))); }

// Martingale and grid inputs together give "martingale, grid stacking" between prefix and suffix.
// The caller makes sure at least one unfit flag exists, or the list would be empty.
std::string unfit_headline(const std::vector<ScreenFlag>& flags) {
    std::string names;
    for (const auto& flag : flags) {
        if (flag.level != "unfit")
            continue;
        if (!names.empty())
            names += ", ";
        names += short_title(flag.title);
    }
    return std::string(UNFIT_PREFIX) + names + std::string(UNFIT_SUFFIX);
}

}  // namespace

nlohmann::ordered_json ScreenFlag::public_dict() const {
    nlohmann::ordered_json dict;
    dict["level"] = level;
    dict["title"] = title;
    dict["detail"] = detail;
    dict["inputs"] = inputs;
    return dict;
}

nlohmann::ordered_json ScreenResult::public_dict() const {
    nlohmann::ordered_json dict;
    dict["fit"] = fit;
    dict["level"] = level;
    dict["headline"] = headline;
    // Starts as an array so that a result without flags exports [] and not null.
    dict["flags"] = nlohmann::ordered_json::array();
    for (const auto& flag : flags)
        dict["flags"].push_back(flag.public_dict());
    return dict;
}

ScreenResult screen_strategy(const std::vector<ScreenInput>& params) {
    ScreenResult result;
    result.flags = build_flags(collect(params), !params.empty());
    const auto has_level = [&](std::string_view level) {
        return std::any_of(result.flags.begin(), result.flags.end(),
                           [&](const ScreenFlag& flag) { return flag.level == level; });
    };
    if (has_level("unfit")) {
        // Only this branch writes fit; the others leave its default.
        result.fit = false;
        result.level = "unfit";
        result.headline = unfit_headline(result.flags);
    } else if (!result.flags.empty()) {
        // Any flag short of unfit ends here, so a lone missing stop-loss note also gives the
        // caution level.
        result.level = "caution";
        result.headline = std::string(CAUTION_HEADLINE);
    } else {
        result.level = "ok";
        result.headline = std::string(OK_HEADLINE);
    }
    return result;
}

}  // namespace corvane::strategy
