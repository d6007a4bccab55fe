/*
 * Runs the analyze command as a user would and checks its exit code, its error text and the JSON
 * it prints. The tests share a fixture that writes a small sweep to a temporary folder, and the
 * first one uses sample files instead. They separate two kinds of failure: a usage error prints a
 * message and no JSON, while a failed evaluation, out-of-sample file or PDF still prints JSON,
 * with a failure exit code.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "desktop/command_runner.h"
#include "support/temp_folder.h"
#include "support/test_files.h"

namespace corvane::desktop {
namespace {

using testing::run_command;

class AnalyzeCommand : public ::testing::Test {
protected:
    // Twelve passes with two varying inputs.
    std::string sweep() {
        std::string csv = "Period,Level,Profit Factor,Trades,Net Profit,Max Drawdown %\n";
        // Pass 0 gives Period 10, Level 1, profit factor 1.2, 100 trades, net profit 500 and
        // drawdown 8. Level cycles through 1 to 3 while Period rises with each row, so both inputs
        // vary. The column names are repeated in the messages that UsageErrors expects, so a
        // changed header must be changed there too.
        for (int pass = 0; pass < 12; ++pass)
            csv += std::to_string(10 + pass) + "," + std::to_string(1 + pass % 3) + "," +
                   std::to_string(1.2 + pass % 4 * 0.1) + "," + std::to_string(100 + pass) + "," +
                   std::to_string(500 + pass * 20) + "," + std::to_string(8 + pass % 5) + "\n";
        return folder_.write("sweep.csv", csv);
    }

    ::corvane::testing::TempFolder folder_;
};

TEST_F(AnalyzeCommand, SampleWithOutOfSampleReport) {
    auto run = run_command(
        {"analyze", ::corvane::testing::sample_path("mt5_optimizer_xml/MT5ws_fractal_trend_research-m1-search.htm.xml"),
         "--oos", ::corvane::testing::sample_path("mt5_tester_html/XAU-EA-Research_EA-003_ReportTester-953688.html")});
    ASSERT_EQ(run.code, 0) << run.err;
    auto json = nlohmann::ordered_json::parse(run.out);
    std::vector<std::string> keys;
    // The ordered JSON type keeps keys in the order they were printed, so the comparison below
    // checks the order of the top-level keys as well as their names.
    for (const auto& [key, value] : json.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"result", "verdict", "sims", "sim_win_rate", "oos", "report"}));
    EXPECT_EQ(json["result"]["ok"], true);
    ASSERT_EQ(json["sims"].size(), 2u);
    EXPECT_EQ(json["sims"][0]["firm"], "ftmo");
    EXPECT_EQ(json["oos"]["oos_source"], "XAU-EA-Research_EA-003_ReportTester-953688.html");
    EXPECT_TRUE(json["oos"]["level"].is_string());
    // No --pdf option was given, so the key is present but null.
    EXPECT_TRUE(json["report"].is_null());
}

TEST_F(AnalyzeCommand, MappingOptionsAreFollowed) {
    auto path = sweep();
    auto mapped = run_command({"analyze", path, "--metric", "profit_factor=Profit Factor", "--metric",
                               "net_profit=Net Profit", "--param", "Level"});
    ASSERT_EQ(mapped.code, 0) << mapped.err;
    auto result = nlohmann::ordered_json::parse(mapped.out)["result"];
    ASSERT_EQ(result["ok"], true) << result["error"];
    EXPECT_EQ(result["metrics_found"], nlohmann::ordered_json({"profit_factor", "net_profit"}));
    // Period varies too, but naming Level with --param must leave it as the single input.
    ASSERT_EQ(result["params"].size(), 1u);
    EXPECT_EQ(result["params"][0]["name"], "Level");

    // Neither profit factor nor net profit mapped: the evaluation's own error, printed, exit 1.
    auto failed = run_command({"analyze", path, "--metric", "trades=Trades", "--oos", path});
    ASSERT_EQ(failed.code, FAILURE_EXIT) << failed.err;
    EXPECT_EQ(failed.err, "");
    auto json = nlohmann::ordered_json::parse(failed.out);
    EXPECT_EQ(json["result"]["ok"], false);
    EXPECT_TRUE(json["result"]["error"].is_string());
    // The out-of-sample file exists and was passed with --oos, yet its entry stays null, as do the
    // simulations, when the evaluation itself fails.
    EXPECT_TRUE(json["oos"].is_null());
    EXPECT_TRUE(json["sims"].is_null());
}

TEST_F(AnalyzeCommand, UsageErrors) {
    auto path = sweep();
    // The message names the file without its folder and lists the columns in file order, so this
    // text has to follow the header written by sweep().
    const std::string columns =
        " in sweep.csv (columns: Period, Level, Profit Factor, Trades, Net Profit, Max Drawdown %)\n";
    const std::string keys = "(keys: profit_factor, recovery_factor, sharpe, drawdown, trades, net_profit)\n";
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    for (const auto& c : {
             Case{{"analyze", path, "--metric", "profit_factor=Profit"},
                  "corvane: --metric profit_factor: no column 'Profit'" + columns},
             // Case matters: the evaluation looks columns up by their exact names.
             Case{{"analyze", path, "--metric", "net_profit=Net Profit", "--metric", "trades=trades"},
                  "corvane: --metric trades: no column 'trades'" + columns},
             Case{{"analyze", path, "--metric", "net_profit=Net Profit", "--param", "Level", "--param", "Lvl"},
                  "corvane: --param: no column 'Lvl'" + columns},
             Case{{"analyze", path, "--metric", "net_profit=Net Profit", "--metric", "net_profit=Trades"},
                  "corvane: --metric net_profit is given twice; give each key once " + keys},
             Case{{"analyze", path, "--metric", "pf=Profit Factor"},
                  "corvane: unknown metric key 'pf' (keys: profit_factor, recovery_factor, sharpe, drawdown, trades, "
                  "net_profit)\n"},
             Case{{"analyze", path, "--metric", "Profit Factor"},
                  "corvane: --metric expects KEY=COLUMN, got 'Profit Factor'\n"},
             Case{{"analyze", folder_.file("missing.csv")},
                  "corvane: cannot read '" + folder_.file("missing.csv") + "'\n"},
             Case{{"analyze", path, "--oos", folder_.file("later.csv")},
                  "corvane: cannot read '" + folder_.file("later.csv") + "'\n"},
         }) {
        // The arguments are wrong in a different way in each case, but the outcome has one shape:
        // the usage exit code, the exact message on the error stream and nothing on standard
        // output, so a script never receives half an answer.
        auto run = run_command(c.arguments);
        EXPECT_EQ(run.code, USAGE_ERROR_EXIT) << c.message;
        EXPECT_EQ(run.err, c.message);
        EXPECT_EQ(run.out, "");
    }
}

TEST_F(AnalyzeCommand, OutOfSampleFileOfAnotherType) {
    auto run = run_command({"analyze", sweep(), "--oos", folder_.write("later.pdf", "%PDF-1.4")});
    ASSERT_EQ(run.code, FAILURE_EXIT) << run.err;
    auto json = nlohmann::ordered_json::parse(run.out);
    // The failure is reported inside the oos entry, as an object with an error text, and not on
    // the error stream.
    EXPECT_EQ(json["oos"], nlohmann::ordered_json({{"error", "Unsupported file type for the out-of-sample results."}}));
}

TEST_F(AnalyzeCommand, PdfWrittenOrFailureReported) {
    auto path = sweep();
    auto pdf = folder_.file("report.pdf");
    auto written = run_command({"analyze", path, "--pdf", pdf});
    ASSERT_EQ(written.code, 0) << written.err;
    // The report entry repeats the path exactly as it was given on the command line.
    EXPECT_EQ(nlohmann::ordered_json::parse(written.out)["report"], pdf);
    EXPECT_TRUE(std::filesystem::exists(pdf));

    // The folders no/such do not exist in the temporary folder, so the PDF cannot be created
    // there. The JSON must still be printed, with a null report.
    auto failed = run_command({"analyze", path, "--pdf", folder_.file("no/such/dir.pdf")});
    ASSERT_EQ(failed.code, FAILURE_EXIT);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The rest of the message is left open.
    EXPECT_EQ(failed.err.rfind("PDF build failed: ", 0), 0u) << failed.err;
    EXPECT_TRUE(nlohmann::ordered_json::parse(failed.out)["report"].is_null());
}

}  // namespace
}  // namespace corvane::desktop
