/*
 * Turns an uploaded table into a proposed column mapping and renders that mapping as JSON. The
 * upload form reads the bytes and hands the table to the table form, which prunes empty columns,
 * checks the row count, classifies the rest and copies out a short preview. Failures the user can
 * act on travel inside the plan, so a caller must check both the returned ErrorOr and the plan's
 * own ok flag.
 */
#include <algorithm>

#include "corvane/core/columns.h"
#include "corvane/base/json.h"
#include "corvane/base/number_format.h"
#include "corvane/core/reader/reader.h"

namespace corvane::core {
namespace {

// Leaves ok false and all fields but error at their defaults, so a failed plan still serialises
// with the full set of keys.
ColumnPlan failed_plan(std::string message) {
    ColumnPlan plan;
    plan.error = std::move(message);
    return plan;
}

// A cell as the mapping screen shows it: whole numbers without an exponent (100000, not 1e+05).
std::string preview_text(const Column& column, std::size_t row) {
    if (column.kind(row) == CellKind::number)
        return format_plain(column.number(row));
    return column.text_form(row);
}

}  // namespace

nlohmann::ordered_json ColumnPlan::public_dict() const {
    nlohmann::ordered_json result;
    result["ok"] = ok;
    result["error"] = error ? nlohmann::ordered_json(*error) : nlohmann::ordered_json(nullptr);
    result["n_rows"] = n_rows;
    result["all_columns"] = all_columns;
    // Starts as an explicit object so that a failed plan, which has no metrics, gives {} rather
    // than null; the preview rows start as an array for the same reason.
    nlohmann::ordered_json metric_map = nlohmann::ordered_json::object();
    for (const auto& [key, column] : metrics)
        metric_map[key] = column;
    result["metrics"] = std::move(metric_map);
    result["params"] = params;
    result["ignored"] = ignored;
    nlohmann::ordered_json rows = nlohmann::ordered_json::array();
    for (const auto& row : preview) {
        JsonObjectBuilder cells;
        for (const auto& [column, text] : row)
            cells.set(column, text);
        rows.push_back(std::move(cells).take());
    }
    result["preview"] = std::move(rows);
    return result;
}

ErrorOr<ColumnPlan> inspect_columns(std::string_view data, std::string_view filename, InputMemory memory) {
    auto read = read_any(data, filename, memory);
    if (!read.ok() && read.error().kind == ErrorKind::internal)
        return read.error();
    if (!read.ok())
        return failed_plan("Could not read the file: " + read.error().message);
    return inspect_columns(std::move(read).value());
}

ColumnPlan inspect_columns(Table table) {
    // Runs before classification so that an all-missing column can neither claim a metric nor
    // appear in the plan. The row count is unaffected, so the check below still sees the file's
    // rows: 7 fail, 8 pass.
    drop_empty_columns(table);
    if (table.row_count() < detail::MIN_PLAN_ROWS)
        return failed_plan(
            "Not enough optimization passes (need ~8+ rows). Export the full optimization results, not a single "
            "backtest.");

    AutoPlan automatic = auto_plan(table);
    ColumnPlan plan;
    plan.ok = true;
    plan.n_rows = table.row_count();
    for (const Column& column : table.columns)
        plan.all_columns.push_back(column.name);
    // Reorders the matches from first-met to canonical order and leaves out expected_payoff, whose
    // column still appears in all_columns.
    for (std::string_view key : CANONICAL_METRICS) {
        auto found = std::find_if(automatic.metrics.begin(), automatic.metrics.end(),
                                  [&](const auto& entry) { return entry.first == key; });
        plan.metrics.emplace_back(std::string(key), found == automatic.metrics.end() ? std::string() : found->second);
    }
    plan.params = std::move(automatic.params);
    plan.ignored = std::move(automatic.ignored);
    std::size_t preview_rows = std::min(detail::PREVIEW_ROWS, plan.n_rows);
    for (std::size_t row = 0; row < preview_rows; ++row) {
        std::vector<std::pair<std::string, std::string>> cells;
        cells.reserve(table.columns.size());
        for (const Column& column : table.columns)
            cells.emplace_back(column.name, preview_text(column, row));
        plan.preview.push_back(std::move(cells));
    }
    return plan;
}

}  // namespace corvane::core
