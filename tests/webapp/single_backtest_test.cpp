/*
 * Checks how a single backtest uploaded in place of optimisation results is recognised, and what
 * notice it earns. Sample files go through column inspection first, and their bytes and column
 * names then go together to single_backtest_notice, as in the inspect route. The later tests feed
 * that function by hand, with empty bytes or a harmless column list, so that one source of
 * evidence at a time decides the outcome. The last test covers the splitting of headers into
 * lower-case words.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "corvane/core/columns.h"
#include "corvane/webapp/single_backtest.h"
#include "support/test_files.h"

namespace corvane::webapp {
namespace {

constexpr std::string_view TESTER_REPORT =
    "This looks like a Strategy Tester report of a single backtest, not "
    "optimisation results.";
constexpr std::string_view TRADE_LIST =
    "This looks like the trade list of a single backtest, not optimisation "
    "results.";

// What the inspect route sees: the sample's bytes and the columns its plan lists.
std::optional<SingleBacktestNotice> notice_for_sample(const std::string& relative) {
    // The relative path serves twice: it locates the sample on disk and is handed to the
    // inspection as the file's name.
    const std::string bytes = testing::read_bytes(testing::sample_path(relative));
    auto plan = core::inspect_columns(bytes, relative);
    // The outer ok() says a plan came back, the inner ok that the plan itself succeeded; the first
    // must be tested before the second is read. EXPECT is used because gtest's ASSERT macros
    // return without a value, which doesn't compile in a function returning an optional.
    EXPECT_TRUE(plan.ok() && plan->ok) << relative;
    // After a failed inspection the notice is still computed, from the bytes and an empty column
    // list, so the caller's own expectation runs too.
    return single_backtest_notice(bytes, plan.ok() ? plan->all_columns : std::vector<std::string>());
}

TEST(SingleBacktestNotice, RecognisesEverySingleBacktestSampleAndNoOptimisation) {
    struct Case {
        std::string file;
        std::string_view title;  // empty: no notice
    };
    for (const auto& c : std::vector<Case>{
             {"ninjatrader_csv/Bayesian-AI_NinjaTrader_Grid_2026-07-18_06-27_PM.csv", TRADE_LIST},
             {"other_platform_csv/FXReplay_April_1st-11th_analytics.csv", TRADE_LIST},
             {"mt4_tester_html/MQL4_experts_StrategyTester.htm", TESTER_REPORT},
             {"mt4_tester_html/swing_15min.htm", TESTER_REPORT},
             {"mt4_tester_html/trading-agent_StrategyTester.htm", TESTER_REPORT},
             {"mt5_tester_html/MT5ws_h1_short_breakout_strict-oos_ja.htm", TESTER_REPORT},
             {"mt5_tester_html/didinska-MT5_zero_to_hero_report.html", TESTER_REPORT},
             {"mt5_tester_xlsx/ORB_Scalper_MT5_March_25th-28th_analytics.xlsx", TESTER_REPORT},
             {"mt4_optimizer_html/EA_OptimizationReport_MAs_TP1000_SL200.htm", ""},
             {"mt5_optimizer_xml/MT5ws_fractal_trend_research-m1-search.htm.xml", ""},
             {"xlsx_workbooks/Expert-Advisor_ReportOptimizer.xlsx", ""},
             {"sweep_csv/The_Unexpected_Trader_optimization_results.csv", ""},
             {"sweep_csv/nj-quant_optuna_trials.csv", ""},
             {"sweep_csv/cryptotradingbot_initial_optimisation_results.csv", ""},
         }) {
        auto notice = notice_for_sample(c.file);
        EXPECT_EQ(notice ? notice->title : "", c.title) << c.file;
    }
}

TEST(SingleBacktestNotice, NamesTheColumnsAndSuggestsTheOutOfSampleUpload) {
    // The notice quotes the headers as the file spells them, prices before times and entry before
    // exit. The full text is compared, so any rewording of the notice has to be repeated here.
    auto notice = notice_for_sample("ninjatrader_csv/Bayesian-AI_NinjaTrader_Grid_2026-07-18_06-27_PM.csv");
    ASSERT_TRUE(notice);
    EXPECT_EQ(
        notice->detail,
        "Its columns \u201cEntry price\u201d, \u201cExit price\u201d, \u201cEntry time\u201d and \u201cExit time\u201d "
        "describe one trade per row. Corvane "
        "analyses optimisation results, one row per tested set of inputs: read as passes, a single "
        "backtest's trades give recommended inputs that mean nothing. To check this backtest against an "
        "analysis, go back and upload your optimisation export with this file as its out-of-sample export. "
        "If these rows really are optimisation passes, go on with the mapping below.");
    // The same four roles under other spellings: avgClosePrice counts as the exit price, dateStart
    // and dateEnd as the two times. The opening is enough here, as the full wording is compared
    // above.
    auto fx_replay = notice_for_sample("other_platform_csv/FXReplay_April_1st-11th_analytics.csv");
    ASSERT_TRUE(fx_replay);
    EXPECT_TRUE(
        fx_replay->detail.starts_with("Its columns \u201centryPrice\u201d, \u201cavgClosePrice\u201d, "
                                      "\u201cdateStart\u201d and \u201cdateEnd\u201d "))
        << fx_replay->detail;
}

TEST(SingleBacktestNotice, ColumnRules) {
    struct Case {
        const char* label;
        std::vector<std::string> columns;
        std::string_view title;
    };
    // A trade list needs prices and times together; either pair alone may be an optimisation's
    // inputs. Open and close work like entry and exit. The French order list has one time and one
    // price, and is recognised beside its S/L and T/P columns, while SL and TP next to Pass and
    // Profit are not enough.
    for (const auto& c : std::vector<Case>{
             // A session window among an optimisation's inputs is a time pair without prices.
             {"session_inputs", {"Pass", "Profit", "StartTime", "EndTime", "EntryHour", "ExitHour"}, ""},
             {"prices_without_times", {"Pass", "Profit", "EntryPrice", "ExitPrice"}, ""},
             {"entry_and_exit", {"Trade", "Open Time", "Open Price", "Close Time", "Close Price", "Profit"}, TRADE_LIST},
             {"tester_order_list", {"#", "Heure", "Prix", "S/L (Stop/Perte)", "T/P (Prendre/profit)"}, TRADE_LIST},
             {"stop_loss_input_alone", {"Pass", "Profit", "SL", "TP"}, ""},
             {"title_as_column", {" Strategy Tester Report ", "Unnamed: 3"}, TESTER_REPORT},
         }) {
        // With no bytes to search, the column names alone decide.
        auto notice = single_backtest_notice("", c.columns);
        EXPECT_EQ(notice ? notice->title : "", c.title) << c.label;
    }
}

TEST(SingleBacktestNotice, FindsTheTitleNearTheStartOfTheBytesOnly) {
    const std::string narrow = "<html><title>Strategy Tester: x</title><b>Strategy Tester Report</b>";
    std::string wide;
    // Builds the text with a zero byte after each character, the layout of ASCII text in
    // little-endian UTF-16. Looping over a std::string leaves out the literal's own terminating
    // zero.
    for (char character : std::string("<b>Strategy Tester Report</b>")) {
        wide.push_back(character);
        wide.push_back('\0');
    }
    EXPECT_TRUE(single_backtest_notice(narrow, {"Profit"}));
    EXPECT_TRUE(single_backtest_notice(wide, {"Profit"}));
    // 70 * 1024 is 71,680 spaces, which pushes the title past the part that is searched. The exact
    // limit isn't pinned here, just that it ends before this point.
    EXPECT_FALSE(single_backtest_notice(std::string(70 * 1024, ' ') + narrow, {"Profit"}));
    // The word Report is part of the match: the tester's name alone gives no notice.
    EXPECT_FALSE(single_backtest_notice("<b>Strategy Tester</b>", {"Profit"}));
}

// Words break at a capital after a small letter and at spaces, slashes and underscores, and a run
// of separators such as " / " yields no empty word. A run of capitals stays whole, as in ATR, and
// a digit stays with its word, as in period2.
TEST(HeaderWords, SplitsCamelCaseAndSeparators) {
    EXPECT_EQ(detail::header_words("avgClosePrice"), (std::vector<std::string>{"avg", "close", "price"}));
    EXPECT_EQ(detail::header_words("S / L"), (std::vector<std::string>{"s", "l"}));
    EXPECT_EQ(detail::header_words("Date and time"), (std::vector<std::string>{"date", "and", "time"}));
    EXPECT_EQ(detail::header_words("ATR_period2"), (std::vector<std::string>{"atr", "period2"}));
}

}  // namespace
}  // namespace corvane::webapp
