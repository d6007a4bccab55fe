#include "desktop/launcher.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

#include "corvane/webapp/server.h"
#include "desktop/bridge.h"
#include "desktop/window_module.h"

namespace corvane::desktop {

namespace {

/// The pause between starting the server thread and opening the window.
constexpr auto STARTUP_PAUSE = std::chrono::milliseconds(600);
/// How long a closed window waits for the server to wind down before the process leaves it behind.
constexpr auto SERVER_STOP_WAIT = std::chrono::seconds(3);

std::string address_of(int port) {
    return "http://" + std::string(webapp::LISTEN_ADDRESS) + ":" + std::to_string(port) + "/";
}

/// App::listen() on a thread of its own, with a bounded wait for its end.
class ServerThread {
public:
    explicit ServerThread(webapp::App& app) {
        thread_ = std::thread([this, &app] {
            app.listen();
            std::lock_guard lock(mutex_);
            finished_ = true;
            changed_.notify_all();
        });
    }
    ~ServerThread() {
        if (thread_.joinable())
            thread_.join();
    }
    ServerThread(const ServerThread&) = delete;
    ServerThread& operator=(const ServerThread&) = delete;

    /// True when listen() has returned.
    bool finished() {
        std::lock_guard lock(mutex_);
        return finished_;
    }
    /// Waits up to the timeout for listen() to return, then joins; false when it did not return in time.
    bool join_within(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, timeout, [this] { return finished_; }))
            return false;
        lock.unlock();
        thread_.join();
        return true;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool finished_ = false;
    std::thread thread_;
};

/// Creates the app (and with it the report directory); says why on err when it fails.
std::unique_ptr<webapp::App> created_app(std::ostream& err) {
    auto app = webapp::create_app();
    if (!app) {
        err << "corvane: cannot start the web application: " << app.error().message << std::endl;
        return nullptr;
    }
    return std::move(app).value();
}

/// Binds the app's listening socket at 127.0.0.1:port; the bound port, or nullopt after saying why on err.
std::optional<int> bound_port(webapp::App& app, int port, std::ostream& err) {
    auto bound = app.bind(port);
    if (!bound) {
        err << "corvane: cannot listen on " << webapp::LISTEN_ADDRESS << ":" << port << ": " << bound.error().message
            << std::endl;
        return std::nullopt;
    }
    return *bound;
}

/// Stops the app and ends the process's use of the server thread; returns code, or leaves the process at once
/// with it when the server does not wind down in time (it must not be torn down under a running thread).
int stop_server(webapp::App& app, ServerThread& server, int code, std::ostream& out, std::ostream& err) {
    app.stop();
    if (server.join_within(SERVER_STOP_WAIT))
        return code;
    out.flush();
    err.flush();
    std::fflush(nullptr);
    std::_Exit(code);
}

/// Blocks SIGINT and SIGTERM in this thread and in every thread it starts from now on, so that only sigtimedwait
/// sees them.
sigset_t block_stop_signals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    return signals;
}

/// Waits for SIGINT or SIGTERM, or for the server to end on its own; true when a signal came.
bool wait_for_stop_signal(const sigset_t& signals, ServerThread& server) {
    // A short timeout, so a server that ends by itself is noticed without a second wake-up path.
    timespec poll_interval{0, 200'000'000};
    while (!server.finished()) {
        if (sigtimedwait(&signals, nullptr, &poll_interval) > 0)
            return true;
    }
    return false;
}

bool display_named() {
    auto named = [](const char* name) {
        const char* value = std::getenv(name);
        return value && *value;
    };
    return named("DISPLAY") || named("WAYLAND_DISPLAY");
}

/// The window module's entry points.
struct WindowModule {
    WindowInit init = nullptr;
    WindowRun run = nullptr;
};

/// Loads the window module from beside this executable; it stays loaded, as GTK cannot be unloaded.
ErrorOr<WindowModule> load_window_module() {
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return Error{"cannot find this program's folder: " + error.message()};
    const std::string path = (executable.parent_path() / WINDOW_MODULE_FILE).string();
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module)
        return Error{dlerror()};
    WindowModule entry_points{reinterpret_cast<WindowInit>(dlsym(module, WINDOW_INIT_SYMBOL)),
                              reinterpret_cast<WindowRun>(dlsym(module, WINDOW_RUN_SYMBOL))};
    if (!entry_points.init || !entry_points.run)
        return Error{path + " is not this program's window module"};
    return entry_points;
}

}  // namespace

ErrorOr<int> free_port() {
    int socket_fd = socket(AF_INET, SOCK_STREAM, 0);
    if (socket_fd < 0)
        return Error{std::string("cannot open a socket: ") + std::strerror(errno)};
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = 0;
    inet_pton(AF_INET, webapp::LISTEN_ADDRESS, &address.sin_addr);
    socklen_t length = sizeof address;
    bool ok = bind(socket_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
              getsockname(socket_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    std::string reason = ok ? "" : std::strerror(errno);
    close(socket_fd);
    if (!ok)
        return Error{"cannot find a free port: " + reason};
    return static_cast<int>(ntohs(address.sin_port));
}

int run_serve(int port, std::ostream& out, std::ostream& err) {
    auto app = created_app(err);
    if (!app)
        return 1;
    auto bound = bound_port(*app, port, err);
    if (!bound)
        return 1;
    // Before the server thread starts, so that it inherits the mask and the signals reach only the wait below.
    auto signals = block_stop_signals();
    ServerThread server(*app);
    out << address_of(*bound) << std::endl;
    if (wait_for_stop_signal(signals, server))
        return stop_server(*app, server, 0, out, err);
    err << "corvane: the server stopped unexpectedly" << std::endl;
    return stop_server(*app, server, 1, out, err);
}

int run_desktop(std::ostream& out, std::ostream& err) {
    if (!display_named()) {
        err << "corvane: no display found; serving for a browser instead" << std::endl;
        return run_serve(0, out, err);
    }
    auto window = load_window_module();
    if (!window) {
        err << "corvane: the window cannot be shown (" << window.error().message << "); serving for a browser instead"
            << std::endl;
        return run_serve(0, out, err);
    }
    if (!window->init()) {
        err << "corvane: no display found; serving for a browser instead" << std::endl;
        return run_serve(0, out, err);
    }
    auto app = created_app(err);
    if (!app)
        return 1;
    auto port = free_port();
    if (!port) {
        err << "corvane: " << port.error().message << std::endl;
        return 1;
    }
    // Bound before the pause: a port taken in the meantime is reported here instead of showing a dead window.
    auto bound = bound_port(*app, *port, err);
    if (!bound)
        return 1;
    ServerThread server(*app);
    std::this_thread::sleep_for(STARTUP_PAUSE);
    window->run(address_of(*bound), app->config().report_dir, static_cast<ReportOpener>(open_report));
    return stop_server(*app, server, 0, out, err);
}

}  // namespace corvane::desktop
