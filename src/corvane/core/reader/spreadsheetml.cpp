#include <algorithm>
#include <optional>

#include "corvane/core/reader/encoding.h"
#include "corvane/core/reader/formats.h"
#include "corvane/core/reader/reader.h"
#include "corvane/core/reader/xml.h"
#include "corvane/core/task_pool.h"

namespace corvane::core::detail {
namespace {

constexpr std::size_t SNIFF_LENGTH = 4000;
// Excel's own limit; an Index beyond it only comes from a damaged or hostile file.
constexpr long long MAX_COLUMNS = 16384;

/// The cell's index attribute: each attribute named index sets it when it is a whole decimal
/// number and clears it otherwise, so the last one decides.
std::optional<long long> cell_index(const std::vector<XmlAttribute>& attributes) {
    std::optional<long long> index;
    for (const XmlAttribute& attribute : attributes) {
        if (!local_name_is(attribute.name, "index"))
            continue;
        std::string value = xml_attribute_value(attribute.raw_value);
        std::string_view text = value;
        std::size_t first = text.find_first_not_of(" \t\r\n");
        std::size_t last = text.find_last_not_of(" \t\r\n");
        index.reset();
        if (first == std::string_view::npos)
            continue;
        text = text.substr(first, last - first + 1);
        bool negative = text.starts_with('-');
        if (text.starts_with('-') || text.starts_with('+'))
            text.remove_prefix(1);
        if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string_view::npos)
            continue;
        long long number = std::stoll(std::string(text));
        index = negative ? -number : number;
    }
    return index;
}

/// True when raw holds a reference or a carriage return, which need decoding.
bool needs_decoding(std::string_view raw) {
    // Cell text is a few bytes long: a plain loop beats a library search for two characters.
    for (char c : raw) {
        if (c == '&' || c == '\r')
            return true;
    }
    return false;
}

/// Rows appended to a table whose cells are filled in pieces: row first_row + k of the table has
/// the text of slot first_slots[column] + k of each column.
struct SlotRows {
    TableBuilder* builder = nullptr;
    std::size_t first_row = 0;
    std::vector<std::size_t> first_slots;
};

/// One row's values by the Index rule, with the first error its cells ran into.
struct RowValues {
    std::vector<std::optional<std::string>> values;
    std::optional<Error> error;
    bool discarded = false;  // began before the table that turned out to hold the rows
};

/// Reads worksheet rows as the scanner meets them. The rows are those of the first Table element,
/// or of the whole document when it has none; a row's cells are its Cell children, placed by
/// their Index, each holding the leading text of its first Data child.
class SpreadsheetRows {
public:
    /// Rows of a document of document_bytes bytes read by scanner.
    SpreadsheetRows(std::size_t input_bytes, std::size_t document_bytes, const XmlScanner& scanner)
        : builder_(max_table_cells(input_bytes), max_table_text(input_bytes)), document_bytes_(document_bytes),
          scanner_(scanner) {}

    /// Rows of a piece of a Table's content read by scanner, which assumes the Table open: they
    /// fill rows [first, first + count) of slots, and only rows within its width.
    SpreadsheetRows(const SlotRows& slots, std::size_t first, std::size_t count, std::size_t width,
                    const XmlScanner& scanner)
        : builder_(0, 0), document_bytes_(0), scanner_(scanner), piece_(&slots), piece_first_(first),
          piece_rows_(count), width_(width), scope_(Scope::in_table), seen_row_(true) {
        open_.push_back({Role::table});
    }

    void start_element(std::string_view qualified_name, const std::vector<XmlAttribute>& attributes) {
        std::string_view name = local_name(qualified_name);
        Role parent = open_.empty() ? Role::other : open_.back().role;
        if (parent == Role::data)
            open_.back().collecting = false;  // only the text before Data's first element counts
        if (scope_ == Scope::before_table && equals_ignoring_case(name, "table")) {
            scope_ = Scope::in_table;
            provisional_.clear();
            for (std::size_t index = 0; index < pending_count_; ++index)
                pending_[index].discarded = true;
            open_.push_back({Role::table});
            return;
        }
        if (scope_ != Scope::after_table && equals_ignoring_case(name, "row")) {
            open_rows_.push_back(begin_row());
            open_.push_back({Role::row});
            return;
        }
        if (parent == Role::row && equals_ignoring_case(name, "cell")) {
            start_cell(attributes);
            return;
        }
        if (parent == Role::cell && !open_.back().data_seen && equals_ignoring_case(name, "data")) {
            open_.back().data_seen = true;
            open_.push_back({Role::data, open_.back().slot});
            data_text_.clear();
            return;
        }
        open_.push_back({Role::other});
    }

