#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "corvane/base/error_or.h"
#include "corvane/core/table.h"

namespace corvane::core {

/// What the bytes given to a reader are. A private read-only mapping of a file can give back the
/// pages a reader has read and will not read again soon (touched again, they are read from the
/// file anew), so a large file need not stay in memory beside its table; memory the caller owns
/// cannot, as giving it back would lose it.
enum class InputMemory { owned, mapped_file };

/// Reads any supported export (chosen by the lower-cased file name) from memory into a table;
/// a failure carries a message meant for the user. The table and any failure are the same
/// whatever memory says.
ErrorOr<Table> read_any(std::string_view data, std::string_view filename, InputMemory memory = InputMemory::owned);

/// The cell texts of one HTML table or one worksheet, row by row and left to right, as UTF-8;
/// an empty text is an empty cell. Header rows are rows like the others.
struct CellGrid {
    std::vector<std::vector<std::string>> rows;
};

/// Every table of an HTML document (".htm", ".html"), or every worksheet of an Office Open XML
/// workbook (".xlsx", ".xlsm", ".xls" holding a zip), in document order, decoded and guarded as
/// read_any decodes and guards them; a spanned HTML cell keeps its text in its first position
/// and leaves the positions it covers empty. No grids for any other file.
ErrorOr<std::vector<CellGrid>> read_report_grids(std::string_view data, std::string_view filename);

namespace detail {

/// Parses a SpreadsheetML document into a table of text cells.
ErrorOr<Table> read_spreadsheetml(std::string_view data);

}  // namespace detail

}  // namespace corvane::core
