#include <algorithm>
#include <cstdint>

#include "corvane/core/reader/encoding.h"
#include "corvane/core/reader/formats.h"
#include "corvane/core/task_pool.h"

namespace corvane::core::detail {

namespace {

// A table costs memory in proportion to what was read, within a fixed multiple of it: a cell
// takes at least a byte or two of real input, and text is at most the input's own bytes a few
// times over (a wider encoding, a shared string used again). The floors only let small files of
// any shape through; they stay small so that a few kilobytes cannot claim gigabytes.
constexpr std::size_t CELL_FLOOR = std::size_t{1} << 20;
constexpr std::size_t CELLS_PER_INPUT_BYTE = 2;
constexpr std::size_t TEXT_FLOOR = std::size_t{1} << 24;
constexpr std::size_t TEXT_PER_INPUT_BYTE = 4;

std::size_t scaled_cap(std::size_t input_bytes, std::size_t per_byte, std::size_t floor) {
    if (input_bytes > SIZE_MAX / per_byte)
        return SIZE_MAX;
    return std::max(floor, input_bytes * per_byte);
}

}  // namespace

std::size_t max_table_cells(std::size_t input_bytes) {
    return scaled_cap(input_bytes, CELLS_PER_INPUT_BYTE, CELL_FLOOR);
}

Error too_many_cells_error(std::size_t limit) {
    return Error{"The table in this file would hold more than " + std::to_string(limit) +
                 " cells, which is too large to analyse; the file may be damaged."};
}

std::size_t max_table_text(std::size_t input_bytes) { return scaled_cap(input_bytes, TEXT_PER_INPUT_BYTE, TEXT_FLOOR); }

Error too_much_text_error(std::size_t limit) {
    return Error{"The table in this file would hold more than " + std::to_string(limit >> 20) +
                 " MB of text, which is too large to analyse; the file may be damaged."};
}

Error TableBuilder::overflow_error() const {
    if (text_bytes_ > text_limit_)
        return too_much_text_error(text_limit_);
    return too_many_cells_error(cell_limit_);
}

void TableBuilder::raise_limits(std::size_t cell_limit, std::size_t text_limit) {
    cell_limit_ = std::max(cell_limit_, cell_limit);
    text_limit_ = std::max(text_limit_, text_limit);
}

void TableBuilder::reserve_text_rows(std::size_t rows) {
    reserved_rows_ = rows;
    for (auto& column : columns_) {
        column.reserve(rows);
        column.reserve_texts(rows);
    }
}

bool TableBuilder::reach(std::size_t column) {
    if (column < columns_.size())
        return true;
    std::size_t width = column + 1;
    if (width > cell_limit_ || width * std::max<std::size_t>(rows_, 1) > cell_limit_)
        return false;
    while (columns_.size() < width) {
        columns_.emplace_back();
        if (reserved_rows_ > 0) {
            columns_.back().reserve(reserved_rows_);
            columns_.back().reserve_texts(reserved_rows_);
        }
        columns_.back().pad_to(rows_);
    }
    return true;
}

bool TableBuilder::append_slot_rows(std::size_t rows, std::size_t width, std::vector<std::size_t>& first_slots) {
    width = std::max(width, columns_.size());
    std::size_t total = rows_ + rows;
    if (width == 0 || total < rows_ || width > cell_limit_ || total > cell_limit_ / width)
        return false;
    if (!reach(width - 1))
        return false;
    first_slots.assign(width, 0);
    // The memory is taken on this thread, where the rest of the table's is: freed, it goes back
    // to the same allocator arena and the next table reuses it, instead of each reading leaving
    // columns in whichever pool thread's arena made them. The pool only touches the pages.
    for (auto& column : columns_) {
        column.reserve(total);
        column.reserve_texts(total);  // a column holds no more texts than rows
    }
    parallel_for(width, [&](std::size_t index) {
        columns_[index].pad_to(rows_);
        first_slots[index] = columns_[index].append_text_slots(rows);
    });
    rows_ = total;
    return true;
}

void TableBuilder::put_number(std::size_t column, double value) {
    if (has_cell(column))
        return;
    columns_[column].pad_to(rows_);
    columns_[column].push_number(value);
}

void TableBuilder::put_text(std::size_t column, std::string text) {
    if (has_cell(column) || text.empty())
        return;
    columns_[column].pad_to(rows_);
    text_bytes_ += text.size();
    columns_[column].push_text(valid_utf8(std::move(text)));
}

void TableBuilder::put_typed(std::size_t column, std::string text) {
    double value = 0;
    if (parse_number(text, value)) {
        put_number(column, value);
        return;
    }
    put_text(column, std::move(text));
}

bool TableBuilder::end_row() {
    ++rows_;
    if (columns_.size() * rows_ > cell_limit_ || text_bytes_ > text_limit_)
        return false;
    for (auto& column : columns_)
        column.pad_to(rows_);
    return true;
}

Table TableBuilder::finish() {
    Table table = assemble_table(std::move(columns_), std::move(names_));
    if (table.columns.empty())
        table.rows_without_columns = rows_;
    return table;
}

void GridBuilder::raise_limits(std::size_t cell_limit, std::size_t text_limit) {
    cell_limit_ = std::max(cell_limit_, cell_limit);
    text_limit_ = std::max(text_limit_, text_limit);
}

bool GridBuilder::add_row(std::vector<std::string> cells) {
    if (!fits(cells.size()))
        return false;
    cells_ += cells.size();
    for (auto& text : cells) {
        text_bytes_ += text.size();
        if (!text.empty())
            text = valid_utf8(std::move(text));
    }
    if (text_bytes_ > text_limit_)
        return false;
    if (grids_.empty())
        start_grid();
    grids_.back().rows.push_back(std::move(cells));
    return true;
}

Error GridBuilder::overflow_error() const {
    if (text_bytes_ > text_limit_)
        return too_much_text_error(text_limit_);
    return too_many_cells_error(cell_limit_);
}

Table assemble_table(std::vector<Column> columns, std::vector<std::string> names) {
    std::size_t rows = 0;
    for (const auto& column : columns)
        rows = std::max(rows, column.size());
    // A header wider than every row still names columns, which then hold only missing cells.
    while (columns.size() < names.size())
        columns.emplace_back();
    names.resize(columns.size());
    for (auto& name : names)
        name = valid_utf8(std::move(name));
    names = distinct_names(names);
    Table table;
    table.columns = std::move(columns);
    for (std::size_t index = 0; index < table.columns.size(); ++index) {
        table.columns[index].pad_to(rows);
        table.columns[index].name = std::move(names[index]);
    }
    return table;
}

}  // namespace corvane::core::detail
