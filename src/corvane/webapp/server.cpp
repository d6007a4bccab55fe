#include "corvane/webapp/server.h"

#include <httplib.h>

#include <condition_variable>
#include <exception>
#include <filesystem>
#include <mutex>
#include <thread>

#include "corvane/base/text.h"
#include "corvane/webapp/routes.h"

namespace corvane::webapp {

namespace {

using detail::Reply;

/// Every connection on a thread of its own, so a long analysis never holds up a page load or
/// the health check; the library's own pool has a fixed size.
class ThreadPerConnection : public httplib::TaskQueue {
public:
    void enqueue(std::function<void()> task) override {
        {
            std::lock_guard lock(mutex_);
            ++running_;
        }
        std::thread([this, task = std::move(task)] {
            try {
                task();
            } catch (...) {
                // A connection's failure is its own; the server goes on.
            }
            std::lock_guard lock(mutex_);
            --running_;
            finished_.notify_all();
        }).detach();
    }

    void shutdown() override {
        std::unique_lock lock(mutex_);
        finished_.wait(lock, [this] { return running_ == 0; });
    }

private:
    std::mutex mutex_;
    std::condition_variable finished_;
    std::size_t running_ = 0;
};

/// Where the pre-routing step keeps a multipart request's own Content-Type (see raw_multipart).
constexpr const char* MULTIPART_TYPE_HEADER = "X-Corvane-Multipart-Type";

/// The library's multipart reader hands a route the parts but not the bytes on the wire, and the
/// size limit must count the whole body, chunked or not. So a multipart request is relabelled
/// before routing (the request is the library's own mutable object, handed over as const) and
/// its route reads the raw body through our streaming parser.
void raw_multipart(const httplib::Request& request) {
    if (!request.is_multipart_form_data())
        return;
    auto& editable = const_cast<httplib::Request&>(request);
    std::string type = request.get_header_value("Content-Type");
    editable.headers.erase("Content-Type");
    editable.headers.erase(MULTIPART_TYPE_HEADER);
    editable.headers.emplace("Content-Type", "application/octet-stream");
    editable.headers.emplace(MULTIPART_TYPE_HEADER, type);
}

enum class BodyStatus { complete, too_big, malformed };

/// Reads a request body through the receiver, counting every byte against the limit whether or
/// not the body announced its length. Past the limit the rest is read and dropped (up to as much
/// again) so the client is still there to read the refusal.
BodyStatus read_body(const httplib::ContentReader& reader, const httplib::Response& response, std::size_t limit,
                     const std::function<bool(std::string_view)>& receive) {
    std::size_t total = 0;
    bool over = false;
    bool refused = false;
    bool read = reader([&](const char* data, std::size_t length) {
        total += length;
        if (total > limit) {
            over = true;
            return total - limit <= limit;
        }
        if (!receive(std::string_view(data, length))) {
            refused = true;
            return false;
        }
        return true;
    });
    if (over || response.status == 413)
        return BodyStatus::too_big;
    if (!read || refused)
        return BodyStatus::malformed;
    return BodyStatus::complete;
}

void send(const Reply& reply, httplib::Response& response) {
    response.status = reply.status;
    if (reply.location)
        response.set_header("Location", *reply.location);
    if (reply.attachment_name)
        response.set_header("Content-Disposition", "attachment; filename=\"" + *reply.attachment_name + "\"");
    response.set_content(reply.body, reply.content_type);
}

/// Runs a route, turning a bug's exception into the generic internal-error answer.
template <typename Route>
void answer(httplib::Response& response, Route route) {
    try {
        send(route(), response);
    } catch (const std::exception&) {
        send(detail::plain(500, "Internal Server Error"), response);
    }
}

std::string_view status_text(int status) {
    switch (status) {
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 414: return "URI Too Long";
    case 500: return "Internal Server Error";
    default: return "Error";
    }
}

}  // namespace

std::string default_report_dir() { return (std::filesystem::temp_directory_path() / "corvane_reports").string(); }

struct App::State {
    AppConfig config;
    Stash stash;
    ResultShelf results;
    httplib::Server server;
    int port = 0;
    bool bound = false;

    explicit State(AppConfig settings) : config(std::move(settings)), stash(config.stash_limits) {}

    detail::RouteContext context() { return {config, stash, &results}; }

    /// A page elsewhere can reach a loopback server through a name it controls (DNS rebinding);
    /// the Host header then names that site, so only our own names at our own port pass.
    bool host_allowed(const httplib::Request& request) const {
        std::string host = lower_ascii(request.get_header_value("Host"));
        std::string suffix = ":" + std::to_string(port);
        for (std::string name : {"127.0.0.1", "localhost"})
            if (host == name + suffix || (port == 80 && host == name))
                return true;
        return false;
    }

    /// A urlencoded form read under the body limit; absent when the body was refused.
    std::optional<Form> url_form(const httplib::ContentReader& reader, httplib::Response& response) {
        std::string body;
        auto status = read_body(reader, response, config.max_bytes, [&](std::string_view bytes) {
            body.append(bytes);
            return true;
        });
        if (status == BodyStatus::too_big) {
            send(detail::too_big(), response);
            return std::nullopt;
        }
        if (status == BodyStatus::malformed) {
            send(detail::plain(400, "Bad Request"), response);
            return std::nullopt;
        }
        return parse_urlencoded(body);
    }

