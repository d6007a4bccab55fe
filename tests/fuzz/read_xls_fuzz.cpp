// read_any on ".xls": the legacy-workbook library in this process, where the sanitizers watch
// what this program does with what the library returns.

#include <cstddef>
#include <cstdint>

#include "corvane/core/reader/reader.h"
#include "fuzz/fuzz_support.h"

// The library reads past a stack buffer inside its character-set conversion on some damaged
// compound files, and leaks on others. Both are the library's own, outside this program; the
// application contains them by running the library in a worker process. Here they would end
// every run at the first such input, so reports whose stack passes through the library alone are
// suppressed: any fault in this program's code is still reported.
extern "C" const char* __asan_default_suppressions() { return "interceptor_via_lib:libfreexl.so\n"; }
extern "C" const char* __lsan_default_suppressions() { return "leak:libfreexl.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    auto table = corvane::core::read_any(corvane::fuzz::as_text(bytes, size), "upload.xls");
    if (table)
        corvane::fuzz::check_table(*table);
    return 0;
}
