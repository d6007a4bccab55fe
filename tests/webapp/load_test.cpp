#include <gtest/gtest.h>
#include <malloc.h>
#include <malloc.h>

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "support/temp_folder.h"
#include "webapp/export_fixture.h"
#include "webapp/served.h"

namespace corvane::webapp {

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define CORVANE_SANITIZED_BUILD 1
#endif
#if __has_feature(thread_sanitizer)
#define CORVANE_THREAD_SANITIZED_BUILD 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(CORVANE_SANITIZED_BUILD)
// The sanitizers hold freed memory back on purpose (and find leaks themselves), so the heap's figures say nothing
// there, and a fifth of the analyses covers what is left to check: the stash and the report folder.
constexpr bool SANITIZED = true;
#else
constexpr bool SANITIZED = false;
#endif
#if defined(__SANITIZE_THREAD__) || defined(CORVANE_THREAD_SANITIZED_BUILD)
// The thread sanitizer slows every memory access several times over, so on two cores a health check can wait
// past a second behind sixteen analyses without any dropped connection: there the test looks for races, not
// for the slowest answer.
constexpr bool THREAD_SANITIZED = true;
#else
constexpr bool THREAD_SANITIZED = false;
#endif

namespace {

using namespace std::chrono_literals;
using testing::generated_export;
using testing::mapping_form;
using testing::report_id_in;
using testing::Served;
using testing::token_in;
using testing::upload;

/// The fixture export with `extra` of its passes repeated under new pass numbers: as many different exports as
/// needed, each with its own report id.
std::string varied_export(int extra) {
    std::istringstream lines(generated_export(false));
    std::string header, line, repeated;
    std::getline(lines, header);
    std::string csv = header + "\n";
    for (int pass = 0; std::getline(lines, line); ++pass) {
        csv += line + "\n";
        if (pass < extra)
            repeated += std::to_string(100 + pass) + line.substr(line.find(',')) + "\n";
    }
    return csv + repeated;
}

/// One analysis through the routes, as the screens do it: upload, mapping, results. Returns the results page,
/// or "" when a step failed (with the failure recorded).
std::string analyse(const Served& served, const std::string& csv, bool with_oos,
                    const std::string& filename = "results.csv") {
    auto client = served.client();
    auto form = upload("file", csv, filename);
    if (with_oos)
        form.push_back({"oos_file", generated_export(false), "oos.csv", "application/octet-stream"});
    auto mapping = client.Post("/inspect", form);
    if (!mapping || mapping->status != 200) {
        ADD_FAILURE() << "inspect failed";
        return {};
    }
    auto result = client.Post("/report", mapping_form(token_in(mapping->body)));
    if (!result || result->status != 200) {
        ADD_FAILURE() << "report failed";
        return {};
    }
    return result->body;
}

/// One "Key: value" line of `pdfinfo` for the file, trimmed; "" when there is none.
std::string pdf_info_field(const std::filesystem::path& pdf, const std::string& key) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(("pdfinfo '" + pdf.string() + "' 2>/dev/null").c_str(), "r"),
                                               ::pclose);
    if (!pipe)
        return {};
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe.get())) {
        std::string line(buffer);
        if (line.rfind(key + ":", 0) != 0)
            continue;
        auto first = line.find_first_not_of(' ', key.size() + 1);
        auto last = line.find_last_not_of(" \n");
        return first == std::string::npos ? std::string() : line.substr(first, last - first + 1);
    }
    return {};
}

/// Bytes the program holds allocated on the heap (every arena, mapped chunks included). Resident memory is no
/// measure of a leak here: every connection runs on a thread of its own, and what the allocator's per-thread
/// arenas keep of freed pages swings by tens of MiB with the number of cores.
std::size_t heap_in_use() {
    const struct mallinfo2 heap = ::mallinfo2();
    return heap.uordblks + heap.hblkhd;
}

std::size_t thread_count() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

