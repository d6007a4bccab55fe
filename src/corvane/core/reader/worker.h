#pragma once

// Work that runs in a fresh process of this program's own executable, started by the reader for
// inputs whose libraries are unsafe to run inside the main process.

#include <optional>

namespace corvane::core {

/// When argv is exactly {program, "--worker", "xls"}, reads the legacy workbook in the memory
/// file given as stdin, writes the result to stdout and returns the process's exit code; returns
/// nullopt for any other arguments. Every program that reads .xls must call this first in main.
std::optional<int> run_worker_if_requested(int argc, char** argv);

}  // namespace corvane::core
