/*
 * Exercises the web application mainly from outside, through HTTP requests to a real server on a
 * loopback port, and in a few places by calling the routes, the form reader and the result shelf
 * directly. The main path is a chain: an upload to /inspect is stashed under a token, posting that
 * token to /report writes a PDF and shows a report id, and that id then opens /result and
 * /download. A step therefore needs the token or id taken from the page before it. Besides the
 * responses, tests look at the stash and the report folder to see what a request left behind.
 * Later tests cover connections, shutdown, host names, escaping and the body limit.
 */
#include <gtest/gtest.h>

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "corvane/webapp/result_shelf.h"
#include "corvane/webapp/routes.h"
#include "corvane/webapp/server.h"
#include "support/descriptor_limit.h"
#include "support/temp_folder.h"
#include "support/test_files.h"
#include "webapp/export_fixture.h"
#include "webapp/served.h"

namespace corvane::webapp {
namespace {

using testing::generated_export;
using testing::mapping_form;
using testing::report_id_in;
using testing::Served;
using testing::shows;
using testing::token_in;
using testing::upload;

TEST(Server, UploadScreenAndHealth) {
    Served served;
    auto client = served.client();
    auto index = client.Get("/");
    ASSERT_TRUE(index);
    EXPECT_EQ(index->status, 200);
    EXPECT_NE(index->body.find("action=\"/inspect\""), std::string::npos);

    auto health = client.Get("/health");
    ASSERT_TRUE(health);
    auto json = nlohmann::json::parse(health->body);
    EXPECT_EQ(json["ok"], true);
    // The configured folder must be reported as an absolute path, whatever form the configuration
    // gave it in.
    EXPECT_EQ(json["reports_dir"], std::filesystem::absolute(served.folder()).string());
    EXPECT_TRUE(std::filesystem::is_directory(served.folder()));
}

TEST(Server, InspectRefusesMissingFilesAndOtherExtensions) {
    Served served;
    auto client = served.client();
    struct Case {
        httplib::MultipartFormDataItems form;
        std::string message;
    };
    // The first two cases have no chosen file: a field of another name, and a file field with an
    // empty file name. In the last, ".csv" is a name that begins with a dot and has no extension,
    // so the message quotes an empty type.
    const Case cases[] = {
        {{{"other", "x", "", ""}}, "Please choose a file first."},
        {upload("file", "", ""), "Please choose a file first."},
        {upload("file", generated_export(false), "results.xlsm"),
         "Unsupported file type '.xlsm'. Use CSV, TSV, XLSX, XLS, XML or HTML."},
        {upload("file", generated_export(false), "results"),
         "Unsupported file type ''. Use CSV, TSV, XLSX, XLS, XML or HTML."},
        {upload("file", generated_export(false), ".csv"),
         "Unsupported file type ''. Use CSV, TSV, XLSX, XLS, XML or HTML."},
    };
    for (const auto& test : cases) {
        auto response = client.Post("/inspect", test.form);
        ASSERT_TRUE(response);
        // A refusal is an ordinary page with a message, so the status stays 200 and only the text
        // tells the cases apart.
        EXPECT_EQ(response->status, 200);
        EXPECT_TRUE(shows(response->body, test.message)) << test.message;
    }
    EXPECT_EQ(served.app().stash().size(), 0u);
}

TEST(Server, SevenRowsStashNothing) {
    Served served;
    std::string seven = "Period,Profit Factor,Trades\n";
    for (int row = 0; row < 7; ++row)
        seven += std::to_string(10 + row) + ",1." + std::to_string(row) + ",100\n";
    // The upper-case extension is accepted here: the answer complains about the number of passes,
    // not about the file type.
    auto response = served.client().Post("/inspect", upload("file", seven, "results.CSV"));
    ASSERT_TRUE(response);
    EXPECT_NE(response->body.find("Not enough optimization passes"), std::string::npos);
    EXPECT_EQ(served.app().stash().size(), 0u);
}

TEST(Server, StashLifecycleFromUploadToResults) {
    Served served;
    auto client = served.client();
    auto form = upload("file", generated_export(false), "results.CSV");
    // An out-of-sample file of an unsupported type does not fail the upload. The mapping page
    // still comes back with a token, and the stashed entry simply has no second file.
    form.push_back({"oos_file", "%PDF-1.4", "oos.pdf", "application/pdf"});
    auto mapping = client.Post("/inspect", form);
    ASSERT_TRUE(mapping);
    std::string token = token_in(mapping->body);
    ASSERT_EQ(token.size(), 32u);
    EXPECT_EQ(served.app().stash().find(token)->oos, std::nullopt);

    // The same bytes uploaded again get a token and an entry of their own, so one upload cannot
    // disturb the mapping of another.
    auto again = client.Post("/inspect", upload("file", generated_export(false), "results.csv"));
    EXPECT_NE(token_in(again->body), token);
    EXPECT_EQ(served.app().stash().size(), 2u);

    // A mapping the evaluation refuses keeps the entry, so a corrected mapping can follow.
    auto refused = client.Post("/report", mapping_form(token, false));
    ASSERT_TRUE(refused);
    // The refused mapping, which leaves out profit factor and net profit, leads back to a page
    // with the upload form.
    EXPECT_NE(refused->body.find("action=\"/inspect\""), std::string::npos);
    EXPECT_NE(served.app().stash().find(token), nullptr);

    auto result = client.Post("/report", mapping_form(token));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200);
    std::smatch id;
    ASSERT_TRUE(std::regex_search(result->body, id, std::regex("VTR-KX-[0-9A-F]{8}")));
    EXPECT_TRUE(std::filesystem::exists(served.folder() / (id.str() + ".pdf")));
    // Success spends the token: the entry is gone once the results have been shown.
    EXPECT_EQ(served.app().stash().find(token), nullptr);

