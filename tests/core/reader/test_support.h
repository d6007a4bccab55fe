#pragma once

// What the reader tests look at in a table, in one place.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "corvane/base/error_or.h"
#include "corvane/core/table.h"

namespace corvane::testing {

/// The column names of a table, left to right.
inline std::vector<std::string> names_of(const core::Table& table) {
    std::vector<std::string> names;
    for (const auto& column : table.columns)
        names.push_back(column.name);
    return names;
}

/// Every cell of the table as text, row by row; a missing cell reads as missing_text.
inline std::vector<std::vector<std::string>> cells_of(const core::Table& table, std::string_view missing_text = "") {
    std::vector<std::vector<std::string>> rows(table.row_count());
    for (std::size_t row = 0; row < table.row_count(); ++row) {
        for (const auto& column : table.columns)
            rows[row].push_back(column.is_missing(row) ? std::string(missing_text) : column.text_form(row));
    }
    return rows;
}

/// The table read; an empty table, with the failure recorded, when the read failed.
inline core::Table table_ok(ErrorOr<core::Table> result) {
    EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().message);
    return result.ok() ? std::move(result).value() : core::Table{};
}

}  // namespace corvane::testing
