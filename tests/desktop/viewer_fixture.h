#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "support/temp_folder.h"

namespace corvane::desktop::testing {

/// A report directory (with a space in its path) and a stand-in "xdg-open" that records its one argument,
/// put alone on PATH for the fixture's lifetime.
class FakeViewer {
public:
    enum class Kind { recording, absent };

    explicit FakeViewer(Kind kind = Kind::recording);
    ~FakeViewer();
    FakeViewer(const FakeViewer&) = delete;
    FakeViewer& operator=(const FakeViewer&) = delete;

    /// The directory the reports live in.
    std::string report_dir() const;
    /// Writes a report file of the id; returns its path.
    std::string add_report(const std::string& report_id) const;
    /// The argument the viewer was started with, waiting up to the timeout; nullopt when it was not started.
    std::optional<std::string> opened_path(std::chrono::milliseconds timeout) const;

private:
    corvane::testing::TempFolder root_;
    std::optional<std::string> saved_path_;
};

}  // namespace corvane::desktop::testing
