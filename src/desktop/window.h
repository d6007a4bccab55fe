#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#include "desktop/window_module.h"

namespace corvane::desktop {

/// Title of the native window.
inline constexpr const char* WINDOW_TITLE = "VTR Corvane";
/// Initial width and height of the window, in pixels.
inline constexpr int WINDOW_WIDTH = 1180;
inline constexpr int WINDOW_HEIGHT = 860;
/// Smallest width and height the window can be given, in pixels.
inline constexpr int WINDOW_MIN_WIDTH = 900;
inline constexpr int WINDOW_MIN_HEIGHT = 680;

/// The native window and the web view inside it; GTK owns both.
struct MainWindow {
    GtkWindow* window = nullptr;
    WebKitWebView* web_view = nullptr;
};

/// Connects GTK to the display; false when there is none. Main thread only, before any window.
bool init_window_toolkit();

/// Builds the hidden window loading url, with the page's "bridge" opening reports of report_dir through opener.
/// Main thread only, after GTK was initialised.
MainWindow create_main_window(const std::string& url, const std::string& report_dir, ReportOpener opener);

/// Shows the window and runs the GTK main loop until the window is closed.
void run_main_window(const MainWindow& main_window);

}  // namespace corvane::desktop
