#pragma once

#include <string>

namespace corvane::desktop::testing {

/// Asks the X window (id in decimal) to close as a window manager's close button does, with a
/// WM_DELETE_WINDOW message on DISPLAY; false when the display cannot be opened or the window is gone.
bool request_window_close(const std::string& window_id);

}  // namespace corvane::desktop::testing
