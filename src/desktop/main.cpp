/*
 * Tries the worker role first and runs the command line only when that yields no code.
 */
#include <iostream>

#include "corvane/core/reader/worker.h"
#include "desktop/commands.h"

int main(int argc, char** argv) {
    if (auto code = corvane::core::run_worker_if_requested(argc, argv))
        return *code;
    return corvane::desktop::run_command_line(argc, argv, std::cout, std::cerr);
}