    // A spent token and a well-formed one that was never issued get the same redirect to the start
    // page.
    auto second = client.Post("/report", mapping_form(token));
    ASSERT_TRUE(second);
    EXPECT_EQ(second->status, 303);
    EXPECT_EQ(second->get_header_value("Location"), "/");
    auto never = client.Post("/report", mapping_form(std::string(32, 'a')));
    EXPECT_EQ(never->status, 303);

    auto pdf = client.Get("/download/" + id.str());
    ASSERT_TRUE(pdf);
    EXPECT_EQ(pdf->status, 200);
    EXPECT_EQ(pdf->get_header_value("Content-Type"), "application/pdf");
    EXPECT_EQ(pdf->get_header_value("Content-Disposition"), "attachment; filename=\"" + id.str() + ".pdf\"");
    EXPECT_EQ(pdf->body.substr(0, 5), "%PDF-");
}

TEST(Server, ResultsScreenIsDrawnAgainFromTheShelfWithThePickedPair) {
    Served served;
    auto client = served.client();
    auto token = token_in(client.Post("/inspect", upload("file", generated_export(false), "a.csv"))->body);
    auto result = client.Post("/report", mapping_form(token));
    ASSERT_TRUE(result);
    std::smatch id;
    ASSERT_TRUE(std::regex_search(result->body, id, std::regex("VTR-KX-[0-9A-F]{8}")));
    EXPECT_TRUE(shows(result->body, "id=\"parameter-landscape\""));

    // The query gives StopLoss as x and Period as y, and the heading is expected to name Period
    // first.
    auto picked = client.Get("/result/" + id.str() + "?x=StopLoss&y=Period");
    ASSERT_TRUE(picked);
    EXPECT_EQ(picked->status, 200);
    EXPECT_TRUE(shows(picked->body, "<h3>Period × StopLoss</h3>"));
    EXPECT_TRUE(shows(picked->body, id.str()));

    // A well-formed id with no stored result and a text that is no id at all are both sent back to
    // the start page instead of getting an error.
    for (std::string gone : {"/result/VTR-KX-00000000", "/result/not-an-id"}) {
        auto answer = client.Get(gone);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 303) << gone;
        EXPECT_EQ(answer->get_header_value("Location"), "/");
    }
}

