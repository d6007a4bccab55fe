/*
 * Starts programs with posix_spawnp and follows them through a stdout pipe, a stderr file and a
 * recorded exit status. That status is set once the child has been reaped, and from then on its
 * process id is no longer used. Free helpers build the environment, search PATH and run short
 * shell commands.
 */
#include "desktop/child_process.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace corvane::desktop::testing {

namespace {

// Expects the status of a child that has ended. An exit with 3 gives 3; death by SIGKILL, signal
// 9, gives 137.
int decoded_status(int status) {
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return 128 + WTERMSIG(status);
}

// The process id separates test programs running side by side, the counter separates children of
// one program.
std::string fresh_stderr_path() {
    static int counter = 0;
    auto name = "corvane_child_" + std::to_string(getpid()) + "_" + std::to_string(++counter) + ".err";
    return (std::filesystem::temp_directory_path() / name).string();
}

}  // namespace

// An inherited entry is dropped when an added one has the same name, so adding "PATH=/x" replaces
// PATH and leaves no duplicate.
std::vector<std::string> environment_with(const std::vector<std::string>& added,
                                          const std::vector<std::string>& removed) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        std::string text = *entry;
        std::string name = text.substr(0, text.find('='));
        bool dropped = false;
        for (const auto& item : added)
            dropped = dropped || item.substr(0, item.find('=')) == name;
        for (const auto& item : removed)
            dropped = dropped || item == name;
        if (!dropped)
            environment.push_back(text);
    }
    environment.insert(environment.end(), added.begin(), added.end());
    return environment;
}

std::optional<std::string> find_program(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        auto candidate = std::filesystem::path(folder) / name;
        // Empty PATH elements are skipped, so the current folder is not searched.
        if (!folder.empty() && access(candidate.c_str(), X_OK) == 0)
            return candidate.string();
    }
    return std::nullopt;
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& environment)
    : stderr_path_(fresh_stderr_path()) {
    int pipe_fds[2];
    // Close-on-exec keeps both pipe ends out of started programs. The copy that dup2 makes on
    // stdout lacks the flag and stays open in the child.
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe failed";
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderr_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The spawn call takes mutable char pointers, so these copies own the text and must not change
    // until it returns.
    std::vector<std::string> arguments = argv, variables = environment;
    std::vector<char*> argument_pointers, variable_pointers;
    for (auto& argument : arguments)
        argument_pointers.push_back(argument.data());
    argument_pointers.push_back(nullptr);
    for (auto& variable : variables)
        variable_pointers.push_back(variable.data());
    variable_pointers.push_back(nullptr);
    int result = posix_spawnp(&pid_, arguments[0].c_str(), &actions, nullptr, argument_pointers.data(),
                              variable_pointers.data());
    posix_spawn_file_actions_destroy(&actions);
    // While the parent held the write end, reading would never reach end of output.
    close(pipe_fds[1]);
    stdout_fd_ = pipe_fds[0];
    if (result != 0) {
        // Without a valid id, waiting and signalling do nothing.
        pid_ = -1;
        ADD_FAILURE() << "cannot start " << arguments[0];
    }
}

ChildProcess::~ChildProcess() {
    // A reaped child's id may already belong to another process, so it is killed only while no
    // status is recorded. The wait then leaves no zombie.
    if (pid_ > 0 && !status_) {
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    if (stdout_fd_ >= 0)
        close(stdout_fd_);
    std::error_code ignored;
    std::filesystem::remove(stderr_path_, ignored);
}

// Text after the first newline stays in pending_ for the next call: "ab\ncd" returns "ab" and
// keeps "cd".
std::optional<std::string> ChildProcess::read_line(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (pending_.find('\n') == std::string::npos) {
        // Computed anew each round, so output arriving in small pieces cannot extend the deadline.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd watched{stdout_fd_, POLLIN, 0};
        if (left.count() <= 0 || poll(&watched, 1, static_cast<int>(left.count())) <= 0)
            return std::nullopt;
        char buffer[4096];
        ssize_t count = read(stdout_fd_, buffer, sizeof buffer);
        if (count <= 0)
            return std::nullopt;
        pending_.append(buffer, static_cast<std::size_t>(count));
    }
    auto end = pending_.find('\n');
    std::string line = pending_.substr(0, end);
    pending_.erase(0, end + 1);
    return line;
}

// Checks at least once, even with a zero timeout, and remembers the status because a child can be
// reaped only once.
std::optional<int> ChildProcess::wait_exit(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (pid_ > 0 && !status_) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            status_ = decoded_status(status);
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return status_;
}

void ChildProcess::send_signal(int signal_number) {
    if (pid_ > 0 && !status_)
        kill(pid_, signal_number);
}

std::string ChildProcess::error_output() const {
    std::ifstream stream(stderr_path_);
    std::ostringstream text;
    text << stream.rdbuf();
    return text.str();
}

std::string shell_output(const std::string& command, std::chrono::seconds timeout) {
    // Bounds the run from outside, as the read loop below has no deadline of its own.
    std::string bounded = "timeout -s KILL " + std::to_string(timeout.count()) + " " + command;
    FILE* pipe = popen(bounded.c_str(), "r");
    if (!pipe)
        return {};
    std::string output;
    char buffer[4096];
    while (std::size_t count = fread(buffer, 1, sizeof buffer, pipe))
        output.append(buffer, count);
    pclose(pipe);
    return output;
}

}  // namespace corvane::desktop::testing
