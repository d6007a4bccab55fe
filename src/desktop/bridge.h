#pragma once

#include <string>
#include <string_view>

namespace corvane::desktop {

/// Opens `<report_dir>/<report_id>.pdf` in the system viewer without waiting; true once the viewer started.
bool open_report(std::string_view report_id, const std::string& report_dir);

/// The same, in the web application's default report directory.
bool open_report(std::string_view report_id);

/// Starts the system's default viewer for the file without waiting; false when it could not start.
bool start_viewer(const std::string& path);

}  // namespace corvane::desktop