TEST(ResultShelf, KeepsTheNewestWithinItsBoundsAndReplacesAnEqualId) {
    // Only the id and the number of passes are set, as the cases below vary nothing else.
    const auto analysis = [](std::string id, std::size_t passes) {
        auto made = std::make_shared<Analysis>();
        made->result.report_id = std::move(id);
        made->result.n_passes = passes;
        return std::shared_ptr<const Analysis>(std::move(made));
    };
    // Room for two results and for 1000 passes in total.
    ResultShelf shelf(ShelfLimits{2, 1000});
    shelf.put(analysis("A", 10));
    shelf.put(analysis("B", 10));
    shelf.put(analysis("C", 10));
    // The third result exceeds the count of two, so the oldest makes way although 30 passes are
    // far below the other limit.
    EXPECT_EQ(shelf.find("A"), nullptr);
    EXPECT_NE(shelf.find("B"), nullptr);

    auto replacement = analysis("B", 20);
    shelf.put(replacement);
    // Pointers are compared, so this holds only if the shelf returns the new object itself and not
    // the earlier "B". "C" surviving shows that the replacement did not count as a third result.
    EXPECT_EQ(shelf.find("B"), replacement);
    EXPECT_NE(shelf.find("C"), nullptr);

    // Over the pass budget the older ones go, but the newest stays even alone over it.
    shelf.put(analysis("D", 5000));
    EXPECT_NE(shelf.find("D"), nullptr);
    // The count limit alone would have left one of "B" and "C" beside "D". Both are gone because
    // 5000 passes already exceed the budget of 1000.
    EXPECT_EQ(shelf.find("B"), nullptr);
    EXPECT_EQ(shelf.find("C"), nullptr);
}

TEST(Server, FailedPdfIsLoggedAndTheResultsStillShown) {
    namespace fs = std::filesystem;
    // Each breaks the report folder while the server runs; the analysis must still show its results.
    const std::vector<std::pair<const char*, std::function<void(const fs::path&)>>> faults = {
        {"removed", [](const fs::path& folder) { fs::remove_all(folder); }},
        {"replaced by a file",
         [](const fs::path& folder) {
             fs::remove_all(folder);
             std::ofstream(folder) << "not a folder";
         }},
        {"read-only",
         [](const fs::path& folder) { fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec); }},
    };
    for (const auto& [name, fault_binding] : faults) {
        SCOPED_TRACE(name);
        const std::function<void(const fs::path&)>& fault = fault_binding;
        // A new server for each fault, since the fault ruins its report folder.
        Served served;
        auto client = served.client();
        // The upload comes before the fault, so the mapping step runs normally and only the report
        // step meets the broken folder.
        auto token = token_in(client.Post("/inspect", upload("file", generated_export(false), "a.csv"))->body);
        fault(served.folder());
        if (fs::is_directory(served.folder()) && ::access(served.folder().c_str(), W_OK) == 0) {
            fs::permissions(served.folder(), fs::perms::owner_all);
            continue;  // permissions do not bind this user (root): the other faults stand for it
        }
        ::testing::internal::CaptureStderr();
        auto result = client.Post("/report", mapping_form(token));
        // The capture ends before the assertions, so a failing ASSERT cannot leave stderr
        // redirected for later tests.
        std::string log = ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, 200);
        // A match at position 0 means the log begins with this text, and the single newline
        // checked next means nothing else was logged.
        EXPECT_EQ(log.rfind("PDF build failed: ", 0), 0u) << log;
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);
        std::string id = report_id_in(result->body);
        ASSERT_FALSE(id.empty());
        EXPECT_NE(result->body.find("Reliability"), std::string::npos);
        // The page shows a report id even though no PDF exists, so the download has to answer 404.
        EXPECT_EQ(client.Get("/download/" + id)->status, 404);
        if (fs::is_directory(served.folder())) {
            EXPECT_TRUE(fs::is_empty(served.folder())) << "a partial or temporary PDF was left";
            fs::permissions(served.folder(), fs::perms::owner_all);
        }
        // The failed PDF does not keep the upload: the analysis succeeded, so its token is spent
        // as usual.
        EXPECT_EQ(served.app().stash().size(), 0u);
    }
}

