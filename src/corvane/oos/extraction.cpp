#include "corvane/oos/extraction.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cmath>
#include <string>
#include <vector>

#include "corvane/core/columns.h"
#include "corvane/core/evaluation/scoring.h"
#include "corvane/core/reader/reader.h"
#include "corvane/base/text.h"
#include "corvane/oos/report_labels.h"

namespace corvane::oos {

namespace {

using core::Column;
using core::Table;

bool is_canonical(std::string_view key) {
    return std::find(core::CANONICAL_METRICS.begin(), core::CANONICAL_METRICS.end(), key) !=
           core::CANONICAL_METRICS.end();
}

std::optional<std::string> canonical_key(std::string_view text) {
    auto key = core::match_metric(text);
    if (!key || !is_canonical(*key))
        return std::nullopt;
    return key;
}

// The metric key of a label cell: a report label of another language, else what the header patterns
// make of it. MetaTrader writes its "Correlation (Profits,MFE):" statistics in English whatever the
// report's language; read as labels they would pass a correlation off as the net profit of a report
// whose own labels are not English.
std::optional<std::string> label_key(std::string_view text) {
    if (const ReportLabel* local = localised_report_label(text))
        return std::string(local->key);
    if (lower_ascii(text).find("correlation") != std::string::npos)
        return std::nullopt;
    return canonical_key(text);
}

bool is_equity_label(std::string_view text) {
    if (const ReportLabel* local = localised_report_label(text))
        return local->equity;
    return lower_ascii(text).find("equity") != std::string::npos;
}

std::string_view trim(std::string_view text) {
    constexpr std::string_view blanks = " \t\r\n\v\f";
    auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    auto last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

// A cell counts as empty when it is missing or holds only white space (HTML and workbook
// readers may deliver blank text instead of a missing cell).
bool is_blank(const Column& column, std::size_t row) {
    if (column.kind(row) == core::CellKind::missing)
        return true;
    return column.kind(row) == core::CellKind::text && trim(column.text(row)).empty();
}

bool all_blank(const Column& column) {
    for (std::size_t row = 0; row < column.size(); ++row)
        if (!is_blank(column, row))
            return false;
    return true;
}

void copy_cell(const Column& from, std::size_t row, Column& to) {
    switch (from.kind(row)) {
    case core::CellKind::missing: to.push_missing(); break;
    case core::CellKind::number: to.push_number(from.number(row)); break;
    case core::CellKind::text: to.push_text(std::string(from.text(row))); break;
    }
}

// The lenient number reading of one text, exactly as a column cell would be read.
double lenient_number(std::string_view text) {
    Column cell;
    cell.push_text(std::string(text));
    return core::to_numeric(cell).front();
}

/// The median of the values that are numbers; absent when none is.
std::optional<double> median(std::vector<double> values) {
    std::erase_if(values, [](double value) { return std::isnan(value); });
    if (values.empty())
        return std::nullopt;
    return core::median(std::move(values));
}

Table without_blank_columns(Table table) {
    auto rows = table.row_count();
    std::erase_if(table.columns, all_blank);
    if (table.columns.empty())
        table.rows_without_columns = rows;
    return table;
}

// --- Table path -------------------------------------------------------------------------------

struct MetricColumn {
    std::string key;
    std::size_t index;
};

bool header_has(const Column& column, char symbol) {
    return core::normalise_header(column.name).find(symbol) != std::string::npos;
}

// Several drawdown columns usually mean one result in two units ("Drawdown $", "Drawdown %"):
// prefer the percentage, then anything that is not money, as column detection does.
std::size_t preferred_drawdown(const Table& table, const std::vector<std::size_t>& candidates) {
    for (auto index : candidates)
        if (header_has(table.columns[index], '%'))
            return index;
    for (auto index : candidates)
        if (!header_has(table.columns[index], '$'))
            return index;
    return candidates.front();
}

std::vector<MetricColumn> find_metric_columns(const Table& table) {
    std::vector<MetricColumn> found;
    std::vector<std::size_t> drawdowns;
    for (std::size_t index = 0; index < table.columns.size(); ++index) {
        auto key = canonical_key(table.columns[index].name);
        if (!key)
            continue;
        if (*key == "drawdown") {
            if (drawdowns.empty())
                found.push_back({*key, index});
            drawdowns.push_back(index);
            continue;
        }
        bool taken = std::any_of(found.begin(), found.end(), [&](const auto& metric) { return metric.key == *key; });
        if (!taken)
            found.push_back({*key, index});
    }
    for (auto& metric : found)
        if (metric.key == "drawdown")
            metric.index = preferred_drawdown(table, drawdowns);
    return found;
}

// Rows that lie at the recommended point; an input that is not a column, has no numeric value
// or matches no row at all does not narrow the selection.
std::vector<bool> select_recommended(const Table& table, const nlohmann::ordered_json& recommended) {
    std::vector<bool> selected(table.row_count(), true);
    const core::ColumnIndex columns(table);
    for (const auto& [name, raw_value] : recommended.items()) {
        auto index = columns.find(name);
        if (!index)
            continue;
        const Column* column = &table.columns[*index];
        auto value = detail::num(raw_value);
        if (!value)
            continue;
        auto cells = core::to_numeric(*column);
        // Rounding suits a whole-numbered input only: on a reward-to-risk of 1.6 to 2.2 it would
        // let 1.6 and 1.8 pass for 2.0.
        bool whole = std::isfinite(*value) && *value == std::floor(*value) && core::is_integer_series(cells);
        std::vector<bool> candidates(cells.size(), false);
        bool any = false;
        for (std::size_t row = 0; row < cells.size(); ++row) {
            double cell = cells[row];
            bool hit = whole ? std::nearbyint(cell) == *value
                             : std::fabs(cell - *value) <= 0.02 * std::fabs(*value) + 1e-09;
            candidates[row] = hit;
            any = any || hit;
        }
        if (!any)
            continue;
        for (std::size_t row = 0; row < selected.size(); ++row)
            selected[row] = selected[row] && candidates[row];
    }
    return selected;
}

Table rows_of(const Table& table, const std::vector<std::size_t>& rows) {
    Table subset;
    subset.columns.reserve(table.columns.size());
    for (const auto& column : table.columns) {
        Column copy(column.name);
        copy.reserve(rows.size());
        for (auto row : rows)
            copy_cell(column, row, copy);
        subset.columns.push_back(std::move(copy));
    }
    return subset;
}

OosExtraction from_metric_columns(const Table& table, const std::vector<MetricColumn>& metric_columns,
                                  const nlohmann::ordered_json& recommended) {
    std::vector<std::size_t> used;
    bool matched = false;
    if (recommended.is_object() && !recommended.empty()) {
        auto selected = select_recommended(table, recommended);
        for (std::size_t row = 0; row < selected.size(); ++row)
            if (selected[row])
                used.push_back(row);
        matched = !used.empty() && used.size() < table.row_count();
    }
    if (!matched) {
        used.resize(table.row_count());
        for (std::size_t row = 0; row < used.size(); ++row)
            used[row] = row;
    }

    auto net_profit = std::find_if(metric_columns.begin(), metric_columns.end(),
                                   [](const auto& metric) { return metric.key == "net_profit"; });
    auto net_profits = net_profit == metric_columns.end() ? std::vector<double>()
                                                          : core::to_numeric(table.columns[net_profit->index]);
    MetricMap metrics;
    for (const auto& [key, index] : metric_columns) {
        const Column& column = table.columns[index];
        // The drawdown column is read as a whole, by the same rule as the in-sample evaluation.
        auto cells = key == "drawdown" ? core::drawdown_percentages(column) : core::to_numeric(column);
        std::vector<double> values;
        values.reserve(used.size());
        for (auto row : used) {
            bool lossless = key == "profit_factor" && !net_profits.empty() &&
                            core::is_lossless_profit_factor(cells[row], net_profits[row]);
            if (!lossless)
                values.push_back(cells[row]);
        }
        if (auto value = median(std::move(values)))
            assign(metrics, key, *value);
    }
    auto subset = matched ? rows_of(table, used) : Table{};
    auto win_rates = core::winrate_series(matched ? subset : table);
    if (win_rates)
        if (auto value = median(*win_rates))
            assign(metrics, "win_rate", *value);

    OosExtraction extraction;
    if (!metrics.empty())
        extraction.metrics = std::move(metrics);
    extraction.n_rows = used.size();
    extraction.matched = matched;
    return extraction;
}

// --- Label-and-value path on the reader's table --------------------------------------------------

OosExtraction from_label_cells(const Table& table) {
    MetricMap metrics;
    bool drawdown_percent = false;
    auto width = table.columns.size();
    for (std::size_t row = 0; row < table.row_count(); ++row) {
        for (std::size_t index = 0; index + 1 < width; ++index) {
            auto key = label_key(table.columns[index].text_form(row));
            if (!key || lookup(metrics, *key))
                continue;
            const Column& right = table.columns[index + 1];
            auto value = detail::num(lenient_number(right.text_form(row)));
            if (!value)
                continue;
            assign(metrics, *key, *value);
            if (*key == "drawdown")
                drawdown_percent = right.text_form(row).find('%') != std::string::npos;
        }
    }
    if (auto drawdown = lookup(metrics, "drawdown"))
        assign(metrics, "drawdown", *detail::normalise_dd(drawdown, drawdown_percent));
    OosExtraction extraction;
    if (!metrics.empty())
        extraction.metrics = std::move(metrics);
    extraction.n_rows = 1;
    return extraction;
}

// --- Label-and-value scan over every table of a report ------------------------------------------

struct ReportValue {
    double number;
    bool percent;  // the leading number is followed by "%", or its column is headed as a percentage
};

// A composite value "12.80 (68.49%)" stands for its leading part.
std::optional<ReportValue> report_value(std::string_view text) {
    auto lead = trim(text);
    auto bracket = lead.find('(');
    if (bracket != std::string_view::npos && bracket > 0)
        lead = trim(lead.substr(0, bracket));
    auto value = detail::num(lenient_number(lead));
    if (!value)
        return std::nullopt;
    return ReportValue{*value, !lead.empty() && lead.back() == '%'};
}

// Where the key's patterns first match the label: "Total trades" ranks before "Total open
// trades", which only the bare "trades" matches.
std::size_t pattern_rank(std::string_view label, std::string_view key) {
    if (localised_report_label(label))
        return 0;  // an exact label of its language
    auto header = core::metric_header(label);
    for (const auto& [pattern_key, patterns] : core::METRIC_PATTERNS) {
        if (pattern_key != key)
            continue;
        for (std::size_t rank = 0; rank < patterns.size(); ++rank) {
            auto pattern = patterns[rank];
            bool exact = std::find(core::EXACT_ONLY.begin(), core::EXACT_ONLY.end(), pattern) != core::EXACT_ONLY.end();
            if (exact ? header == pattern : header.find(pattern) != std::string::npos)
                return rank;
        }
    }
    return SIZE_MAX;
}

using Grid = core::CellGrid;

std::string_view cell_at(const Grid& grid, std::size_t row, std::size_t column) {
    const auto& cells = grid.rows[row];
    return column < cells.size() ? std::string_view(cells[column]) : std::string_view();
}

// A column heading names a unit ("All USD", "All %"); figures ("0% real ticks", "67 days") and
// composite values below a report's labels are not headings.
bool is_heading(std::string_view text) {
    text = trim(text);
    if (text.empty() || report_value(text))
        return false;
    return std::none_of(text.begin(), text.end(), [](char character) { return character >= '0' && character <= '9'; });
}

// The heading over a value: the row above, else the first row of its grid.
std::string_view heading_of(const Grid& grid, std::size_t row, std::size_t column) {
    if (row == 0)
        return {};
    if (auto above = cell_at(grid, row - 1, column); is_heading(above))
        return above;
    if (auto first = cell_at(grid, 0, column); is_heading(first))
        return first;
    return {};
}

bool is_percent_heading(std::string_view heading) { return heading.find('%') != std::string_view::npos; }

bool is_upper(char character) { return character >= 'A' && character <= 'Z'; }

// "$", or a currency code: a word of three capitals, such as the "USD" of "All USD".
bool is_money_heading(std::string_view heading) {
    if (heading.find('$') != std::string_view::npos)
        return true;
    auto is_letter = [](char character) { return is_upper(character) || (character >= 'a' && character <= 'z'); };
    for (std::size_t start = 0; start < heading.size();) {
        if (!is_letter(heading[start])) {
            ++start;
            continue;
        }
        auto end = start;
        while (end < heading.size() && is_letter(heading[end]))
            ++end;
        auto word = heading.substr(start, end - start);
        if (word.size() == 3 && std::all_of(word.begin(), word.end(), is_upper))
            return true;
        start = end;
    }
    return false;
}

// A report that gives a drawdown in an amount column and a percentage column ("All USD",
// "All %") writes no "%" sign in the cell: the heading tells which is the percentage.
ReportValue drawdown_value(const Grid& grid, std::size_t row, std::size_t column, ReportValue value) {
    auto heading = heading_of(grid, row, column);
    if (value.percent || is_percent_heading(heading))
        return ReportValue{value.number, true};
    if (!is_money_heading(heading))
        return value;
    // The percentage belongs to the same label only up to the next text cell (the next label);
    // stopping there also keeps a long row of labels from being rescanned for each of them.
    const auto& cells = grid.rows[row];
    for (auto later = column + 1; later < cells.size(); ++later) {
        if (trim(cells[later]).empty())
            continue;
        auto figure = report_value(cells[later]);
        if (!figure)
            break;
        if (is_percent_heading(heading_of(grid, row, later)))
            return ReportValue{figure->number, true};
    }
    return value;
}

struct DrawdownCandidate {
    ReportValue value;
    bool equity;
    bool average;
};

bool in_tier(const DrawdownCandidate& candidate, int tier) {
    if (tier == 0)
        return candidate.equity && candidate.value.percent;
    if (tier == 1)
        return candidate.value.percent;
    return true;
}

// Reports list several drawdowns, an amount before its percentage: prefer the equity
// percentage, then any percentage, then the first readable figure. Within each, a maximum comes
// before an average drawdown listed ahead of it.
std::optional<ReportValue> pick_drawdown(const std::vector<DrawdownCandidate>& candidates) {
    for (int tier = 0; tier < 3; ++tier)
        for (bool average : {false, true})
            for (const auto& candidate : candidates)
                if (candidate.average == average && in_tier(candidate, tier))
                    return candidate.value;
    return std::nullopt;
}

bool names_average(std::string_view label) {
    auto lowered = lower_ascii(label);
    return lowered.find("avg") != std::string::npos || lowered.find("average") != std::string::npos;
}

struct LabelledValue {
    std::string key;
    std::size_t rank;
    double number;
};

// Several labels may name one key ("Total open trades" before "Total trades"): the label its
// key's patterns match earliest wins, then the first in document order.
void offer(std::vector<LabelledValue>& best, std::string key, std::size_t rank, double number) {
    auto found = std::find_if(best.begin(), best.end(), [&](const auto& entry) { return entry.key == key; });
    if (found == best.end())
        best.push_back({std::move(key), rank, number});
    else if (rank < found->rank)
        *found = {std::move(key), rank, number};
}

MetricMap scan_report(const std::vector<Grid>& grids) {
    std::vector<LabelledValue> best;
    std::vector<DrawdownCandidate> drawdowns;
    for (const auto& grid : grids) {
        for (std::size_t row_index = 0; row_index < grid.rows.size(); ++row_index) {
            const auto& row = grid.rows[row_index];
            for (std::size_t index = 0; index + 1 < row.size(); ++index) {
                auto key = label_key(row[index]);
                if (!key)
                    continue;
                // Labels may span several cells, so the value is the next cell that holds anything.
                auto next = std::find_if(row.begin() + static_cast<std::ptrdiff_t>(index) + 1, row.end(),
                                         [](const std::string& cell) { return !trim(cell).empty(); });
                if (next == row.end())
                    continue;
                auto value = report_value(*next);
                if (!value)
                    continue;
                if (*key != "drawdown") {
                    offer(best, *key, pattern_rank(row[index], *key), value->number);
                    continue;
                }
                auto column = static_cast<std::size_t>(next - row.begin());
                drawdowns.push_back({drawdown_value(grid, row_index, column, *value), is_equity_label(row[index]),
                                     names_average(row[index])});
            }
        }
    }
    MetricMap metrics;
    for (const auto& entry : best)
        assign(metrics, entry.key, entry.number);
    if (auto drawdown = pick_drawdown(drawdowns))
        assign(metrics, "drawdown", *detail::normalise_dd(drawdown->number, drawdown->percent));
    return metrics;
}

}  // namespace

nlohmann::ordered_json OosExtraction::public_dict() const {
    nlohmann::ordered_json json;
    json["metrics"] = metrics ? to_json(*metrics) : nlohmann::ordered_json(nullptr);
    json["n_rows"] = n_rows;
    json["matched"] = matched;
    return json;
}

OosExtraction extract_oos_metrics(std::string_view data, std::string_view filename,
                                  const nlohmann::ordered_json& recommended) {
    // The reader decides what is readable at all (and turns hostile files away) before
    // anything else looks at the bytes.
    auto read = core::read_any(data, filename);
    if (!read.ok())
        return {};
    // Single-backtest reports keep their summary as label and value cells in a table that is
    // neither the largest nor laid out one value per cell, so they are read across every table
    // before the reader's one table.
    auto grids = core::read_report_grids(data, filename);
    auto summary = grids.ok() ? scan_report(*grids) : MetricMap();
    if (summary.size() >= 2) {
        OosExtraction extraction;
        extraction.metrics = std::move(summary);
        extraction.n_rows = 1;
        return extraction;
    }
    auto table = without_blank_columns(std::move(read).value());
    auto metric_columns = find_metric_columns(table);
    if (!metric_columns.empty())
        return from_metric_columns(table, metric_columns, recommended);
    return from_label_cells(table);
}

namespace detail {

std::optional<double> num(double value) {
    if (std::isnan(value))
        return std::nullopt;
    return value;
}

std::optional<double> num(const nlohmann::ordered_json& value) {
    if (value.is_number())
        return num(value.get<double>());
    if (!value.is_string())
        return std::nullopt;
    auto text = trim(value.get_ref<const std::string&>());
    if (text.size() > 1 && text.front() == '+' && text[1] != '-')
        text.remove_prefix(1);
    double parsed = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return num(parsed);
}

std::optional<double> normalise_dd(std::optional<double> value, bool known_percent) {
    if (!value)
        return std::nullopt;
    double magnitude = std::fabs(*value);
    if (!known_percent && magnitude <= 1.5)
        return magnitude * 100;
    return magnitude;
}

}  // namespace detail

}  // namespace corvane::oos
