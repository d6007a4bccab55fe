/*
 * Compares what the simulate command prints with direct calls to the simulator given the same
 * settings. simulate() adds the subcommand, checks that the run succeeded with the expected stderr
 * text, and returns the parsed JSON. Risk and trades per day outside their bounds are moved to the
 * nearest bound with a notice, while unreadable values and a simulation count out of range are
 * usage errors.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "corvane/simulator/challenge.h"
#include "corvane/simulator/risk_ladder.h"
#include "desktop/command_runner.h"

namespace corvane::desktop {
namespace {

using testing::run_command;

// Runs a simulation that must succeed; expected_err is what it should say on stderr.
nlohmann::ordered_json simulate(std::vector<std::string> arguments, const std::string& expected_err = "") {
    arguments.insert(arguments.begin(), "simulate");
    auto run = run_command(arguments);
    // EXPECT is used because ASSERT needs a function returning void; when a run printed no JSON,
    // parse() throws and the test fails there.
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.err, expected_err);
    EXPECT_TRUE(run.out.ends_with("}\n"));
    return nlohmann::ordered_json::parse(run.out);
}

TEST(SimulateCommand, DefaultsRunTheRouteDefaults) {
    // Only --sims is given, so the direct call below spells out the defaults: profit factor 1.3,
    // win rate 50, firm ftmo, risk 1.0, 5 trades a day and seed 42.
    auto json = simulate({"--sims", "500"});
    EXPECT_EQ(json, simulator::simulate_challenge(1.3, 50, "ftmo", 1.0, 5, 500, 42).public_dict());
    EXPECT_EQ(json["label"], "FTMO 2-Step");
    EXPECT_EQ(simulate({"--sims", "500"}), json);  // the same command twice gives the same figures
}

TEST(SimulateCommand, AppliesTheRouteBoundsAndSaysSo) {
    struct Case {
        std::vector<std::string> arguments;
        double risk_pct;
        int trades_per_day;
        std::string firm;
        // The exact stderr text; empty means that the value was taken without a notice.
        std::string err;
    };
    // The notice repeats the value as typed ("1e12") and names the bound used instead. The bounds
    // themselves are allowed, so a risk of 10 brings no notice. For trades per day a fraction does
    // not count against the upper bound: 50.5 is taken as 50 silently, while 0.5 is raised to 1
    // with a notice.
    for (const auto& c : std::vector<Case>{
             {{"--risk", "0"}, 0.05, 5, "ftmo", "corvane: --risk 0 is outside 0.05 to 10; using 0.05\n"},
             {{"--risk", "25"}, 10.0, 5, "ftmo", "corvane: --risk 25 is outside 0.05 to 10; using 10\n"},
             {{"--risk", "10"}, 10.0, 5, "ftmo", ""},
             {{"--risk", "+0.5"}, 0.5, 5, "ftmo", ""},
             {{"--trades-per-day", "0"}, 1.0, 1, "ftmo", "corvane: --trades-per-day 0 is outside 1 to 50; using 1\n"},
             {{"--trades-per-day", "-3"}, 1.0, 1, "ftmo", "corvane: --trades-per-day -3 is outside 1 to 50; using 1\n"},
             {{"--trades-per-day", "0.5"},
              1.0,
              1,
              "ftmo",
              "corvane: --trades-per-day 0.5 is outside 1 to 50; using 1\n"},
             {{"--trades-per-day", "120"},
              1.0,
              50,
              "ftmo",
              "corvane: --trades-per-day 120 is outside 1 to 50; using 50\n"},
             {{"--trades-per-day", "1e12"},
              1.0,
              50,
              "ftmo",
              "corvane: --trades-per-day 1e12 is outside 1 to 50; using 50\n"},
             // Whole days are simulated: a fraction inside the bounds is dropped, as the form drops it.
             {{"--trades-per-day", "2.9"}, 1.0, 2, "ftmo", ""},
             {{"--trades-per-day", "50.5"}, 1.0, 50, "ftmo", ""},
             {{"--risk", "12", "--trades-per-day", "99"},
              10.0,
              50,
              "ftmo",
              "corvane: --risk 12 is outside 0.05 to 10; using 10\n"
              "corvane: --trades-per-day 99 is outside 1 to 50; using 50\n"},
             {{"--firm", "the5ers_classic"}, 1.0, 5, "the5ers_classic", ""}}) {
        auto arguments = c.arguments;
        arguments.insert(arguments.end(), {"--sims", "50"});
        auto json = simulate(arguments, c.err);
        EXPECT_EQ(json["risk_pct"], c.risk_pct) << c.arguments[1];
        EXPECT_EQ(json["trades_per_day"], c.trades_per_day) << c.arguments[1];
        EXPECT_EQ(json["firm"], c.firm) << c.arguments[1];
    }
}

TEST(SimulateCommand, EdgeIsPassedThroughForTheSimulatorToBound) {
    auto json = simulate({"--pf", "1.5", "--win-rate", "99", "--seed", "7", "--sims", "50"});
    // 99 comes back as 95 with no notice on stderr, and the direct call below gets the unbounded
    // 99 too: the limit lies in the simulator, not in the command.
    EXPECT_EQ(json["win_rate_pct"], 95.0);
    EXPECT_EQ(json, simulator::simulate_challenge(1.5, 99, "ftmo", 1.0, 5, 50, 7).public_dict());
}

TEST(SimulateCommand, RiskLadderPrintsEveryLevelOfTheSameSettings) {
    auto json = simulate({"--risk-ladder", "--firm", "the5ers_classic", "--pf", "1.6", "--trades-per-day", "60",
                          "--sims", "300", "--seed", "9"},
                         "corvane: --trades-per-day 60 is outside 1 to 50; using 50\n");
    // The first 50 is the default win rate, the second the 60 trades a day after bounding.
    EXPECT_EQ(json, simulator::risk_ladder(1.6, 50, "the5ers_classic", 50, 300, 9).public_dict());
    // Asserted before the indexing, since operator[] on a non-const nlohmann array fills it with
    // nulls when the index is past its end.
    ASSERT_EQ(json["levels"].size(), 12u);
    EXPECT_EQ(json["levels"][0]["risk_pct"], 0.25);
    EXPECT_EQ(json["levels"][11]["risk_pct"], 3.0);

    auto run = run_command({"simulate", "--risk-ladder", "--risk", "2"});
    EXPECT_EQ(run.code, USAGE_ERROR_EXIT);
    EXPECT_NE(run.err.find("--risk excludes --risk-ladder"), std::string::npos) << run.err;
    EXPECT_TRUE(run.out.empty());
}

TEST(SimulateCommand, UnreadableValuesAreUsageErrors) {
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    // A leading plus is read ("+0.5" above), but it must not hide a second sign as in "+-1.5".
    // "nan" and "inf" are refused, though C++ number parsing accepts them, and so is "1,5",
    // because the whole text has to be a number. A --sims count outside 1 to 1000000 is refused
    // instead of being moved to a bound, and firm names are matched with their case.
    for (const auto& c :
         std::vector<Case>{{{"--pf", "abc"}, "corvane: --pf: 'abc' is not a number\n"},
                           {{"--pf", "+-1.5"}, "corvane: --pf: '+-1.5' is not a number\n"},
                           {{"--win-rate", ""}, "corvane: --win-rate: '' is not a number\n"},
                           {{"--risk", "1,5"}, "corvane: --risk: '1,5' is not a number\n"},
                           {{"--trades-per-day", "nan"}, "corvane: --trades-per-day: 'nan' is not a number\n"},
                           {{"--trades-per-day", "inf"}, "corvane: --trades-per-day: 'inf' is not a number\n"},
                           {{"--sims", "0"}, "corvane: --sims: '0' is not a whole number from 1 to 1000000\n"},
                           {{"--sims", "12.5"}, "corvane: --sims: '12.5' is not a whole number from 1 to 1000000\n"},
                           {{"--seed", "-1"}, "corvane: --seed: '-1' is not a non-negative whole number\n"},
                           {{"--firm", "acme"},
                            "corvane: --firm: unknown firm 'acme' (firms: ftmo, the5ers_new, the5ers_classic)\n"},
                           {{"--firm", "FTMO"},
                            "corvane: --firm: unknown firm 'FTMO' (firms: ftmo, the5ers_new, the5ers_classic)\n"}}) {
        auto arguments = c.arguments;
        arguments.insert(arguments.begin(), "simulate");
        auto run = run_command(arguments);
        EXPECT_EQ(run.code, USAGE_ERROR_EXIT) << c.arguments[1];
        EXPECT_EQ(run.err, c.message);
        EXPECT_TRUE(run.out.empty());
    }
}

}  // namespace
}  // namespace corvane::desktop