TEST(Routes, AnInternalFailureGivesTheGenericAnswerWhereAUserOneShowsItsMessage) {
    // This workbook is one the reader rejects with a message meant for the user. The same input
    // then serves for the internal failure, so only the circumstances differ between the two
    // calls.
    const std::string workbook = corvane::testing::read_bytes(
        corvane::testing::sample_path("xls_legacy/RMBI-Capstone_backtest.xls"));
    corvane::testing::TempFolder folder;
    AppConfig config;
    config.report_dir = folder.path().string();
    Stash stash;
    detail::RouteContext context{config, stash};
    // A failed evaluation keeps the stashed upload, so one token serves both calls.
    Form report_form;
    report_form.fields.emplace_back("token", stash.put(StashEntry{Upload{workbook, "results.xls"}, std::nullopt}));
    // The calls are stored as functions because each route runs twice, first normally and then
    // under the descriptor limit. No server is involved.
    const std::vector<std::pair<const char*, std::function<detail::Reply()>>> routes = {
        {"inspect",
         [&] {
             Form form;
             form.files.emplace_back("file", Upload{workbook, "results.xls"});
             return detail::inspect(context, form);
         }},
        {"report", [&] { return detail::report(context, report_form); }},
    };
    for (const auto& [name, route_binding] : routes) {
        SCOPED_TRACE(name);
        // clang before 16 cannot capture a structured binding in a lambda.
        const std::function<detail::Reply()>& route = route_binding;
        detail::Reply shown = route();
        EXPECT_EQ(shown.status, 200);
        EXPECT_TRUE(shows(shown.body, "This legacy Excel workbook could not be read")) << shown.body;

        ::testing::internal::CaptureStderr();
        // The order matters: the capture opens its temporary file before the limit starts, and the
        // limit ends with this lambda, before the captured text is read back from that file.
        detail::Reply refused = [&] {
            corvane::testing::DescriptorLimit limit(0);
            return route();
        }();
        std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(refused.status, 500);
        // The body gives no detail of the failure, unlike the message shown for the same workbook
        // above.
        EXPECT_EQ(refused.body, "Internal Server Error");
        EXPECT_EQ(log, "");  // the failed PDF is the only failure the application logs
    }
}

TEST(Server, EvictedTokenActsAsNeverIssued) {
    std::size_t one_upload = generated_export(false).size();
    // The stash has room for one and a half uploads. With an export of 1000 bytes the limit would
    // be 1500, and two need 2000, so the second upload pushes out the first.
    Served served(StashLimits{one_upload + one_upload / 2, std::chrono::hours(2)});
    auto client = served.client();
    auto first = token_in(client.Post("/inspect", upload("file", generated_export(false), "a.csv"))->body);
    auto second = token_in(client.Post("/inspect", upload("file", generated_export(false), "b.csv"))->body);
    EXPECT_EQ(served.app().stash().size(), 1u);
    // The evicted token redirects like an unknown one, while the newer one still produces its
    // report.
    EXPECT_EQ(client.Post("/report", mapping_form(first))->status, 303);
    EXPECT_EQ(client.Post("/report", mapping_form(second))->status, 200);
}

TEST(Server, DownloadAnswers404UnlessTheIdNamesAFile) {
    Served served;
    // The file is put in the folder by hand, so a successful download shows that the file itself
    // is enough and no earlier analysis is needed.
    std::ofstream(served.folder() / "VTR-KX-0A1B2C3D.pdf") << "%PDF-1.4";
    auto client = served.client();
    // In order: all lower case, lower-case digits only, seven digits, nine digits, a valid id
    // without a file, and an encoded slash that would decode to a path leading out of the folder.
    for (std::string id : {"vtr-kx-0a1b2c3d", "VTR-KX-0a1b2c3d", "VTR-KX-0A1B2C3", "VTR-KX-0A1B2C3DE",
                           "VTR-KX-0A1B2C3E", "..%2FVTR-KX-0A1B2C3D"})
        EXPECT_EQ(client.Get("/download/" + id)->status, 404) << id;
    EXPECT_EQ(client.Get("/download/VTR-KX-0A1B2C3D")->status, 200);
}

