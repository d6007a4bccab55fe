target_sources(corvane_desktop_tests PRIVATE
  desktop/child_process.cpp
  desktop/viewer_fixture.cpp
  desktop/window_close.cpp
  desktop/bridge_test.cpp
  desktop/launcher_test.cpp
  desktop/window_test.cpp
)
# The window test closes the program's window the way a window manager does, through Xlib.
pkg_check_modules(DESKTOP_TEST_X11 REQUIRED IMPORTED_TARGET x11)
target_link_libraries(corvane_desktop_tests PRIVATE corvane_window_objects PkgConfig::DESKTOP_TEST_X11)
