/*
 * Recognises one exact command line and hands standard input and output to the legacy workbook
 * server.
 */
#include "corvane/core/reader/worker.h"

#include <unistd.h>

#include <string_view>

#include "corvane/core/reader/formats.h"

namespace corvane::core {

std::optional<int> run_worker_if_requested(int argc, char** argv) {
    // Testing argc first keeps string_view from being built on a null argv entry.
    if (argc != 3 || std::string_view(argv[1]) != "--worker" || std::string_view(argv[2]) != "xls")
        return std::nullopt;
    return detail::serve_legacy_workbook(STDIN_FILENO, STDOUT_FILENO);
}

}  // namespace corvane::core
