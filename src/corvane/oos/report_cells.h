#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::oos::detail {

/// The texts of one row's cells, left to right (an empty cell is an empty text).
using CellRow = std::vector<std::string>;

/// Every row of every table of an HTML document (".htm", ".html"), or of every worksheet of an
/// Office Open XML workbook (".xlsx", ".xlsm", ".xls" holding a zip), in document order; nullopt
/// for any other file, or one that cannot be read that way. Header rows are rows like the others.
std::optional<std::vector<CellRow>> read_report_rows(std::string_view data, std::string_view filename);

}  // namespace corvane::oos::detail
