#pragma once

// A check for the targets whose readers can read the same bytes two ways (in pieces or in one pass);
// kept apart from fuzz_support, which the form parser's target links without the core.

#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include "corvane/base/error_or.h"
#include "corvane/core/table.h"

namespace corvane::fuzz {

inline bool same_tables(const core::Table& a, const core::Table& b) {
    if (a.columns.size() != b.columns.size() || a.row_count() != b.row_count())
        return false;
    for (std::size_t index = 0; index < a.columns.size(); ++index) {
        const core::Column& x = a.columns[index];
        const core::Column& y = b.columns[index];
        if (x.name != y.name || x.size() != y.size())
            return false;
        for (std::size_t row = 0; row < x.size(); ++row)
            if (x.kind(row) != y.kind(row) || x.text_form(row) != y.text_form(row))
                return false;
    }
    return true;
}

/// Aborts, so the fuzzer keeps the input, unless two readings of the same bytes agree: the same
/// table (names, and each cell's kind and text form) or the same refusal.
inline void check_same_reading(const ErrorOr<core::Table>& first, const ErrorOr<core::Table>& second) {
    const bool same = first.ok() != second.ok() ? false
                      : first.ok()              ? same_tables(*first, *second)
                                                : first.error().message == second.error().message;
    if (same)
        return;
    std::fprintf(stderr, "two readings of the same bytes differ\n");
    std::abort();
}

}  // namespace corvane::fuzz
