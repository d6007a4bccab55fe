/*
 * Tests the analysis behind the web pages: the helper functions, the full run from an export to
 * verdict, simulations, out-of-sample comparison and PDF, and the reading of uploads and posted
 * figures around it. The full runs take generated_export with full_mapping and check both the
 * returned structure and its JSON form. The helper and comparison tests use a hand-built result or
 * a few CSV rows instead, small enough for the expected figures to be worked out by hand.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "corvane/webapp/analysis.h"
#include "support/temp_folder.h"
#include "webapp/export_fixture.h"
#include "corvane/base/number_format.h"

namespace corvane::webapp {
namespace {

using testing::full_mapping;
using testing::generated_export;

// A successful evaluation with one whole and one fractional input. Sharpe and drawdown have values
// but are missing from metrics_found, so a test can tell a metric that was mapped from one that
// merely holds a number. Net profit per trade is 2400 / 120 = 20, the base for the out-of-sample
// ratio.
core::EvalResult fixture_result() {
    core::EvalResult result;
    result.ok = true;
    result.med_pf = 1.5;
    result.med_rf = 2.5;
    result.med_sharpe = 1.1;
    result.med_dd = 9.0;
    result.med_trades = 120;
    result.med_profit = 2400;
    result.metrics_found = {"net_profit", "recovery_factor", "profit_factor", "trades"};
    result.params = {{"Period", 20, true, 18, 22, "Stable"}, {"Level", 1.25, false, 1.0, 1.5, "Moderate"}};
    return result;
}

// Every band the scoring can give has a sentence of its own, and only the bands from 60 up call the result
// reliable; a misspelt band key falls back to the neutral sentence and fails here.
TEST(AnalysisHelpers, EveryReliabilityBandHasItsOwnVerdict) {
    std::set<std::string_view> sentences;
    for (const core::QualityBand& band : core::QUALITY_BANDS) {
        std::string_view verdict = detail::verdict_for(band.label);
        EXPECT_NE(verdict, "Analysis complete") << band.label;
        // Comparing the two conditions checks both directions: a band from 60 up must say
        // "Reliable", and a lower one must not.
        EXPECT_EQ(verdict.starts_with("Reliable"), band.lower >= 60) << band.label << ": " << verdict;
        sentences.insert(verdict);
    }
    // Equal sentences collapse in the set, so matching sizes prove that no two bands share one.
    EXPECT_EQ(sentences.size(), core::QUALITY_BANDS.size());
    EXPECT_EQ(detail::verdict_for("Excellent"), "Analysis complete");
}

// The sentences are the product's own words, shown as they stand: a changed word is a fault.
TEST(AnalysisHelpers, VerdictSentencesAreWordForWord) {
    EXPECT_EQ(detail::verdict_for("Very Good"), "Reliable — take it to out-of-sample with confidence");
    EXPECT_EQ(detail::verdict_for("Good"), "Reliable enough for out-of-sample testing");
    EXPECT_EQ(detail::verdict_for("Fair"), "Usable, but treat the result with caution");
    EXPECT_EQ(detail::verdict_for("Poor"), "Weak — likely curve-fit; don't trust it yet");
    EXPECT_EQ(detail::verdict_for("Very Poor"), "Not trustworthy — re-optimize before going further");
}

// A median win rate of zero stands for no figure and gives an even 50; a real figure passes
// through unrounded.
TEST(AnalysisHelpers, SimulationWinRate) {
    core::EvalResult result;
    result.med_winrate = 0.0;
    EXPECT_EQ(detail::simulation_win_rate(result), 50.0);
    result.med_winrate = 57.3;
    EXPECT_EQ(detail::simulation_win_rate(result), 57.3);
}

// Sharpe and drawdown are left out because metrics_found does not list them, and recovery factor
// is expected to be absent although it is listed. The order is not that of metrics_found, which
// starts with net profit.
TEST(AnalysisHelpers, InSampleMetricsOnlyForMappedKeysInFixedOrder) {
    auto metrics = detail::is_metrics(fixture_result());
    EXPECT_EQ(metrics, (oos::MetricMap{{"profit_factor", 1.5}, {"trades", 120}, {"net_profit", 2400}}));
}

TEST(AnalysisHelpers, RecommendedInputsKeepWholeNumbersWhole) {
    EXPECT_EQ(detail::recommended_inputs(fixture_result()).dump(), R"({"Period":20,"Level":1.25})");

    // 1e20 is whole but beyond the 64-bit integer range of about 9.2e18, where a conversion would
    // be undefined, so it has to stay a real number. The -3 beside it still prints as an integer.
    core::EvalResult huge;
    huge.params = {{"Seed", 1e20, true, 1e20, 1e20, "Stable"}, {"Offset", -3, true, -3, -3, "Stable"}};
    auto inputs = detail::recommended_inputs(huge);
    EXPECT_EQ(inputs["Seed"], 1e20);
    // The inputs and the parameter's own JSON must show the same value, so both have to treat the
    // oversized number alike.
    EXPECT_EQ(inputs["Seed"], huge.params[0].public_dict()["recommended"]);
    EXPECT_EQ(inputs.dump(), R"({"Seed":1e+20,"Offset":-3})");
}

TEST(AnalysisHelpers, RunOosGivesTheComparisonOrTheErrorRecord) {
    auto result = fixture_result();
    // The name promises a workbook but the bytes are none; the outcome is a failure with the fixed
    // message, not an exception.
    auto unreadable = detail::run_oos(result, {"\x01\x02garbage", "oos.xlsx"});
    ASSERT_FALSE(unreadable.ok());
    EXPECT_EQ(unreadable.error().message, oos::OOS_UNREADABLE_MESSAGE);

    // Only the first row has the recommended Period 20 and Level 1.25, so one row is counted and
    // the losing second row must not pull the ratio down.
    auto compared = detail::run_oos(result, {"Period,Level,Profit Factor,Trades,Net Profit\n"
                                             "20,1.25,1.3,100,1000\n"
                                             "30,1.25,0.7,100,-500\n",
                                             "later.csv"});
    ASSERT_TRUE(compared.ok());
    const auto& comparison = compared.value();
    EXPECT_EQ(comparison.oos_source, "later.csv");
    EXPECT_TRUE(comparison.matched_point);
    EXPECT_EQ(comparison.n_rows, 1u);
    EXPECT_EQ(comparison.wfe, 50.0);  // 10 per trade against 20 per trade
    EXPECT_EQ(comparison.level, "caution");
}

TEST(RunAnalysis, WholeAnalysisWithOutOfSampleFile) {
    auto data = generated_export(false);
    // The file has no Level or StopLoss column; the comparison must still succeed with the one
    // input it does have.
    Upload oos_file{"Period,Profit Factor,Net Profit,Trades\n20,1.3,1500,120\n", "later.csv"};
    AnalysisRequest request{data, "sweep.csv", full_mapping("StopLoss"), &oos_file, std::nullopt, std::nullopt};
    auto analysis = run_analysis(request).value();
    ASSERT_TRUE(analysis.result.ok) << analysis.result.error.value_or("");
    EXPECT_EQ(analysis.verdict, detail::verdict_for(analysis.result.quality_band));
    ASSERT_TRUE(analysis.sims);
    ASSERT_EQ(analysis.sims->size(), 2u);
    EXPECT_EQ((*analysis.sims)[0].firm, "ftmo");
    EXPECT_EQ((*analysis.sims)[1].firm, "the5ers_new");
    EXPECT_EQ((*analysis.sims)[0].risk_pct, 1.0);
    EXPECT_EQ((*analysis.sims)[0].trades_per_day, 5);
    // The generated win rates run from 55 to 59, so a median above 50 shows that the simulations
    // use the export's own figure and not the fallback of 50.
    EXPECT_GT(analysis.result.med_winrate, 50.0);
    EXPECT_EQ(analysis.sim_win_rate, round_to(analysis.result.med_winrate, 1));
    ASSERT_TRUE(analysis.oos);
    ASSERT_TRUE(analysis.oos->ok());
    EXPECT_EQ(analysis.oos->value().oos_source, "later.csv");
    // Neither a PDF path nor a folder was requested, so there is no report at all, which differs
    // from a report that failed.
    EXPECT_FALSE(analysis.report);

    auto json = analysis.public_dict();
    std::vector<std::string> keys;
    for (const auto& [key, value] : json.items())
        keys.push_back(key);
    // Comparing vectors fixes the order of the keys as well as their names.
    EXPECT_EQ(keys, (std::vector<std::string>{"result", "verdict", "sims", "sim_win_rate", "oos", "report"}));
    EXPECT_EQ(json["oos"]["oos_source"], "later.csv");
}

// Being unfit is not an error: the evaluation succeeds and only the simulations are withheld. In
// the JSON the parts without a result are present as null, and the win rate is still a number.
TEST(RunAnalysis, UnfitStrategyGetsNoSimulations) {
    auto data = generated_export(true);
    auto analysis =
        run_analysis({data, "sweep.csv", full_mapping("UseMartingale"), nullptr, std::nullopt, std::nullopt}).value();
    ASSERT_TRUE(analysis.result.ok) << analysis.result.error.value_or("");
    EXPECT_EQ(analysis.result.strategy_level, "unfit");
    EXPECT_EQ(analysis.sims, std::nullopt);
    EXPECT_EQ(analysis.oos, std::nullopt);
    auto json = analysis.public_dict();
    EXPECT_TRUE(json["sims"].is_null());
    EXPECT_TRUE(json["oos"].is_null());
    EXPECT_TRUE(json["sim_win_rate"].is_number());
}

// Only the trade count is mapped, which is too little to evaluate. An out-of-sample file and a
// report folder are supplied all the same, so their empty results show that the run stopped before
// using either.
TEST(RunAnalysis, FailedEvaluationStopsBeforeEverythingElse) {
    auto data = generated_export(false);
    Upload oos_file{"Profit Factor\n1.2\n", "later.csv"};
    core::Mapping mapping;
    for (auto key : {"profit_factor", "recovery_factor", "sharpe", "drawdown", "trades", "net_profit"})
        mapping.metrics.emplace_back(key, "");
    // Index 4 is "trades" in the key list above; reordering that list would map the column to
    // another metric.
    mapping.metrics[4].second = "Trades";
    mapping.params = {"Period"};
    auto analysis = run_analysis({data, "sweep.csv", mapping, &oos_file, std::nullopt, "/nonexistent"}).value();
    EXPECT_FALSE(analysis.result.ok);
    EXPECT_TRUE(analysis.result.error);
    EXPECT_EQ(analysis.sims, std::nullopt);
    EXPECT_FALSE(analysis.oos);
    EXPECT_FALSE(analysis.report);
    auto json = analysis.public_dict();
    EXPECT_EQ(json["result"]["ok"], false);
    // With no evaluation to judge, the verdict is null and not the neutral sentence.
    EXPECT_TRUE(json["verdict"].is_null());
    EXPECT_TRUE(json["sims"].is_null());
}

// The last two request fields are an exact PDF path and a folder. The first run gives the folder,
// where the file is named after the report id; the second gives a path.
TEST(RunAnalysis, PdfIsWrittenOrItsFailureReported) {
    auto data = generated_export(false);
    corvane::testing::TempFolder folder;

    auto written = run_analysis(
                       {data, "sweep.csv", full_mapping("StopLoss"), nullptr, std::nullopt, folder.path().string()})
                       .value();
    ASSERT_TRUE(written.result.ok);
    auto expected = folder.file(written.result.report_id + ".pdf");
    ASSERT_TRUE(written.report);
    ASSERT_TRUE(written.report->ok()) << written.report->error().message;
    EXPECT_EQ(written.report->value(), expected);
    EXPECT_TRUE(std::filesystem::exists(expected));

    // The folder "gone" does not exist, so writing fails. The failure is kept in the report while
    // the evaluation stays good, and the JSON shows null in place of a path.
    auto failed = run_analysis(
                      {data, "sweep.csv", full_mapping("StopLoss"), nullptr, folder.file("gone/r.pdf"), std::nullopt})
                      .value();
    EXPECT_TRUE(failed.result.ok);
    ASSERT_TRUE(failed.report);
    EXPECT_FALSE(failed.report->ok());
    EXPECT_TRUE(failed.public_dict()["report"].is_null());
}

TEST(CompareOosUpload, RouteRules) {
    oos::MetricMap is_m = {{"profit_factor", 1.5}, {"trades", 100}, {"net_profit", 1000}};
    constexpr const char* sweep = "Period,Profit Factor,Trades,Net Profit\n20,1.3,50,300\n30,0.8,40,-100\n";

    // The contents are a usable sweep, so the refusal can only come from the .txt extension.
    auto unsupported = compare_oos_upload({sweep, "oos.txt"}, is_m, "{}");
    ASSERT_FALSE(unsupported.ok());
    EXPECT_EQ(unsupported.error().message, "Unsupported file type for the out-of-sample results.");

    // A readable CSV with no known metric column gets the same message as an unreadable file.
    auto nothing = compare_oos_upload({"Alpha,Beta\nx,y\n", "oos.csv"}, is_m, "{}");
    ASSERT_FALSE(nothing.ok());
    EXPECT_EQ(nothing.error().message, oos::OOS_UNREADABLE_MESSAGE);

    // Text that is not JSON, JSON that is not an object, and an empty object all count as having
    // no recommended inputs: the comparison goes ahead over both rows, without a matched point.
    // The upper-case name shows that the extension check ignores case.
    for (const char* recommended : {"not json", "[20]", "{}"}) {
        auto outcome = compare_oos_upload({sweep, "OOS.CSV"}, is_m, recommended);
        ASSERT_TRUE(outcome.ok()) << recommended;
        EXPECT_FALSE(outcome->matched_point) << recommended;
        EXPECT_EQ(outcome->n_rows, 2u);
    }
    // Period 20 selects the first row alone: 300 / 50 = 6 per trade, against 1000 / 100 = 10 in
    // sample, gives 60 percent.
    auto matched = compare_oos_upload({sweep, "oos.csv"}, is_m, R"({"Period": 20})");
    ASSERT_TRUE(matched.ok());
    const auto& comparison = matched.value();
    EXPECT_TRUE(comparison.matched_point);
    EXPECT_EQ(comparison.oos_source, "oos.csv");
    EXPECT_EQ(comparison.wfe, 60.0);  // 6 per trade against 10
}

// The extension starts at the last dot of the final path component and is lower-cased. A dot in a
// folder name does not count, nor does a leading one, so ".csv" has no extension. Finding an
// extension does not make it allowed, as .xlsm shows.
TEST(Uploads, ExtensionRule) {
    struct Case {
        std::string name, extension;
        bool allowed;
    };
    for (const auto& c : {Case{"results.CSV", ".csv", true}, Case{"results.xlsm", ".xlsm", false},
                          Case{"results", "", false}, Case{".csv", "", false}, Case{"dir.v2/report", "", false},
                          Case{"C:\\exports\\Report.HTM", ".htm", true}, Case{"a.tar.xml", ".xml", true}}) {
        EXPECT_EQ(file_extension(c.name), c.extension) << c.name;
        EXPECT_EQ(is_allowed_upload(c.name), c.allowed) << c.name;
    }
}

// The result follows the form's order, not the map's alphabetical one. "many" and the empty
// drawdown are dropped without an error, and the recovery factor is expected to be left out
// although "3" is readable.
TEST(InSampleFromFields, KeepsReadableFiguresInFormOrder) {
    // The transparent comparison std::less<> lets find take a string_view without building a
    // string.
    std::map<std::string, std::string, std::less<>> form = {{"is_trades", "many"},       {"is_net_profit", "900"},
                                                            {"is_drawdown", ""},         {"is_sharpe", "1.2"},
                                                            {"is_recovery_factor", "3"}, {"is_profit_factor", "1.4"}};
    auto metrics = in_sample_from_fields([&](std::string_view name) -> std::optional<std::string> {
        auto found = form.find(name);
        return found == form.end() ? std::nullopt : std::optional<std::string>(found->second);
    });
    EXPECT_EQ(metrics, (oos::MetricMap{{"profit_factor", 1.4}, {"sharpe", 1.2}, {"net_profit", 900}}));
}

// Surrounding spaces are accepted, but trailing text makes the whole value unreadable, so "12
// trades" does not become 12. "nan" is refused because it would compare false with every limit.
TEST(ReadReal, PostedFigures) {
    EXPECT_EQ(read_real("1.5"), 1.5);
    EXPECT_EQ(read_real(" -3 "), -3.0);
    EXPECT_EQ(read_real("2e1"), 20.0);
    EXPECT_EQ(read_real(""), std::nullopt);
    EXPECT_EQ(read_real("abc"), std::nullopt);
    EXPECT_EQ(read_real("12 trades"), std::nullopt);
    EXPECT_EQ(read_real("nan"), std::nullopt);
}

}  // namespace
}  // namespace corvane::webapp