TEST(Server, SimulationDefaultsAndRedirects) {
    Served served;
    auto client = served.client();
    // An absent field takes its default, so an empty form succeeds. The loop below shows the
    // difference: a field that is present but empty or not a number redirects.
    auto defaults = client.Post("/simulate", httplib::Params{});
    ASSERT_TRUE(defaults);
    EXPECT_EQ(defaults->status, 200);
    for (auto field : {"pf", "win_rate", "risk_pct", "trades_per_day"}) {
        for (std::string value : {"", "abc"}) {
            auto response = client.Post("/simulate", httplib::Params{{field, value}});
            EXPECT_EQ(response->status, 303) << field << "=" << value;
        }
    }
    // Common number parsers accept "inf" as a value, so it needs refusing separately from plain
    // text.
    EXPECT_EQ(client.Post("/simulate", httplib::Params{{"trades_per_day", "inf"}})->status, 303);
    auto twice_a = client.Post("/simulate", httplib::Params{{"pf", "1.8"}, {"firm", "the5ers_new"}});
    auto twice_b = client.Post("/simulate", httplib::Params{{"pf", "1.8"}, {"firm", "the5ers_new"}});
    // Equal input must give the same page byte for byte, so nothing in it may vary from one
    // request to the next.
    EXPECT_EQ(twice_a->body, twice_b->body);
}

TEST(Server, SimulationFormReading) {
    struct Case {
        httplib::Params form;
        double pf, wr, risk;
        int tpd;
        std::string firm;
    };
    // Values outside the range are moved to its edge instead of refused: risk 0 becomes 0.05 and
    // 25 becomes 10, trades per day 0 and -3 become 1 and 120 becomes 50. A fraction is cut, so
    // 2.9 trades become 2, and an unknown firm falls back to the default one.
    const Case cases[] = {
        {{}, 1.3, 50, 1.0, 5, "ftmo"},
        {{{"risk_pct", "0"}, {"trades_per_day", "0"}}, 1.3, 50, 0.05, 1, "ftmo"},
        {{{"risk_pct", "25"}, {"trades_per_day", "120"}}, 1.3, 50, 10.0, 50, "ftmo"},
        {{{"trades_per_day", "-3"}, {"firm", "nosuchfirm"}}, 1.3, 50, 1.0, 1, "ftmo"},
        {{{"trades_per_day", "2.9"}, {"win_rate", "99"}, {"firm", "the5ers_classic"}},
         1.3,
         99,
         1.0,
         2,
         "the5ers_classic"},
    };
    for (const auto& test : cases) {
        // The form is filled in directly, so the numbers can be checked as read, without searching
        // a page for them.
        Form form;
        for (const auto& [key, value] : test.form)
            form.fields.emplace_back(key, value);
        auto view = detail::read_simulation_form(form);
        ASSERT_TRUE(view);
        EXPECT_EQ(view->pf, test.pf);
        EXPECT_EQ(view->wr, test.wr);
        EXPECT_EQ(view->risk, test.risk);
        EXPECT_EQ(view->tpd, test.tpd);
        EXPECT_EQ(view->sel_firm, test.firm);
    }
}

TEST(Server, OutOfSampleFieldRules) {
    Served served;
    auto client = served.client();
    // Without a chosen file there is nothing to report on, so the answer is a redirect. Once a
    // file is named, problems with it are explained on a page.
    EXPECT_EQ(client.Post("/oos", httplib::MultipartFormDataItems{{"is_trades", "100", "", ""}})->status, 303);
    EXPECT_EQ(client.Post("/oos", upload("oos_file", "x", ""))->status, 303);
    auto unsupported = client.Post("/oos", upload("oos_file", generated_export(false), "oos.txt"));
    EXPECT_TRUE(shows(unsupported->body, "Unsupported file type for the out-of-sample results."));
    // The extension is accepted here, so the refusal comes from the contents: none of the columns
    // is a known metric.
    auto unreadable = client.Post("/oos", upload("oos_file", "nothing,here\n1,2\n", "oos.csv"));
    EXPECT_TRUE(shows(unreadable->body,
                      "Couldn't read out-of-sample performance from that file. Export it with the "
                      "same metric columns as your optimization file."));
    auto form = upload("oos_file", generated_export(false), "oos.csv");
    form.push_back({"is_profit_factor", "1.5", "", ""});
    // A figure that is not a number and inputs that are not JSON do not stop the comparison, which
    // still answers 200 and names the file.
    form.push_back({"is_trades", "many", "", ""});
    form.push_back({"recommended", "not json", "", ""});
    auto compared = client.Post("/oos", form);
    ASSERT_TRUE(compared);
    EXPECT_EQ(compared->status, 200);
    EXPECT_NE(compared->body.find("oos.csv"), std::string::npos);
}

