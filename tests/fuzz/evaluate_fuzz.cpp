// The whole evaluation with automatic column detection on any upload, named by its content; the
// same table at the same time must give the same result, however its work is spread on threads.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "corvane/core/evaluation/evaluation.h"
#include "corvane/core/reader/reader.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    std::string_view data = corvane::fuzz::as_text(bytes, size);
    std::string filename = corvane::fuzz::name_by_content(data);
    if (corvane::fuzz::reaches_legacy_library(data, filename))
        return -1;
    // The command line prints the result as JSON, which must not throw (on text not in UTF-8, say).
    auto result = corvane::core::evaluate(data, filename);
    if (!result)
        return 0;
    (void)result->public_dict().dump();

    auto table = corvane::core::read_any(data, filename);
    if (!table)
        return 0;
    const auto now = std::chrono::system_clock::time_point(std::chrono::seconds(1'800'000'000));
    std::string first = corvane::core::evaluate(*table, filename, std::nullopt, now).public_dict().dump();
    std::string second = corvane::core::evaluate(*table, filename, std::nullopt, now).public_dict().dump();
    if (first != second) {
        std::fprintf(stderr, "two evaluations of one table differ:\n%s\n%s\n", first.c_str(), second.c_str());
        std::abort();
    }
    return 0;
}
