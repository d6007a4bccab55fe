#include "desktop/bridge.h"

#include <filesystem>
#include <system_error>
#include <thread>

#include "corvane/core/evaluation/id.h"
#include "corvane/webapp/server.h"

#if defined(_WIN32)
#include <windows.h>
#include <shellapi.h>
#else
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

extern char** environ;
#endif

namespace corvane::desktop {

bool open_report(std::string_view report_id, const std::string& report_dir) {
    if (!core::is_report_id(report_id))
        return false;
    auto path = std::filesystem::path(report_dir) / (std::string(report_id) + ".pdf");
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        return false;
    return start_viewer(path.string());
}

bool open_report(std::string_view report_id) { return open_report(report_id, webapp::default_report_dir()); }

#if defined(_WIN32)

bool start_viewer(const std::string& path) {
    // ShellExecute reports success with a value above 32.
    auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteA(nullptr, "open", path.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    return result > 32;
}

#else

namespace {

#if defined(__APPLE__)
constexpr const char* viewer_program = "open";
#else
constexpr const char* viewer_program = "xdg-open";
#endif

/// The viewer may outlive the caller's interest by far; a detached waiter keeps it from staying a zombie.
void reap_in_background(pid_t child) {
    std::thread([child] {
        int status = 0;
        while (waitpid(child, &status, 0) == -1 && errno == EINTR) {
        }
    }).detach();
}

}  // namespace

bool start_viewer(const std::string& path) {
    std::string program = viewer_program;
    std::string argument = path;
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t child = 0;
    // glibc's posix_spawnp reports a program that cannot be executed as its result, not as a child that exits 127.
    if (posix_spawnp(&child, program.c_str(), nullptr, nullptr, argv, environ) != 0)
        return false;
    reap_in_background(child);
    return true;
}

#endif

}  // namespace corvane::desktop
