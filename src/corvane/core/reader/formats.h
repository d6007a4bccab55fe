#pragma once

// Internal to the results-file reader: the format readers behind read_any and what they share.

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "corvane/base/error_or.h"
#include "corvane/core/reader/reader.h"
#include "corvane/core/table.h"

namespace corvane::core::detail {

/// Reads delimited text with a sniffed separator (tab, semicolon or comma).
ErrorOr<Table> read_delimited(std::string_view data);

/// How the delimited reader spreads a text over the task pool's threads.
struct DelimitedSplit {
    std::size_t parallel_bytes = 0;  ///< fewest bytes after the header that are read in parallel
    std::size_t chunk_bytes = 1;     ///< fewest bytes in each stretch read by one thread
    std::size_t chunks = 2;          ///< most stretches
};

/// The split read_delimited uses: parallel from a few megabytes on, a few stretches per thread.
DelimitedSplit default_delimited_split();

/// Reads delimited text as above with the given split; the table and any failure are the same
/// whatever the split and whatever memory says. A mapped file's pages are given back once both
/// passes of the parallel reading are done with them.
ErrorOr<Table> read_delimited(std::string_view data, const DelimitedSplit& split,
                              InputMemory memory = InputMemory::owned);

/// Gives back the pages wholly inside part, which must lie in a private read-only mapping of a
/// file: touched again, they are read from the file anew. On other memory it would lose the bytes.
void release_file_pages(std::string_view part);

/// How the SpreadsheetML and worksheet readers spread a document's rows over the task pool's threads.
struct SpreadsheetSplit {
    std::size_t parallel_bytes = 0;  ///< fewest bytes of document read in parallel
    std::size_t piece_bytes = 1;     ///< fewest bytes of rows in each piece read by one thread
    std::size_t pieces = 2;          ///< most pieces
    std::size_t held_bytes = 0;      ///< most bytes of a worksheet held unpacked to be read in pieces (0: the file's size)
};

/// The first start tag `tag` (spelled exactly, not the start of a longer name) at or after from in
/// text and before end; end when there is none.
std::size_t find_start_tag(std::string_view text, std::string_view tag, std::size_t from, std::size_t end);

/// Where the pieces of [first, end) of text begin, each at a start tag `tag`, followed by end.
std::vector<std::size_t> piece_starts(std::string_view text, std::string_view tag, std::size_t first, std::size_t end,
                                      const SpreadsheetSplit& split);

/// Limits that keep a hostile workbook from exhausting memory.
struct WorkbookLimits {
    /// Most bytes all parts read from the archive may unpack to together.
    std::size_t max_unpacked_bytes = 0;
};

/// The default limits for an upload of upload_bytes bytes: 200 times the upload, within [100 MiB, 1 GiB].
WorkbookLimits default_workbook_limits(std::size_t upload_bytes);

/// Reads the first worksheet of a workbook, Office Open XML or legacy binary, chosen by content.
ErrorOr<Table> read_workbook(std::string_view data, const WorkbookLimits& limits);

/// Reads the first worksheet of an Office Open XML workbook (a zip archive).
ErrorOr<Table> read_open_xml_workbook(std::string_view data, const WorkbookLimits& limits);

/// Reads it with the given split; the table and any failure are the same whatever the split.
ErrorOr<Table> read_open_xml_workbook(std::string_view data, const WorkbookLimits& limits,
                                      const SpreadsheetSplit& split);

/// Every worksheet of an Office Open XML workbook as a grid, in workbook order, within limits.
ErrorOr<std::vector<CellGrid>> read_open_xml_workbook_grids(std::string_view data, const WorkbookLimits& limits);

/// Reads the first worksheet of a legacy binary workbook (BIFF in a compound file), in a worker
/// process (see core/worker.h) unless built with CORVANE_LEGACY_XLS_IN_PROCESS.
ErrorOr<Table> read_legacy_workbook(std::string_view data);

/// Reads a legacy binary workbook in this process; for fuzzing only, as the library it uses may
/// crash or loop on damaged files.
ErrorOr<Table> read_legacy_workbook_in_process(std::string_view data);

/// Most worksheets a legacy workbook may list to be read at all.
inline constexpr std::size_t MAX_LEGACY_SHEETS = 4096;

/// The number of worksheets the global records of a legacy workbook's compound file list,
/// counting no further than stop_after + 1; nullopt when the file does not show it (damaged, or a
/// workbook stream too short to list many), which leaves the file to the legacy reader.
std::optional<std::size_t> count_legacy_sheets(std::string_view data, std::size_t stop_after);

/// The legacy-workbook worker's work: reads the workbook in the regular file open on input and
/// writes the result to output in the form read_legacy_workbook expects; returns the exit code.
int serve_legacy_workbook(int input, int output);

/// True when the start of an .xml file shows one of the SpreadsheetML markers.
bool looks_like_spreadsheetml(std::string_view data);

/// The split read_spreadsheetml uses: parallel from a few megabytes on, a few pieces per thread.
SpreadsheetSplit default_spreadsheet_split();

/// Reads SpreadsheetML with the given split; the table and any failure are the same whatever the split.
ErrorOr<Table> read_spreadsheetml(std::string_view data, const SpreadsheetSplit& split);

/// Reads a generic XML table: the repeated children of the root (or of the first element that
/// has repeated children) are the rows; their attributes and child elements are the columns.
ErrorOr<Table> read_xml_table(std::string_view data);

/// Reads every table of an HTML page and returns the one with the most cells.
ErrorOr<Table> read_html_tables(std::string_view data);

/// Every table of an HTML page as a grid, in document order (a nested table follows its parent).
ErrorOr<std::vector<CellGrid>> read_html_grids(std::string_view data);

/// The text of an HTML page as UTF-8: by its byte-order mark, its declared charset, UTF-8 when
/// valid, else Windows-1251 or Windows-1252 by the letters of its text.
std::string decode_html(std::string_view data);

/// Most cells a table read from input_bytes bytes may hold: twice the input, at least 1 Mi (padding
/// and spans must not blow up memory). A workbook passes the bytes it unpacked.
std::size_t max_table_cells(std::size_t input_bytes);

/// The message for a table that would exceed max_table_cells.
Error too_many_cells_error(std::size_t limit);

/// Most bytes of text a table read from input_bytes bytes may hold: four times the input, at least 16 MiB.
std::size_t max_table_text(std::size_t input_bytes);

/// The message for a table that would exceed its text limit (in bytes).
Error too_much_text_error(std::size_t limit);

namespace number_detail {

/// Plain decimals ("-12.5", "300") with at most 15 digits after the point and an exactly
/// representable digit string are read exactly as from_chars would: one correctly rounded
/// division of two exact doubles. Returns false to hand anything else to from_chars.
inline bool parse_plain_decimal(std::string_view text, double& value) {
    static constexpr double powers_of_ten[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                               1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    const char* p = text.data();
    const char* end = p + text.size();
    bool negative = *p == '-';
    if (negative)
        ++p;
    std::uint64_t mantissa = 0;
    int digits = 0;
    const char* integer_start = p;
    while (p < end && static_cast<unsigned>(*p - '0') < 10) {
        mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
        ++p;
        ++digits;
    }
    if (p == integer_start)
        return false;
    int fraction_digits = 0;
    if (p < end && *p == '.') {
        ++p;
        const char* fraction_start = p;
        while (p < end && static_cast<unsigned>(*p - '0') < 10) {
            mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
            ++p;
            ++digits;
        }
        fraction_digits = static_cast<int>(p - fraction_start);
        if (fraction_digits == 0)
            return false;
    }
    if (p != end || digits > 19 || fraction_digits > 15 || mantissa > (std::uint64_t{1} << 53))
        return false;
    double result = static_cast<double>(mantissa) / powers_of_ten[fraction_digits];
    value = negative ? -result : result;
    return true;
}

}  // namespace number_detail

/// Reads the whole of text as a decimal number (from_chars rules); false when it is not one.
inline bool parse_number(std::string_view text, double& value) {
    if (text.empty())
        return false;
    if (number_detail::parse_plain_decimal(text, value))
        return true;
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, value);
    return error == std::errc() && stop == end;
}

/// Builds a table row by row for the slower readers; cells of one row arrive in rising column order.
class TableBuilder {
public:
    /// cell_limit bounds rows x columns; text_limit bounds the bytes of all text cells (shared
    /// strings of a workbook could otherwise multiply a small file into a huge table).
    TableBuilder(std::size_t cell_limit, std::size_t text_limit) : cell_limit_(cell_limit), text_limit_(text_limit) {}

