#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <unistd.h>

#include "desktop/command_runner.h"
#include "support/test_files.h"

namespace corvane::desktop {
namespace {

using testing::run_command;

TEST(OosCommand, ComparesARealReportWithInSampleFigures) {
    auto run = run_command({"oos", ::corvane::testing::sample_path("mt4_tester_html/trading-agent_StrategyTester.htm"),
                            "--is", "trades=lots", "--is", "net_profit=20000", "--is", "profit_factor=2.5", "--is",
                            "drawdown=1.0"});
    ASSERT_EQ(run.code, 0) << run.err;
    auto json = nlohmann::ordered_json::parse(run.out);
    EXPECT_EQ(json["oos_source"], "trading-agent_StrategyTester.htm");
    // Trades did not read, so no expectancy: the profit-factor edge, (3.65 - 1) / (2.5 - 1).
    EXPECT_EQ(json["wfe_basis"], "profit-factor edge");
    EXPECT_EQ(json["wfe"], 177.0);
    EXPECT_EQ(json["level"], "robust");
    EXPECT_EQ(json["dd_flag"], true);  // 1.73 % against 1.0 %
    EXPECT_EQ(json["rows"][0]["key"], "profit_factor");
    EXPECT_EQ(json["rows"][1]["key"], "expectancy");
    EXPECT_TRUE(json["rows"][1]["is"].is_null());
    EXPECT_EQ(json["rows"][1]["oos"], 266.32);
}

TEST(OosCommand, RecommendedInputsNarrowAnOptimisation) {
    auto path = ::corvane::testing::sample_path("mt4_optimizer_html/EA_OptimizationReport_MAs_TP1000_SL200.htm");
    auto matched = run_command({"oos", path, "--recommended", R"({"FastMAPeriod": 30, "SlowMAPeriod": 75})"});
    ASSERT_EQ(matched.code, 0) << matched.err;
    auto json = nlohmann::ordered_json::parse(matched.out);
    EXPECT_EQ(json["matched_point"], true);
    EXPECT_EQ(json["n_rows"], 1);

    auto invalid = run_command({"oos", path, "--recommended", "{not json"});
    ASSERT_EQ(invalid.code, 0) << invalid.err;
    auto all_rows = nlohmann::ordered_json::parse(invalid.out);
    EXPECT_EQ(all_rows["matched_point"], false);
    EXPECT_EQ(all_rows["n_rows"], 500);
}

TEST(OosCommand, ErrorRecordsAndUsageErrors) {
    auto folder = std::filesystem::temp_directory_path() / ("corvane_oos_cli_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    auto text = (folder / "oos.txt").string();
    auto csv = (folder / "oos.csv").string();
    std::ofstream(text) << "Profit Factor\n1.3\n";
    std::ofstream(csv) << "Alpha,Beta\nfoo,bar\n";

    auto unsupported = run_command({"oos", text});
    EXPECT_EQ(unsupported.code, 0);
    EXPECT_EQ(unsupported.out, "{\n  \"error\": \"Unsupported file type for the out-of-sample results.\"\n}\n");

    auto unreadable = run_command({"oos", csv});
    EXPECT_EQ(unreadable.code, 0);
    EXPECT_EQ(nlohmann::ordered_json::parse(unreadable.out)["error"],
              "Couldn't read out-of-sample performance from that file. Export it with the same metric columns as your "
              "optimization file.");

    auto bad_key = run_command({"oos", csv, "--is", "recovery_factor=2"});
    EXPECT_EQ(bad_key.code, usage_error_exit);
    EXPECT_EQ(bad_key.err,
              "corvane: unknown in-sample key 'recovery_factor' (keys: profit_factor, sharpe, drawdown, trades, "
              "net_profit)\n");
    auto no_equals = run_command({"oos", csv, "--is", "sharpe"});
    EXPECT_EQ(no_equals.code, usage_error_exit);
    EXPECT_EQ(no_equals.err, "corvane: --is expects KEY=VALUE, got 'sharpe'\n");
    auto missing = run_command({"oos", (folder / "none.csv").string()});
    EXPECT_EQ(missing.code, usage_error_exit);
    EXPECT_EQ(missing.err, "corvane: cannot read '" + (folder / "none.csv").string() + "'\n");
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace corvane::desktop