    void end_element() {
        Frame frame = open_.back();
        open_.pop_back();
        if (frame.role == Role::table) {
            scope_ = Scope::after_table;
        } else if (frame.role == Role::data) {
            RowValues& row = pending_[open_rows_.back()];
            if (frame.slot < row.values.size() && !data_text_.empty())
                row.values[frame.slot] = std::move(data_text_);
        } else if (frame.role == Role::row) {
            open_rows_.pop_back();
            if (open_rows_.empty())
                flush_rows();  // rows nested in this one follow it, in document order
        }
    }

    void text(std::string_view raw) {
        if (open_.empty() || open_.back().role != Role::data || !open_.back().collecting)
            return;
        if (data_text_.empty() && !needs_decoding(raw))
            data_text_.assign(raw);  // the usual case: one plain run
        else
            append_xml_text(raw, data_text_);
    }
    void cdata(std::string_view raw) {
        if (!open_.empty() && open_.back().role == Role::data && open_.back().collecting)
            append_xml_cdata(raw, data_text_);
    }

    /// True, after the header, between rows of the Table: where a piece may begin.
    bool at_table_level() const {
        return scope_ == Scope::in_table && open_.back().role == Role::table && pending_count_ == 0 && seen_row_ &&
               !error_;
    }
    /// The widest row so far, the header included.
    std::size_t width() const { return width_; }
    /// The table being built.
    TableBuilder& builder() { return builder_; }

    /// True when a piece, scanned to its end, filled exactly its rows and left the Table open
    /// with nothing inside it.
    bool piece_complete() const {
        return !piece_broken_ && piece_done_ == piece_rows_ && scope_ == Scope::in_table && open_.size() == 1 &&
               pending_count_ == 0;
    }
    /// Bytes of text the piece put in cells.
    std::size_t piece_text_bytes() const { return piece_text_bytes_; }

    /// The table, once the whole document was scanned.
    ErrorOr<Table> finish() {
        if (scope_ == Scope::before_table) {
            for (auto& row : provisional_)
                accept(row);
        }
        if (error_)
            return *error_;
        if (!seen_row_)
            return Error{"No rows found in this XML — is it a MetaTrader optimization export?"};
        if (width_ == 0)
            return Error{"The XML contained no data rows."};
        if (!builder_.reach(width_ - 1))
            return builder_.overflow_error();
        std::vector<std::string> names(width_);
        for (std::size_t column = 0; column < width_; ++column) {
            if (column < header_.size() && header_[column])
                names[column] = std::move(*header_[column]);
            else
                names[column] = "col" + std::to_string(column);
        }
        builder_.set_names(std::move(names));
        return builder_.finish();
    }

private:
    enum class Role : std::uint8_t { other, table, row, cell, data };
    enum class Scope : std::uint8_t { before_table, in_table, after_table };

    struct Frame {
        Role role;
        std::size_t slot = 0;    // a cell's or Data's position in its row
        bool data_seen = false;  // a cell's first Data child was met
        bool collecting = true;  // Data has had no element child yet
    };

    void start_cell(const std::vector<XmlAttribute>& attributes) {
        RowValues& row = pending_[open_rows_.back()];
        open_.push_back({Role::other});
        if (row.error)
            return;
        std::optional<long long> index = cell_index(attributes);
        if (index && *index > MAX_COLUMNS) {
            row.error = Error{"A cell of this XML sits at column " + std::to_string(*index) + ", beyond the " +
                              std::to_string(MAX_COLUMNS) + " columns a worksheet can have."};
            return;
        }
        auto position = static_cast<long long>(row.values.size());
        if (index && *index - 1 > position)
            row.values.resize(static_cast<std::size_t>(*index - 1));
        row.values.emplace_back();
        if (row.values.size() > static_cast<std::size_t>(MAX_COLUMNS)) {
            row.error = Error{"A row of this XML holds more than " + std::to_string(MAX_COLUMNS) + " cells."};
            return;
        }
        open_.back() = {Role::cell, row.values.size() - 1};
    }

