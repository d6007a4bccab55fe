#include "corvane/core/columns.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

#include "corvane/base/number_format.h"
#include "corvane/base/text.h"
#include "corvane/core/evaluation/scoring.h"
#include "corvane/core/task_pool.h"

namespace corvane::core {

std::string_view metric_label(std::string_view key) {
    for (const auto& [canonical, label] : METRIC_LABELS) {
        if (canonical == key)
            return label;
    }
    return {};
}

namespace {

constexpr double MISSING_VALUE = std::numeric_limits<double>::quiet_NaN();
// Below this many rows, judging a column is not worth handing to another thread.
constexpr std::size_t COLUMNS_WORTH_A_THREAD = 1 << 14;

bool is_ascii_space(unsigned char byte) {
    // The ASCII characters a header trim treats as white space, the separator controls included.
    return byte == ' ' || (byte >= '\t' && byte <= '\r') || (byte >= 0x1c && byte <= 0x1f);
}

// Byte length of a multi-byte Unicode white-space character encoded in UTF-8 at the start of text, or 0.
std::size_t unicode_space_at(std::string_view text) {
    auto byte = [&](std::size_t index) { return static_cast<unsigned char>(text[index]); };
    if (text.size() >= 2 && byte(0) == 0xC2 && (byte(1) == 0x85 || byte(1) == 0xA0))
        return 2;  // U+0085, U+00A0
    if (text.size() < 3)
        return 0;
    unsigned lead = byte(0), second = byte(1), third = byte(2);
    if (lead == 0xE1 && second == 0x9A && third == 0x80)
        return 3;  // U+1680
    if (lead == 0xE2 && second == 0x80 &&
        ((third >= 0x80 && third <= 0x8A) || third == 0xA8 || third == 0xA9 || third == 0xAF))
        return 3;  // U+2000..U+200A, U+2028, U+2029, U+202F
    if (lead == 0xE2 && second == 0x81 && third == 0x9F)
        return 3;  // U+205F
    if (lead == 0xE3 && second == 0x80 && third == 0x80)
        return 3;  // U+3000
    return 0;
}

std::size_t leading_space_length(std::string_view text) {
    if (text.empty())
        return 0;
    if (is_ascii_space(static_cast<unsigned char>(text.front())))
        return 1;
    return unicode_space_at(text);
}

std::size_t trailing_space_length(std::string_view text) {
    if (text.empty())
        return 0;
    if (is_ascii_space(static_cast<unsigned char>(text.back())))
        return 1;
    for (std::size_t length : {std::size_t{2}, std::size_t{3}}) {
        if (text.size() >= length && unicode_space_at(text.substr(text.size() - length)) == length)
            return length;
    }
    return 0;
}

std::string_view trim_white_space(std::string_view text) {
    while (std::size_t length = leading_space_length(text))
        text.remove_prefix(length);
    while (std::size_t length = trailing_space_length(text))
        text.remove_suffix(length);
    return text;
}

bool is_digit(char character) { return character >= '0' && character <= '9'; }

bool equals_ignoring_case(std::string_view text, std::string_view lower_word) {
    if (text.size() != lower_word.size())
        return false;
    for (std::size_t index = 0; index < text.size(); ++index) {
        char character = text[index];
        if (character >= 'A' && character <= 'Z')
            character = static_cast<char>(character - 'A' + 'a');
        if (character != lower_word[index])
            return false;
    }
    return true;
}

// Reads "[+-]digits[.digits][e[+-]digits]" (also ".5" and "5."), the whole text or nothing.
double read_decimal(std::string_view text) {
    bool negative = false;
    std::string_view body = text;
    if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
        negative = body.front() == '-';
        body.remove_prefix(1);
    }
    if (equals_ignoring_case(body, "inf") || equals_ignoring_case(body, "infinity"))
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    if (equals_ignoring_case(body, "nan"))
        return MISSING_VALUE;

