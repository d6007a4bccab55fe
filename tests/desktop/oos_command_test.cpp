/*
 * Checks the oos command by its exit code and the JSON it prints, on sample reports and on small
 * files written here. In-sample figures come in through repeated --is options, and --recommended
 * narrows an optimisation table to the rows with those inputs. Results and error records go to
 * stdout, while a usage error leaves stdout empty and says why on stderr.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "desktop/command_runner.h"
#include "support/temp_folder.h"
#include "support/test_files.h"

namespace corvane::desktop {
namespace {

using testing::run_command;

TEST(OosCommand, ComparesARealReportWithInSampleFigures) {
    auto run = run_command({"oos", ::corvane::testing::sample_path("mt4_tester_html/trading-agent_StrategyTester.htm"),
                            "--is", "net_profit=20000", "--is", "profit_factor=2.5", "--is", "drawdown=1.0"});
    ASSERT_EQ(run.code, 0) << run.err;
    auto json = nlohmann::ordered_json::parse(run.out);
    EXPECT_EQ(json["oos_source"], "trading-agent_StrategyTester.htm");
    // No in-sample trades, so no expectancy: the profit-factor edge, (3.65 - 1) / (2.5 - 1).
    EXPECT_EQ(json["wfe_basis"], "profit-factor edge");
    // 2.65 / 1.5 is 1.767, given as a whole percentage: 177.
    EXPECT_EQ(json["wfe"], 177.0);
    EXPECT_EQ(json["level"], "robust");
    EXPECT_EQ(json["dd_flag"], true);  // 1.73 % against 1.0 %
    EXPECT_EQ(json["rows"][0]["key"], "profit_factor");
    EXPECT_EQ(json["rows"][1]["key"], "expectancy");
    // The row is kept although its in-sample side is null, since the report supplies its own
    // expectancy.
    EXPECT_TRUE(json["rows"][1]["is"].is_null());
    EXPECT_EQ(json["rows"][1]["oos"], 266.32);
}

TEST(OosCommand, RecommendedInputsNarrowAnOptimisation) {
    auto path = ::corvane::testing::sample_path("mt4_optimizer_html/EA_OptimizationReport_MAs_TP1000_SL200.htm");
    auto matched = run_command({"oos", path, "--recommended", R"({"FastMAPeriod": 30, "SlowMAPeriod": 75})"});
    ASSERT_EQ(matched.code, 0) << matched.err;
    auto json = nlohmann::ordered_json::parse(matched.out);
    EXPECT_EQ(json["matched_point"], true);
    // The two inputs pick one row; the same file without them counts all 500 below.
    EXPECT_EQ(json["n_rows"], 1);

    auto all_rows = run_command({"oos", path});
    ASSERT_EQ(all_rows.code, 0) << all_rows.err;
    json = nlohmann::ordered_json::parse(all_rows.out);
    EXPECT_EQ(json["matched_point"], false);
    EXPECT_EQ(json["n_rows"], 500);
}

TEST(OosCommand, ErrorRecordsAndUsageErrors) {
    ::corvane::testing::TempFolder folder;
    // The text file holds a profit factor but is refused for its type; the CSV has an accepted
    // type but no metric column.
    auto text = folder.write("oos.txt", "Profit Factor\n1.3\n");
    auto csv = folder.write("oos.csv", "Alpha,Beta\nfoo,bar\n");

    auto unsupported = run_command({"oos", text});
    EXPECT_EQ(unsupported.code, FAILURE_EXIT);
    EXPECT_EQ(unsupported.out, "{\n  \"error\": \"Unsupported file type for the out-of-sample results.\"\n}\n");

    auto unreadable = run_command({"oos", csv});
    EXPECT_EQ(unreadable.code, FAILURE_EXIT);
    EXPECT_EQ(nlohmann::ordered_json::parse(unreadable.out)["error"],
              "Couldn't read out-of-sample performance from that file. Export it with the same metric columns as your "
              "optimization file.");

    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    // It begins with the quote that closes the echoed value, so a case supplies the text up to
    // there.
    const std::string not_an_object =
        "' is not a JSON object (give input names with their values, e.g. {\"Period\": 14})\n";
    // A bad option is reported even when an earlier one is good, as with "drawdown=" after
    // "sharpe=1.2". "[30, 75]" is valid JSON but an array, so it gets the same message as broken
    // JSON.
    for (const auto& c : std::vector<Case>{
             {{"--is", "recovery_factor=2"},
              "corvane: unknown in-sample key 'recovery_factor' (keys: profit_factor, sharpe, drawdown, trades, "
              "net_profit)\n"},
             {{"--is", "sharpe"}, "corvane: --is expects KEY=VALUE, got 'sharpe'\n"},
             {{"--is", "trades=lots"}, "corvane: --is trades: 'lots' is not a number\n"},
             {{"--is", "sharpe=1.2", "--is", "drawdown="}, "corvane: --is drawdown: '' is not a number\n"},
             {{"--recommended", "{not json"}, "corvane: --recommended: '{not json" + not_an_object},
             {{"--recommended", "[30, 75]"}, "corvane: --recommended: '[30, 75]" + not_an_object}}) {
        auto arguments = c.arguments;
        // This CSV alone ends with FAILURE_EXIT, so a usage error here means that the options are
        // judged before the file's content.
        arguments.insert(arguments.begin(), {"oos", csv});
        auto run = run_command(arguments);
        EXPECT_EQ(run.code, USAGE_ERROR_EXIT) << c.message;
        EXPECT_EQ(run.err, c.message);
        EXPECT_EQ(run.out, "");
    }
    auto missing = run_command({"oos", folder.file("none.csv")});
    EXPECT_EQ(missing.code, USAGE_ERROR_EXIT);
    EXPECT_EQ(missing.err, "corvane: cannot read '" + folder.file("none.csv") + "'\n");
}

}  // namespace
}  // namespace corvane::desktop