    /// Sets the header names (empty names are allowed; they are made distinct at the end).
    void set_names(std::vector<std::string> names) { names_ = std::move(names); }
    /// Raises the limits (a workbook's grow as its worksheet unpacks); never lowers them.
    void raise_limits(std::size_t cell_limit, std::size_t text_limit);
    /// Makes room in every column, present and to come, for rows rows of text cells, so columns
    /// read to their end never grow by copying.
    void reserve_text_rows(std::size_t rows);
    /// Number of data rows finished so far.
    std::size_t row_count() const { return rows_; }
    /// Current number of columns.
    std::size_t width() const { return columns_.size(); }

    /// Makes room for a cell at column; false when the table would exceed the cell limit.
    bool reach(std::size_t column);
    /// Puts a number at column of the current row (reach must have succeeded).
    void put_number(std::size_t column, double value);
    /// Puts text at column of the current row; empty text is a missing cell.
    void put_text(std::size_t column, std::string text);
    /// Puts text at column, as a number when the whole text reads as one.
    void put_typed(std::size_t column, std::string text);
    /// Ends the current row; false when the table would exceed the cell or the text limit.
    bool end_row();
    /// The message for the limit that reach or end_row ran into.
    Error overflow_error() const;

    /// Appends rows rows of missing cells to the first width columns (reaching them), each cell
    /// with a text slot, for others to fill with Column::set_slot_text; the first slot of each
    /// column goes to first_slots. False, with nothing changed, when the cell limit forbids it.
    bool append_slot_rows(std::size_t rows, std::size_t width, std::vector<std::size_t>& first_slots);
    /// Column at index, for filling the slots of append_slot_rows.
    Column& column(std::size_t index) { return columns_[index]; }
    /// Counts text_bytes more bytes of text, set in slots; false when over the text limit.
    bool add_slot_text(std::size_t text_bytes) {
        text_bytes_ += text_bytes;
        return text_bytes_ <= text_limit_;
    }