/// Waits (up to a generous bound) until the process has no more threads than `baseline`; true when it got there.
bool threads_settle_to(std::size_t baseline) {
    for (auto deadline = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < deadline;) {
        if (thread_count() <= baseline)
            return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

TEST(Load, SixteenConcurrentAnalysesEachWriteTheirOwnReportWhileHealthAnswers) {
    constexpr int ANALYSES = 16;
    Served served;
    std::atomic<bool> done{false};
    std::vector<std::chrono::duration<double, std::milli>> latencies;
    bool health_failed = false;
    std::thread probe([&] {
        auto client = served.client();
        while (!done) {
            auto start = std::chrono::steady_clock::now();
            auto health = client.Get("/health");
            latencies.push_back(std::chrono::steady_clock::now() - start);
            health_failed = health_failed || !health || health->status != 200;
            std::this_thread::sleep_for(20ms);
        }
    });
    std::vector<std::string> pages(ANALYSES);
    std::vector<std::thread> analyses;
    for (int index = 0; index < ANALYSES; ++index)
        analyses.emplace_back([&, index] {
            pages[index] = analyse(served, varied_export(index), index % 2 == 1,
                                   "../results-" + std::to_string(index) + ".csv");
        });
    for (auto& analysis : analyses)
        analysis.join();
    done = true;
    probe.join();

    std::vector<std::string> ids;
    for (int index = 0; index < ANALYSES; ++index) {
        SCOPED_TRACE("analysis " + std::to_string(index));
        std::string id = report_id_in(pages[index]);
        ASSERT_FALSE(id.empty());
        ids.push_back(id);
        auto pdf = served.folder() / (id + ".pdf");
        // With an out-of-sample file the report gains its validation page.
        EXPECT_EQ(pdf_info_field(pdf, "Pages"), index % 2 == 1 ? "6" : "5");
        EXPECT_EQ(pdf_info_field(pdf, "Title"), "VTR Corvane — " + id);
    }
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::unique(ids.begin(), ids.end()), ids.end()) << "two analyses got the same report id";
    // Each wrote exactly its own report, named by its id, whatever the upload was called.
    std::vector<std::string> written;
    for (const auto& entry : std::filesystem::directory_iterator(served.folder()))
        written.push_back(entry.path().filename().string());
    std::sort(written.begin(), written.end());
    std::vector<std::string> expected;
    for (const std::string& id : ids)
        expected.push_back(id + ".pdf");
    EXPECT_EQ(written, expected);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(served.folder().parent_path()), {}), 1)
        << "something was written beside the report folder";
    EXPECT_EQ(served.app().stash().size(), 0u);

    // The health check must stay responsive while analyses run: its median within 100 ms, and no answer held up
    // for a second, which is how long a connection attempt the server's backlog dropped waits for its retry (the
    // bound is generous otherwise, for a loaded machine).
    EXPECT_FALSE(health_failed);
    ASSERT_FALSE(latencies.empty());
    std::sort(latencies.begin(), latencies.end());
    ::testing::Test::RecordProperty("health_median_ms", std::to_string(latencies[latencies.size() / 2].count()));
    ::testing::Test::RecordProperty("health_max_ms", std::to_string(latencies.back().count()));
    EXPECT_LT(latencies[latencies.size() / 2].count(), 100.0);
    if (!THREAD_SANITIZED) {
        EXPECT_LT(latencies.back().count(), 1000.0);
    }
}

/// The first passes of the fixture export: the smallest export that still analyses, for many analyses in a row.
std::string small_export(int passes) {
    std::istringstream lines(generated_export(false));
    std::string csv, line;
    for (int count = 0; count <= passes && std::getline(lines, line); ++count)
        csv += line + "\n";
    return csv;
}