    /// A cleared row buffer at the end of pending_ (buffers are reused, so their storage is too).
    std::size_t begin_row() {
        if (pending_count_ == pending_.size())
            pending_.emplace_back();
        RowValues& row = pending_[pending_count_];
        row.values.clear();
        row.error.reset();
        row.discarded = false;
        return pending_count_++;
    }

    void flush_rows() {
        for (std::size_t index = 0; index < pending_count_; ++index) {
            RowValues& row = pending_[index];
            if (row.discarded)
                continue;
            if (scope_ == Scope::before_table)
                provisional_.push_back(std::move(row));
            else
                accept(row);
        }
        pending_count_ = 0;
    }

    /// Puts a row of a piece in its slots; a row that would not read as it does in one pass (an
    /// error, a row beyond those counted, a column beyond the width) breaks the piece instead.
    void accept_in_piece(RowValues& row) {
        if (row.error || piece_done_ == piece_rows_ || row.values.size() > width_) {
            piece_broken_ = true;
            return;
        }
        std::size_t at = piece_first_ + piece_done_++;
        for (std::size_t column = 0; column < row.values.size(); ++column) {
            std::optional<std::string>& value = row.values[column];
            if (!value || value->empty())
                continue;
            piece_text_bytes_ += value->size();
            piece_->builder->column(column).set_slot_text(piece_->first_row + at, piece_->first_slots[column] + at,
                                                          valid_utf8(std::move(*value)));
        }
    }

    void accept(RowValues& row) {
        if (piece_ != nullptr) {
            accept_in_piece(row);
            return;
        }
        if (error_)
            return;
        if (row.error) {
            error_ = std::move(row.error);
            return;
        }
        width_ = std::max(width_, row.values.size());
        if (!seen_row_) {
            seen_row_ = true;
            header_ = std::move(row.values);
            data_start_ = scanner_.offset();
            return;
        }
        if (builder_.row_count() == SAMPLE_ROWS)
            reserve_from_sample();
        if (!row.values.empty() && !builder_.reach(row.values.size() - 1)) {
            error_ = builder_.overflow_error();
            return;
        }
        for (std::size_t column = 0; column < row.values.size(); ++column) {
            if (row.values[column])
                builder_.put_text(column, std::move(*row.values[column]));
        }
        if (!builder_.end_row())
            error_ = builder_.overflow_error();
    }

    /// Sizes the columns for the rows the rest of the document will hold at the rate of the rows
    /// read so far, a little over, so they never grow by copying (which would hold them twice for a
    /// moment and touch all their memory again). Never more than the document's own size.
    void reserve_from_sample() {
        std::size_t sampled = scanner_.offset() - data_start_;
        if (sampled == 0 || scanner_.offset() >= document_bytes_)
            return;
        double rows_per_byte = static_cast<double>(SAMPLE_ROWS) / static_cast<double>(sampled);
        auto rows = static_cast<std::size_t>(1.02 * rows_per_byte *
                                             static_cast<double>(document_bytes_ - data_start_)) +
                    64;
        constexpr std::size_t BYTES_PER_TEXT_CELL = sizeof(double) + sizeof(CellKind) + sizeof(std::string);
        std::size_t width = std::max<std::size_t>(builder_.width(), 1);
        if (rows * width * BYTES_PER_TEXT_CELL <= document_bytes_)
            builder_.reserve_text_rows(rows);
    }

    static constexpr std::size_t SAMPLE_ROWS = 256;

    TableBuilder builder_;
    std::size_t document_bytes_;
    const XmlScanner& scanner_;
    const SlotRows* piece_ = nullptr;  // set when reading a piece
    std::size_t piece_first_ = 0;
    std::size_t piece_rows_ = 0;
    std::size_t piece_done_ = 0;
    std::size_t piece_text_bytes_ = 0;
    bool piece_broken_ = false;
    std::size_t data_start_ = 0;  // where the rows after the header begin
    std::vector<Frame> open_;
    std::vector<RowValues> pending_;      // rows begun and not yet handed on, in document order
    std::size_t pending_count_ = 0;       // how many of pending_ are in use
    std::vector<std::size_t> open_rows_;  // positions in pending_ of the rows open now
    std::vector<RowValues> provisional_;  // finished rows met before any Table element
    std::string data_text_;
    std::vector<std::optional<std::string>> header_;
    std::size_t width_ = 0;
    Scope scope_ = Scope::before_table;
    bool seen_row_ = false;
    std::optional<Error> error_;
};

}  // namespace

