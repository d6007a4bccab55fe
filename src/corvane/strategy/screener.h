#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace corvane::strategy {

/// A recommended input's value: absent, a boolean, an integer, a real or text. Only integers and reals are numeric.
using ScreenValue = std::variant<std::monostate, bool, std::int64_t, double, std::string>;

/// One input pair handed to the screener: the parameter's name as shown to the user and its recommended value.
struct ScreenInput {
    std::string name;
    ScreenValue value;
};

/// One finding of the screen.
struct ScreenFlag {
    std::string level;  ///< "unfit", "caution" or "note"
    std::string title;
    std::string detail;
    std::vector<std::string> inputs;  ///< names that raised the finding, in input order, as passed in

    /// The flag as {"level", "title", "detail", "inputs"}.
    nlohmann::ordered_json public_dict() const;
};

/// The outcome of screening one set of recommended inputs.
struct ScreenResult {
    bool fit = true;           ///< false exactly when level is "unfit"
    std::string level = "ok";  ///< "unfit", "caution" or "ok"
    std::string headline;
    std::vector<ScreenFlag> flags;  ///< in the fixed order of the flag table

    /// The result as {"fit", "level", "headline", "flags"}.
    nlohmann::ordered_json public_dict() const;
};

/// Flags prop-firm-prohibited or risky mechanics among the inputs; pure, never fails.
ScreenResult screen_strategy(const std::vector<ScreenInput>& params);

namespace detail {

/// Lower-case substrings that mark multiplier inputs.
inline constexpr std::array<std::string_view, 6> MULT = {"multipl", "exponent", "martingale",
                                                         "lotmult", "lot_mult", "lot mult"};
/// Lower-case substrings that mark grid inputs.
inline constexpr std::array<std::string_view, 2> GRID = {"grid", "spacing"};
/// Lower-case substrings that mark inputs limiting simultaneous positions.
inline constexpr std::array<std::string_view, 12> MAXPOS = {"maxopen",    "max open",   "max_open",    "maxtrades",
                                                            "max trades", "max_trades", "maxposition", "max position",
                                                            "maxorders",  "max orders", "concurrent",  "simultaneous"};
/// Lower-case substrings that mark averaging inputs.
inline constexpr std::array<std::string_view, 6> AVERAGE = {"averaging",   "cost average", "cost_average",
                                                            "costaverage", "dca",          "add to loss"};
/// Lower-case substrings that mark hedging inputs.
inline constexpr std::array<std::string_view, 1> HEDGE = {"hedge"};
/// Lower-case substrings that mark scalping inputs.
inline constexpr std::array<std::string_view, 2> SCALP = {"scalp", "hft"};
/// Lower-case substrings that mark stop-loss inputs.
inline constexpr std::array<std::string_view, 10> SL = {"stoploss", "stop_loss", "stop loss",    "stop-loss",
                                                        "stoppips", "stop pips", "stopdistance", "stop_distance",
                                                        "sl_pips",  "slpips"};

/// True for integers and reals; booleans, text and absent values are not numeric.
bool isnum(const ScreenValue& value);
/// True when any stem occurs as a substring of the already lower-cased name.
bool hit(std::string_view name_lc, std::span<const std::string_view> stems);

}  // namespace detail

}  // namespace corvane::strategy