    /// The finished table with distinct names (names beyond the header are empty before that).
    Table finish();

private:
    bool has_cell(std::size_t column) const { return columns_[column].size() > rows_; }

    std::size_t cell_limit_;
    std::size_t text_limit_;
    std::size_t text_bytes_ = 0;
    std::vector<std::string> names_;
    std::vector<Column> columns_;
    std::size_t rows_ = 0;
    std::size_t reserved_rows_ = 0;
};

/// Collects the grids of a report within the cell and text limits a table of the same input has
/// (spans and shared strings could otherwise make a small file fill memory).
class GridBuilder {
public:
    /// cell_limit bounds the positions of all rows of all grids; text_limit bounds their bytes of text.
    GridBuilder(std::size_t cell_limit, std::size_t text_limit) : cell_limit_(cell_limit), text_limit_(text_limit) {}

    /// Raises the limits (a workbook's grow with every part unpacked); never lowers them.
    void raise_limits(std::size_t cell_limit, std::size_t text_limit);
    /// Starts the next grid; rows go to it until the next call.
    void start_grid() { grids_.emplace_back(); }
    /// True when width more positions still fit within the cell limit.
    bool fits(std::size_t width) const { return width <= cell_limit_ - cells_; }
    /// Appends a row (repaired to valid UTF-8) to the current grid; false when it exceeds a limit.
    bool add_row(std::vector<std::string> cells);
    /// The message for the limit that fits or add_row ran into.
    Error overflow_error() const;
    /// The grids collected.
    std::vector<CellGrid> finish() { return std::move(grids_); }

private:
    std::size_t cell_limit_;
    std::size_t text_limit_;
    std::size_t cells_ = 0;
    std::size_t text_bytes_ = 0;
    std::vector<CellGrid> grids_;
};

/// Builds the final table from columns and their raw names: names padded to the width, repaired
/// to valid UTF-8 and made distinct.
Table assemble_table(std::vector<Column> columns, std::vector<std::string> names);

}  // namespace corvane::core::detail
