#pragma once

#include <iosfwd>

#include "corvane/base/error_or.h"

namespace corvane::desktop {

/// A TCP port on 127.0.0.1 that was free a moment ago (bound with port 0, read, closed).
ErrorOr<int> free_port();

/// `corvane serve`: serves the app on 127.0.0.1:port (0: a free port), prints its address, runs until SIGINT or
/// SIGTERM; returns the exit code.
int run_serve(int port, std::ostream& out, std::ostream& err);

/// `corvane`: serves the app and shows it in the native window until the window is closed; without a display it
/// serves for a browser instead. Returns the exit code.
int run_desktop(std::ostream& out, std::ostream& err);

}  // namespace corvane::desktop
