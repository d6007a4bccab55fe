/*
 * Checks the strategy screener, which judges an EA's inputs mostly by their names and returns
 * flags, a level, a headline and a fit verdict. Flags come out in a fixed order whatever order the
 * inputs have: martingale or averaging, grid, many positions, hedging, scalping, and last the
 * stop-loss note. One unfit flag makes the strategy unfit; otherwise any flag, the note included,
 * gives caution. The table runs the rules with a stop-loss added, and the later tests cover how
 * rules affect each other and pin the exact texts.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "corvane/strategy/screener.h"

namespace corvane::strategy {
namespace {

using Inputs = std::vector<ScreenInput>;

const std::string CAUTION = "Usable, but review these against your firm's prohibited-practices rules first.";
const std::string OK = "No prohibited strategy mechanics detected in the inputs.";

// A stop-loss input keeps the stop-loss note out of the way of the rule under test.
Inputs with_stop(Inputs inputs) {
    inputs.push_back({"StopLoss", std::int64_t{50}});
    return inputs;
}

// Keeps the flags in order, so the comparisons check their order as well as their presence.
std::vector<std::string> titles(const ScreenResult& result) {
    std::vector<std::string> out;
    for (const auto& flag : result.flags)
        out.push_back(flag.title);
    return out;
}

struct RuleCase {
    const char* label;
    Inputs inputs;
    std::vector<std::string> titles;
    std::string level;
};

void PrintTo(const RuleCase& c, std::ostream* out) { *out << c.label; }

class ScreenerRules : public ::testing::TestWithParam<RuleCase> {};

TEST_P(ScreenerRules, RaisesExactlyTheExpectedFlags) {
    const auto& param = GetParam();
    ScreenResult result = screen_strategy(with_stop(param.inputs));
    EXPECT_EQ(titles(result), param.titles);
    EXPECT_EQ(result.level, param.level);
    // A caution still fits: the verdict turns false for unfit alone.
    EXPECT_EQ(result.fit, param.level != "unfit");
}

// Number rules read the value: a multiplier is flagged above 1, so 1.5 and the integer 2 are and
// 1.0 is not, and MaxOpenTrades is flagged at 3 but not at 1. A multiplier given as a boolean, as
// the text "2" or with no value raises nothing. Word rules look at the name alone, so
// UseMartingale at 0, UseDCA at false and even DisableHedge at true are flagged. The values spell
// out their types, std::int64_t{1} or 1.0, to choose which kind of value the input holds.
INSTANTIATE_TEST_SUITE_P(
    Table, ScreenerRules,
    ::testing::Values(
        RuleCase{"multiplier_one", {{"LotMultiplier", 1.0}}, {}, "ok"},
        RuleCase{"multiplier_above_one", {{"LotMultiplier", 1.5}}, {"Martingale / size increase after losses"}, "unfit"},
        RuleCase{"multiplier_integer_two",
                 {{"Exponent", std::int64_t{2}}},
                 {"Martingale / size increase after losses"},
                 "unfit"},
        RuleCase{"multiplier_boolean", {{"LotMultiplier", true}}, {}, "ok"},
        RuleCase{"multiplier_text", {{"LotMultiplier", std::string("2")}}, {}, "ok"},
        RuleCase{"multiplier_absent", {{"LotMultiplier", std::monostate{}}}, {}, "ok"},
        RuleCase{"martingale_word_zero",
                 {{"UseMartingale", std::int64_t{0}}},
                 {"Martingale / size increase after losses"},
                 "unfit"},
        RuleCase{"martingale_word_boolean",
                 {{"UseMartingale", false}},
                 {"Martingale / size increase after losses"},
                 "unfit"},
        RuleCase{"grid_alone", {{"GridSpacing", 20.0}}, {"Grid stacking"}, "caution"},
        RuleCase{"max_open_one", {{"MaxOpenTrades", std::int64_t{1}}}, {}, "ok"},
        RuleCase{"max_open_three", {{"MaxOpenTrades", std::int64_t{3}}}, {"Many simultaneous positions"}, "caution"},
        RuleCase{"max_open_boolean", {{"Max Orders", true}}, {}, "ok"},
        RuleCase{"averaging_alone", {{"UseDCA", false}}, {"Averaging into losing positions"}, "unfit"},
        RuleCase{"hedge_off", {{"DisableHedge", true}}, {"Hedging"}, "caution"},
        RuleCase{"scalper", {{"ScalpMode", std::int64_t{1}}}, {"Scalping / HFT signals"}, "caution"},
        RuleCase{"hft", {{"HFT_filter", 0.5}}, {"Scalping / HFT signals"}, "caution"},
        RuleCase{"plain_inputs", {{"FastMA", std::int64_t{12}}, {"SlowMA", std::int64_t{26}}}, {}, "ok"},
        RuleCase{"every_caution",
                 {{"Grid", 1.0}, {"MaxTrades", 4.0}, {"Hedge", true}, {"scalp", true}},
                 {"Grid stacking", "Many simultaneous positions", "Hedging", "Scalping / HFT signals"},
                 "caution"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(Screener, EmptyInputListIsOkWithoutFlags) {
    // With no inputs at all even the stop-loss note stays away; a single unrelated input is enough
    // to bring it out, as the next test shows.
    ScreenResult result = screen_strategy({});
    EXPECT_TRUE(result.fit);
    EXPECT_EQ(result.level, "ok");
    EXPECT_EQ(result.headline, OK);
    EXPECT_TRUE(result.flags.empty());
}

TEST(Screener, MissingStopLossGivesTheNoteAndCaution) {
    ScreenResult result = screen_strategy({{"FastMA", std::int64_t{12}}});
    ASSERT_EQ(result.flags.size(), 1u);
    const ScreenFlag& note = result.flags[0];
    // The flag's own level is "note", yet it moves the overall level to caution while the strategy
    // still fits.
    EXPECT_EQ(note.level, "note");
    EXPECT_EQ(note.title, "No stop-loss input detected");
    EXPECT_EQ(note.detail,
              "The5ers requires a stop-loss on every trade. If your stop is hard-coded in the EA this is fine — "
              "otherwise add one before attempting a challenge.");
    // The note is about an input that is not there, so it has no names to list.
    EXPECT_TRUE(note.inputs.empty());
    EXPECT_TRUE(result.fit);
    EXPECT_EQ(result.level, "caution");
    EXPECT_EQ(result.headline, CAUTION);
}

TEST(Screener, StopLossNamesCountWhateverTheirValue) {
    // Case, spaces, underscores and hyphens make no difference, and a value of 0 counts too: the
    // rule asks whether the input exists, not whether it is set.
    for (const char* name : {"StopLoss", "stop_loss", "Stop Loss", "STOP-LOSS", "StopPips", "stop pips", "StopDistance",
                             "stop_distance", "SL_Pips", "SLPips"}) {
        ScreenResult result = screen_strategy({{"FastMA", std::int64_t{12}}, {name, std::int64_t{0}}});
        EXPECT_TRUE(result.flags.empty()) << name;
        EXPECT_EQ(result.level, "ok") << name;
    }
}

TEST(Screener, MartingaleWithGridNamesBothInTheHeadline) {
    ScreenResult result = screen_strategy(with_stop({{"GridStep", 15.0}, {"LotMultiplier", 1.6}}));
    ASSERT_EQ(result.flags.size(), 2u);
    EXPECT_EQ(result.flags[0].level, "unfit");
    EXPECT_EQ(result.flags[1].title, "Grid stacking");
    // A grid on its own is a caution; beside a martingale it becomes unfit, and the headline then
    // names both.
    EXPECT_EQ(result.flags[1].level, "unfit");
    EXPECT_FALSE(result.fit);
    EXPECT_EQ(result.headline,
              "Not suitable for prop-firm challenges as configured — martingale, grid stacking detected in the "
              "inputs.");
}

TEST(Screener, AveragingUnderMartingaleIsNotListedAndDoesNotRaiseGrid) {
    // Averaging is unfit on its own but gets no flag once martingale is found.
    ScreenResult with_martingale = screen_strategy(
        with_stop({{"Averaging", true}, {"Martingale", true}, {"GridSize", 10.0}}));
    EXPECT_EQ(titles(with_martingale),
              (std::vector<std::string>{"Martingale / size increase after losses", "Grid stacking"}));
    // The input left out must not turn up under another flag either.
    for (const auto& flag : with_martingale.flags)
        for (const auto& name : flag.inputs)
            EXPECT_NE(name, "Averaging");

    ScreenResult averaging_only = screen_strategy(with_stop({{"Averaging", true}, {"GridSize", 10.0}}));
    ASSERT_EQ(averaging_only.flags.size(), 2u);
    // Only martingale raises the grid here, so beside averaging it stays a caution and is left out
    // of the headline.
    EXPECT_EQ(averaging_only.flags[1].level, "caution");
    EXPECT_EQ(averaging_only.headline,
              "Not suitable for prop-firm challenges as configured — averaging into losing positions detected in "
              "the inputs.");
}

TEST(Screener, FlagsCarryExactTextsAndNamesAsPassed) {
    // There is no stop-loss here, so the note closes the list as a fourth flag. Grid_Hedge matches
    // two rules and is named under both.
    ScreenResult result = screen_strategy({{"Grid_Hedge", true}, {"LotMultiplier", 2.0}, {"lot mult B", 3.0}});
    ASSERT_EQ(result.flags.size(), 4u);
    const ScreenFlag& martingale = result.flags[0];
    EXPECT_EQ(martingale.detail,
              "These inputs increase position size after a loss. The5ers explicitly prohibits "
              "cost-averaging/martingale, and against a static 10% max drawdown one losing streak can wipe the "
              "account with no recovery room.");
    // Names keep their case and spaces, and stand in the order of the inputs.
    EXPECT_EQ(martingale.inputs, (std::vector<std::string>{"LotMultiplier", "lot mult B"}));
    EXPECT_EQ(result.flags[1].inputs, std::vector<std::string>{"Grid_Hedge"});
    EXPECT_EQ(result.flags[1].detail,
              "Grid entries pile on correlated exposure that can hit the daily and max-drawdown limits at once. A "
              "fixed-size grid may be allowed, but any size increase makes it a prohibited martingale-grid — check "
              "the firm's rules.");
    EXPECT_EQ(result.flags[2].title, "Hedging");
    EXPECT_EQ(result.flags[2].inputs, std::vector<std::string>{"Grid_Hedge"});
    EXPECT_EQ(result.flags[3].level, "note");
}

TEST(Screener, RemainingDetailsAreVerbatim) {
    // SL alone is not taken as a stop-loss, unlike SL_Pips, so the note appears as the fifth flag.
    // The other four inputs raise one flag each.
    ScreenResult result = screen_strategy(
        {{"AddToLoss averaging", true}, {"MaxPositions", 5.0}, {"hedge", true}, {"scalp", true}, {"SL", 1.0}});
    ASSERT_EQ(result.flags.size(), 5u);
    EXPECT_EQ(result.flags[0].detail,
              "Cost-averaging / DCA into losers is prohibited by firms such as The5ers and stacks drawdown that "
              "breaches the max-loss limit.");
    EXPECT_EQ(result.flags[1].detail,
              "Several open trades at once concentrate risk: one adverse move hits every leg together and can trip "
              "the daily-loss limit in a single session.");
    EXPECT_EQ(result.flags[2].detail,
              "Opposite-direction positions are restricted at several firms and banned across connected accounts at "
              "FTMO.");
    EXPECT_EQ(result.flags[3].detail,
              "Sub-second scalping and high order rates are prohibited at both FTMO (hyperactivity / feed-exploit "
              "rules) and The5ers.");
    EXPECT_EQ(result.flags[4].title, "No stop-loss input detected");
}

TEST(Screener, PublicDictHasTheRecordKeysInOrder) {
    ScreenResult result = screen_strategy({{"GridSpacing", 5.0}});
    nlohmann::ordered_json dict = result.public_dict();
    std::vector<std::string> keys;
    for (const auto& item : dict.items())
        keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"fit", "level", "headline", "flags"}));
    ASSERT_EQ(dict["flags"].size(), 2u);
    // Comparing the dumped text pins the key order and the value types at once. The detail can be
    // pasted in as it is because it holds no quotes or backslashes, and dump leaves its dash
    // unescaped by default.
    EXPECT_EQ(dict["flags"][0].dump(), R"({"level":"caution","title":"Grid stacking","detail":")" +
                                           result.flags[0].detail + R"(","inputs":["GridSpacing"]})");
    EXPECT_EQ(dict["flags"][1]["inputs"], nlohmann::ordered_json::array());
    EXPECT_EQ(dict["fit"], true);
}

}  // namespace
}  // namespace corvane::strategy
