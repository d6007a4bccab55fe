// clang-format off
// The pattern tables are laid out by hand.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "corvane/base/error_or.h"
#include "corvane/core/reader/reader.h"
#include "corvane/core/table.h"

namespace corvane::core {

/// The six canonical metric keys in their fixed order.
inline constexpr std::array<std::string_view, 6> CANONICAL_METRICS = {
    "profit_factor", "recovery_factor", "sharpe", "drawdown", "trades", "net_profit"};

/// Each canonical metric key with its display label, in canonical order.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 6> METRIC_LABELS = {{
    {"profit_factor", "Profit factor"},
    {"recovery_factor", "Recovery factor"},
    {"sharpe", "Sharpe ratio"},
    {"drawdown", "Max drawdown %"},
    {"trades", "Number of trades"},
    {"net_profit", "Net profit"},
}};

/// Display label of a canonical metric key ("Profit factor", …); empty for an unknown key.
std::string_view metric_label(std::string_view key);

namespace detail {
inline constexpr std::string_view PROFIT_FACTOR_PATTERNS[] = {"profit factor", "profitfactor", "profit_factor",
                                                              "profit-factor", "pf"};
inline constexpr std::string_view RECOVERY_FACTOR_PATTERNS[] = {"recovery factor", "recovery_factor",
                                                                "recoveryfactor", "rf"};
inline constexpr std::string_view SHARPE_PATTERNS[] = {"sharpe"};
inline constexpr std::string_view DRAWDOWN_PATTERNS[] = {
    "equity dd",     "equity drawdown", "relative dd", "max balance drawdown", "max equity drawdown",
    "maximal drawdown", "max. drawdown", "max drawdown", "drawdown %",      "drawdown%",
    "drawdown $",    "abs drawdown",    "drawdown",    "max dd",           "maxdd",
    "dd %",          "dd%"};
inline constexpr std::string_view TRADES_PATTERNS[] = {
    "total closed trades", "total trades", "number of trades", "# of trades", "closed trades",
    "count of trades",     "# trades",     "deals",            "trades"};
inline constexpr std::string_view NET_PROFIT_PATTERNS[] = {
    "total net profit", "net profit", "total return [%]", "total return", "return on investment",
    "net p&l",          "total profit", "profit $",       "netprofit",    "profit",
    "p&l",              "pnl",          "roi",            "return [%]"};
inline constexpr std::string_view EXPECTED_PAYOFF_PATTERNS[] = {"expected payoff", "expected_payoff", "expectancy",
                                                                "avg trade"};
}  // namespace detail

/// One key of METRIC_PATTERNS with its lower-case header patterns, in matching order.
struct MetricPatterns {
    std::string_view key;
    std::span<const std::string_view> patterns;
};

/// Header patterns of the six canonical keys plus the non-canonical "expected_payoff", in matching order.
inline constexpr std::array<MetricPatterns, 7> METRIC_PATTERNS = {{
    {"profit_factor", detail::PROFIT_FACTOR_PATTERNS},
    {"recovery_factor", detail::RECOVERY_FACTOR_PATTERNS},
    {"sharpe", detail::SHARPE_PATTERNS},
    {"drawdown", detail::DRAWDOWN_PATTERNS},
    {"trades", detail::TRADES_PATTERNS},
    {"net_profit", detail::NET_PROFIT_PATTERNS},
    {"expected_payoff", detail::EXPECTED_PAYOFF_PATTERNS},
}};

/// Win-rate header patterns, each matching anywhere inside a normalised header.
inline constexpr std::array<std::string_view, 11> WINRATE_PATTERNS = {
    "win rate", "winrate", "win %", "win%", "percent profitable", "% profitable",
    "profitable %", "won %", "% won", "win ratio", "hit rate"};

/// Headers that are never inputs: equal to a pattern, or beginning with it followed by one space.
inline constexpr std::array<std::string_view, 9> IGNORE_INPUT_PATTERNS = {
    "pass", "index", "#", "back result", "forward result", "back", "forward", "result", "id"};

/// The proposed mapping shown on the mapping screen.
struct ColumnPlan {
    bool ok = false;
    std::optional<std::string> error;
    std::size_t n_rows = 0;
    std::vector<std::string> all_columns;
    std::vector<std::pair<std::string, std::string>> metrics;  // canonical order, "" when not found
    std::vector<std::string> params;
    std::vector<std::string> ignored;
    std::vector<std::vector<std::pair<std::string, std::string>>> preview;  // column name -> cell text

    /// The eight fields in order, as JSON (error null when absent).
    nlohmann::ordered_json public_dict() const;
};

/// Reads the upload and proposes a mapping; a reading failure the user can fix becomes a failed plan,
/// an internal one (the file's reader could not run) the Error. memory is as read_any takes it.
ErrorOr<ColumnPlan> inspect_columns(std::string_view data, std::string_view filename = "upload.csv",
                                    InputMemory memory = InputMemory::owned);

/// The plan of a table already read from an upload, as the form above gives it.
ColumnPlan inspect_columns(Table table);

/// Header as metric and win-rate matching read it: normalised, with every underscore read as a space.
std::string metric_header(std::string_view name);

/// True when every non-missing value is a whole number within tolerance (false when none is left).
bool is_integer_series(const std::vector<double>& values);

/// A drawdown column read as non-negative percentages: a "%" in the header or a text cell marks
/// percentages; otherwise a median magnitude below 1 with none above 1.5 marks fractions (times 100).
std::vector<double> drawdown_percentages(const Column& column);

/// drawdown_percentages in the column's own storage; the column is left without cells.
std::vector<double> take_drawdown_percentages(Column& column);

/// True for a profit factor of exactly 0 beside a net profit above 0: a pass without a losing trade,
/// whose factor is infinite.
bool is_lossless_profit_factor(double profit_factor, double net_profit);

/// Patterns that match only a normalised header equal to them; all others match anywhere inside it.
inline constexpr std::array<std::string_view, 7> EXACT_ONLY = {"pf", "rf", "pnl", "roi", "dd%", "p&l", "dd %"};

/// What automatic classification found: metric columns (key -> column, in order first met,
/// expected_payoff included), input columns and ignored columns (both in file order).
struct AutoPlan {
    std::vector<std::pair<std::string, std::string>> metrics;
    std::vector<std::string> params;
    std::vector<std::string> ignored;
};

/// The header's metric key (one of the seven pattern keys), or nullopt.
std::optional<std::string> match_metric(std::string_view name);

/// Lenient number reading of every cell; NaN where a cell has no numeric reading.
std::vector<double> to_numeric(const Column& column);

/// to_numeric in the column's own storage (no second copy of a long column); the column is left
/// without cells.
std::vector<double> take_numeric(Column& column);

/// Per-row win rate in percent from the first usable win-rate column, or nullopt.
std::optional<std::vector<double>> winrate_series(const Table& table);

/// Classifies the table's columns into metrics, inputs and ignored columns.
AutoPlan auto_plan(const Table& table);

/// Removes every column whose cells are all missing; the table keeps its row count.
void drop_empty_columns(Table& table);

/// Normalised header: trimmed of white space and lower-cased.
std::string normalise_header(std::string_view name);

namespace detail {

/// Fewest data rows a plan accepts.
inline constexpr std::size_t MIN_PLAN_ROWS = 8;
/// Most data rows shown in a plan's preview.
inline constexpr std::size_t PREVIEW_ROWS = 4;

using core::is_integer_series;

}  // namespace detail

}  // namespace corvane::core
