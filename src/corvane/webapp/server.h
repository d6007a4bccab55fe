#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "corvane/base/error_or.h"
#include "corvane/webapp/stash.h"

namespace corvane::webapp {

/// Largest request body the server accepts, in bytes (256 MiB).
inline constexpr std::size_t MAX_BYTES = 268435456;

/// The listening address: loopback only.
inline constexpr const char* LISTEN_ADDRESS = "127.0.0.1";

/// "corvane_reports" under the system temporary directory.
std::string default_report_dir();

/// Settings of one application object; the defaults are the product's.
struct AppConfig {
    std::string report_dir = default_report_dir();
    std::size_t max_bytes = MAX_BYTES;
    StashLimits stash_limits;
};

/// The local web application: its routes, its stash and the HTTP server that serves them.
class App {
public:
    explicit App(AppConfig config);
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    /// Binds 127.0.0.1 at the port (0: any free port); returns the bound port or why it failed.
    ErrorOr<int> bind(int port = 0);
    /// Serves on the bound socket until stop(); false when nothing was bound or serving failed.
    bool listen();
    /// Stops serving; listen() returns soon after, or at once when it comes later. Safe from any thread.
    void stop();

    /// The settings this application runs with.
    const AppConfig& config() const;
    /// The token stash of this application.
    Stash& stash();

private:
    struct State;
    std::unique_ptr<State> state_;
};

/// Builds the whole application: creates the report directory, then the routes and handlers.
ErrorOr<std::unique_ptr<App>> create_app(AppConfig config = {});

}  // namespace corvane::webapp