    /// A multipart form streamed into its parts under the body limit; absent when refused.
    std::optional<Form> multipart_form(const httplib::Request& request, const httplib::ContentReader& reader,
                                       httplib::Response& response) {
        auto boundary = multipart_boundary(request.get_header_value(MULTIPART_TYPE_HEADER));
        if (!boundary) {
            // Not a multipart post (a hand-made request): read it, within the limit, as a form of nothing.
            auto form = url_form(reader, response);
            if (!form)
                return std::nullopt;
            return Form{};
        }
        MultipartParser parser(*boundary);
        auto status = read_body(reader, response, config.max_bytes,
                                [&](std::string_view bytes) { return parser.feed(bytes); });
        if (status == BodyStatus::too_big) {
            send(detail::too_big(), response);
            return std::nullopt;
        }
        if (status == BodyStatus::malformed || !parser.complete()) {
            send(detail::plain(400, "Bad Request"), response);
            return std::nullopt;
        }
        return std::move(parser.form());
    }

    void add_routes() {
        server.Get("/", [](const httplib::Request&, httplib::Response& response) {
            answer(response, [] { return detail::index(); });
        });
        server.Get("/health", [this](const httplib::Request&, httplib::Response& response) {
            answer(response, [this] { return detail::health(context()); });
        });
        server.Get(R"(/download/([^/]*))", [this](const httplib::Request& request, httplib::Response& response) {
            answer(response, [&] { return detail::download(context(), request.matches[1].str()); });
        });
        server.Get(R"(/result/([^/]*))", [this](const httplib::Request& request, httplib::Response& response) {
            LandscapePick pick{request.get_param_value("x"), request.get_param_value("y")};
            answer(response, [&] { return detail::result_again(context(), request.matches[1].str(), pick); });
        });
        server.Get(R"(/static/(.+))", [](const httplib::Request& request, httplib::Response& response) {
            answer(response, [&] { return detail::static_file(request.matches[1].str()); });
        });
        server.Post("/inspect", [this](const httplib::Request& request, httplib::Response& response,
                                       const httplib::ContentReader& reader) {
            auto form = multipart_form(request, reader, response);
            if (form)
                answer(response, [&] { return detail::inspect(context(), *form); });
        });
        server.Post("/oos", [this](const httplib::Request& request, httplib::Response& response,
                                   const httplib::ContentReader& reader) {
            auto form = multipart_form(request, reader, response);
            if (form)
                answer(response, [&] { return detail::oos_route(*form); });
        });
        server.Post("/report",
                    [this](const httplib::Request&, httplib::Response& response, const httplib::ContentReader& reader) {
                        auto form = url_form(reader, response);
                        if (form)
                            answer(response, [&] { return detail::report(context(), *form); });
                    });
        server.Post("/simulate",
                    [this](const httplib::Request&, httplib::Response& response, const httplib::ContentReader& reader) {
                        auto form = url_form(reader, response);
                        if (form)
                            answer(response, [&] { return detail::simulate(*form); });
                    });
    }

    void configure() {
        server.new_task_queue = [] { return new ThreadPerConnection; };
        // A kept-alive connection holds its thread; a page's assets arrive together, so a short wait suffices.
        server.set_keep_alive_timeout(1);
        server.set_payload_max_length(config.max_bytes);
        server.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
            if (host_allowed(request)) {
                raw_multipart(request);
                return httplib::Server::HandlerResponse::Unhandled;
            }
            send(detail::plain(403, "Forbidden"), response);
            return httplib::Server::HandlerResponse::Handled;
        });
        // Fills in only the answers the library makes itself (its own 413, 404, 405 and so on);
        // a route's own page for an error status stays as the route wrote it.
        server.set_error_handler(
            httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& response) {
                if (!response.body.empty())
                    return httplib::Server::HandlerResponse::Unhandled;
                int status = response.status;
                if (status == 413)
                    send(detail::too_big(), response);
                else
                    send(detail::plain(status, status_text(status)), response);
                return httplib::Server::HandlerResponse::Handled;
            }));
        add_routes();
    }
};

App::App(AppConfig config) : state_(std::make_unique<State>(std::move(config))) { state_->configure(); }

App::~App() { stop(); }

ErrorOr<int> App::bind(int port) {
    if (state_->bound)
        return state_->port;
    int bound = -1;
    if (port == 0)
        bound = state_->server.bind_to_any_port(LISTEN_ADDRESS);
    else if (state_->server.bind_to_port(LISTEN_ADDRESS, port))
        bound = port;
    if (bound <= 0)
        return Error{"Could not listen on 127.0.0.1:" + std::to_string(port) +
                     (port == 0 ? "" : "; another program may be using that port") + "."};
    state_->port = bound;
    state_->bound = true;
    return bound;
}

bool App::listen() {
    if (!state_->bound)
        return false;
    return state_->server.listen_after_bind();
}

void App::stop() { state_->server.stop(); }

const AppConfig& App::config() const { return state_->config; }

Stash& App::stash() { return state_->stash; }

ErrorOr<std::unique_ptr<App>> create_app(AppConfig config) {
    std::error_code error;
    std::filesystem::create_directories(config.report_dir, error);
    if (error)
        return Error{"Could not create the report folder " + config.report_dir + ": " + error.message()};
    return std::make_unique<App>(std::move(config));
}

}  // namespace corvane::webapp
