#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::oos::detail {

/// The texts of one row's cells, left to right (an empty cell is an empty text).
using CellRow = std::vector<std::string>;

/// Calls visit with every row of every table of an HTML document (".htm", ".html"), or of every
/// worksheet of an Office Open XML workbook (".xlsx", ".xlsm", ".xls" holding a zip), in document
/// order; header rows are rows like the others. False for any other file, or one that cannot be
/// read that way. Meant for files the results-file reader has already accepted, whose guards
/// against hostile input (nesting, decompression) have then been passed.
bool for_each_report_row(std::string_view data, std::string_view filename,
                         const std::function<void(const CellRow&)>& visit);

}  // namespace corvane::oos::detail