TEST(Server, StalledConnectionsDoNotHoldUpOthers) {
    Served served;
    // Each of these sends half a request and waits; a fixed pool of request threads would be
    // taken up by them until their read timeouts, and the health check would queue behind.
    std::vector<int> stalled;
    for (int connection = 0; connection < 64; ++connection) {
        int socket_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(served.port()));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(socket_fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        // The blank line that ends the headers is missing, so the server has to keep waiting for
        // the rest.
        std::string half = "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n";
        ASSERT_GT(::send(socket_fd, half.data(), half.size(), 0), 0);
        stalled.push_back(socket_fd);
    }
    auto client = served.client();
    // Replaces the 120 seconds set by Served, so a health check stuck behind the stalled
    // connections fails instead of eventually getting through.
    client.set_read_timeout(std::chrono::seconds(2));
    auto health = client.Get("/health");
    // The sockets are closed before the assertions because a failing ASSERT leaves the test at
    // once.
    for (int socket_fd : stalled)
        ::close(socket_fd);
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 200);
}

TEST(Server, StopEndsListeningWhenItComesFirstOrAsListeningBegins) {
    corvane::testing::TempFolder folder;
    AppConfig config;
    config.report_dir = folder.path().string();
    auto before = create_app(config);
    ASSERT_TRUE(before.ok());
    ASSERT_TRUE((*before)->bind(0).ok());
    (*before)->stop();
    // The earlier stop is remembered, so listen returns false instead of blocking the test.
    EXPECT_FALSE((*before)->listen());
    // A stop just as the serving thread starts must not be lost (the thread would then wait for ever).
    for (int round = 0; round < 50; ++round) {
        // Each round needs a new app, as a stopped one would not start listening and the race
        // would not occur.
        auto app = std::move(create_app(config).value());
        ASSERT_TRUE(app->bind(0).ok());
        std::thread serving([&] { app->listen(); });
        app->stop();
        // A lost stop would show as a join that never returns. Repeating the round gives the two
        // threads many chances to meet in a different order.
        serving.join();
    }
}

TEST(Server, ListensOnTheLoopbackAddressOnly) {
    Served served;
    // Every 127.x.y.z address reaches this machine's loopback interface; a server bound to any address
    // (0.0.0.0), and so reachable from the network, would answer on 127.0.0.2 too.
    auto connects = [&](const char* host) {
        int socket_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(served.port()));
        ::inet_pton(AF_INET, host, &address.sin_addr);
        bool connected = ::connect(socket_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(socket_fd);
        return connected;
    };
    // Shows that the helper can connect at all, without which the refusal on the next line would
    // prove nothing.
    EXPECT_TRUE(connects("127.0.0.1"));
    EXPECT_FALSE(connects("127.0.0.2"));
}

TEST(Server, RefusesRequestsNamingAnotherHost) {
    Served served;
    auto client = served.client();
    std::string port = std::to_string(served.port());
    // The connection goes to the loopback address in all four requests and only the header
    // differs, so the decision rests on the Host value. The port counts too, as the next case
    // shows, while the case of the letters does not.
    EXPECT_EQ(client.Get("/health", {{"Host", "evil.example:" + port}})->status, 403);
    EXPECT_EQ(client.Get("/health", {{"Host", "127.0.0.1:1"}})->status, 403);
    EXPECT_EQ(client.Get("/health", {{"Host", "localhost:" + port}})->status, 200);
    EXPECT_EQ(client.Get("/health", {{"Host", "LocalHost:" + port}})->status, 200);
}

TEST(Server, EscapesColumnNamesFromTheUpload) {
    Served served;
    std::string csv = generated_export(false);
    // Swaps the first header cell, everything up to the first comma, for markup. The file name
    // carries a tag as well, since both come from the user.
    csv.replace(0, csv.find(','), "<script>alert(1)</script>");
    auto response = served.client().Post("/inspect", upload("file", csv, "x<b>.csv"));
    ASSERT_TRUE(response);
    EXPECT_EQ(response->body.find("<script>alert(1)"), std::string::npos);
    EXPECT_EQ(response->body.find("x<b>"), std::string::npos);
    // The escaped text must be present, which rules out a page that passes merely by leaving the
    // column out.
    EXPECT_NE(response->body.find("&lt;script&gt;"), std::string::npos);
}