bool looks_like_spreadsheetml(std::string_view data) {
    std::string head;
    ByteOrderMark mark = detect_byte_order_mark(data);
    if (mark == ByteOrderMark::utf16_little || mark == ByteOrderMark::utf16_big) {
        // Up to 4000 characters; a character takes at most two UTF-16 code units.
        std::string decoded = utf16_to_utf8(data.substr(2, 4 * SNIFF_LENGTH), mark == ByteOrderMark::utf16_little);
        head = decoded.substr(0, utf8_prefix_bytes(decoded, SNIFF_LENGTH));
    } else {
        if (mark == ByteOrderMark::utf8)
            data.remove_prefix(3);
        head = std::string(data.substr(0, SNIFF_LENGTH));
    }
    for (char& c : head) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    for (std::string_view marker :
         {"urn:schemas-microsoft-com:office:spreadsheet", "spreadsheet", "<workbook", "mso-application"}) {
        if (head.find(marker) != std::string::npos)
            return true;
    }
    return false;
}

namespace {

ErrorOr<Table> read_in_one_pass(std::string_view data, std::string_view text, std::string_view document) {
    XmlScanner scanner;
    SpreadsheetRows rows(data.size(), document.size(), scanner);
    scanner.scan(document, true, rows);
    if (scanner.failed())
        return xml_syntax_error(text, scanner.error());
    return rows.finish();
}

// The pieces are cut before Row start tags spelled as exports write them; other spellings, or
// tags inside comments, CDATA or attribute values, only make a piece fail its checks.
constexpr std::string_view ROW_TAG = "<Row";
constexpr std::string_view TABLE_END = "</Table>";
// Most bytes of column slots a piece reading may set up per byte of document.
constexpr std::size_t MAX_SLOT_BYTES_PER_BYTE = 2;

/// The Row start tags in [begin, end) of document: the rows a piece should hold, which reading
/// it confirms.
std::size_t count_row_tags(std::string_view document, std::size_t begin, std::size_t end) {
    std::size_t count = 0;
    for (std::size_t at = find_start_tag(document, ROW_TAG, begin, end); at < end;
         at = find_start_tag(document, ROW_TAG, at + ROW_TAG.size(), end))
        ++count;
    return count;
}

/// Reads the Table's rows after the header in pieces on the task pool, the rest in one pass;
/// nullopt when that cannot be shown to give what one pass gives (then one pass must read it).
/// A piece must scan from its first byte to its last without a failure, leave no element open
/// and close none it did not open, and hold exactly the rows counted for it; by induction from
/// the first piece, which starts where the single pass stands, each then starts between rows
/// of the Table too. Only a table is returned: a failure is left to the single pass to report.
std::optional<ErrorOr<Table>> read_in_pieces(std::string_view data, std::string_view document,
                                             const SpreadsheetSplit& split) {
    std::size_t table = document.find("<Table");
    std::size_t header = document.find(ROW_TAG, table == std::string_view::npos ? document.size() : table);
    std::size_t first = header == std::string_view::npos ? header : document.find(ROW_TAG, header + 1);
    std::size_t end = document.rfind(TABLE_END);
    if (first == std::string_view::npos || end == std::string_view::npos || end <= first)
        return std::nullopt;

    // The single pass reads up to the first row after the header; the text after the Table tag's
    // '<' lets it finish what comes before.
    XmlScanner scanner;
    SpreadsheetRows rows(data.size(), document.size(), scanner);
    std::size_t taken = scanner.scan(document.substr(0, first + 2), false, rows);
    if (scanner.failed() || taken != first || !rows.at_table_level())
        return std::nullopt;

    std::vector<std::size_t> starts = piece_starts(document, ROW_TAG, first, end, split);
    std::size_t count = starts.size() - 1;
    std::vector<std::size_t> piece_rows(count);
    parallel_for(count, [&](std::size_t index) {
        piece_rows[index] = count_row_tags(document, starts[index], starts[index + 1]);
    });
    std::vector<std::size_t> piece_first(count);
    std::size_t total = 0;
    for (std::size_t index = 0; index < count; ++index) {
        piece_first[index] = total;
        total += piece_rows[index];
    }

    // Every slot costs a text cell's memory, even one the row leaves missing: rows with few cells
    // (empty rows claimed by a hostile file, say) are left to the single pass, whose missing cells
    // cost a ninth of that, so that memory stays within a small multiple of the document.
    constexpr std::size_t BYTES_PER_SLOT = sizeof(double) + sizeof(CellKind) + sizeof(std::string);
    std::size_t width = std::max<std::size_t>(rows.width(), 1);
    if (total > document.size() / width / BYTES_PER_SLOT * MAX_SLOT_BYTES_PER_BYTE)
        return std::nullopt;
    SlotRows slots{&rows.builder(), rows.builder().row_count(), {}};
    if (!rows.builder().append_slot_rows(total, rows.width(), slots.first_slots))
        return std::nullopt;
    std::vector<char> complete(count, 0);
    std::vector<std::size_t> text_bytes(count, 0);
    parallel_for(count, [&](std::size_t index) {
        XmlScanner piece_scanner;
        piece_scanner.assume_open("Table");
        SpreadsheetRows piece(slots, piece_first[index], piece_rows[index], rows.width(), piece_scanner);
        // Two bytes of the next tag let the scanner finish the text before it, and nothing more.
        std::string_view piece_text = document.substr(starts[index], starts[index + 1] - starts[index] + 2);
        std::size_t piece_taken = piece_scanner.scan(piece_text, false, piece);
        complete[index] = !piece_scanner.failed() && piece_taken + 2 == piece_text.size() && piece.piece_complete();
        text_bytes[index] = piece.piece_text_bytes();
    });
    std::size_t bytes = 0;
    for (std::size_t index = 0; index < count; ++index) {
        if (!complete[index])
            return std::nullopt;
        bytes += text_bytes[index];
    }
    if (!rows.builder().add_slot_text(bytes))
        return std::nullopt;

    scanner.skip(end - first);
    scanner.scan(document.substr(end), true, rows);
    if (scanner.failed())
        return std::nullopt;
    ErrorOr<Table> result = rows.finish();
    if (!result.ok())
        return std::nullopt;
    return result;
}

}  // namespace

