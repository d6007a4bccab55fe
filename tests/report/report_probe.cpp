#include "report/report_probe.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>

#include <gtest/gtest.h>

namespace corvane::testing {

TempFolder::TempFolder() {
    std::random_device entropy;
    path_ = std::filesystem::temp_directory_path() / ("corvane_report_test_" + std::to_string(entropy()) + "_" +
                                                      std::to_string(entropy()));
    std::filesystem::create_directories(path_);
}

TempFolder::~TempFolder() {
    std::error_code error;
    std::filesystem::remove_all(path_, error);
}

std::string run_command(const std::string& command) {
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        ADD_FAILURE() << "cannot run " << command;
        return output;
    }
    std::array<char, 4096> buffer;
    std::size_t read = 0;
    while ((read = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        output.append(buffer.data(), read);
    int status = ::pclose(pipe);
    if (status != 0)
        ADD_FAILURE() << command << " exited with " << status;
    return output;
}

void write_file(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

namespace {
std::string quoted(const std::string& path) {
    std::string text = "'";
    for (char c : path)
        text += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return text + "'";
}
}  // namespace

std::string pdf_info(const std::string& pdf) {
    return run_command("pdfinfo " + quoted(pdf));
}

std::string pdf_fonts(const std::string& pdf) {
    return run_command("pdffonts " + quoted(pdf));
}

std::string pdf_text(const std::string& pdf, int page) {
    std::string range = page > 0 ? " -f " + std::to_string(page) + " -l " + std::to_string(page) : "";
    return run_command("pdftotext -enc UTF-8" + range + " " + quoted(pdf) + " -");
}

std::string info_field(const std::string& info, const std::string& key) {
    std::size_t at = info.find(key + ":");
    if (at == std::string::npos)
        return {};
    std::size_t start = info.find_first_not_of(' ', at + key.size() + 1);
    std::size_t end = info.find('\n', start);
    return info.substr(start, end - start);
}

std::string squeezed(std::string_view text) {
    std::string out;
    for (char c : text)
        if (c != ' ' && c != '\n' && c != '\t' && c != '\f' && c != '\r')
            out += c;
    return out;
}

std::vector<report::TextRun> runs_with(const std::vector<report::TextRun>& log, std::string_view text) {
    std::vector<report::TextRun> found;
    for (const report::TextRun& run : log)
        if (run.text == text)
            found.push_back(run);
    return found;
}

report::TextRun only_run_starting(const std::vector<report::TextRun>& log, std::string_view prefix) {
    std::vector<report::TextRun> found;
    for (const report::TextRun& run : log)
        if (run.text.starts_with(prefix))
            found.push_back(run);
    if (found.size() != 1) {
        ADD_FAILURE() << found.size() << " runs start with \"" << prefix << "\"";
        return {};
    }
    return found.front();
}

core::EvalResult healthy_result() {
    core::EvalResult res;
    res.ok = true;
    res.report_id = "VTR-KX-0A1B2C3D";
    res.created_utc = "2024-05-01 09:30 UTC";
    res.source_name = "sweep.csv";
    res.n_passes = 240;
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
    std::mt19937 generator(7);
    std::normal_distribution<double> noise(0.0, 0.6);
    for (std::size_t i = 0; i < res.n_passes; ++i) {
        int label = static_cast<int>(i % 4);
        double angle = label * 1.57;
        points.push_back({2.5 * std::cos(angle) + noise(generator), 2.5 * std::sin(angle) + noise(generator)});
        labels.push_back(label);
        pf.push_back(1.2 + 0.1 * label + std::abs(noise(generator)) * 0.4);
        dd.push_back(8 + 2.0 * label + std::abs(noise(generator)) * 6);
    }
    res.pca = points;
    res.labels = labels;
    res.pf_series = pf;
    res.dd_series = dd;
    return res;
}

core::EvalResult healthy_result_with_inputs(std::size_t inputs) {
    core::EvalResult res = healthy_result();
    res.params.clear();
    const char* stabilities[] = {"Stable", "Moderate", "Sensitive"};
    for (std::size_t i = 0; i < inputs; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "Param%02zu", i + 1);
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
    ftmo.p1 = {62.0, 38.0, 11.5, 26.5, 18};
    ftmo.p2 = {71.4, 28.6, 9.0, 19.6, 9};
    ftmo.overall_pass_pct = 44.3;
    ftmo.median_days_overall = 27.8;
    ftmo.dominant_breach = "max drawdown";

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
