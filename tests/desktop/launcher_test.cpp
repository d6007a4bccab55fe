/*
 * Starts the real program as a child process and talks to it over loopback sockets. A serving
 * child prints its address first, so the test reads that line, takes the port from it, asks for
 * /health and then stops the child with a signal. For the port conflict the test holds a port from
 * free_port() with a plain socket while the child tries to use it.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "corvane/webapp/server.h"
#include "desktop/child_process.h"
#include "desktop/launcher.h"

namespace corvane::desktop {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::environment_with;

/// A socket bound to 127.0.0.1:port (and listening when asked); -1 when that failed.
int bound_socket(int port, bool listening) {
    int socket_fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    // listen() is tried only after bind() has succeeded; on failure the descriptor is closed here,
    // on success it belongs to the caller.
    if (bind(socket_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        (listening && listen(socket_fd, 1) != 0)) {
        close(socket_fd);
        return -1;
    }
    return socket_fd;
}

/// The raw answer to "GET path" on 127.0.0.1:port, read until the server closes or 10 s pass.
std::string http_get(int port, const std::string& path) {
    int socket_fd = socket(AF_INET, SOCK_STREAM, 0);
    timeval timeout{10, 0};
    // The limit holds for each recv() by itself, not for the whole answer.
    setsockopt(socket_fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    std::string answer;
    if (connect(socket_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        // Connection: close makes the server end the connection, which is what ends the read loop
        // before the timeout.
        std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                              "\r\nConnection: close\r\n\r\n";
        // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE
        // that would end the test program.
        send(socket_fd, request.data(), request.size(), MSG_NOSIGNAL);
        char buffer[4096];
        while (true) {
            ssize_t count = recv(socket_fd, buffer, sizeof buffer, 0);
            // Zero is an orderly close, a negative count an error or the timeout; either way the
            // bytes gathered so far are returned.
            if (count <= 0)
                break;
            answer.append(buffer, static_cast<std::size_t>(count));
        }
    }
    close(socket_fd);
    return answer;
}

TEST(FreePort, GivesALoopbackPortThatCanBeBound) {
    auto port = free_port();
    ASSERT_TRUE(port.ok()) << port.error().message;
    EXPECT_GT(*port, 0);
    EXPECT_LT(*port, 65536);
    int socket_fd = bound_socket(*port, true);
    EXPECT_GE(socket_fd, 0);
    close(socket_fd);
}

TEST(Serve, PrintsItsAddressServesHealthAndStopsOnSignal) {
    struct Case {
        const char* label;
        std::vector<std::string> arguments;
        std::vector<std::string> removed_environment;
        int stop_signal;
        bool says_no_display;
    };
    const Case cases[] = {
        {"serve, stopped by SIGTERM", {"serve", "--port", "0"}, {}, SIGTERM, false},
        {"serve without --port, stopped by SIGINT", {"serve"}, {}, SIGINT, false},
        {"no subcommand and no display", {}, {"DISPLAY", "WAYLAND_DISPLAY"}, SIGTERM, true},
    };
    // With --port 0 the system picks the port, so the test learns it from group 1 of the printed
    // line.
    const std::regex address(R"(http://127\.0\.0\.1:(\d+)/)");
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.label);
        std::vector<std::string> argv{CORVANE_BINARY};
        argv.insert(argv.end(), entry.arguments.begin(), entry.arguments.end());
        ChildProcess child(argv, environment_with({}, entry.removed_environment));
        auto line = child.read_line(20s);
        ASSERT_TRUE(line) << child.error_output();
        std::smatch match;
        ASSERT_TRUE(std::regex_match(*line, match, address)) << *line;
        int port = std::stoi(match[1]);

        auto answer = http_get(port, "/health");
        ASSERT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
        auto health = nlohmann::json::parse(answer.substr(answer.find("\r\n\r\n") + 4));
        EXPECT_EQ(health, (nlohmann::json{{"ok", true}, {"reports_dir", webapp::default_report_dir()}}));

        child.send_signal(entry.stop_signal);
        // The default action of SIGTERM or SIGINT would kill the child, so code 0 means that it
        // caught the signal and ended by itself.
        EXPECT_EQ(child.wait_exit(15s), 0);
        EXPECT_EQ(child.read_line(1s), std::nullopt) << "exactly one line on stdout";
        auto errors = child.error_output();
        // Comparing the two booleans checks both directions: the word must appear in the third
        // case and be absent from the other two.
        EXPECT_EQ(errors.find("display") != std::string::npos, entry.says_no_display) << errors;
    }
}

TEST(Serve, PortInUseIsOneLineOnStderrAndExitOne) {
    auto port = free_port();
    ASSERT_TRUE(port.ok());
    int holder = bound_socket(*port, true);
    ASSERT_GE(holder, 0);
    ChildProcess child({CORVANE_BINARY, "serve", "--port", std::to_string(*port)}, environment_with({}));
    EXPECT_EQ(child.wait_exit(15s), 1);
    EXPECT_EQ(child.read_line(1s), std::nullopt);
    auto errors = child.error_output();
    EXPECT_NE(errors.find(std::to_string(*port)), std::string::npos) << errors;
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    // The holder stays open until the child has ended, or the child could bind the port after all.
    close(holder);
}

}  // namespace
}  // namespace corvane::desktop