/// A multipart body of exactly `size` bytes: the export as `file`, the rest a padding field.
std::pair<std::string, std::string> multipart_of_size(std::size_t size) {
    const std::string boundary = "corvaneTestBoundary";
    std::string head = "--" + boundary +
                       "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"results.csv\"\r\n\r\n" +
                       generated_export(false) + "\r\n--" + boundary +
                       "\r\nContent-Disposition: form-data; name=\"padding\"\r\n\r\n";
    std::string tail = "\r\n--" + boundary + "--\r\n";
    std::string body = head;
    // The padding fills what head and tail leave: for a size of 10,000 and a head of 3,000 bytes,
    // the tail takes 27 and the padding 6,973. The size must be at least head plus tail, because
    // the unsigned subtraction would wrap round otherwise.
    body.append(size - head.size() - tail.size(), 'x');
    body += tail;
    return {body, "multipart/form-data; boundary=" + boundary};
}

// Passing a content provider without a length makes the client send the body in chunks, so the
// server cannot learn the size from a header.
httplib::Result post_chunked(httplib::Client& client, const std::string& body, const std::string& type) {
    return client.Post(
        "/inspect",
        [&](std::size_t offset, httplib::DataSink& sink) {
            // The client calls this again with the offset reached so far. Only done() ends the
            // body; returning true without it would mean that more is to come.
            if (offset >= body.size()) {
                sink.done();
                return true;
            }
            // Pieces of at most 1 MiB, so the largest accepted body takes 256 of them and the last
            // piece is whatever remains.
            std::size_t length = std::min<std::size_t>(1 << 20, body.size() - offset);
            return sink.write(body.data() + offset, length);
        },
        type);
}

TEST(Server, BodyLimitHoldsExactlyAtMaxBytes) {
    Served served;
    auto client = served.client();
    // The content type is reused for the oversized bodies below, which works because the boundary
    // is the same for every size.
    auto [exact, type] = multipart_of_size(MAX_BYTES);
    ASSERT_EQ(exact.size(), MAX_BYTES);
    auto accepted = client.Post("/inspect", exact, type);
    ASSERT_TRUE(accepted) << httplib::to_string(accepted.error());
    EXPECT_EQ(accepted->status, 200);
    EXPECT_EQ(token_in(accepted->body).size(), 32u);
    auto chunked = post_chunked(client, exact, type);
    ASSERT_TRUE(chunked) << httplib::to_string(chunked.error());
    EXPECT_EQ(chunked->status, 200);
    EXPECT_EQ(token_in(chunked->body).size(), 32u);

    // One byte over, and a whole mebibyte over (257 MiB), with a length and as chunks.
    for (std::size_t size : {MAX_BYTES + 1, MAX_BYTES + (std::size_t{1} << 20)}) {
        auto over = multipart_of_size(size).first;
        for (bool as_chunks : {false, true}) {
            SCOPED_TRACE(std::to_string(size) + (as_chunks ? " bytes chunked" : " bytes with length"));
            // A new client for each attempt, so that the state a refused upload leaves its
            // connection in cannot affect the next one.
            auto client_over = served.client();
            auto refused = as_chunks ? post_chunked(client_over, over, type) : client_over.Post("/inspect", over, type);
            ASSERT_TRUE(refused) << httplib::to_string(refused.error());
            EXPECT_EQ(refused->status, 413);
            // The refusal is a full page with the message and the upload form, so the user can
            // choose another file from there.
            EXPECT_TRUE(shows(refused->body, detail::TOO_BIG_MESSAGE));
            EXPECT_NE(refused->body.find("action=\"/inspect\""), std::string::npos);
            auto health = served.client().Get("/health");
            ASSERT_TRUE(health);
            EXPECT_EQ(health->status, 200);
        }
    }
    // Only the two uploads of exactly the permitted size were stashed; the four refused ones left
    // nothing.
    EXPECT_EQ(served.app().stash().size(), 2u);
    // Still serving uploads after the refusals.
    EXPECT_EQ(token_in(client.Post("/inspect", upload("file", generated_export(false), "a.csv"))->body).size(), 32u);
}

}  // namespace
}  // namespace corvane::webapp
