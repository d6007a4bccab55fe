// The command line over inputs that grow in one dimension; bounded by the test's time-out.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "desktop/command_runner.h"
#include "support/temp_folder.h"

namespace corvane::desktop {
namespace {

// Guards against work that grows with the square of the column count: 100,000 inputs are each
// named by a --param, and a lookup scanning all columns per name would take about ten billion
// steps. Each column gets 12 distinct values over the 12 passes, since 7 and 13 share no factor;
// c0 runs 0, 7, 1, 8 and so on.
TEST(Growth, AnalyzeChecksEveryNamedInputOfAWideExportOnce) {
    constexpr int inputs = 100'000;
    std::string csv;
    for (int input = 0; input < inputs; ++input)
        csv += "c" + std::to_string(input) + ",";
    csv += "Profit Factor\n";
    for (int pass = 0; pass < 12; ++pass) {
        for (int input = 0; input < inputs; ++input)
            csv += std::to_string((pass * 7 + input) % 13) + ",";
        csv += std::to_string(1.0 + pass * 0.25) + "\n";
    }
    ::corvane::testing::TempFolder folder;
    std::vector<std::string> arguments = {"analyze", folder.write("wide.csv", csv), "--metric",
                                          "profit_factor=Profit Factor"};
    for (int input = 0; input < inputs; ++input) {
        arguments.push_back("--param");
        arguments.push_back("c" + std::to_string(input));
    }
    auto run = testing::run_command(arguments);
    ASSERT_EQ(run.code, 0) << run.err.substr(0, 500);
    auto result = nlohmann::ordered_json::parse(run.out)["result"];
    EXPECT_EQ(result["params"].size(), std::size_t{inputs});

    // One unknown name after all the valid ones must be a usage error. Only the start of the
    // message is compared, because the column list that follows may be long.
    arguments.push_back("--param");
    arguments.push_back("absent");
    auto unknown = testing::run_command(arguments);
    EXPECT_EQ(unknown.code, 2);
    EXPECT_EQ(unknown.err.rfind("corvane: --param: no column 'absent' in wide.csv (columns: c0, c1, ", 0), 0u);
}

}  // namespace
}  // namespace corvane::desktop
