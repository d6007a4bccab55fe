/*
 * Builds fixed evaluation, challenge and comparison records whose figures reappear in the texts,
 * colours and page counts that the report tests expect. The evaluation starts from constants, then
 * fills its per-pass series from a generator with a constant seed, so repeated calls in one build
 * give equal values. The variant with many inputs takes that result and replaces only its
 * parameter table. Records are returned by value, so a test may change its own without touching
 * another's.
 */
#include "report/report_fixtures.h"

#include <cmath>
#include <random>
#include <string>

namespace corvane::testing {

core::EvalResult healthy_result(std::size_t passes) {
    core::EvalResult res;
    res.ok = true;
    res.report_id = "VTR-KX-0A1B2C3D";
    res.created_utc = "2024-05-01 09:30 UTC";
    res.source_name = "sweep.csv";
    // Only this count and the series filled at the end follow the argument. The winning cluster
    // stays at 68 of 240, about 28.3%, for other counts too.
    res.n_passes = passes;
    res.n_features_used = 6;
    res.k = 4;
    res.winning_cluster = 2;
    res.winning_size = 68;
    res.winning_share = 68.0 / 240.0;
    res.profitable_share = 0.81;
    res.med_pf = 1.62;
    res.med_rf = 3.41;
    res.med_sharpe = 1.18;
    res.med_dd = 12.25;
    res.med_trades = 412;
    res.med_profit = 18450.5;
    res.med_composite = 1.27;
    res.med_winrate = 55.3;
    res.quality_score = 74.4;
    res.quality_band = "Good";
    res.quality_color = "#8FA24E";
    res.subscores = {{"breadth", "Sample breadth", 88, "240 passes"},
                     {"trades", "Trade count", 76, "412 median trades"},
                     {"cohesion", "Cluster cohesion", 64, "tight"},
                     {"overfit", "Overfitting control", 71, "low spread"},
                     {"consistency", "Consistency", 58, "81% profitable"},
                     {"drawdown", "Drawdown control", 69, "12.2% median"}};
    res.overfit_score = 27.5;
    res.overfit_band = "Low";
    res.overfit_color = "#4E8D6E";
    res.params = {{"FastPeriod", 12, true, 10, 14, "Stable"},
                  {"SlowPeriod", 48, true, 40, 60, "Moderate"},
                  {"StopLossPips", 35.5, false, 30, 45, "Sensitive"}};
    res.checklist = {{"Enough passes", "pass", "240 passes"},     {"Enough trades", "pass", "412 median"},
                     {"Robust cluster", "pass", "68 passes"},     {"Overfitting risk", "warn", "27.5 / 100"},
                     {"Drawdown mapped", "pass", "12.2% median"}, {"Profitable share", "fail", "81%"}};
    res.warnings = {"No serious warnings — the optimisation looks well behaved."};
    res.metrics_found = {"profit_factor", "recovery_factor", "sharpe", "drawdown", "trades", "net_profit"};
    res.strategy_level = "ok";
    res.strategy_headline = "No prohibited mechanics detected among the recommended inputs.";

    std::vector<core::ProjectedPoint> points;
    std::vector<int> labels;
    std::vector<double> pf;
    std::vector<double> dd;
    // The standard fixes the numbers mt19937 gives for a seed but not how normal_distribution uses
    // them, so exact series values can differ between standard libraries.
    std::mt19937 generator(7);
    std::normal_distribution<double> noise(0.0, 0.6);
    for (std::size_t i = 0; i < res.n_passes; ++i) {
        // Labels run 0 to 3 in turn, and 1.57 is nearly a quarter turn, so the clusters centre
        // near (2.5, 0), (0, 2.5), (-2.5, 0) and (0, -2.5).
        int label = static_cast<int>(i % 4);
        double angle = label * 1.57;
        points.push_back({2.5 * std::cos(angle) + noise(generator), 2.5 * std::sin(angle) + noise(generator)});
        labels.push_back(label);
        // The absolute value lets noise only raise the base: label 3 never falls below 1.5 here or
        // below 14 in the drawdown series.
        pf.push_back(1.2 + 0.1 * label + std::abs(noise(generator)) * 0.4);
        dd.push_back(8 + 2.0 * label + std::abs(noise(generator)) * 6);
    }
    res.pca = points;
    res.labels = labels;
    res.pf_series = pf;
    res.dd_series = dd;
    return res;
}

core::EvalResult healthy_result_with_inputs(std::size_t inputs, std::size_t passes) {
    core::EvalResult res = healthy_result(passes);
    res.params.clear();
    const char* stabilities[] = {"Stable", "Moderate", "Sensitive"};
    for (std::size_t i = 0; i < inputs; ++i) {
        std::string name = std::to_string(i + 1);
        // Pads to two digits, so 1 gives Param01, which Param10 does not contain. The size test
        // keeps the unsigned subtraction from wrapping at three digits. Names stay free of each
        // other up to 99 inputs, since Param100 contains Param10.
        name = "Param" + std::string(name.size() < 2 ? 2 - name.size() : 0, '0') + name;
        const double value = 10.0 + static_cast<double>(i);
        res.params.push_back({name, value, true, value - 2, value + 2, stabilities[i % 3]});
    }
    return res;
}

std::vector<simulator::ChallengeResult> two_sims() {
    simulator::ChallengeResult ftmo;
    ftmo.firm = "ftmo";
    ftmo.label = "FTMO 2-Step";
    ftmo.risk_pct = 1.0;
    ftmo.win_rate_pct = 55.3;
    ftmo.payoff = 1.25;
    ftmo.trades_per_day = 5;
    ftmo.n_sims = 8000;
    // The second figure is what the first leaves of 100 and splits into the next two: 38.0 = 11.5
    // + 26.5. Passing both phases gives 62.0% of 71.4%, about the 44.3 set below.
    ftmo.p1 = {62.0, 38.0, 11.5, 26.5, 18};
    ftmo.p2 = {71.4, 28.6, 9.0, 19.6, 9};
    ftmo.overall_pass_pct = 44.3;
    ftmo.median_days_overall = 27.8;
    ftmo.dominant_breach = "max drawdown";

    // The copy keeps risk, win rate, payoff and simulation count equal for both firms, so one
    // settings line can describe them together.
    simulator::ChallengeResult the5ers = ftmo;
    the5ers.firm = "the5ers_new";
    the5ers.label = "The5ers High Stakes (New)";
    the5ers.p1 = {100.0, 0.0, 0.0, 0.0, 15};
    the5ers.p2 = {58.1, 41.9, 20.0, 21.9, 8};
    the5ers.overall_pass_pct = 58.0;
    the5ers.median_days_overall = 23;
    the5ers.dominant_breach = "daily loss";
    return {ftmo, the5ers};
}

oos::OosComparison robust_comparison() {
    oos::OosComparison comparison;
    comparison.level = "robust";
    comparison.headline = "The edge held up out-of-sample.";
    comparison.wfe = 85;
    comparison.wfe_basis = "per-trade expectancy";
    comparison.oos_profitable = true;
    // The trades row has no out-of-sample value on purpose; the page test expects a dash for it.
    comparison.rows = {{"Profit factor", "profit_factor", 1.62, 1.41},
                       {"Sharpe ratio", "sharpe", 1.18, 0.97},
                       {"Max drawdown %", "drawdown", 12.0, 14.5},
                       {"Trades", "trades", 412.0, std::nullopt},
                       {"Net profit", "net_profit", 18450.5, 6120.25}};
    comparison.n_rows = 1;
    comparison.oos_source = "forward_2024.csv";
    return comparison;
}

}  // namespace corvane::testing