    std::size_t position = 0;
    std::size_t integer_digits = 0, fraction_digits = 0;
    while (position < body.size() && is_digit(body[position]))
        ++position, ++integer_digits;
    if (position < body.size() && body[position] == '.') {
        ++position;
        while (position < body.size() && is_digit(body[position]))
            ++position, ++fraction_digits;
    }
    if (integer_digits + fraction_digits == 0)
        return MISSING_VALUE;
    std::size_t mantissa_end = position;
    std::int64_t exponent = 0;
    if (position < body.size() && (body[position] == 'e' || body[position] == 'E')) {
        ++position;
        bool exponent_negative = false;
        if (position < body.size() && (body[position] == '+' || body[position] == '-'))
            exponent_negative = body[position++] == '-';
        std::size_t exponent_start = position;
        while (position < body.size() && is_digit(body[position])) {
            exponent = std::min<std::int64_t>(exponent * 10 + (body[position] - '0'), 1'000'000'000);
            ++position;
        }
        if (position == exponent_start)
            return MISSING_VALUE;
        if (exponent_negative)
            exponent = -exponent;
    }
    if (position != body.size())
        return MISSING_VALUE;

    double value = 0.0;
    auto [end, error] = std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
    if (error == std::errc::result_out_of_range) {
        // Beyond the range of a double: decide between overflow and underflow by the leading digit's power of ten.
        std::string_view mantissa = body.substr(0, mantissa_end);
        std::int64_t leading_power = static_cast<std::int64_t>(integer_digits) - 1;
        for (char character : mantissa) {
            if (character == '.')
                continue;
            if (character != '0')
                break;
            --leading_power;
        }
        value = exponent + leading_power > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (error != std::errc() || end != body.data() + body.size()) {
        return MISSING_VALUE;
    }
    return negative ? -value : value;
}

// Accounting notation writes a loss as "(102.50)"; the inside must be an unsigned number.
std::optional<double> accounting_negative(std::string_view text) {
    if (text.size() < 3 || text.front() != '(' || text.back() != ')')
        return std::nullopt;
    std::string_view inside = text.substr(1, text.size() - 2);
    if (!is_digit(inside.front()) && inside.front() != '.')
        return std::nullopt;
    double value = read_decimal(inside);
    if (std::isnan(value))
        return std::nullopt;
    return -value;
}

bool is_removed_character(char character) {
    return character == ' ' || character == '%' || character == ',' || character == '$';
}

// Lenient reading of one text, using scratch as the buffer for the cleaned text.
double parse_lenient(std::string_view text, std::string& scratch) {
    scratch.clear();
    for (std::size_t index = 0; index < text.size(); ++index) {
        char character = text[index];
        if (is_removed_character(character))
            continue;
        if (character == '\xC2' && index + 1 < text.size() && text[index + 1] == '\xA0') {
            ++index;  // U+00A0 no-break space
            continue;
        }
        scratch.push_back(character);
    }
    std::string_view cleaned = scratch;
    while (!cleaned.empty() && is_ascii_space(static_cast<unsigned char>(cleaned.front())))
        cleaned.remove_prefix(1);
    while (!cleaned.empty() && is_ascii_space(static_cast<unsigned char>(cleaned.back())))
        cleaned.remove_suffix(1);
    if (std::optional<double> loss = accounting_negative(cleaned))
        return *loss;
    return read_decimal(cleaned);
}

bool contains_any(std::string_view header, std::span<const std::string_view> patterns) {
    return std::any_of(patterns.begin(), patterns.end(),
                       [&](std::string_view pattern) { return header.find(pattern) != std::string_view::npos; });
}

// A take-profit distance is a strategy input, although its header holds "profit".
constexpr std::string_view TAKE_PROFIT_PATTERNS[] = {"take profit", "takeprofit", "take-profit"};

bool names_win_rate(std::string_view header) { return contains_any(header, WINRATE_PATTERNS); }

bool is_exact_only(std::string_view pattern) {
    return std::find(EXACT_ONLY.begin(), EXACT_ONLY.end(), pattern) != EXACT_ONLY.end();
}

bool is_caught(std::string_view header) {
    return std::any_of(IGNORE_INPUT_PATTERNS.begin(), IGNORE_INPUT_PATTERNS.end(), [&](std::string_view pattern) {
        if (header == pattern)
            return true;
        return header.size() > pattern.size() && header.starts_with(pattern) && header[pattern.size()] == ' ';
    });
}

// A cell read as to_numeric reads it, using scratch as the buffer for a cleaned text.
double cell_number(const Column& column, std::size_t row, std::string& scratch) {
    switch (column.kind(row)) {
    case CellKind::missing: return MISSING_VALUE;
    case CellKind::number: return column.number(row);
    case CellKind::text: return parse_lenient(column.text(row), scratch);
    }
    return MISSING_VALUE;
}

// An input holds a number in at least 90% of all rows and more than one distinct number. The
// answer is known as soon as enough rows hold numbers, or too many hold none: a wide export's
// candidate columns are judged on part of their cells, without a copy of them.
bool is_input_column(const Column& column) {
    const std::size_t rows = column.size();
    std::size_t numeric = 0, other = 0;
    bool varies = false;
    double first = 0.0;
    std::string scratch;
    for (std::size_t row = 0; row < rows; ++row) {
        const double value = cell_number(column, row, scratch);
        if (std::isnan(value)) {
            if ((rows - ++other) * 10 < rows * 9)
                return false;
            continue;
        }
        if (numeric++ == 0)
            first = value;
        else if (value != first)
            varies = true;
        if (varies && numeric * 10 >= rows * 9)
            return true;
    }
    return false;
}

// Among several drawdown columns, prefer the percentage over a money amount.
std::size_t choose_drawdown_column(const std::vector<std::size_t>& candidates,
                                   const std::vector<std::string>& headers) {
    for (std::size_t index : candidates) {
        if (headers[index].find('%') != std::string::npos)
            return index;
    }
    for (std::size_t index : candidates) {
        if (headers[index].find('$') == std::string::npos)
            return index;
    }
    return candidates.front();
}

}  // namespace

std::string normalise_header(std::string_view name) { return lower_ascii(trim_white_space(name)); }

std::optional<std::string> match_metric(std::string_view name) {
    std::string header = metric_header(name);
    if (contains_any(header, TAKE_PROFIT_PATTERNS))
        return std::nullopt;
    for (const auto& [key, patterns] : METRIC_PATTERNS) {
        for (std::string_view pattern : patterns) {
            bool hit = is_exact_only(pattern) ? header == pattern : header.find(pattern) != std::string::npos;
            if (hit)
                return std::string(key);
        }
    }
    return std::nullopt;
}

std::vector<double> to_numeric(const Column& column) {
    std::vector<double> values(column.size());
    std::string scratch;
    for (std::size_t row = 0; row < column.size(); ++row)
        values[row] = cell_number(column, row, scratch);
    return values;
}

std::vector<double> take_numeric(Column& column) {
    std::string scratch;
    return column.take_numbers([&](std::string_view text) { return parse_lenient(text, scratch); });
}

std::optional<std::vector<double>> winrate_series(const Table& table) {
    for (const Column& column : table.columns) {
        if (!names_win_rate(metric_header(column.name)))
            continue;
        std::vector<double> values = to_numeric(column);
        std::size_t numeric = 0;
        double largest = 0.0;
        for (double value : values) {
            if (std::isnan(value))
                continue;
            ++numeric;
            largest = std::max(largest, std::fabs(value));
        }
        if (values.empty() || numeric * 2 < values.size())
            continue;
        if (largest <= 1.0) {
            for (double& value : values)
                value *= 100.0;
        }
        return values;
    }
    return std::nullopt;
}

AutoPlan auto_plan(const Table& table) {
    const std::size_t count = table.columns.size();
    std::vector<std::string> headers(count);
    std::vector<std::optional<std::string>> keys(count);
    for (std::size_t index = 0; index < count; ++index) {
        headers[index] = normalise_header(table.columns[index].name);
        keys[index] = match_metric(table.columns[index].name);
    }

    // Keys in the order first met, each with the columns that match it.
    std::vector<std::pair<std::string, std::vector<std::size_t>>> matches;
    for (std::size_t index = 0; index < count; ++index) {
        if (!keys[index])
            continue;
        auto found = std::find_if(matches.begin(), matches.end(),
                                  [&](const auto& entry) { return entry.first == *keys[index]; });
        if (found == matches.end())
            matches.push_back({*keys[index], {index}});
        else
            found->second.push_back(index);
    }

    AutoPlan plan;
    std::vector<bool> chosen(count, false);
    for (const auto& [key, indices] : matches) {
        std::size_t index = key == "drawdown" ? choose_drawdown_column(indices, headers) : indices.front();
        chosen[index] = true;
        plan.metrics.emplace_back(key, table.columns[index].name);
    }

    // The columns the headers leave open are judged by their cells, one column per task.
    std::vector<std::size_t> open;
    for (std::size_t index = 0; index < count; ++index) {
        if (chosen[index])
            continue;
        // A second drawdown column, or "Net Profit %" beside "Profit", is the same result in another unit.
        bool other_unit = keys[index] &&
                          (*keys[index] == "drawdown" || headers[index].find_first_of("%$") != std::string::npos);
        // A win rate is a result of the pass, whatever values it holds.
        bool win_rate = names_win_rate(metric_header(table.columns[index].name));
        if (!other_unit && !win_rate && !is_caught(headers[index]))
            open.push_back(index);
    }
    std::vector<std::uint8_t> input(count, 0);
    auto judge = [&](std::size_t task) { input[open[task]] = is_input_column(table.columns[open[task]]); };
    if (table.row_count() < COLUMNS_WORTH_A_THREAD)
        for (std::size_t task = 0; task < open.size(); ++task)
            judge(task);
    else
        parallel_for(open.size(), judge);

    for (std::size_t index = 0; index < count; ++index) {
        if (chosen[index])
            continue;
        (input[index] ? plan.params : plan.ignored).push_back(table.columns[index].name);
    }
    return plan;
}

void drop_empty_columns(Table& table) {
    const std::size_t rows = table.row_count();
    std::erase_if(table.columns, [](const Column& column) {
        for (std::size_t row = 0; row < column.size(); ++row)
            if (!column.is_missing(row))
                return false;
        return true;
    });
    // A table left without columns still has its rows.
    if (table.columns.empty())
        table.rows_without_columns = rows;
}

std::string metric_header(std::string_view name) {
    std::string header = normalise_header(name);
    // Scripted sweeps write snake_case: "win_rate" and "max_dd" are "win rate" and "max dd".
    std::replace(header.begin(), header.end(), '_', ' ');
    return header;
}

namespace {

// True when value is a whole number of the 64-bit range: the check below then holds without
// rounding (the rounded value is value itself), so most inputs need no call to round.
bool is_exact_whole(double value) {
    return value > -9e18 && value < 9e18 && static_cast<double>(static_cast<std::int64_t>(value)) == value;
}

}  // namespace

bool is_integer_series(const std::vector<double>& values) {
    bool any = false;
    for (double value : values) {
        if (std::isnan(value))
            continue;
        any = true;
        if (is_exact_whole(value))
            continue;
        double rounded = round_to(value, 0);
        if (!(std::fabs(value - rounded) <= 1e-8 + 1e-5 * std::fabs(rounded)))
            return false;
    }
    return any;
}

namespace {

// "Equity DD %" 0.3 means 0.3 %, and scaling it as a fraction would report 30 %.
bool written_as_percent(const Column& column) {
    if (column.name.find('%') != std::string::npos)
        return true;
    for (std::size_t row = 0; row < column.size(); ++row)
        if (column.kind(row) == CellKind::text && column.text(row).find('%') != std::string_view::npos)
            return true;
    return false;
}

// Present values none of whose magnitudes exceeds 1.5, with a median magnitude below 1.
bool fractions_by_size(const std::vector<double>& values) {
    double largest = 0.0;
    std::size_t present = 0;
    for (double value : values) {
        if (std::isnan(value))
            continue;
        ++present;
        largest = std::max(largest, std::fabs(value));
    }
    if (present == 0 || !(largest <= 1.5))
        return false;
    std::vector<double> magnitudes;
    magnitudes.reserve(present);
    for (double value : values)
        if (!std::isnan(value))
            magnitudes.push_back(std::fabs(value));
    return median(std::move(magnitudes)) < 1.0;
}

// The whole column decides, so one export reads alike wherever it is analysed. The median is
// taken last, only where the cheaper tests leave the answer open.
std::vector<double> as_percentages(std::vector<double> values, bool written_as_percent) {
    const bool fractions = !written_as_percent && fractions_by_size(values);
    for (double& value : values)
        value = std::fabs(fractions ? value * 100.0 : value);
    return values;
}

}  // namespace

std::vector<double> drawdown_percentages(const Column& column) {
    return as_percentages(to_numeric(column), written_as_percent(column));
}

std::vector<double> take_drawdown_percentages(Column& column) {
    const bool percent = written_as_percent(column);
    return as_percentages(take_numeric(column), percent);
}

bool is_lossless_profit_factor(double profit_factor, double net_profit) {
    return profit_factor == 0.0 && net_profit > 0.0;
}

}  // namespace corvane::core
