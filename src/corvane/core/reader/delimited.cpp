#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "corvane/core/reader/encoding.h"
#include "corvane/core/reader/formats.h"
#include "corvane/core/task_pool.h"

namespace corvane::core::detail {
namespace {

/// Length of the first line: the text up to the first line boundary of any kind.
std::size_t first_line_length(std::string_view text) {
    for (std::size_t index = 0; index < text.size(); ++index) {
        auto byte = static_cast<unsigned char>(text[index]);
        if (byte == '\n' || byte == '\r' || byte == '\v' || byte == '\f' || (byte >= 0x1C && byte <= 0x1E))
            return index;
        std::string_view rest = text.substr(index);
        if (byte == 0xC2 && rest.starts_with("\xC2\x85"))
            return index;
        if (byte == 0xE2 && (rest.starts_with("\xE2\x80\xA8") || rest.starts_with("\xE2\x80\xA9")))
            return index;
    }
    return text.size();
}

char sniff_separator(std::string_view line) {
    auto tabs = std::count(line.begin(), line.end(), '\t');
    auto commas = std::count(line.begin(), line.end(), ',');
    auto semicolons = std::count(line.begin(), line.end(), ';');
    if (tabs >= 1 && tabs >= commas)
        return '\t';
    if (semicolons > commas)
        return ';';
    return ',';
}

/// Control characters that never occur in a text export (whitespace and separators excepted).
bool is_binary_control(unsigned char byte) {
    if (byte >= 0x20)
        return byte == 0x7F;
    switch (byte) {
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case 0x1A:
    case 0x1B:
    case 0x1C:
    case 0x1D:
    case 0x1E: return false;
    default: return true;
    }
}

/// A text export holds no NUL and hardly any other control character; random bytes hold many.
bool looks_binary(std::string_view text) {
    if (std::memchr(text.data(), '\0', text.size()) != nullptr)
        return true;
    std::string_view head = text.substr(0, 64 * 1024);
    std::size_t controls = 0;
    for (char byte : head)
        controls += is_binary_control(static_cast<unsigned char>(byte)) ? 1 : 0;
    return controls * 100 > head.size();
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

/// The European form of a number, written in semicolon-separated files: an optional minus sign,
/// digits optionally grouped in threes by "." or a space, a decimal comma and more digits.
bool parse_decimal_comma(std::string_view text, double& value) {
    std::string plain;
    std::size_t index = 0;
    if (index < text.size() && text[index] == '-') {
        plain.push_back('-');
        ++index;
    }
    std::size_t start = index;
    while (index < text.size() && is_digit(text[index]))
        plain.push_back(text[index++]);
    std::size_t lead_digits = index - start;
    if (lead_digits == 0)
        return false;
    if (index < text.size() && (text[index] == '.' || text[index] == ' ')) {
        if (lead_digits > 3)
            return false;
        char group = text[index];
        while (index < text.size() && text[index] == group) {
            ++index;
            for (int digit = 0; digit < 3; ++digit) {
                if (index >= text.size() || !is_digit(text[index]))
                    return false;
                plain.push_back(text[index++]);
            }
        }
    }
    if (index >= text.size() || text[index] != ',')
        return false;
    ++index;
    if (index >= text.size())
        return false;
    plain.push_back('.');
    for (; index < text.size(); ++index) {
        if (!is_digit(text[index]))
            return false;
        plain.push_back(text[index]);
    }
    return parse_number(plain, value);
}

enum class FieldEnd { separator, line, text_end };

class DelimitedParser {
public:
    DelimitedParser(std::string_view text, char separator) : DelimitedParser(text, text.data(), separator) {}

    /// A parser of text that starts reading at start (a position inside text).
    DelimitedParser(std::string_view text, const char* start, char separator)
        : begin_(text.data()), p_(start), end_(text.data() + text.size()), separator_(separator) {}

    /// Skips blank lines (empty, or only spaces and tabs that are not the separator); false at the end.
    bool skip_blank_lines() {
        while (p_ < end_) {
            const char* q = p_;
            while (q < end_ && (*q == ' ' || (*q == '\t' && separator_ != '\t')))
                ++q;
            if (q < end_ && *q != '\n' && *q != '\r')
                return true;
            p_ = q;
            skip_line_end();
        }
        return false;
    }

    /// Reads one field into field (a view into the text or into scratch). False for a quote never closed.
    bool read_field(std::string_view& field, FieldEnd& how) {
        if (p_ < end_ && *p_ == '"')
            return read_quoted(field, how);
        const char* start = p_;
        const char* q = p_;
        while (q < end_ && *q != separator_ && *q != '\n' && *q != '\r')
            ++q;
        field = std::string_view(start, static_cast<std::size_t>(q - start));
        p_ = q;
        how = finish_field();
        return true;
    }

    /// Reads the next field when it is a plain decimal ("-12.5", "300"), parsing it while finding
    /// its end; leaves the position unchanged and returns false for any other field.
    bool read_plain_number(double& value, FieldEnd& how) {
        static constexpr double powers_of_ten[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                   1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
        const char* q = p_;
        bool negative = q < end_ && *q == '-';
        if (negative)
            ++q;
        const char* integer_start = q;
        std::uint64_t mantissa = 0;
        while (q < end_ && static_cast<unsigned>(*q - '0') < 10)
            mantissa = mantissa * 10 + static_cast<unsigned>(*q++ - '0');
        std::ptrdiff_t digits = q - integer_start;
        if (digits == 0)
            return false;
        std::ptrdiff_t fraction_digits = 0;
        if (q < end_ && *q == '.') {
            const char* fraction_start = ++q;
            while (q < end_ && static_cast<unsigned>(*q - '0') < 10)
                mantissa = mantissa * 10 + static_cast<unsigned>(*q++ - '0');
            fraction_digits = q - fraction_start;
            if (fraction_digits == 0)
                return false;
            digits += fraction_digits;
        }
        if (q < end_ && *q != separator_ && *q != '\n' && *q != '\r')
            return false;
        if (digits > 19 || fraction_digits > 15 || mantissa > (std::uint64_t{1} << 53))
            return false;
        double result = static_cast<double>(mantissa) / powers_of_ten[fraction_digits];
        value = negative ? -result : result;
        p_ = q;
        how = finish_field();
        return true;
    }

    /// 1-based line on which the unclosed quote opened.
    std::size_t line_of(const char* position) const {
        std::size_t line = 1;
        for (const char* q = begin_; q < position; ++q) {
            if (*q == '\n' || (*q == '\r' && (q + 1 >= position || q[1] != '\n')))
                ++line;
        }
        return line;
    }

    const char* position() const { return p_; }

    /// Makes quoted fields read as empty: for finding where records end, where a stretch that
    /// started inside a long quoted field must not gather its text.
    void drop_quoted_text() { keep_quoted_text_ = false; }

private:
    void skip_line_end() {
        if (p_ < end_ && *p_ == '\r')
            ++p_;
        else if (p_ < end_ && *p_ == '\n') {
            ++p_;
            return;
        }
        if (p_ < end_ && *p_ == '\n')
            ++p_;
    }

    FieldEnd finish_field() {
        if (p_ >= end_)
            return FieldEnd::text_end;
        if (*p_ == separator_) {
            ++p_;
            return FieldEnd::separator;
        }
        skip_line_end();
        return FieldEnd::line;
    }

    bool read_quoted(std::string_view& field, FieldEnd& how) {
        scratch_.clear();
        const char* opening = p_;
        ++p_;
        for (;;) {
            const void* found = std::memchr(p_, '"', static_cast<std::size_t>(end_ - p_));
            if (found == nullptr) {
                p_ = opening;
                return false;
            }
            const char* quote = static_cast<const char*>(found);
            if (keep_quoted_text_)
                scratch_.append(p_, static_cast<std::size_t>(quote - p_));
            if (quote + 1 < end_ && quote[1] == '"') {
                if (keep_quoted_text_)
                    scratch_.push_back('"');
                p_ = quote + 2;
                continue;
            }
            p_ = quote + 1;
            break;
        }
        // Text after the closing quote belongs to the same field, as written.
        const char* q = p_;
        while (q < end_ && *q != separator_ && *q != '\n' && *q != '\r')
            ++q;
        if (keep_quoted_text_)
            scratch_.append(p_, static_cast<std::size_t>(q - p_));
        p_ = q;
        field = scratch_;
        how = finish_field();
        return true;
    }

    const char* begin_;
    const char* p_;
    const char* end_;
    char separator_;
    std::string scratch_;
    bool keep_quoted_text_ = true;
};

Error unclosed_quote_error(const DelimitedParser& parser) {
    return Error{"A quoted field that opens on line " + std::to_string(parser.line_of(parser.position())) +
                 " is never closed."};
}

/// Lines in the text, a cheap upper bound on its records.
std::size_t count_lines(std::string_view text) {
    auto newlines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    if (newlines == 0)
        newlines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\r'));
    return newlines + 1;
}

/// Reads a field as a number when it is one, the decimal comma of semicolon files included.
bool read_cell_number(std::string_view field, bool decimal_comma, double& value) {
    return parse_number(field, value) || (decimal_comma && parse_decimal_comma(field, value));
}

class ColumnFiller {
public:
    static constexpr bool WANTS_NUMBERS = true;

    ColumnFiller(std::vector<Column>& columns, char separator, std::size_t cell_limit)
        : columns_(columns), decimal_comma_(separator == ';'), cell_limit_(cell_limit) {}

    /// Appends a number to column of the row being read; false when the table outgrows the cell limit.
    bool put_number(std::size_t column, double value) {
        if (column >= columns_.size() && !widen(column + 1))
            return false;
        columns_[column].push_number(value);
        return true;
    }

    /// Appends field to column of the row being read; false when the table outgrows the cell limit.
    bool put(std::size_t column, std::string_view field) {
        if (column >= columns_.size() && !widen(column + 1))
            return false;
        Column& target = columns_[column];
        if (field.empty()) {
            target.push_missing();
            return true;
        }
        double value = 0;
        if (read_cell_number(field, decimal_comma_, value)) {
            target.push_number(value);
            return true;
        }
        target.push_text(std::string(field));
        return true;
    }

    /// Pads the row after its last field; false when the table outgrows the cell limit.
    bool end_row(std::size_t fields) {
        for (std::size_t column = fields; column < columns_.size(); ++column)
            columns_[column].push_missing();
        ++rows_;
        return columns_.size() * rows_ <= cell_limit_;
    }

    /// Rows finished so far.
    std::size_t rows() const { return rows_; }

private:
    bool widen(std::size_t width) {
        if (width > cell_limit_ || width * (rows_ + 1) > cell_limit_)
            return false;
        while (columns_.size() < width) {
            columns_.emplace_back();
            columns_.back().pad_to(rows_);
        }
        return true;
    }

    std::vector<Column>& columns_;
    bool decimal_comma_;
    std::size_t cell_limit_;
    std::size_t rows_ = 0;
};

/// Counts the rows and the widest row of a stretch without keeping a cell, for the parallel reading.
class RowCounter {
public:
    static constexpr bool WANTS_NUMBERS = false;

    bool put_number(std::size_t, double) { return true; }
    bool put(std::size_t, std::string_view) { return true; }
    bool end_row(std::size_t fields) {
        ++rows_;
        widest_ = std::max(widest_, fields);
        return true;
    }
    std::size_t rows() const { return rows_; }
    std::size_t widest() const { return widest_; }

private:
    std::size_t rows_ = 0;
    std::size_t widest_ = 0;
};

/// Writes the cells of a stretch into columns already padded to the whole table, in rows
/// [first_row, end_row). Numbers go in place; texts are kept aside (per column, in row order),
/// because a column's texts may only be added by one thread. A cell outside those rows or columns
/// is refused: a mapped file written to between the two passes can hold records the first did not
/// count.
class PlacedFiller {
public:
    static constexpr bool WANTS_NUMBERS = true;
    using Texts = std::vector<std::vector<std::pair<std::size_t, std::string>>>;

    PlacedFiller(std::vector<Column>& columns, std::size_t first_row, std::size_t end_row, char separator, Texts& texts)
        : columns_(columns), row_(first_row), end_row_(end_row), decimal_comma_(separator == ';'), texts_(texts) {}

    bool put_number(std::size_t column, double value) {
        if (!fits(column))
            return false;
        columns_[column].set_number(row_, value);
        return true;
    }
    bool put(std::size_t column, std::string_view field) {
        if (!fits(column))
            return false;
        if (field.empty())
            return true;
        double value = 0;
        if (read_cell_number(field, decimal_comma_, value)) {
            columns_[column].set_number(row_, value);
            return true;
        }
        if (texts_.size() <= column)
            texts_.resize(column + 1);
        texts_[column].emplace_back(row_, std::string(field));
        return true;
    }
    bool end_row(std::size_t) {
        ++row_;
        return true;
    }

private:
    bool fits(std::size_t column) const { return column < columns_.size() && row_ < end_row_; }

    std::vector<Column>& columns_;
    std::size_t row_;
    std::size_t end_row_;
    bool decimal_comma_;
    Texts& texts_;
};

enum class RecordsEnd { done, unclosed_quote, too_many_cells };

/// Reads data records until the text ends or a record would start at or after limit; how is the
/// way the field before the parser's position ended.
template <typename Filler>
RecordsEnd read_records(DelimitedParser& parser, Filler& filler, FieldEnd how, const char* limit) {
    std::string_view field;
    while (how != FieldEnd::text_end && parser.skip_blank_lines() && parser.position() < limit) {
        std::size_t column = 0;
        how = FieldEnd::separator;
        while (how == FieldEnd::separator) {
            double value = 0;
            if (Filler::WANTS_NUMBERS && parser.read_plain_number(value, how)) {
                if (!filler.put_number(column++, value))
                    return RecordsEnd::too_many_cells;
                continue;
            }
            if (!parser.read_field(field, how))
                return RecordsEnd::unclosed_quote;
            if (!filler.put(column++, field))
                return RecordsEnd::too_many_cells;
        }
        if (!filler.end_row(column))
            return RecordsEnd::too_many_cells;
    }
    return RecordsEnd::done;
}

/// One stretch of the text: where its records lie, how many there are and how wide the widest is.
struct Stretch {
    const char* first = nullptr;  // where its first record starts (blank lines skipped)
    const char* limit = nullptr;  // its records are those that start before limit
    const char* stop = nullptr;   // where the record after its last starts, or the end of the text
    std::size_t rows = 0;
    std::size_t widest = 0;
    bool ok = false;  // no quote was left open
};

/// Finds the records that start in [start, limit), start being the beginning of a line.
Stretch scan_stretch(std::string_view text, const char* start, const char* limit, char separator) {
    Stretch stretch;
    DelimitedParser parser(text, start, separator);
    parser.drop_quoted_text();
    parser.skip_blank_lines();
    stretch.first = parser.position();
    stretch.limit = limit;
    RowCounter counter;
    stretch.ok = read_records(parser, counter, FieldEnd::line, limit) == RecordsEnd::done;
    stretch.stop = parser.position();
    stretch.rows = counter.rows();
    stretch.widest = counter.widest();
    return stretch;
}

/// Cuts the text after the header into stretches at line starts and finds their records in
/// parallel. A stretch may have started inside a quoted field; its finding is kept only when it
/// starts where the one before it stopped, and is otherwise done again from there. Nothing when
/// a quote is left open (the caller then reads sequentially, for the message the user sees).
std::optional<std::vector<Stretch>> scan_stretches(std::string_view text, const char* body, char separator,
                                                   const DelimitedSplit& split) {
    const char* end = text.data() + text.size();
    const auto body_bytes = static_cast<std::size_t>(end - body);
    const std::size_t count = std::clamp<std::size_t>(body_bytes / std::max<std::size_t>(1, split.chunk_bytes), 2,
                                                      std::max<std::size_t>(2, split.chunks));
    std::vector<const char*> starts{body};
    for (std::size_t index = 1; index < count; ++index) {
        const char* guess = std::max(starts.back(), body + body_bytes / count * index);
        const void* line_feed = std::memchr(guess, '\n', static_cast<std::size_t>(end - guess));
        starts.push_back(line_feed == nullptr ? end : static_cast<const char*>(line_feed) + 1);
    }
    starts.push_back(end);
    std::vector<Stretch> stretches(count);
    parallel_for(count, [&](std::size_t index) {
        stretches[index] = scan_stretch(text, starts[index], starts[index + 1], separator);
    });
    const char* position = body;
    for (std::size_t index = 0; index < count; ++index) {
        if (index > 0 && stretches[index].first != position)
            stretches[index] = scan_stretch(text, position, starts[index + 1], separator);
        if (!stretches[index].ok)
            return std::nullopt;
        position = stretches[index].stop;
    }
    return stretches;
}

/// The data records after the header read in parallel: their stretches found first, then the
/// columns made at their full length once and each stretch's cells written into its own rows.
/// Nothing when a quote is left open or the table exceeds the cell limit: the caller then reads
/// sequentially, for the message the user sees. With release_pages, the text is a mapped file's,
/// given back after the first pass and each stretch again after the second, so the file and
/// the table are never held whole together.
std::optional<std::vector<Column>> read_records_in_parallel(std::string_view text, const char* body, char separator,
                                                            std::size_t width, std::size_t cell_limit,
                                                            const DelimitedSplit& split, bool release_pages) {
    std::optional<std::vector<Stretch>> stretches = scan_stretches(text, body, separator, split);
    if (release_pages)
        release_file_pages(text);
    if (!stretches)
        return std::nullopt;
    std::vector<std::size_t> first_rows;
    std::size_t rows = 0;
    for (const Stretch& stretch : *stretches) {
        first_rows.push_back(rows);
        rows += stretch.rows;
        width = std::max(width, stretch.widest);
    }
    // Rows and width only grow, so the sequential reading stops at its cell limit exactly when
    // the whole table exceeds it.
    if (width > cell_limit || (rows > 0 && width > cell_limit / rows))
        return std::nullopt;
    std::vector<Column> columns(width);
    parallel_for(width, [&](std::size_t index) { columns[index].pad_to(rows); });
    std::vector<PlacedFiller::Texts> texts(stretches->size());
    std::atomic<bool> changed{false};
    parallel_for(stretches->size(), [&](std::size_t index) {
        const Stretch& stretch = (*stretches)[index];
        DelimitedParser parser(text, stretch.first, separator);
        PlacedFiller filler(columns, first_rows[index], first_rows[index] + stretch.rows, separator, texts[index]);
        if (read_records(parser, filler, FieldEnd::line, stretch.limit) != RecordsEnd::done ||
            parser.position() != stretch.stop)
            changed.store(true);
        if (release_pages)
            release_file_pages(std::string_view(stretch.first, static_cast<std::size_t>(stretch.stop - stretch.first)));
    });
    // Only a mapped file written to while it was read reads otherwise the second time.
    if (changed.load())
        return std::nullopt;
    parallel_for(width, [&](std::size_t index) {
        for (auto& stretch_texts : texts) {
            if (index >= stretch_texts.size())
                continue;
            for (auto& [row, cell] : stretch_texts[index])
                columns[index].set_text(row, std::move(cell));
            std::vector<std::pair<std::size_t, std::string>>().swap(stretch_texts[index]);
        }
    });
    return columns;
}

ErrorOr<Table> parse_delimited(std::string_view text, char separator, std::size_t cell_limit,
                               const DelimitedSplit& split, bool release_pages) {
    DelimitedParser parser(text, separator);
    if (!parser.skip_blank_lines())
        return Error{"The file holds no data: every line is blank."};

    std::vector<std::string> names;
    std::string_view field;
    FieldEnd how = FieldEnd::separator;
    while (how == FieldEnd::separator) {
        if (!parser.read_field(field, how))
            return unclosed_quote_error(parser);
        names.emplace_back(field);
    }
    if (names.size() > cell_limit)
        return too_many_cells_error(cell_limit);

    const char* end = text.data() + text.size();
    if (how == FieldEnd::line && static_cast<std::size_t>(end - parser.position()) >= split.parallel_bytes) {
        auto columns = read_records_in_parallel(text, parser.position(), separator, names.size(), cell_limit, split,
                                                release_pages);
        if (columns)
            return assemble_table(std::move(*columns), std::move(names));
    }

    std::vector<Column> columns(names.size());
    std::size_t expected_rows = std::min(count_lines(text), text.size() / names.size() + 1);
    for (auto& column : columns)
        column.reserve(expected_rows);
    ColumnFiller filler(columns, separator, cell_limit);
    switch (read_records(parser, filler, how, end)) {
    case RecordsEnd::done: return assemble_table(std::move(columns), std::move(names));
    case RecordsEnd::unclosed_quote: return unclosed_quote_error(parser);
    case RecordsEnd::too_many_cells: return too_many_cells_error(cell_limit);
    }
    return too_many_cells_error(cell_limit);
}

}  // namespace

DelimitedSplit default_delimited_split() {
    // Below a few megabytes one thread reads the text in a few milliseconds: splitting it would
    // save little and take the pool from the other requests. A few stretches per thread keep one
    // slow thread from holding up the rest.
    constexpr std::size_t parallel_bytes = std::size_t{4} << 20;
    constexpr std::size_t least_chunk = std::size_t{1} << 20;
    return {parallel_bytes, least_chunk, 4 * (task_pool_size() + 1)};
}

ErrorOr<Table> read_delimited(std::string_view data) { return read_delimited(data, default_delimited_split()); }

ErrorOr<Table> read_delimited(std::string_view data, const DelimitedSplit& split, InputMemory memory) {
    if (data.empty())
        return Error{"The file is empty."};
    Utf8Text decoded(data);
    std::string_view text = decoded.view();
    if (looks_binary(text))
        return Error{"This file holds binary data, not text. Export the results as CSV, XLSX or XML."};
    char separator = sniff_separator(text.substr(0, first_line_length(text)));
    // Decoded or repaired text is a copy in memory: only the file's own bytes may be given back.
    bool release_pages = memory == InputMemory::mapped_file && !decoded.copied();
    return parse_delimited(text, separator, max_table_cells(data.size()), split, release_pages);
}

}  // namespace corvane::core::detail