SpreadsheetSplit default_spreadsheet_split() {
    // Below a few megabytes one thread reads the document in a few milliseconds; a few pieces
    // per thread keep one slow thread from holding up the rest.
    constexpr std::size_t parallel_bytes = std::size_t{4} << 20;
    constexpr std::size_t least_piece = std::size_t{1} << 20;
    return {parallel_bytes, least_piece, 4 * (task_pool_size() + 1)};
}

ErrorOr<Table> read_spreadsheetml(std::string_view data) {
    return read_spreadsheetml(data, default_spreadsheet_split());
}

ErrorOr<Table> read_spreadsheetml(std::string_view data, const SpreadsheetSplit& split) {
    std::string storage;
    std::string_view text = xml_as_utf8(data, storage);
    std::string_view document = before_first_nul(text);
    if (document.size() >= split.parallel_bytes) {
        if (std::optional<ErrorOr<Table>> table = read_in_pieces(data, document, split))
            return std::move(*table);
    }
    return read_in_one_pass(data, text, document);
}

std::size_t find_start_tag(std::string_view text, std::string_view tag, std::size_t from, std::size_t end) {
    for (std::size_t at = text.find(tag, from); at < end; at = text.find(tag, at + 1)) {
        std::size_t after = at + tag.size();
        if (after < text.size() && !xml_characters::is_name_char(text[after]))
            return at;
    }
    return end;
}

std::vector<std::size_t> piece_starts(std::string_view text, std::string_view tag, std::size_t first, std::size_t end,
                                      const SpreadsheetSplit& split) {
    std::size_t length = end - first;
    std::size_t count = std::clamp<std::size_t>(length / std::max<std::size_t>(split.piece_bytes, 1), 1,
                                                std::max<std::size_t>(split.pieces, 1));
    std::vector<std::size_t> starts{first};
    for (std::size_t index = 1; index < count; ++index) {
        std::size_t at = find_start_tag(text, tag, first + length / count * index, end);
        if (at >= end)
            break;
        if (at > starts.back())
            starts.push_back(at);
    }
    starts.push_back(end);
    return starts;
}

}  // namespace corvane::core::detail
