// The workbook reader on archives packed from fuzzed parts: the parts go into a stored zip with
// correct checksums, so mutations reach the XML readers instead of the zip library's checks.

#include <cstddef>
#include <cstdint>

#include "corvane/core/reader/reader.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    auto parts = corvane::fuzz::split_parts(corvane::fuzz::as_text(bytes, size));
    std::string archive = corvane::fuzz::stored_zip(parts);
    auto table = corvane::core::read_any(archive, "upload.xlsx");
    if (table)
        corvane::fuzz::check_table(*table);
    (void)corvane::core::read_report_grids(archive, "upload.xlsx");
    return 0;
}
