// The whole evaluation with automatic column detection on any upload, named by its content.

#include <cstddef>
#include <cstdint>

#include "corvane/core/evaluation/evaluation.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    std::string_view data = corvane::fuzz::as_text(bytes, size);
    std::string filename = corvane::fuzz::name_by_content(data);
    if (corvane::fuzz::reaches_legacy_library(data, filename))
        return -1;
    // The command line prints the result as JSON, which must not throw (on text not in UTF-8, say).
    auto result = corvane::core::evaluate(data, filename);
    if (result)
        (void)result->public_dict().dump();
    return 0;
}
