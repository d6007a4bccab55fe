// The workbook reader on archives packed from fuzzed parts: the parts go into a stored zip with
// correct checksums, so mutations reach the XML readers instead of the zip library's checks. The
// first worksheet is also read in pieces cut before nearly every row, which must give what one pass gives.

#include <cstddef>
#include <cstdint>
#include <limits>

#include "corvane/core/reader/formats.h"
#include "corvane/core/reader/reader.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/same_reading.h"

namespace {
constexpr std::size_t SAME_READING_BYTES = 256 << 10;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    auto parts = corvane::fuzz::split_parts(corvane::fuzz::as_text(bytes, size));
    std::string archive = corvane::fuzz::stored_zip(parts);
    // Only small archives are read both ways: the large ones are the sample workbooks the seeds
    // start from, and reading each of them twice more would slow every mutation of it down.
    if (archive.size() <= SAME_READING_BYTES) {
        using corvane::core::detail::read_open_xml_workbook;
        const auto limits = corvane::core::detail::default_workbook_limits(archive.size());
        corvane::fuzz::check_same_reading(
            read_open_xml_workbook(archive, limits, {std::numeric_limits<std::size_t>::max(), 1, 2}),
            read_open_xml_workbook(archive, limits, {0, 1, 256}));
    }
    auto table = corvane::core::read_any(archive, "upload.xlsx");
    if (table)
        corvane::fuzz::check_table(*table);
    (void)corvane::core::read_report_grids(archive, "upload.xlsx");
    return 0;
}
