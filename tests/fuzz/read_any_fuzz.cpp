// read_any on one file-name ending, given at build time, so each reader keeps a corpus of its own.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "corvane/core/reader/formats.h"
#include "corvane/core/reader/reader.h"
#include "fuzz/fuzz_support.h"

namespace {

bool same_tables(const corvane::core::Table& a, const corvane::core::Table& b) {
    if (a.columns.size() != b.columns.size() || a.row_count() != b.row_count())
        return false;
    for (std::size_t index = 0; index < a.columns.size(); ++index) {
        const corvane::core::Column& x = a.columns[index];
        const corvane::core::Column& y = b.columns[index];
        if (x.name != y.name || x.size() != y.size())
            return false;
        for (std::size_t row = 0; row < x.size(); ++row) {
            if (x.kind(row) != y.kind(row) || x.text_form(row) != y.text_form(row))
                return false;
        }
    }
    return true;
}

/// Aborts unless SpreadsheetML read in pieces cut before nearly every row gives what one pass gives.
void check_pieces_read_as_one_pass(std::string_view data) {
    using corvane::core::detail::read_spreadsheetml;
    auto one_pass = read_spreadsheetml(data, {std::numeric_limits<std::size_t>::max(), 1, 2});
    auto pieces = read_spreadsheetml(data, {0, 1, 256});
    if (one_pass.ok() != pieces.ok())
        std::abort();
    if (!one_pass.ok() ? one_pass.error().message != pieces.error().message : !same_tables(*one_pass, *pieces))
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    std::string_view data = corvane::fuzz::as_text(bytes, size);
    constexpr std::string_view filename = "upload" CORVANE_FUZZ_ENDING;
    if (corvane::fuzz::reaches_legacy_library(data, filename))
        return -1;  // the .xls target's, which contains that library's known fault
    if constexpr (filename == "upload.xml")
        check_pieces_read_as_one_pass(data);
    auto table = corvane::core::read_any(data, filename);
    if (!table)
        return 0;
    corvane::fuzz::check_table(*table);
    (void)corvane::core::read_report_grids(data, filename);
    return 0;
}
