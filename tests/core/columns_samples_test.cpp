// clang-format off
// Its tables of cases are laid out by hand, one case a line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "corvane/core/columns.h"
#include "support/test_files.h"

namespace corvane::core {
namespace {

using Names = std::vector<std::string>;
using Metrics = std::vector<std::pair<std::string, std::string>>;

// One export and the plan expected from it. The lists are compared element by element, so the
// order of the names counts as well as the names themselves.
struct SamplePlan {
    const char* path;  // under the shared samples folder
    // The smallest sample has 8 rows, the fewest that still give a plan.
    std::size_t rows;
    // Pairs of canonical key and header as the file spells it. Each case lists all six keys, with
    // an empty string where no column matched; leaving a key out would make the comparison fail.
    Metrics metrics;
    // Columns taken as inputs because their numbers vary and their names say nothing else. Results
    // with unfamiliar names, such as "score" or "Exit price", therefore land here too.
    Names params;
    // Columns that are neither a listed metric nor an input: run columns such as Pass, win rates,
    // and those whose cells do not qualify as an input. A column read as expected payoff appears
    // in neither list, so a header absent from a case need not be a mistake.
    Names ignored;
};

// Shared by the two XML reports and the workbook, whose result columns have the same names. The
// pairs follow the canonical order of the keys.
const Metrics mt5_metrics = {{"profit_factor", "Profit Factor"}, {"recovery_factor", "Recovery Factor"},
                             {"sharpe", "Sharpe Ratio"},         {"drawdown", "Equity DD %"},
                             {"trades", "Trades"},               {"net_profit", "Profit"}};

// What a trader expects from each export: the metrics found and the inputs the run varied.
TEST(InspectColumnsSamples, OptimisationExportsGiveMetricsAndVaryingInputs) {
    // The first report has metrics but no input, which is still a good plan. Where both "Drawdown
    // $" and "Drawdown %" exist, the percentage becomes the metric and the money column is ignored
    // rather than taken for an input. "Profit_thres" in the last case counts as net profit because
    // its name contains "profit"; "Prof_trigger" does not. Columns named "Unnamed: 10" and the
    // like are judged by their cells as any other column is.
    const std::vector<SamplePlan> cases = {
        {"mt5_optimizer_xml/BWtrade_ReportOptimizer-83005574.xml", 35, mt5_metrics, {},
         {"Symbol", "Pass", "Result", "Custom"}},
        {"mt5_optimizer_xml/MT5ws_fractal_trend_research-m1-search.htm.xml", 540, mt5_metrics,
         {"InpFastEmaPeriod", "InpMidEmaPeriod", "InpSlowEmaPeriod", "InpRsiPeriod", "InpRiskReward"},
         {"Pass", "Result", "Custom"}},
        {"xlsx_workbooks/Expert-Advisor_ReportOptimizer.xlsx", 3080, mt5_metrics,
         {"Unnamed: 10", "Unnamed: 11", "Unnamed: 12"},
         {"Pass", "Result", "Custom", "Result : 0~19.99 Red / 20~39.99 Amber / 40 ~ 59.99 Light green / 60~ 79.99 Green"}},
        {"mt4_optimizer_html/EA_OptimizationReport_MAs_TP1000_SL200.htm", 500,
         {{"profit_factor", "Profit factor"}, {"recovery_factor", ""}, {"sharpe", ""}, {"drawdown", "Drawdown %"},
          {"trades", "Total trades"}, {"net_profit", "Profit"}},
         {"FastMAPeriod", "SlowMAPeriod"},
         {"Pass", "Drawdown $", "LotSize", "StopLoss", "TakeProfit", "Slippage", "MagicNumber"}},
        // take_profit is an input and win_rate a result; no column holds the net profit.
        {"sweep_csv/The_Unexpected_Trader_optimization_results.csv", 1728,
         {{"profit_factor", "profit_factor"}, {"recovery_factor", ""}, {"sharpe", "sharpe_ratio"},
          {"drawdown", "max_drawdown"}, {"trades", "total_trades"}, {"net_profit", ""}},
         {"unified_score_buy", "unified_score_sell", "confidence_threshold", "golden_pocket_override",
          "gp_confidence_boost", "max_position_size", "stop_loss", "take_profit", "golden_pocket_weight", "score",
          "net_return"},
         {"require_trend_alignment", "multi_tf_confirmations", "win_rate", "gp_trades", "gp_win_rate",
          "gp_utilization"}},
        // max_dd is the drawdown and win_rate a result.
        {"sweep_csv/kabu_trade_opt_results.csv", 384,
         {{"profit_factor", "pf"}, {"recovery_factor", ""}, {"sharpe", ""}, {"drawdown", "max_dd"}, {"trades", ""},
          {"net_profit", "pnl"}},
         {"stop", "tp", "bars"},
         {"n", "win_rate", "skip11", "skip12"}},
        // The fractional win_rate is a result, not an input.
        {"sweep_csv/indiatrader_optimization_results.csv", 8,
         {{"profit_factor", ""}, {"recovery_factor", ""}, {"sharpe", ""}, {"drawdown", ""},
          {"trades", "total_trades"}, {"net_profit", "pnl"}},
         {"Unnamed: 0", "opening_range_minutes", "buy_count", "sell_count", "long_signals", "short_signals"},
         {"win_rate"}},
        // params_take_profit_mult is an input: the trials name no metric at all.
        {"sweep_csv/nj-quant_optuna_trials.csv", 100,
         {{"profit_factor", ""}, {"recovery_factor", ""}, {"sharpe", ""}, {"drawdown", ""}, {"trades", ""},
          {"net_profit", ""}},
         {"number", "value", "params_atr_period", "params_max_position_pct", "params_max_positions",
          "params_max_total_pct", "params_overheat_ret5_threshold", "params_overheat_rsi_threshold",
          "params_stop_loss_mult", "params_take_profit_mult", "params_trailing_pct", "params_trailing_start",
          "params_weight_OVERHEAT", "params_weight_PB", "params_weight_PE_TTM", "params_weight_RET_20",
          "params_weight_RSI_1", "params_weight_VOLUME_RATIO"},
         {"datetime_start", "datetime_complete", "duration", "params_buy_signal_mode", "params_fallback_signal",
          "params_signal_BOLL_BREAK", "params_signal_HIGH_BREAK", "params_signal_KDJ_GOLD",
          "params_signal_MACD_GOLD", "params_signal_MA_GOLD", "params_signal_VOL_GOLD", "state"}},
        // Losses written "($102.50)" are numbers, so the running total is numeric too.
        {"ninjatrader_csv/Bayesian-AI_NinjaTrader_Grid_2026-07-18_06-27_PM.csv", 44,
         {{"profit_factor", ""}, {"recovery_factor", ""}, {"sharpe", ""}, {"drawdown", ""}, {"trades", ""},
          {"net_profit", "Profit"}},
         {"Trade number", "Entry price", "Exit price", "Cum. net profit", "MAE", "MFE", "ETD", "Bars"},
         {"Instrument", "Account", "Strategy", "Market pos.", "Qty", "Entry time", "Exit time", "Entry name",
          "Exit name", "Commission", "Clearing Fee", "Exchange Fee", "IP Fee", "NFA Fee"}},
        // Portf_max_DD reads as "portf max dd", a drawdown.
        {"xlsx_workbooks/1500_count_profit_trigger_optimization_results.xlsx", 41,
         {{"profit_factor", ""}, {"recovery_factor", ""}, {"sharpe", ""}, {"drawdown", "Portf_max_DD"},
          {"trades", ""}, {"net_profit", "Profit_thres"}},
         {"Final_equity", "Accs_started", "Accs_alive"},
         {"Time_trigger", "DD_trigger", "Prof_trigger", "Accs_blown"}},
    };
    for (const auto& test : cases) {
        std::string path = testing::sample_path(test.path);
        // Keeps only the part after the last slash, as an upload would carry it. Without a slash,
        // rfind gives npos and adding 1 wraps to 0, which leaves the whole path.
        std::string name = path.substr(path.rfind('/') + 1);
        ColumnPlan plan = inspect_columns(testing::read_bytes(path), name).value();
        // ASSERT leaves the test function, so a failed plan also skips the samples after it. The
        // EXPECT checks below let the loop go on, and each names its sample.
        ASSERT_TRUE(plan.ok) << test.path << ": " << plan.error.value_or("");
        EXPECT_EQ(plan.n_rows, test.rows) << test.path;
        EXPECT_EQ(plan.metrics, test.metrics) << test.path;
        EXPECT_EQ(plan.params, test.params) << test.path;
        EXPECT_EQ(plan.ignored, test.ignored) << test.path;
        // The preview is capped at four rows, and each sample has more than that.
        EXPECT_EQ(plan.preview.size(), 4u) << test.path;
    }
}

}  // namespace
}  // namespace corvane::core
