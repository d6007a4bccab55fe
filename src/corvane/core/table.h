#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <map>
#include <vector>

namespace corvane::core {

/// What one cell of a table holds.
enum class CellKind : std::uint8_t { missing, number, text };

/// One named column. Cells are stored compactly: numbers inline, only text cells own a string.
class Column {
public:
    /// An unnamed column without cells.
    Column() = default;
    /// A named column without cells.
    explicit Column(std::string name) : name(std::move(name)) {}

    /// The header name.
    std::string name;

    /// Number of cells.
    std::size_t size() const { return kinds_.size(); }
    /// Kind of the cell at row.
    CellKind kind(std::size_t row) const { return kinds_[row]; }
    /// True when the cell at row is missing.
    bool is_missing(std::size_t row) const { return kinds_[row] == CellKind::missing; }
    /// The number at row; only meaningful when kind(row) is number.
    double number(std::size_t row) const { return values_[row]; }
    /// The text at row; only meaningful when kind(row) is text.
    std::string_view text(std::size_t row) const { return texts_[static_cast<std::size_t>(values_[row])]; }
    /// The cell's text form: a number in its shortest round-trip form, text unchanged, missing as empty.
    std::string text_form(std::size_t row) const;

    /// Appends a missing cell.
    void push_missing();
    /// Appends a number cell.
    void push_number(double value);
    /// Appends a text cell.
    void push_text(std::string value);
    /// Appends missing cells until the column holds count cells.
    void pad_to(std::size_t count);
    /// Makes room for count text cells, for a reader whose cells are nearly all text.
    void reserve_texts(std::size_t count);
    /// Makes room for count cells without changing the size.
    void reserve(std::size_t count);
    /// Makes the cell at row (below size) a number.
    void set_number(std::size_t row, double value) {
        values_[row] = value;
        kinds_[row] = CellKind::number;
    }
    /// Makes the missing cell at row (below size) a text.
    void set_text(std::size_t row, std::string value);
    /// Appends count missing cells, each with a text slot of its own, and returns the first slot's
    /// number: cell size() + k may later take the text of slot first + k through set_slot_text.
    std::size_t append_text_slots(std::size_t count);
    /// Makes the missing cell at row a text held in slot (from append_text_slots). Cells of
    /// different rows may be set from different threads at once.
    void set_slot_text(std::size_t row, std::size_t slot, std::string value) {
        values_[row] = static_cast<double>(slot);
        kinds_[row] = CellKind::text;
        texts_[slot] = std::move(value);
    }

    /// The cells as reals, in the column's own storage (no second copy of a long column); the
    /// column is left without cells. A number stays as it is, a missing cell is NaN and a text
    /// cell is what read_text(text) returns.
    template <typename ReadText>
    std::vector<double> take_numbers(const ReadText& read_text) {
        std::vector<double> values = std::move(values_);
        for (std::size_t row = 0; row < values.size(); ++row) {
            if (kinds_[row] == CellKind::missing)
                values[row] = std::numeric_limits<double>::quiet_NaN();
            else if (kinds_[row] == CellKind::text)
                values[row] = read_text(std::string_view(texts_[static_cast<std::size_t>(values[row])]));
        }
        *this = Column(std::move(name));
        return values;
    }

private:
    std::vector<double> values_;  // the number, or for a text cell the index into texts_
    std::vector<CellKind> kinds_;
    std::vector<std::string> texts_;
};

/// An ordered list of columns with distinct names; every column holds row_count cells.
struct Table {
    std::vector<Column> columns;

    /// Number of rows (the length of the columns).
    std::size_t row_count() const { return columns.empty() ? rows_without_columns : columns.front().size(); }
    /// Index of the column named name, if any; one scan of the columns (for many names, see ColumnIndex).
    std::optional<std::size_t> find(std::string_view name) const;
    /// The column named name, or nullptr.
    const Column* column(std::string_view name) const;

    // Only meaningful for a table that has rows but no columns (rare: a header-less read).
    std::size_t rows_without_columns = 0;
};

/// Column positions by name for a table looked up many times (one lookup per input of a wide
/// export would otherwise scan every column each time). Holds views of the names: valid while the
/// table's columns are neither renamed, moved nor removed. A tree rather than a hash table, as here
/// and wherever names from an upload are kept: crafted names could make every hash collide.
class ColumnIndex {
public:
    /// Indexes the columns of table; where a name repeats, the first column keeps it, as in Table::find.
    explicit ColumnIndex(const Table& table);

    /// Index of the column named name, if any.
    std::optional<std::size_t> find(std::string_view name) const;
    /// True when a column is named name.
    bool contains(std::string_view name) const { return positions_.contains(name); }

private:
    std::map<std::string_view, std::size_t, std::less<>> positions_;
};

/// Makes repeated and empty names distinct: the first occurrence keeps its name, an empty name
/// becomes "Unnamed: {position}", a later repeat gets ".1", ".2", … (skipping names already taken).
std::vector<std::string> distinct_names(const std::vector<std::string>& names);

}  // namespace corvane::core
