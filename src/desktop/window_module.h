#pragma once

// What the program and its window module agree on. The window toolkit and the web view take a large share of a
// command's start-up to load, so they live in a module of their own that only the window path loads; this header
// needs none of their headers.

#include <string>
#include <string_view>

namespace corvane::desktop {

/// Opens a report by id from a report directory; true once a viewer started (what the page's bridge may ask).
using ReportOpener = bool (*)(std::string_view report_id, const std::string& report_dir);

/// File name of the window module, looked for beside the executable.
inline constexpr const char* WINDOW_MODULE_FILE = "libcorvane_window.so";

/// Entry point that connects to the display; false when there is none to open a window on.
inline constexpr const char* WINDOW_INIT_SYMBOL = "corvane_window_init";
using WindowInit = bool (*)();

/// Entry point that shows url in the window until it is closed, its bridge opening reports with opener.
inline constexpr const char* WINDOW_RUN_SYMBOL = "corvane_window_run";
using WindowRun = void (*)(const std::string& url, const std::string& report_dir, ReportOpener opener);

}  // namespace corvane::desktop
