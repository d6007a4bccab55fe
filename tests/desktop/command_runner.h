#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "desktop/commands.h"

namespace corvane::desktop::testing {

/// What one command-line run printed and returned.
struct CommandRun {
    int code = 0;
    std::string out;
    std::string err;
};

/// Runs the command line in-process with the given arguments (program name added).
inline CommandRun run_command(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "corvane");
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    std::ostringstream out, err;
    CommandRun run;
    run.code = run_command_line(static_cast<int>(argv.size()), argv.data(), out, err);
    run.out = out.str();
    run.err = err.str();
    return run;
}

}  // namespace corvane::desktop::testing
