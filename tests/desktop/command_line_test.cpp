/*
 * Pins the command line's contract with scripts: help texts, exit codes, and which stream carries
 * a message. Commands run in-process through a small wrapper that hands back the code and both
 * outputs. The last test lowers the descriptor limit to provoke an internal failure.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/command_runner.h"
#include "support/descriptor_limit.h"
#include "support/test_files.h"

namespace corvane::desktop {
namespace {

// Replaces both strings on each call, so nothing from an earlier run remains in them.
int run(std::vector<std::string> arguments, std::string& out, std::string& err) {
    auto run = testing::run_command(std::move(arguments));
    out = run.out;
    err = run.err;
    return run.code;
}

TEST(CommandLine, HelpExplainsItself) {
    std::string out, err;
    EXPECT_EQ(run({"--help"}, out, err), 0);
    EXPECT_NE(out.find("inspect"), std::string::npos);
    EXPECT_EQ(run({"inspect", "--help"}, out, err), 0);
    EXPECT_NE(out.find("FILE"), std::string::npos);
}

TEST(CommandLine, SubcommandHelpStatesWhatScriptsRelyOn) {
    // Phrases are matched as unbroken text, so a line wrapped inside one in the help output fails
    // the test.
    struct Case {
        std::string subcommand;
        std::vector<std::string> phrases;
    };
    for (const auto& c : std::vector<Case>{
             {"analyze",
              {"Any --metric or --param replaces that automatic mapping as a whole",
               "1 when the analysis, the out-of-sample comparison or the PDF failed"}},
             {"oos",
              {"(keys: profit_factor, sharpe, drawdown, trades, net_profit)", "1 when the file gave no comparison"}},
             {"inspect", {"1 when the file gave none"}},
             {"simulate", {"Firm: ftmo, the5ers_new, the5ers_classic", "(0.05 to 10", "(1 to 50", "--risk-ladder"}}}) {
        std::string out, err;
        EXPECT_EQ(run({c.subcommand, "--help"}, out, err), 0) << c.subcommand;
        for (const auto& phrase : c.phrases)
            EXPECT_NE(out.find(phrase), std::string::npos) << c.subcommand << ": " << phrase << "\n" << out;
    }
}

TEST(CommandLine, UnknownOptionIsUsageError) {
    std::string out, err;
    // A missing required file ends with the same code as an unknown option.
    EXPECT_EQ(run({"inspect"}, out, err), USAGE_ERROR_EXIT);
    EXPECT_EQ(run({"--bogus"}, out, err), USAGE_ERROR_EXIT);
}

TEST(CommandLine, InternalFailureIsReportedAsOneAndPrintsNoResult) {
    const std::string workbook = ::corvane::testing::sample_path("xls_legacy/RMBI-Capstone_backtest.xls");
    for (const char* command : {"inspect", "analyze"}) {
        std::string out, err;
        // The same run with descriptors to spare first: the sanitizers' runtime checks each new
        // object type once, through a pipe of its own, and must not meet the limit below.
        run({command, workbook}, out, err);
        out.clear();
        err.clear();
        // Declared outside the block so that the limit is lifted again before the checks run.
        int code = 0;
        {
            // One to read the file; the reader's worker then finds no room for its pipe.
            ::corvane::testing::DescriptorLimit limit(1);
            code = run({command, workbook}, out, err);
        }
        EXPECT_EQ(code, 1) << command;
        // Nothing may reach stdout, where a script would take it for a result.
        EXPECT_EQ(out, "") << command;
        EXPECT_EQ(err,
                  "corvane: internal error: The legacy Excel workbook reader could not be started (pipe2: Too many "
                  "open files).\n")
            << command;
    }
}

}  // namespace
}  // namespace corvane::desktop
