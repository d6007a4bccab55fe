#pragma once

// Programs started by the launcher tests: every wait is bounded, and a child still running when its
// ChildProcess goes away is killed, so no test can hang on one.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace corvane::desktop::testing {

/// This process's environment with the named variables removed and the "NAME=VALUE" entries added.
std::vector<std::string> environment_with(const std::vector<std::string>& added,
                                          const std::vector<std::string>& removed = {});

/// The full path of a program found on PATH; nullopt when there is none.
std::optional<std::string> find_program(const std::string& name);

/// One started program, its stdout read through a pipe and its stderr collected in a file.
class ChildProcess {
public:
    /// Starts argv[0] (searched on PATH) with the environment; fails the test when it cannot start.
    ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& environment);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    /// The next line of stdout without its newline; nullopt at end of output or after the timeout.
    std::optional<std::string> read_line(std::chrono::milliseconds timeout);
    /// The exit status (the code, or 128 + the signal's number); nullopt when still running after the timeout.
    std::optional<int> wait_exit(std::chrono::milliseconds timeout);
    /// Sends the signal to the child.
    void send_signal(int signal_number);
    /// What the child wrote on stderr so far.
    std::string error_output() const;

private:
    pid_t pid_ = -1;
    int stdout_fd_ = -1;
    std::string pending_;
    std::string stderr_path_;
    std::optional<int> status_;
};

/// Runs a command line through /bin/sh and returns its stdout, killed after the timeout.
std::string shell_output(const std::string& command, std::chrono::seconds timeout = std::chrono::seconds(10));

}  // namespace corvane::desktop::testing
