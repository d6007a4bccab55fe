#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "corvane/core/table.h"

namespace corvane::core {

/// The six canonical metric keys in their fixed order.
inline constexpr std::array<std::string_view, 6> CANONICAL_METRICS = {
    "profit_factor", "recovery_factor", "sharpe", "drawdown", "trades", "net_profit"};

/// Display label of a canonical metric key ("Profit factor", …); empty for an unknown key.
std::string_view metric_label(std::string_view key);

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

/// Reads the upload and proposes a mapping; every reading failure becomes a failed plan.
ColumnPlan inspect_columns(std::string_view data, std::string_view filename = "upload.csv");

namespace detail {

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

/// True when every non-missing value is a whole number within tolerance (false when none is left).
bool is_integer_series(const std::vector<double>& values);

/// Per-row win rate in percent from the first usable win-rate column, or nullopt.
std::optional<std::vector<double>> winrate_series(const Table& table);

/// Classifies the table's columns into metrics, inputs and ignored columns.
AutoPlan auto_plan(const Table& table);

/// Normalised header: trimmed of white space and lower-cased.
std::string normalise_header(std::string_view name);

}  // namespace detail

}  // namespace corvane::core
