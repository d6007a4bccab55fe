#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "corvane/base/error_or.h"
#include "corvane/core/table.h"

namespace corvane::core {

/// Reads any supported export (chosen by the lower-cased file name) from memory into a table;
/// a failure carries a message meant for the user.
ErrorOr<Table> read_any(std::string_view data, std::string_view filename);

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
