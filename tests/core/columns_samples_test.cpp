#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "corvane/core/columns.h"
#include "support/test_files.h"

namespace corvane::core {
namespace {

using Names = std::vector<std::string>;
using Metrics = std::vector<std::pair<std::string, std::string>>;

struct SamplePlan {
    const char* path;  // under the shared samples folder
    std::size_t rows;
    Metrics metrics;
    Names params;
    Names ignored;
};

const Metrics mt5_metrics = {{"profit_factor", "Profit Factor"}, {"recovery_factor", "Recovery Factor"},
                             {"sharpe", "Sharpe Ratio"},         {"drawdown", "Equity DD %"},
                             {"trades", "Trades"},               {"net_profit", "Profit"}};

// What a trader expects from each optimisation export: the metrics found and the inputs the run varied.
TEST(InspectColumnsSamples, OptimisationExportsGiveMetricsAndVaryingInputs) {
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
    };
    for (const auto& test : cases) {
        std::string path = testing::sample_path(test.path);
        std::string name = path.substr(path.rfind('/') + 1);
        ColumnPlan plan = inspect_columns(testing::read_bytes(path), name);
        ASSERT_TRUE(plan.ok) << test.path << ": " << plan.error.value_or("");
        EXPECT_EQ(plan.n_rows, test.rows) << test.path;
        EXPECT_EQ(plan.metrics, test.metrics) << test.path;
        EXPECT_EQ(plan.params, test.params) << test.path;
        EXPECT_EQ(plan.ignored, test.ignored) << test.path;
        EXPECT_EQ(plan.preview.size(), 4u) << test.path;
    }
}

}  // namespace
}  // namespace corvane::core
