/*
 * Runs the batch command in-process over a temporary folder that is rebuilt for each test, then
 * compares exit code, printed text and written files with what that folder holds. Generated sweeps
 * serve as exports that can be analysed; a two-pass table, a text file and a sample report give
 * the failing, skipped and out-of-sample cases. The CSV summary goes through a small parser and
 * its cells are then addressed by row and column number. Rows follow path order, so a file added
 * to the fixture shifts those numbers.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "desktop/command_runner.h"
#include "support/temp_folder.h"
#include "support/test_files.h"

namespace corvane::desktop {
namespace {

namespace fs = std::filesystem;
using testing::run_command;

const std::string OOS_SAMPLE = "mt5_tester_html/XAU-EA-Research_EA-003_ReportTester-953688.html";

// Forty passes over two varying inputs, enough for an analysis.
std::string sweep_csv(int shift) {
    std::string csv = "Period,Level,Profit Factor,Trades,Net Profit,Max Drawdown %\n";
    for (int pass = 0; pass < 40; ++pass)
        csv += std::to_string(10 + pass) + "," + std::to_string(1 + (pass + shift) % 4) + "," +
               std::to_string(1.1 + (pass * 7 + shift) % 9 * 0.05) + "," + std::to_string(120 + pass) + "," +
               std::to_string(400 + pass * 25) + "," + std::to_string(6 + pass % 5) + "\n";
    return csv;
}

// An RFC 4180 reader, so the test reads the summary as a spreadsheet would.
std::vector<std::vector<std::string>> read_csv(const std::string& text) {
    std::vector<std::vector<std::string>> rows(1);
    std::string cell;
    bool quoted = false;
    for (std::size_t at = 0; at < text.size(); ++at) {
        char c = text[at];
        // A doubled quote inside a quoted cell is one literal quote, so this must be tested before
        // the branch that toggles quoting. The cell "b ""good"", run.csv" with its outer quotes
        // reads as b "good", run.csv.
        if (quoted && c == '"' && at + 1 < text.size() && text[at + 1] == '"') {
            cell += '"';
            ++at;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (!quoted && c == ',') {
            rows.back().push_back(std::move(cell));
            cell.clear();
        } else if (!quoted && (c == '\r' || c == '\n')) {
            // Takes CR LF as a single line break; otherwise each would add a row.
            if (c == '\r' && at + 1 < text.size() && text[at + 1] == '\n')
                ++at;
            rows.back().push_back(std::move(cell));
            cell.clear();
            rows.emplace_back();
        } else {
            cell += c;
        }
    }
    // The line break after the last record has already opened another row, which is dropped here.
    if (rows.back().empty())
        rows.pop_back();
    return rows;
}

// Binary mode keeps the bytes as they are on disk, which matters for the PDF signature and for CSV
// line endings. A file that cannot be opened reads as empty text.
std::string read_text(const std::string& path) {
    std::ifstream stream(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << stream.rdbuf();
    return bytes.str();
}

class BatchCommand : public ::testing::Test {
protected:
    // good, bad and unsupported files, and below them a second good export with its out-of-sample report.
    void SetUp() override {
        // The quotes and comma in this name force the summary to escape its source cell.
        good_ = folder_.write("b \"good\", run.csv", sweep_csv(0));
        bad_ = folder_.write("a_bad.csv", "Pass,Profit Factor\n1,1.2\n2,1.3\n");
        notes_ = folder_.write("notes.txt", "not an export");
        fs::create_directories(folder_.path() / "eurusd");
        nested_ = folder_.write("eurusd/h1.csv", sweep_csv(1));
        oos_ = folder_.write("eurusd/h1_oos.html", read_text(::corvane::testing::sample_path(OOS_SAMPLE)));
    }

    ::corvane::testing::TempFolder folder_;
    // Paths as returned when the files were written; the tests compare them with the source,
    // oos_source and pdf columns or pass them as arguments.
    std::string good_, bad_, notes_, nested_, oos_;
};

TEST_F(BatchCommand, EveryFileIsARowSortedByPathAndAFailureDoesNotStopTheBatch) {
    auto run = run_command({"batch", folder_.path().string(), "--oos-suffix", "_oos"});
    ASSERT_EQ(run.code, 0) << run.err;
    auto rows = read_csv(run.out);
    // The header and four files. The check is fatal because the rows are indexed below.
    ASSERT_EQ(rows.size(), 5u) << run.out;
    const std::vector<std::string> header = {"source",
                                             "status",
                                             "passes",
                                             "reliability_score",
                                             "reliability_band",
                                             "overfit_band",
                                             "strategy_level",
                                             "ftmo_pass_both_pct",
                                             "the5ers_pass_both_pct",
                                             "recommended_inputs",
                                             "oos_source",
                                             "oos_level",
                                             "pdf",
                                             "error"};
    EXPECT_EQ(rows[0], header);
    // Confirms the width of every row before cells up to index 13 are read.
    for (const auto& row : rows)
        ASSERT_EQ(row.size(), header.size());

    // Sorted by path; the out-of-sample report is no row of its own.
    EXPECT_EQ(rows[1][0], bad_);
    EXPECT_EQ(rows[2][0], good_);  // the quotes and comma of its name survive the CSV
    EXPECT_EQ(rows[3][0], nested_);
    EXPECT_EQ(rows[4][0], notes_);

    EXPECT_EQ(rows[1][1], "failed");
    EXPECT_EQ(rows[1][13],
              "Not enough optimization passes to analyse (need at least ~8 rows). Export the full optimization "
              "results.");
    EXPECT_EQ(rows[4][1], "skipped");
    EXPECT_NE(rows[4][13].find("'.txt'"), std::string::npos);

    // Rows 2 and 3 are the two generated sweeps. Scores and bands need only be present, so a
    // change in the scoring does not break this test.
    for (std::size_t index : {2u, 3u}) {
        const auto& row = rows[index];
        SCOPED_TRACE(row[0]);
        EXPECT_EQ(row[1], "ok");
        EXPECT_EQ(row[2], "40");
        EXPECT_FALSE(row[3].empty());
        EXPECT_FALSE(row[4].empty());
        EXPECT_FALSE(row[5].empty());
        EXPECT_FALSE(row[6].empty());
        EXPECT_FALSE(row[7].empty());
        EXPECT_FALSE(row[8].empty());
        EXPECT_TRUE(row[9].starts_with("Period=")) << row[9];
        EXPECT_NE(row[9].find("; Level="), std::string::npos) << row[9];
    }
    // The suffix pairs eurusd/h1.csv with eurusd/h1_oos.html although the extensions differ; the
    // first sweep has no such neighbour, so its cell stays empty.
    EXPECT_EQ(rows[2][10], "");
    EXPECT_EQ(rows[3][10], oos_);
    EXPECT_FALSE(rows[3][11].empty());
    EXPECT_NE(run.err.find("4 files: 2 analysed, 1 failed, 1 skipped"), std::string::npos) << run.err;
}

TEST_F(BatchCommand, JsonAndCsvFileTellTheSameBatch) {
    // Written before the run, so the walk meets a file that is already there under the output's
    // name.
    const std::string summary = folder_.write("summary.csv", "left by the last run");
    // The summary being written in the walked folder is no row, nor is a file named twice.
    auto run = run_command({"batch", folder_.path().string(), good_, "--json", "--out", summary});
    ASSERT_EQ(run.code, 0) << run.err;
    auto json = nlohmann::ordered_json::parse(run.out);
    EXPECT_EQ(json["analysed"], 2);  // without a suffix the out-of-sample report is an export, and fails
    EXPECT_EQ(json["failed"], 2);
    EXPECT_EQ(json["skipped"], 1);
    ASSERT_EQ(json["files"].size(), 5u);
    auto rows = read_csv(read_text(summary));
    // One more than the JSON list because of the header, hence the index + 1 below.
    ASSERT_EQ(rows.size(), 6u);
    for (std::size_t index = 0; index < 5; ++index) {
        const auto& file = json["files"][index];
        EXPECT_EQ(file["source"], rows[index + 1][0]);
        EXPECT_EQ(file["status"], rows[index + 1][1]);
    }
    const auto& good = json["files"][1];
    EXPECT_EQ(good["passes"], 40);
    EXPECT_TRUE(good["reliability_score"].is_number());
    EXPECT_TRUE(good["recommended"].contains("Period"));
    // The failed file has a null pass count in JSON, not a zero that could be read as a result.
    EXPECT_TRUE(json["files"][0]["passes"].is_null());
}

TEST_F(BatchCommand, ReportsAreNamedAfterTheirExports) {
    const std::string pdfs = folder_.file("pdfs");
    fs::create_directories(folder_.path() / "gbpusd");
    folder_.write("gbpusd/h1.csv", sweep_csv(2));
    // Both exports are called h1.csv, so their reports would collide in the one PDF folder; the
    // second gets "-2". Naming the first file directly, not its folder, keeps h1_oos.html out of
    // the batch.
    auto run = run_command({"batch", nested_, folder_.file("gbpusd"), "--pdf-dir", pdfs});
    ASSERT_EQ(run.code, 0) << run.err;
    auto rows = read_csv(run.out);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1][12], (fs::path(pdfs) / "h1.pdf").string());
    EXPECT_EQ(rows[2][12], (fs::path(pdfs) / "h1-2.pdf").string());
    for (std::size_t index : {1u, 2u})
        EXPECT_EQ(read_text(rows[index][12]).substr(0, 5), "%PDF-");
}

TEST_F(BatchCommand, UsageErrorsExitTwo) {
    // No path, a path that does not exist, an empty suffix, and a summary whose folder does not
    // exist. Each must end with a message on stderr and nothing on stdout, so a script never reads
    // a partial result.
    const std::vector<std::vector<std::string>> cases = {
        {"batch"},
        {"batch", folder_.file("missing")},
        {"batch", good_, "--oos-suffix", ""},
        {"batch", good_, "--out", folder_.file("no/such/folder/summary.csv")},
    };
    for (const auto& arguments : cases) {
        SCOPED_TRACE(arguments.size() > 1 ? arguments[1] : "no path");
        auto run = run_command(arguments);
        EXPECT_EQ(run.code, 2);
        EXPECT_TRUE(run.out.empty());
        EXPECT_FALSE(run.err.empty());
    }
}

}  // namespace
}  // namespace corvane::desktop
