/*
 * Opens real windows on a virtual X display and drives them in two ways. One test starts the
 * program as a child, finds its window by title and asks it to close; the other builds the window
 * in this process and calls JavaScript in its page. GTK and WebKit deliver their events through
 * the GLib main context, so the second test has to run that context whenever it waits for the
 * page. Without a display server the tests skip themselves.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "corvane/webapp/server.h"
#include "desktop/child_process.h"
#include "desktop/viewer_fixture.h"
#include "desktop/window_close.h"
#include "desktop/bridge.h"
#include "desktop/window.h"

#if defined(__SANITIZE_ADDRESS__)
// GCC defines the macro tested above under -fsanitize=address; the in-process window test skips
// itself then.
constexpr bool SANITIZED = true;
#else
constexpr bool SANITIZED = false;
#endif

namespace corvane::desktop {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::environment_with;
using testing::find_program;
using testing::shell_output;

/// A virtual X display for the tests of this suite; DISPLAY names it while the suite runs.
class DesktopWindow : public ::testing::Test {
protected:
    // A missing program or a server that gives no display number leaves server_ null, which
    // SetUp() turns into a skip.
    static void SetUpTestSuite() {
        if (!find_program("Xvfb") || !find_program("xvfb-run"))
            return;
        // -displayfd picks a free display number and writes it once the server accepts clients.
        server_ = std::make_unique<ChildProcess>(std::vector<std::string>{"Xvfb", "-displayfd", "1", "-screen", "0",
                                                                          "1280x1024x24", "-nolisten", "tcp"},
                                                 environment_with({}));
        auto number = server_->read_line(20s);
        if (!number || number->empty()) {
            server_.reset();
            return;
        }
        // The number comes without a colon: "99" becomes ":99".
        display_ = ":" + *number;
        setenv("DISPLAY", display_.c_str(), 1);
        // GTK prefers Wayland where it finds one, which would put the windows there instead of on
        // Xvfb.
        unsetenv("WAYLAND_DISPLAY");
    }
    static void TearDownTestSuite() { server_.reset(); }

    void SetUp() override {
        if (!server_)
            GTEST_SKIP() << "no Xvfb to open windows on";
    }

    static inline std::unique_ptr<ChildProcess> server_;
    static inline std::string display_;
};

/// Runs the GLib main context until done() or the timeout; true when done() came.
bool spin_until(const std::function<bool()>& done, std::chrono::seconds timeout) {
    // done() is asked before the clock, so a condition met by the last iteration still counts.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        // FALSE keeps the call from blocking when no event is pending, as the deadline would then
        // go unchecked; the sleep keeps an idle loop from using a whole core.
        if (!g_main_context_iteration(nullptr, FALSE))
            std::this_thread::sleep_for(5ms);
    }
    return true;
}

/// The result of an async script function in the page: a boolean, or a description of what came instead.
struct ScriptAnswer {
    bool finished = false;
    // Stays empty when no boolean came; an empty optional is unequal to false, so a missing answer
    // cannot pass for a refusal.
    std::optional<bool> value;
    std::string problem;
};

void on_script_finished(GObject* web_view, GAsyncResult* result, gpointer data) {
    auto* answer = static_cast<ScriptAnswer*>(data);
    GError* error = nullptr;
    // The finish call returns a reference owned by the caller, or null with error set, hence the
    // guarded unref at the end.
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(web_view), result, &error);
    if (error) {
        answer->problem = error->message;
        g_error_free(error);
    } else if (jsc_value_is_boolean(value)) {
        answer->value = jsc_value_to_boolean(value);
    } else {
        char* text = jsc_value_to_string(value);
        answer->problem = std::string("not a boolean: ") + text;
        g_free(text);
    }
    if (value)
        g_object_unref(value);
    answer->finished = true;
}

ScriptAnswer run_page_function(WebKitWebView* web_view, const std::string& body) {
    ScriptAnswer answer;
    webkit_web_view_call_async_javascript_function(web_view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                                   on_script_finished, &answer);
    // The callback arrives through the main context, so it can run only while this thread spins
    // it.
    if (!spin_until([&] { return answer.finished; }, 20s))
        answer.problem = "no answer within 20 s";
    return answer;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer loaded) {
    // WebKit sends this event after a failed load as well, so the form check in the test is what
    // shows that the right page came.
    if (event == WEBKIT_LOAD_FINISHED)
        *static_cast<bool*>(loaded) = true;
}

TEST_F(DesktopWindow, ProgramOpensTheTitledWindowAndEndsWhenItIsClosed) {
    if (!find_program("xdotool"))
        GTEST_SKIP() << "no xdotool to find and close the window";
    // GTK and WebKit keep their caches until exit; the sanitizer would count them as leaks of this program.
    ChildProcess program({CORVANE_BINARY}, environment_with({"ASAN_OPTIONS=detect_leaks=0"}));
    std::string window;
    auto deadline = std::chrono::steady_clock::now() + 30s;
    // wait_exit(0ms) polls: an exit code of any value, even 0, ends the search early because the
    // program is gone.
    while (window.empty() && std::chrono::steady_clock::now() < deadline && !program.wait_exit(0ms)) {
        window = shell_output("xdotool search --name '^VTR Corvane$'");
        if (window.empty())
            std::this_thread::sleep_for(200ms);
    }
    window = window.substr(0, window.find('\n'));
    ASSERT_FALSE(window.empty()) << program.error_output();
    EXPECT_EQ(shell_output("xdotool getwindowname " + window), "VTR Corvane\n");

    if (find_program("import")) {
        std::this_thread::sleep_for(3s);  // time for the page to paint; the picture is for people, not checked
        auto picture = (std::filesystem::temp_directory_path() / "corvane_window.png").string();
        shell_output("import -window root " + picture);
        std::cout << "screenshot: " << picture << "\n";
    }

    // A close request, not xdotool's windowclose: destroying the window under GTK is an X error, not a close.
    // The window found may be replaced while the page loads, so the request is repeated on the one
    // carrying the title now until the program ends.
    std::optional<int> exit_code;
    auto close_deadline = std::chrono::steady_clock::now() + 20s;
    while (!exit_code && std::chrono::steady_clock::now() < close_deadline) {
        std::string current = shell_output("xdotool search --name '^VTR Corvane$'");
        current = current.substr(0, current.find('\n'));
        if (!current.empty())
            testing::request_window_close(current);
        // Waiting for up to a second also spaces out the repeated requests.
        exit_code = program.wait_exit(1s);
    }
    EXPECT_EQ(exit_code, 0) << program.error_output();
    EXPECT_EQ(program.error_output().find("CRITICAL"), std::string::npos) << program.error_output();
}

TEST_F(DesktopWindow, PageShowsTheUploadScreenAndTheBridgeAnswersItsMessages) {
    if (SANITIZED)
        GTEST_SKIP() << "GTK and WebKit in this process leak at exit by design; the sanitizer build checks the "
                        "window through the program test instead";
    setenv("NO_AT_BRIDGE", "1", 1);
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    testing::FakeViewer viewer;
    // The one report in the directory; the bridge is expected to accept its id and no other below.
    auto report = viewer.add_report("VTR-KX-0A1B2C3D");
    webapp::AppConfig config;
    config.report_dir = viewer.report_dir();
    auto app = webapp::create_app(config);
    ASSERT_TRUE(app.ok()) << app.error().message;
    // Binding first makes the port known before the page address is built; listen() blocks and so
    // gets its own thread.
    auto port = (*app)->bind(0);
    ASSERT_TRUE(port.ok()) << port.error().message;
    std::thread server([&] { (*app)->listen(); });

    auto main_window = create_main_window("http://127.0.0.1:" + std::to_string(*port) + "/", viewer.report_dir(),
                                          static_cast<ReportOpener>(open_report));
    bool loaded = false;
    // Connected before the main context is run for the page, so the finished event is not missed.
    g_signal_connect(main_window.web_view, "load-changed", G_CALLBACK(on_load_changed), &loaded);
    gtk_widget_show_all(GTK_WIDGET(main_window.window));
    EXPECT_TRUE(spin_until([&] { return loaded; }, 30s));

    auto upload_form = run_page_function(
        main_window.web_view,
        "return document.querySelector('form[action=\"/inspect\"] input[type=file][name=file]') !== null;");
    EXPECT_EQ(upload_form.value, true) << upload_form.problem;

    struct Case {
        const char* message;
        bool expected;
    };
    // The refusals cover a malformed id, a well-formed id without a report, a number as id, a
    // missing id, a missing call, an unknown call and a bare string; only the last message is
    // complete and names a report on disk.
    const Case cases[] = {
        {R"({call: "open_report", report_id: "nope"})", false},
        {R"({call: "open_report", report_id: "VTR-KX-FFFFFFFF"})", false},
        {R"({call: "open_report", report_id: 12345678})", false},
        {R"({call: "open_report"})", false},
        {R"({report_id: "VTR-KX-0A1B2C3D"})", false},
        {R"({call: "delete_report", report_id: "VTR-KX-0A1B2C3D"})", false},
        {R"("VTR-KX-0A1B2C3D")", false},
        {R"({call: "open_report", report_id: "VTR-KX-0A1B2C3D"})", true},
    };
    for (const auto& entry : cases) {
        auto answer = run_page_function(main_window.web_view,
                                        std::string("return await window.webkit.messageHandlers.bridge.postMessage(") +
                                            entry.message + ");");
        EXPECT_EQ(answer.value, entry.expected) << entry.message << " " << answer.problem;
    }
    // The viewer runs as a separate process, hence the wait; the full path, space included, has to
    // arrive as one argument.
    EXPECT_EQ(viewer.opened_path(10s), report);

    gtk_widget_destroy(GTK_WIDGET(main_window.window));
    (*app)->stop();
    // stop() lets listen() return, so the thread can be joined; destroying a joinable std::thread
    // would terminate the process.
    server.join();
}

}  // namespace
}  // namespace corvane::desktop
