/*
 * Replaces PATH for the whole process with a directory that holds at most a recording xdg-open, so
 * a viewer started by the code under test leaves its argument in a file. The script writes
 * "opened" and then "done"; opened_path() waits for the second and reads the first. The destructor
 * puts the old PATH back.
 */
#include "desktop/viewer_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace corvane::desktop::testing {

FakeViewer::FakeViewer(Kind kind) {
    std::filesystem::create_directories(root_.path() / "bin");
    std::filesystem::create_directories(root_.path() / "reports dir");
    if (kind == Kind::recording) {
        auto script = root_.path() / "bin" / "xdg-open";
        // The marker comes after the argument, so a reader that waits for it never sees half an argument; only
        // shell built-ins, since PATH holds nothing else.
        std::ofstream(script) << "#!/bin/sh\nprintf '%s' \"$1\" > '" << (root_.path() / "opened").string() << "'\n: > '"
                              << (root_.path() / "done").string() << "'\n";
        // A new file has no execute bit, and without it the script could not be started from PATH.
        chmod(script.c_str(), 0755);
    }
    // The value is copied before setenv() replaces it; with PATH unset, saved_path_ stays empty
    // and the destructor unsets it again.
    if (const char* path = std::getenv("PATH"))
        saved_path_ = path;
    setenv("PATH", (root_.path() / "bin").c_str(), 1);
}

FakeViewer::~FakeViewer() {
    if (saved_path_)
        setenv("PATH", saved_path_->c_str(), 1);
    else
        unsetenv("PATH");
}

std::string FakeViewer::report_dir() const { return (root_.path() / "reports dir").string(); }

std::string FakeViewer::add_report(const std::string& report_id) const {
    auto path = root_.path() / "reports dir" / (report_id + ".pdf");
    std::ofstream(path) << "%PDF-1.4\n";
    return path.string();
}

std::optional<std::string> FakeViewer::opened_path(std::chrono::milliseconds timeout) const {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    // The marker is looked for before the clock, so even a timeout of zero checks once.
    while (!std::filesystem::exists(root_.path() / "done")) {
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::ifstream stream(root_.path() / "opened");
    std::ostringstream text;
    text << stream.rdbuf();
    return text.str();
}

}  // namespace corvane::desktop::testing
