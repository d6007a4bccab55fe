// clang-format off
// Its tables of cases are laid out by hand, one case a line.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/core/reader/reader.h"
#include "support/test_files.h"
#include "support/error_assertions.h"

namespace corvane::core {
namespace {

// One hand-checked export: its shape, a few of its names and at most one cell. A case stays on one
// line, so the fields are filled by position and their order here must match the table below.
struct SampleCase {
    // The last part of the path is also the filename handed to the reader, so renaming a sample
    // can change how it is read.
    std::string path;
    // Data rows only, without the header. The backtrade-test case shows the difference: its one
    // line becomes the names "20", "2" and "14" and so on, which leaves 0 rows.
    std::size_t rows;
    std::size_t columns;
    // Only a selection; the column count catches extra or lost columns. A column without a heading
    // is named by its zero-based position, so "Unnamed: 12" is the last of 13 columns.
    std::vector<std::string> some_names;
    std::string first_column;  // a column whose first cell is checked
    // Compared as text, in the form the table gives it: a boolean reads "False", and a money value
    // such as "($102.50)" keeps its sign and brackets.
    std::string first_cell;
};

// What a trader should see for each real export, checked by hand against the files.
const std::vector<SampleCase> samples = {
    {"mt5_optimizer_xml/BWtrade_ReportOptimizer-83005574.xml", 35, 11, {"Symbol", "Pass", "Equity DD %", "Trades"}, "Symbol", "USDPLN"},
    {"mt5_optimizer_xml/MT5ws_fractal_trend_research-m1-search.htm.xml", 540, 15, {"Pass", "Profit Factor", "InpRiskReward"}, "Profit Factor", ""},
    {"xlsx_workbooks/Expert-Advisor_ReportOptimizer.xlsx", 3080, 15, {"Pass", "Equity DD %", "Unnamed: 10", "Unnamed: 12", " "}, "Expected Payoff", "143.488602"},
    {"xlsx_workbooks/1500_count_profit_trigger_optimization_results.xlsx", 41, 11, {"Time_trigger", "Days_thres", "Portf_max_DD"}, "Time_trigger", "False"},
    {"mt5_tester_html/didinska-MT5_zero_to_hero_report.html", 66, 13, {"Strategy Tester Report", "Unnamed: 12"}, "Strategy Tester Report", "MetaQuotes-Demo (Build 6104)"},
    {"mt5_tester_html/XAU-EA-Research_EA-003_ReportTester-953688.html", 53, 13, {"Strategy Tester Report"}, "Strategy Tester Report", "ACCMIntl-Real (Build 6090)"},
    {"mt5_tester_html/MT5ws_h1_short_breakout_strict-oos_ja.htm", 99, 13, {"ストラテジーテスターレポート"}, "ストラテジーテスターレポート", "VantageTradingLtd-Live (Build 5660)"},
    {"mt5_tester_xlsx/ORB_Scalper_MT5_March_25th-28th_analytics.xlsx", 127, 13, {"Strategy Tester Report"}, "Strategy Tester Report", "ICMarketsSC-Demo (Build 5830)"},
    {"mt4_tester_html/MQL4_experts_StrategyTester.htm", 746, 10, {"№", "Время", "Прибыль", "Баланс"}, "Тип", "buy stop"},
    {"mt4_tester_html/RSI-Momentum-Robot_StrategyTester.htm", 72, 10, {"#", "Heure", "&Profit", "Solde"}, "Heure", "2017.09.04 18:59"},
    {"mt4_tester_html/swing_15min.htm", 699, 10, {"Tiempo", "Beneficios", "Balance"}, "Tipo", "buy"},
    {"mt4_tester_html/trading-agent_StrategyTester.htm", 98, 10, {"Time", "Profit", "Balance"}, "Type", "sell"},
    {"mt4_optimizer_html/EA_OptimizationReport_MAs_TP1000_SL200.htm", 500, 14, {"Pass", "Drawdown $", "Drawdown %", "FastMAPeriod", "MagicNumber"}, "SlowMAPeriod", "25"},
    {"tradingview_xlsx/ORB_V7.1_S_CME_MINI_MNQ1_2025-12-29_275ce.xlsx", 32, 7, {"Unnamed: 0", "All USD", "Short %"}, "Unnamed: 0", "Initial capital"},
    {"ninjatrader_csv/Bayesian-AI_NinjaTrader_Grid_2026-07-18_06-27_PM.csv", 44, 24, {"Trade number", "Profit", "Bars", "Unnamed: 23"}, "Profit", "($102.50)"},
    {"sweep_csv/The_Unexpected_Trader_optimization_results.csv", 1728, 21, {"unified_score_buy", "win_rate", "profit_factor"}, "require_trend_alignment", "False"},
    {"sweep_csv/indiatrader_optimization_results.csv", 8, 9, {"Unnamed: 0", "opening_range_minutes", "win_rate"}, "pnl", "-24698.548828125"},
    {"sweep_csv/kabu_trade_opt_results.csv", 384, 10, {"n", "pf", "max_dd", "skip12"}, "n", "259"},
    {"sweep_csv/nj-quant_optuna_trials.csv", 100, 30, {"number", "value", "params_atr_period", "state"}, "duration", "0 days 00:12:23.797533"},
    {"sweep_csv/cryptotradingbot_initial_optimisation_results.csv", 624, 23, {"pair", "starting_capital", "starting_capital.1", "total_trades"}, "pair", "BTC_USDT"},
    {"sweep_csv/backtrade-test_optimization.csv", 0, 4, {"20", "2", "14", "150855.64881133984"}, "", ""},
    {"other_platform_csv/FXReplay_April_1st-11th_analytics.csv", 13, 22, {"id", "initalSL", "currentRealizedBalance"}, "pair", "OANDA:XAUUSD"},
};

// Sends each file through the same entry point under its bare filename, then checks shape, names
// and one cell. The shape checks use EXPECT, so one wrong count still lets the remaining checks of
// that file run.
TEST(ReaderSamples, RealExportsGiveTheTableATraderExpects) {
    for (const auto& sample : samples) {
        // Every sample fails on the same few lines, so the trace is what tells which file was
        // being read.
        SCOPED_TRACE(sample.path);
        std::string bytes = testing::read_bytes(testing::sample_path(sample.path));
        // For "sweep_csv/kabu_trade_opt_results.csv" the last slash is at 9, so the name starts at
        // 10. A path without a slash would also work: npos + 1 wraps to 0 and keeps the whole
        // string.
        std::string filename = sample.path.substr(sample.path.rfind('/') + 1);
        auto result = read_any(bytes, filename);
        // The table is dereferenced next, so a failed read must end the test here; the samples
        // after it are then not read.
        ASSERT_TRUE(result.ok()) << result.error().message;
        const Table& table = *result;
        EXPECT_EQ(table.row_count(), sample.rows);
        EXPECT_EQ(table.columns.size(), sample.columns);
        for (const auto& name : sample.some_names)
            EXPECT_NE(table.column(name), nullptr) << name;
        // A file with only a header has no row 0, so its case leaves this name empty and skips the
        // cell check.
        if (!sample.first_column.empty()) {
            const Column* column = table.column(sample.first_column);
            ASSERT_NE(column, nullptr);
            EXPECT_EQ(column->text_form(0), sample.first_cell);
        }
    }
}

/// FNV-1a over every column name, then every cell's kind and text row by row (or every grid's cells).
struct Digest {
    // Carried from one add to the next, so the result depends on the order of the texts as well as
    // on their content.
    std::uint64_t value = 1469598103934665603ull;
    // Mixes in one byte at a time, and the unsigned multiplication wraps modulo 2^64 by design.
    void add(std::string_view text) {
        // Read as unsigned so that a byte above 0x7F changes only the low eight bits; a signed
        // char would be extended with ones across the whole value.
        for (unsigned char c : text) {
            value ^= c;
            value *= 1099511628211ull;
        }
        // Closes each text with a byte that valid UTF-8 does not contain. Without it "ab" then "c"
        // would give the same digest as "a" then "bc".
        value ^= 0xFF;
        value *= 1099511628211ull;
    }
};

// The expected digests depend on this exact order, names first and then cells row by row. Any
// change to what is added, or when, makes every recorded value stale.
std::uint64_t table_digest(const Table& table) {
    Digest digest;
    for (const auto& column : table.columns)
        digest.add(column.name);
    for (std::size_t row = 0; row < table.row_count(); ++row) {
        for (const auto& column : table.columns) {
            // The kind goes in as one character counted up from '0', which separates the number 1
            // from the text "1". It also ties the digests to the numeric values of the kinds, so
            // reordering that enum changes them.
            digest.add(std::string(1, static_cast<char>('0' + static_cast<int>(column.kind(row)))));
            digest.add(column.text_form(row));
        }
    }
    return digest.value;
}

// Adds markers for the structure as well as the cells, because the cells alone do not show where a
// row or a grid ends.
std::uint64_t grids_digest(const std::vector<CellGrid>& grids) {
    Digest digest;
    for (const auto& grid : grids) {
        digest.add("grid");
        for (const auto& row : grid.rows) {
            for (const auto& cell : row)
                digest.add(cell);
            // With this marker one row of "a", "b" differs from two rows of one cell each, and an
            // empty row still counts.
            digest.add("row");
        }
    }
    return digest.value;
}

// Every XML and workbook sample, cell by cell: the digests were taken from the reader that built a
// document tree, so the streaming reader must give exactly its tables and grids.
TEST(ReaderSamples, XmlAndWorkbookSamplesReadExactlyAsTheDocumentTreeDid) {
    // Local to this test, since only these samples have recorded digests.
    struct DigestCase {
        std::string path;
        std::uint64_t table;
        std::uint64_t grids;  // 0 where the file has no grids
    };
    const std::vector<DigestCase> cases = {
        {"mt5_optimizer_xml/BWtrade_ReportOptimizer-83005574.xml", 0xa386f7d7fa90aa47, 0},
        {"mt5_optimizer_xml/MT5ws_fractal_trend_research-m1-search.htm.xml", 0x0cd929fbf206f731, 0},
        {"xlsx_workbooks/1500_count_profit_trigger_optimization_results.xlsx", 0xb7c7a629196269d5, 0xa515f0e475211fa7},
        {"xlsx_workbooks/Expert-Advisor_ReportOptimizer.xlsx", 0x1c9b4f6d6657a3ba, 0xf13c899c554657fe},
        {"mt5_tester_xlsx/ORB_Scalper_MT5_March_25th-28th_analytics.xlsx", 0x3def7be87dad4c18, 0x9958ee4b320e32ce},
        {"tradingview_xlsx/ORB_V7.1_S_CME_MINI_MNQ1_2025-12-29_275ce.xlsx", 0xd4e90c6d1625614b, 0xd6e0c96181860d84},
    };
    for (const auto& sample : cases) {
        SCOPED_TRACE(sample.path);
        std::string bytes = testing::read_bytes(testing::sample_path(sample.path));
        std::string filename = sample.path.substr(sample.path.rfind('/') + 1);
        auto table = read_any(bytes, filename);
        ASSERT_TRUE(table.ok()) << table.error().message;
        EXPECT_EQ(table_digest(*table), sample.table);
        // A second, independent read of the same bytes: success with the table says nothing about
        // the grids.
        auto grids = read_report_grids(bytes, filename);
        ASSERT_TRUE(grids.ok()) << grids.error().message;
        // The digest of no grids would be the starting value and not 0, so the empty case is
        // mapped to 0 by hand to match the table above.
        EXPECT_EQ(grids->empty() ? 0 : grids_digest(*grids), sample.grids);
    }
}

TEST(ReaderSamples, LegacyWorkbookInAnUnreadableCodePageFailsClearly) {
    std::string bytes = testing::read_bytes(testing::sample_path("xls_legacy/RMBI-Capstone_backtest.xls"));
    auto result = read_any(bytes, "RMBI-Capstone_backtest.xls");
    EXPECT_ERROR_MESSAGE(result,
                         "This legacy Excel workbook could not be read; it may be damaged, password-protected or in an "
                         "unsupported character set. Save it as .xlsx and upload it again.");
}

// Tries three damaged inputs under six names, 18 reads in all, so each input is also met under
// extensions that do not fit it.
TEST(ReaderSamples, DamagedAndForeignBytesNeverCrashAnyReader) {
    std::string workbook = testing::read_bytes(testing::sample_path("xlsx_workbooks/Expert-Advisor_ReportOptimizer.xlsx"));
    std::string random;
    // A fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::uint32_t state = 12345;
    for (int index = 0; index < 20'000; ++index) {
        state = state * 1664525u + 1013904223u;
        // Takes the top byte, because the low bits of a generator that wraps modulo 2^32 repeat
        // after short cycles.
        random.push_back(static_cast<char>(state >> 24));
    }
    for (const std::string& bytes : {workbook.substr(0, workbook.size() / 3), random, std::string()}) {
        for (const char* name : {"a.xlsx", "a.xls", "a.xml", "a.html", "a.csv", ""}) {
            SCOPED_TRACE(name);
            auto result = read_any(bytes, name);
            // Either outcome is accepted here, as some name may let a reader make a table of the
            // bytes; a failure must only carry a message.
            if (!result.ok()) {
                EXPECT_FALSE(result.error().message.empty());
            }
        }
    }
    // These three, unlike the combinations above, must be refused.
    EXPECT_FALSE(read_any(random, "random.bin").ok());
    EXPECT_FALSE(read_any("", "empty.csv").ok());
    EXPECT_FALSE(read_any(workbook.substr(0, workbook.size() / 3), "cut.xlsx").ok());
}

}  // namespace
}  // namespace corvane::core
