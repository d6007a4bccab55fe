#pragma once

// A real server on a loopback port, and the forms the screens post to it, for the server's tests.

#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <regex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

#include "corvane/webapp/server.h"
#include "support/temp_folder.h"

namespace corvane::webapp::testing {

/// A real server on a loopback port with its own report folder (not made yet: the app makes it), stopped at the
/// end of the test.
class Served {
public:
    explicit Served(StashLimits limits = {}) : folder_(scratch_.path() / "reports") {
        AppConfig config;
        config.report_dir = folder_.string();
        config.stash_limits = limits;
        auto created = create_app(config);
        if (!created.ok())
            throw std::runtime_error(created.error().message);
        app_ = std::move(created.value());
        auto port = app_->bind(0);
        if (!port.ok())
            throw std::runtime_error(port.error().message);
        port_ = *port;
        thread_ = std::thread([this] { app_->listen(); });
    }
    ~Served() {
        app_->stop();
        thread_.join();
    }
    Served(const Served&) = delete;
    Served& operator=(const Served&) = delete;

    httplib::Client client() const {
        httplib::Client client("127.0.0.1", port_);
        client.set_read_timeout(std::chrono::seconds(120));
        client.set_write_timeout(std::chrono::seconds(120));
        return client;
    }
    App& app() { return *app_; }
    int port() const { return port_; }
    const std::filesystem::path& folder() const { return folder_; }

private:
    corvane::testing::TempFolder scratch_;
    std::filesystem::path folder_;
    std::unique_ptr<App> app_;
    int port_ = 0;
    std::thread thread_;
};

/// A multipart form of one file field.
inline httplib::MultipartFormDataItems upload(std::string name, std::string data, std::string filename) {
    return {{std::move(name), std::move(data), std::move(filename), "application/octet-stream"}};
}

/// The stash token a mapping screen carries, or "" when the page has none.
inline std::string token_in(const std::string& page) {
    std::smatch match;
    if (!std::regex_search(page, match, std::regex(R"(name="token"[^>]*value="([0-9a-f]{32})\")")) &&
        !std::regex_search(page, match, std::regex(R"(value="([0-9a-f]{32})\"[^>]*name="token")")))
        return {};
    return match[1];
}

/// The report id a results screen shows, or "" when it shows none.
inline std::string report_id_in(const std::string& page) {
    std::smatch match;
    if (!std::regex_search(page, match, std::regex("VTR-KX-[0-9A-F]{8}")))
        return {};
    return match.str();
}

/// The mapping form as the mapping screen posts it, for the columns of generated_export.
inline httplib::Params mapping_form(const std::string& token, bool with_profit = true) {
    httplib::Params form{{"token", token},
                         {"metric_profit_factor", with_profit ? "Profit Factor" : ""},
                         {"metric_recovery_factor", "Recovery Factor"},
                         {"metric_sharpe", "Sharpe Ratio"},
                         {"metric_drawdown", "Max Drawdown %"},
                         {"metric_trades", "Trades"},
                         {"metric_net_profit", with_profit ? "Net Profit" : ""},
                         {"params", "Period"},
                         {"params", "Level"},
                         {"params", "StopLoss"}};
    return form;
}

/// True when the page shows the message, whichever way the template escapes its apostrophes.
inline bool shows(const std::string& page, std::string_view message) {
    std::string escaped;
    for (char character : message)
        escaped += character == '\'' ? std::string("&#39;") : std::string(1, character);
    return page.find(message) != std::string::npos || page.find(escaped) != std::string::npos;
}

}  // namespace corvane::webapp::testing
