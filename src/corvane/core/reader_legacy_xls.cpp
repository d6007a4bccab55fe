/*
 * Turns the bytes of a legacy Excel upload into a Table with the FreeXL library. The bytes go into
 * an anonymous memory file, FreeXL opens that file by its /proc path, and worksheet 0 is then
 * walked row by row. The first row that has values supplies the column names, and later rows go
 * cell by cell into a TableBuilder, whose limits can end the read early. Failures come back as an
 * Error with a message for the user, except that FreeXL running out of memory throws
 * std::bad_alloc.
 */
#include <freexl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "corvane/core/reader_formats.h"

namespace corvane::core::detail {
namespace {

/// An anonymous in-memory file holding the upload, so the legacy reader (which opens only a
/// path) never makes anything touch the disk.
class MemoryFile {
public:
    MemoryFile() : descriptor_(memfd_create("corvane-upload", MFD_CLOEXEC)) {}
    ~MemoryFile() {
        if (descriptor_ >= 0)
            close(descriptor_);
    }
    // A copy would hold the same descriptor number, and both destructors would close it.
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    bool write_all(std::string_view data) {
        if (descriptor_ < 0)
            return false;
        while (!data.empty()) {
            // One write may take only part of the data: if 4096 of 10000 bytes are accepted, the
            // view shrinks to the remaining 5904 and the loop goes on.
            ssize_t written = write(descriptor_, data.data(), data.size());
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                return false;
            data.remove_prefix(static_cast<std::size_t>(written));
        }
        return true;
    }

    // Works only while this object keeps the descriptor open. Opening the path on Linux gives a
    // fresh file offset at 0, so no rewind is needed after write_all.
    std::string path() const { return "/proc/self/fd/" + std::to_string(descriptor_); }

private:
    int descriptor_;
};

/// Closes the workbook handle however the read ends (also after a failed open).
struct WorkbookHandle {
    const void* handle = nullptr;
    ~WorkbookHandle() {
        if (handle != nullptr)
            freexl_close(handle);
    }
};

// Throws instead of returning when memory ran out, so that the file is not blamed for it.
std::string open_failure(int code) {
    switch (code) {
    case FREEXL_BIFF_WORKBOOK_NOT_FOUND:
        return "This file is an Office document but holds no Excel workbook.";
    case FREEXL_INSUFFICIENT_MEMORY:
        throw std::bad_alloc();
    default:
        return "This legacy Excel workbook could not be read; it may be damaged, password-protected or in an "
               "unsupported character set. Save it as .xlsx and upload it again.";
    }
}

}  // namespace

ErrorOr<Table> read_legacy_workbook(std::string_view data) {
    MemoryFile file;
    if (!file.write_all(data))
        return Error{"The legacy Excel workbook could not be held in memory for reading."};
    // Declared after the memory file, so it is destroyed first and the workbook closes while its
    // descriptor is still open.
    WorkbookHandle workbook;
    int code = freexl_open(file.path().c_str(), &workbook.handle);
    if (code != FREEXL_OK)
        return Error{open_failure(code)};
    // Some workbooks (text in a code page the library lacks) open without a handle.
    if (workbook.handle == nullptr)
        return Error{open_failure(FREEXL_UNKNOWN)};
    // The dimensions and cell values read below refer to the selected worksheet, so this has to
    // come first.
    if (freexl_select_active_worksheet(workbook.handle, 0) != FREEXL_OK)
        return Error{"This legacy Excel workbook holds no worksheet."};
    unsigned int rows = 0;
    unsigned short columns = 0;
    if (freexl_worksheet_dimensions(workbook.handle, &rows, &columns) != FREEXL_OK)
        return Error{"The first worksheet of this legacy Excel workbook could not be read."};

    std::size_t limit = max_table_cells(data.size());
    TableBuilder builder(limit, max_table_text(data.size()));
    bool header_seen = false;
    std::vector<std::string> names;
    // Column index and value of each filled cell in the current row, in ascending column order.
    // Text values are pointers into memory owned by the workbook handle.
    std::vector<std::pair<std::size_t, FreeXL_CellValue>> row_cells;
    for (unsigned int row = 0; row < rows; ++row) {
        row_cells.clear();
        for (unsigned short column = 0; column < columns; ++column) {
            FreeXL_CellValue cell;
            // An unreadable cell is left out just like an empty one; the rest of the row is still
            // read.
            if (freexl_get_cell_value(workbook.handle, row, column, &cell) != FREEXL_OK)
                continue;
            if (cell.type == FREEXL_CELL_NULL)
                continue;
            // FreeXL hands dates and times over as strings, so these types also use text_value.
            // The value is a union, so the pointer may be tested only for them.
            bool is_text = cell.type == FREEXL_CELL_TEXT || cell.type == FREEXL_CELL_SST_TEXT ||
                           cell.type == FREEXL_CELL_DATE || cell.type == FREEXL_CELL_DATETIME ||
                           cell.type == FREEXL_CELL_TIME;
            if (is_text && (cell.value.text_value == nullptr || *cell.value.text_value == '\0'))
                continue;
            row_cells.emplace_back(column, cell);
        }
        if (row_cells.empty())
            continue;  // a row without values carries nothing
        if (!header_seen) {
            header_seen = true;
            // The last entry has the highest column, so values in columns 0 and 3 give four names,
            // with 1 and 2 left empty.
            names.assign(row_cells.back().first + 1, std::string());
            for (auto& [column, cell] : row_cells) {
                if (cell.type == FREEXL_CELL_INT)
                    names[column] = std::to_string(cell.value.int_value);
                else if (cell.type == FREEXL_CELL_DOUBLE)
                    names[column] = shortest_number_text(cell.value.double_value);
                else
                    names[column] = cell.value.text_value;
            }
            if (!builder.reach(names.size() - 1))
                return builder.overflow_error();
            continue;
        }
        // A data row may extend further right than the header, so its own last column is checked
        // before any of its cells are stored.
        if (!builder.reach(row_cells.back().first))
            return builder.overflow_error();
        for (auto& [column, cell] : row_cells) {
            if (cell.type == FREEXL_CELL_INT)
                builder.put_number(column, cell.value.int_value);
            else if (cell.type == FREEXL_CELL_DOUBLE)
                builder.put_number(column, cell.value.double_value);
            else
                builder.put_text(column, cell.value.text_value);
        }
        if (!builder.end_row())
            return builder.overflow_error();
    }
    // Reached without a header only if no row had a value; a sheet with just a header row still
    // yields a table.
    if (!header_seen)
        return Error{"The first worksheet of this workbook is empty."};
    builder.set_names(std::move(names));
    return builder.finish();
}

}  // namespace corvane::core::detail
