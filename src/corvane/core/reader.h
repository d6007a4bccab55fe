#pragma once

#include <string_view>

#include "corvane/core/error_or.h"
#include "corvane/core/table.h"

namespace corvane::core::detail {

/// Reads any supported export (chosen by the lower-cased file name) from memory into a table;
/// a failure carries a message meant for the user.
ErrorOr<Table> read_any(std::string_view data, std::string_view filename);

/// Parses a SpreadsheetML document into a table of text cells.
ErrorOr<Table> read_spreadsheetml(std::string_view data);

}  // namespace corvane::core::detail
