#pragma once

// What the reader tests look at in a table, in one place.

#include <gtest/gtest.h>

#include <cstring>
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

/// Fails the current test where two readings differ in a name, a cell's kind, a number's bits or a text.
inline void expect_same_reading(const ErrorOr<core::Table>& expected, const ErrorOr<core::Table>& actual) {
    using core::CellKind;
    ASSERT_EQ(expected.ok(), actual.ok()) << (expected.ok() ? actual.error().message : expected.error().message);
    if (!expected.ok()) {
        EXPECT_EQ(expected.error().message, actual.error().message);
        return;
    }
    const core::Table& want = *expected;
    const core::Table& got = *actual;
    ASSERT_EQ(want.columns.size(), got.columns.size());
    ASSERT_EQ(want.row_count(), got.row_count());
    for (std::size_t index = 0; index < want.columns.size(); ++index) {
        const core::Column& a = want.columns[index];
        const core::Column& b = got.columns[index];
        ASSERT_EQ(a.name, b.name);
        ASSERT_EQ(a.size(), b.size()) << a.name;
        for (std::size_t row = 0; row < a.size(); ++row) {
            ASSERT_EQ(a.kind(row), b.kind(row)) << a.name << " row " << row;
            if (a.kind(row) == CellKind::number) {
                double x = a.number(row), y = b.number(row);
                ASSERT_EQ(std::memcmp(&x, &y, sizeof x), 0) << a.name << " row " << row;
            }
            if (a.kind(row) == CellKind::text) {
                ASSERT_EQ(a.text(row), b.text(row)) << a.name << " row " << row;
            }
        }
    }
}

}  // namespace corvane::testing
