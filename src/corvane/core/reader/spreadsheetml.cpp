#include <optional>

#include "corvane/core/reader/encoding.h"
#include "corvane/core/reader/formats.h"
#include "corvane/core/reader/reader.h"
#include "corvane/core/reader/xml.h"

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
        if (data_text_.empty() && raw.find_first_of("&\r") == std::string_view::npos)
            data_text_.assign(raw);  // the usual case: one plain run
        else
            append_xml_text(raw, data_text_);
    }
    void cdata(std::string_view raw) {
        if (!open_.empty() && open_.back().role == Role::data && open_.back().collecting)
            append_xml_cdata(raw, data_text_);
    }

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

    void accept(RowValues& row) {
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
    std::size_t data_start_ = 0;  // where the rows after the header begin
    std::vector<Frame> open_;
    std::vector<RowValues> pending_;      // rows begun and not yet handed on, in document order
    std::size_t pending_count_ = 0;       // how many of pending_ are in use
    std::vector<std::size_t> open_rows_;  // positions in pending_ of the rows open now
    std::vector<RowValues> provisional_;  // finished rows met before any Table element
    std::string data_text_;
    Scope scope_ = Scope::before_table;
    std::vector<std::optional<std::string>> header_;
    bool seen_row_ = false;
    std::size_t width_ = 0;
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

ErrorOr<Table> read_spreadsheetml(std::string_view data) {
    std::string storage;
    std::string_view text = xml_as_utf8(data, storage);
    std::string_view document = before_first_nul(text);
    XmlScanner scanner;
    SpreadsheetRows rows(data.size(), document.size(), scanner);
    scanner.scan(document, true, rows);
    if (scanner.failed())
        return xml_syntax_error(text, scanner.error());
    return rows.finish();
}

}  // namespace corvane::core::detail
