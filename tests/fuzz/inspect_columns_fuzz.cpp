// The column planner on any upload, named by its content.

#include <cstddef>
#include <cstdint>

#include "corvane/core/columns.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    std::string_view data = corvane::fuzz::as_text(bytes, size);
    std::string filename = corvane::fuzz::name_by_content(data);
    if (corvane::fuzz::reaches_legacy_library(data, filename))
        return -1;
    auto plan = corvane::core::inspect_columns(data, filename);
    if (plan)
        (void)plan->public_dict().dump();
    return 0;
}
