// read_any on one file-name ending, given at build time, so each reader keeps a corpus of its own.

#include <cstddef>
#include <cstdint>

#include "corvane/core/reader/reader.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    std::string_view data = corvane::fuzz::as_text(bytes, size);
    constexpr std::string_view filename = "upload" CORVANE_FUZZ_ENDING;
    if (corvane::fuzz::reaches_legacy_library(data, filename))
        return -1;  // the .xls target's, which contains that library's known fault
    auto table = corvane::core::read_any(data, filename);
    if (!table)
        return 0;
    corvane::fuzz::check_table(*table);
    (void)corvane::core::read_report_grids(data, filename);
    return 0;
}
