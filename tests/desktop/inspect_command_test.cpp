/*
 * Runs the inspect command on small files written for each test and checks the exit code, stdout
 * and stderr. The fixture keeps the streams of the latest run, and the tests parse stdout as JSON.
 * A plan that fails is still JSON on stdout, while a path that cannot be read leaves stdout empty
 * and puts one line on stderr.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "desktop/command_runner.h"
#include "support/temp_folder.h"

namespace corvane::desktop {
namespace {

// A scratch directory of its own for each test, removed with its files when the test ends.
class InspectCommand : public ::testing::Test {
protected:
    // Each call overwrites out_ and err_, so a test has to check them before it runs the command
    // again.
    int inspect(const std::string& path) {
        auto run = testing::run_command({"inspect", path});
        out_ = run.out;
        err_ = run.err;
        return run.code;
    }

    ::corvane::testing::TempFolder directory_;
    std::string out_, err_;
};

// Row 10 reads "10,1.10,2": Fast cycles through 1, 2, 3, 0, so its values repeat while those of
// Pass do not.
std::string passes_csv(std::size_t rows) {
    std::string text = "Pass,Profit Factor,Fast\n";
    for (std::size_t row = 1; row <= rows; ++row)
        text += std::to_string(row) + ",1." + std::to_string(row) + "," + std::to_string(row % 4) + "\n";
    return text;
}

TEST_F(InspectCommand, PrintsThePlanAsOneJsonLine) {
    ASSERT_EQ(inspect(directory_.write("passes.csv", passes_csv(10))), 0);
    EXPECT_EQ(err_, "");
    ASSERT_FALSE(out_.empty());
    EXPECT_EQ(out_.back(), '\n');
    EXPECT_EQ(out_.find('\n'), out_.size() - 1);
    auto plan = nlohmann::ordered_json::parse(out_);
    // Only ordered_json keeps the printed order; plain json sorts its keys and would put "error"
    // first.
    EXPECT_EQ(plan.begin().key(), "ok");
    EXPECT_EQ(plan["ok"], true);
    EXPECT_TRUE(plan["error"].is_null());
    EXPECT_EQ(plan["metrics"]["profit_factor"], "Profit Factor");
    EXPECT_EQ(plan["params"], nlohmann::ordered_json::array({"Fast"}));
}

TEST_F(InspectCommand, FailedPlanIsPrintedAndExitsOne) {
    ASSERT_EQ(inspect(directory_.write("short.csv", passes_csv(3))), FAILURE_EXIT);
    EXPECT_EQ(err_, "");
    auto plan = nlohmann::json::parse(out_);
    EXPECT_EQ(plan["ok"], false);
    EXPECT_EQ(plan["error"],
              "Not enough optimization passes (need ~8+ rows). Export the full optimization results, not a single "
              "backtest.");
}

TEST_F(InspectCommand, FileNameChoosesTheReader) {
    // The same text read as XML is a SpreadsheetML document without rows.
    ASSERT_EQ(inspect(directory_.write("Export.XML", "<?mso-application progid=\"Excel.Sheet\"?><Workbook/>")),
              FAILURE_EXIT);
    EXPECT_EQ(nlohmann::json::parse(out_)["error"],
              "Could not read the file: No rows found in this XML — is it a MetaTrader optimization export?");
}

TEST_F(InspectCommand, UnreadablePathIsAUsageError) {
    for (const std::string& path : {directory_.file("missing.csv"), directory_.path().string()}) {
        EXPECT_EQ(inspect(path), USAGE_ERROR_EXIT) << path;
        EXPECT_EQ(out_, "") << path;
        // On empty text find() gives npos and size() - 1 wraps to the same value, so the one-line
        // check below would pass without this.
        ASSERT_FALSE(err_.empty()) << path;
        EXPECT_EQ(err_.find('\n'), err_.size() - 1) << err_;
        EXPECT_NE(err_.find(path), std::string::npos) << err_;
    }
}

}  // namespace
}  // namespace corvane::desktop