TEST(Soak, ThreeHundredAnalysesInARowLeaveNothingBehind) {
    constexpr int ANALYSES = SANITIZED ? 60 : 300;
    constexpr int WARM_UP = 60;
    constexpr int WINDOW = 90;
    Served served;
    std::string csv = small_export(12);
    // The heap in use swings from one analysis to the next (connections still winding down, the renderer's
    // surfaces), so what is compared is its floor: the least seen over the first window after the warm-up and
    // over the last window. A leak raises the floor.
    std::size_t early_floor = SIZE_MAX, late_floor = SIZE_MAX;
    for (int index = 0; index < ANALYSES; ++index) {
        ASSERT_FALSE(report_id_in(analyse(served, csv, false)).empty()) << "analysis " << index;
        if (SANITIZED || index < WARM_UP)
            continue;
        const std::size_t in_use = heap_in_use();
        if (index < WARM_UP + WINDOW)
            early_floor = std::min(early_floor, in_use);
        if (index >= ANALYSES - WINDOW)
            late_floor = std::min(late_floor, in_use);
    }
    EXPECT_EQ(served.app().stash().size(), 0u);
    // One whole report each and nothing else (no temporary file left behind).
    std::size_t reports = 0;
    for (const auto& entry : std::filesystem::directory_iterator(served.folder()))
        reports += entry.path().extension() == ".pdf" ? 1 : 1000;
    EXPECT_EQ(reports, static_cast<std::size_t>(ANALYSES));
    if (SANITIZED)
        return;
    ::testing::Test::RecordProperty("heap_floor_after_warm_up_kib", std::to_string(early_floor / 1024));
    ::testing::Test::RecordProperty("heap_floor_at_end_kib", std::to_string(late_floor / 1024));
    // The heap grows over the first few dozen analyses (fonts, the renderer's caches, the shelf of recent
    // results filling up) and then stays put. What raises its floor beyond the bound, over the 150 analyses
    // between the windows' middles, is a leak of about 14 KiB an analysis or more.
    constexpr std::size_t GROWTH_BOUND = 2 * 1024 * 1024;
    EXPECT_LT(late_floor, early_floor + GROWTH_BOUND)
        << "heap floor " << late_floor / 1024 << " KiB at the end, " << early_floor / 1024 << " KiB after the warm-up";
}

/// A connected raw socket to the server.
int connect_to(const Served& served) {
    int socket_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(served.port()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(socket_fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    return socket_fd;
}

TEST(Faults, ClientsThatDisconnectMidUploadCostNothing) {
    Served served;
    const std::string boundary = "corvaneTestBoundary";
    const std::string part_head = "--" + boundary +
                                  "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"results.csv\"\r\n\r\n";
    const std::string csv = generated_export(false);
    const std::string head = "POST /inspect HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(served.port()) +
                             "\r\nContent-Type: multipart/form-data; boundary=" + boundary + "\r\n";
    const std::pair<const char*, std::string> requests[] = {
        {"with a length", head + "Content-Length: 50000000\r\n\r\n" + part_head + csv},
        {"chunked", head + "Transfer-Encoding: chunked\r\n\r\n" + "100000\r\n" + part_head + csv},
        {"in the headers", head + "Content-Len"},
    };
    { auto warm = served.client().Get("/health"); }  // the first request starts the server's own threads
    std::this_thread::sleep_for(1500ms);             // past the keep-alive of that connection
    const std::size_t baseline = thread_count();
    for (const auto& [name, request] : requests) {
        SCOPED_TRACE(name);
        for (int round = 0; round < 8; ++round) {
            int socket_fd = connect_to(served);
            ASSERT_EQ(::send(socket_fd, request.data(), request.size(), MSG_NOSIGNAL),
                      static_cast<ssize_t>(request.size()));
            ::close(socket_fd);
        }
        EXPECT_TRUE(threads_settle_to(baseline)) << thread_count() << " threads, " << baseline << " before";
        auto health = served.client().Get("/health");
        ASSERT_TRUE(health);
        EXPECT_EQ(health->status, 200);
        EXPECT_EQ(served.app().stash().size(), 0u);
    }
    EXPECT_FALSE(report_id_in(analyse(served, csv, false)).empty());
}

}  // namespace
}  // namespace corvane::webapp
