// read_any on one file-name ending, given at build time, so each reader keeps a corpus of its own.

#include <cstddef>
#include <cstdint>
#include <limits>

#include "corvane/core/reader/formats.h"
#include "corvane/core/reader/reader.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/same_reading.h"

namespace {

/// Aborts unless SpreadsheetML read in pieces cut before nearly every row gives what one pass gives.
void check_pieces_read_as_one_pass(std::string_view data) {
    using corvane::core::detail::read_spreadsheetml;
    corvane::fuzz::check_same_reading(read_spreadsheetml(data, {std::numeric_limits<std::size_t>::max(), 1, 2}),
                                      read_spreadsheetml(data, {0, 1, 256}));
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
