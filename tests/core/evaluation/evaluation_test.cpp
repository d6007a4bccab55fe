/*
 * Runs whole optimization exports through evaluate and checks what comes out: the winning cluster,
 * the recommended inputs, the warnings, the error texts and the report id. Most tests build a
 * small CSV text with csv or one of the export builders, optionally add a Mapping that names
 * metric and input columns, and read the fields of the EvalResult; an absent or empty mapping
 * leaves the choice of columns to detection. Failures in the data come back as a result with ok
 * false and an error text, so tests check ok before they open the optional series. Where results
 * are compared as a whole, a fixed time is passed in, because the report id and the creation text
 * depend on it. The last tests read sample exports from disk and check the digest behind the
 * report id.
 */
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "corvane/core/columns.h"
#include "corvane/core/evaluation/evaluation.h"
#include "corvane/core/evaluation/id.h"
#include "corvane/core/reader/reader.h"
#include "support/test_files.h"

namespace corvane::core {
namespace {

// Compared character for character, so a change of wording in the evaluation has to be made here
// as well.
const std::string NOT_ENOUGH =
    "Not enough optimization passes to analyse (need at least ~8 rows). Export the full optimization results.";
const std::string NO_PERFORMANCE =
    "No performance column (Profit Factor or Net Profit) is mapped. Map at least one on the previous screen and try "
    "again.";
const std::string TOO_FEW = "Too few complete rows after cleaning to analyse reliably.";

// Cells are joined as given, without quoting; a caller whose cell contains a comma must add the
// quotes itself.
std::string csv(const std::string& header, const std::vector<std::string>& rows) {
    std::string text = header + "\n";
    for (const std::string& row : rows)
        text += row + "\n";
    return text;
}

// A deterministic wobble in [-1, 1].
double wobble(int seed) { return std::sin(seed * 12.9898); }

// 200 passes over FastPeriod 1..20 x SlowPeriod 1..10: a broad plateau of good, mutually similar
// passes around FastPeriod 8-12 / SlowPeriod 4-8, a poor remainder, and three lucky spikes with
// towering metrics on a thin trade sample.
std::string plateau_export() {
    std::ostringstream out;
    out << "Pass,Profit,Profit Factor,Recovery Factor,Sharpe Ratio,Equity DD %,Trades,FastPeriod,SlowPeriod,Lots\n";
    int pass = 0;
    for (int fast = 1; fast <= 20; ++fast) {
        for (int slow = 1; slow <= 10; ++slow) {
            // The pass number is 10 * (fast - 1) + slow and also seeds the wobble, so the export
            // is the same on each run.
            ++pass;
            double w = wobble(pass);
            // Five values of each input make 25 of the 200 passes, which is where the winning
            // share of 0.125 comes from.
            bool plateau = fast >= 8 && fast <= 12 && slow >= 4 && slow <= 8;
            // The three spikes lie outside the plateau's ranges: 2, 17 and 19 are not between 8
            // and 12.
            bool spike = (fast == 2 && slow == 9) || (fast == 17 && slow == 2) || (fast == 19 && slow == 6);
            double pf, rf, sharpe, dd, trades, profit;
            if (spike) {
                // The best ratios of the whole export come with 20 trades, so a ranking by metrics
                // alone would choose these passes over the plateau.
                pf = 7.0 + w, rf = 15.0 + w, sharpe = 4.0 + w * 0.2, dd = 3.0, trades = 20, profit = 9000 + 100 * w;
            } else if (plateau) {
                pf = 1.8 + 0.03 * w, rf = 3.0 + 0.05 * w, sharpe = 1.2 + 0.02 * w, dd = 10.0 + 0.2 * w,
                trades = 220 + 5 * w, profit = 5000 + 80 * w;
            } else {
                pf = 0.9 + 0.3 * w, rf = -0.5 + 0.8 * w, sharpe = -0.3 + 0.4 * w, dd = 25.0 + 5 * w,
                trades = 200 + 30 * w, profit = -1000 + 1500 * w;
            }
            // Lots is 0.1 in each row. An input that never varies has nothing to recommend, and
            // the tests below expect it to be left out.
            out << pass << "," << profit << "," << pf << "," << rf << "," << sharpe << "," << dd << "," << trades << ","
                << fast << "," << slow << ",0.1\n";
        }
    }
    return out.str();
}

TEST(Evaluate, PicksThePlateauAndRecommendsItsMedians) {
    // With no mapping given, the columns are detected from their headers, so this test covers
    // detection as well.
    EvalResult result = evaluate(plateau_export(), "plateau.csv", std::nullopt).value();
    ASSERT_TRUE(result.ok) << result.error.value_or("");
    EXPECT_EQ(result.n_passes, 200u);
    EXPECT_EQ(result.k, 5);
    EXPECT_EQ(result.n_features_used, 6u);
    EXPECT_EQ(result.winning_size, 25u);
    EXPECT_EQ(result.winning_share, 0.125);
    // The tolerances are the wobble amplitudes from plateau_export: a plateau profit factor is 1.8
    // plus or minus 0.03, so a stray pass from another group as the median would be noticed.
    EXPECT_NEAR(result.med_pf, 1.8, 0.03);
    EXPECT_NEAR(result.med_dd, 10.0, 0.2);
    EXPECT_NEAR(result.med_trades, 220, 5);
    EXPECT_EQ(result.metrics_found, (std::vector<std::string>{"net_profit", "profit_factor", "recovery_factor",
                                                              "sharpe", "drawdown", "trades"}));
    ASSERT_EQ(result.params.size(), 2u);
    EXPECT_EQ(result.params[0].name, "FastPeriod");
    // The winning cluster holds the values 8 to 12 five times each. The middle one of the 25 is
    // 10, and the quarter points, 9 and 11, are the expected low and high.
    EXPECT_EQ(result.params[0].recommended, 10.0);
    EXPECT_TRUE(result.params[0].is_integer);
    EXPECT_EQ(result.params[0].low, 9.0);
    EXPECT_EQ(result.params[0].high, 11.0);
    EXPECT_EQ(result.params[0].stability, "Moderate");
    EXPECT_EQ(result.params[1].name, "SlowPeriod");
    EXPECT_EQ(result.params[1].recommended, 6.0);

    EXPECT_EQ(result.subscores.size(), 6u);
    EXPECT_EQ(result.checklist.size(), 6u);
    EXPECT_FALSE(result.warnings.empty());
    EXPECT_TRUE(std::regex_match(result.report_id, std::regex("VTR-KX-[A-F0-9]{8}")));
    EXPECT_TRUE(std::regex_match(result.created_utc, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d UTC)")));
    EXPECT_EQ(result.source_name, "plateau.csv");
    // No stop-loss input among the recommended ones.
    EXPECT_EQ(result.strategy_level, "caution");

    // The four series are optional, so they are asserted before anything below dereferences them.
    ASSERT_TRUE(result.pca && result.labels && result.pf_series && result.dd_series);
    EXPECT_EQ(result.pca->size(), 200u);
    EXPECT_EQ(result.labels->size(), 200u);
    EXPECT_EQ(result.pf_series->size(), 200u);
    // Counting the labels ties the per-pass series to winning_size, which is reported separately.
    std::size_t in_winner = 0;
    for (int label : *result.labels)
        in_winner += label == result.winning_cluster;
    EXPECT_EQ(in_winner, 25u);
}

TEST(Evaluate, KeepsTheAnalysedPassesTheLandscapeIsDrawnFrom) {
    const Table table = read_any(plateau_export(), "plateau.csv").value();
    const auto time = std::chrono::sys_days{std::chrono::year{2025} / 1 / 31};
    Evaluation evaluated = evaluate_with_passes(table, "plateau.csv", std::nullopt, time);
    ASSERT_TRUE(evaluated.result.ok);
    // Both entry points must give the same public result for the same table, name and time.
    EXPECT_EQ(evaluated.result.public_dict(), evaluate(table, "plateau.csv", std::nullopt, time).public_dict());
    const AnalysedPasses& passes = evaluated.passes;
    EXPECT_EQ(passes.input_names, (std::vector<std::string>{"FastPeriod", "SlowPeriod"}));
    ASSERT_EQ(passes.composite.size(), 200u);
    // input returns a null pointer for a name that is not among the analysed inputs, as for Lots
    // below, so the pointer is checked before use.
    ASSERT_NE(passes.input("FastPeriod"), nullptr);
    EXPECT_EQ(passes.input("FastPeriod")->size(), 200u);
    EXPECT_EQ(passes.input("Lots"), nullptr);

    // Along FastPeriod the plateau (8 to 12) stands above every other value, lucky spikes included.
    Slice fast = slice_of("FastPeriod", *passes.input("FastPeriod"), passes.composite, 20);
    // FastPeriod has 20 distinct values and 20 bins are asked for, so each value keeps a bin of
    // its own with the ten SlowPeriod passes behind it.
    ASSERT_TRUE(fast.bins.discrete);
    ASSERT_EQ(fast.bins.size(), 20u);
    // Starting at the infinities lets the first bin of each group replace its bound.
    double lowest_inside = INFINITY;
    double highest_outside = -INFINITY;
    for (std::size_t bin = 0; bin < 20; ++bin) {
        bool plateau = fast.bins.lows[bin] >= 8 && fast.bins.lows[bin] <= 12;
        // The reference selects the bound that this bin may move: plateau bins lower the inside
        // minimum, the others raise the outside maximum. The test passes if even the weakest
        // plateau bin beats the strongest bin elsewhere.
        double& bound = plateau ? lowest_inside : highest_outside;
        bound = plateau ? std::min(bound, fast.medians[bin]) : std::max(bound, fast.medians[bin]);
    }
    EXPECT_GT(lowest_inside, highest_outside);

    // A single row is too few to analyse; the failure must leave the passes empty rather than half
    // filled.
    Evaluation failed = evaluate_with_passes(csv("Pass,Profit", {"1,2"}), "short.csv").value();
    EXPECT_FALSE(failed.result.ok);
    EXPECT_TRUE(failed.passes.composite.empty());
}

TEST(Evaluate, SameTableAndTimeSameResultAlsoOnTwoThreads) {
    const Table table = read_any(plateau_export(), "plateau.csv").value();
    // Passing the time in is what makes the runs comparable; with the current time the id and the
    // creation text could differ between calls.
    const auto time = std::chrono::sys_days{std::chrono::year{2025} / 1 / 31} + std::chrono::hours{14};
    nlohmann::ordered_json first, second;
    // Both threads read the same const table and write to separate objects, so the two joins are
    // enough before the results are compared.
    std::thread one([&] { first = evaluate(table, "plateau.csv", std::nullopt, time).public_dict(); });
    std::thread two([&] { second = evaluate(table, "plateau.csv", std::nullopt, time).public_dict(); });
    one.join();
    two.join();
    EvalResult again = evaluate(table, "plateau.csv", std::nullopt, time);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first, again.public_dict());
    // Pins the number of public keys: adding or removing one in public_dict has to be reflected
    // here.
    EXPECT_EQ(first.size(), 35u);
    EXPECT_EQ(again.created_utc, "2025-01-31 14:00 UTC");
    // The id follows from the file name and the time, not from the contents of the table.
    EXPECT_EQ(again.report_id, detail::report_id_for("plateau.csv", detail::iso_utc(time)));
}

TEST(Evaluate, ErrorTextsInTheirOrder) {
    std::vector<std::string> seven, ten_with_gaps, eight;
    for (int row = 0; row < 7; ++row)
        seven.push_back(std::to_string(row) + ",1.5");
    // Rows 0 to 2 have no profit factor. Ten rows pass the first size check, but just seven are
    // complete, which leads to the later TOO_FEW message.
    for (int row = 0; row < 10; ++row)
        ten_with_gaps.push_back(std::to_string(row) + "," + (row < 3 ? "" : "1.5"));
    for (int row = 0; row < 8; ++row)
        eight.push_back(std::to_string(row) + ",1.5,7");

    struct Case {
        const char* what;
        std::string data;
        std::optional<Mapping> mapping;
        std::string error;
    };
    // The order of the checks shows in the second case: it has neither enough rows nor a metric,
    // and the row count is reported. A mapped name that is missing from the file counts as not
    // mapped, so "PF" leads to the same message as an empty name.
    const std::vector<Case> cases = {
        {"7 rows", csv("Period,Profit Factor", seven), std::nullopt, NOT_ENOUGH},
        {"7 rows and no metric", csv("Period,Other", seven), std::nullopt, NOT_ENOUGH},
        {"no performance column", csv("Period,Profit Factor,Trades", eight),
         Mapping{{{"trades", "Trades"}, {"profit_factor", ""}}, {"Period"}}, NO_PERFORMANCE},
        {"mapped column not in file", csv("Period,Profit Factor,Trades", eight), Mapping{{{"profit_factor", "PF"}}, {}},
         NO_PERFORMANCE},
        {"3 of 10 rows incomplete", csv("Period,Profit Factor", ten_with_gaps), std::nullopt, TOO_FEW},
    };
    for (const Case& c : cases) {
        EvalResult result = evaluate(c.data, "case.csv", c.mapping).value();
        EXPECT_FALSE(result.ok) << c.what;
        EXPECT_EQ(result.error.value_or(""), c.error) << c.what;
        // A failed result can still be turned into JSON, with an empty id and no warnings.
        nlohmann::ordered_json json = result.public_dict();
        EXPECT_EQ(json["report_id"], "") << c.what;
        EXPECT_TRUE(json["warnings"].empty()) << c.what;
        EXPECT_FALSE(result.pca) << c.what;
    }
}

TEST(Evaluate, ReaderFailureCarriesTheReadersMessage) {
    const std::string data = "not really a workbook";
    // The reader is called directly first to obtain its own message, so the test does not depend
    // on the wording.
    ErrorOr<Table> read = read_any(data, "broken.xlsx");
    ASSERT_FALSE(read.ok());
    // value() is taken even though reading fails: the failure travels inside the EvalResult and
    // not as an error of the call.
    EvalResult result = evaluate(data, "broken.xlsx").value();
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error.value_or(""), "Could not read the file: " + read.error().message);
}

// Eight passes with the given drawdown column text and otherwise plain metrics.
std::string drawdown_export(const std::vector<std::string>& drawdowns, const std::string& header = "Max Drawdown") {
    // Period and profit factor rise steadily and contain no gaps, so each row survives and
    // dd_series lines up with the input cells by index.
    std::vector<std::string> rows;
    for (std::size_t row = 0; row < drawdowns.size(); ++row)
        rows.push_back(std::to_string(row + 1) + "," + std::to_string(1.0 + 0.1 * static_cast<double>(row)) + "," +
                       drawdowns[row]);
    return csv("Period,Profit Factor," + header, rows);
}

TEST(Evaluate, DrawdownBecomesANonNegativePercentage) {
    struct Case {
        std::vector<std::string> input;
        std::vector<double> expected;
        std::string header = "Max Drawdown";
    };
    // Scaling is decided for the column as a whole. From 0.4 to 1.2 the cells are taken as
    // fractions, so even 1.1 becomes 110, while from 0.2 to 1.6 they are percentages already and
    // 0.2 stays 0.2. Signs are dropped in either case, also when a column mixes them: -0.05 and
    // 0.15 become 5 and 15.
    const std::vector<Case> cases = {
        {{"0.05", "0.1", "0.15", "0.2", "0.22", "0.25", "0.28", "0.3"}, {5, 10, 15, 20, 22, 25, 28, 30}},
        // Already percentages: a "%" in the header or in the cells keeps small drawdowns small.
        {{"0.05", "0.1", "0.15", "0.2", "0.22", "0.25", "0.28", "-0.3"},
         {0.05, 0.1, 0.15, 0.2, 0.22, 0.25, 0.28, 0.3},
         "Equity DD %"},
        {{"0.05%", "0.1%", "0.15%", "0.2%", "0.22%", "0.25%", "0.28%", "0.3%"},
         {0.05, 0.1, 0.15, 0.2, 0.22, 0.25, 0.28, 0.3}},
        {{"-12.5", "-10", "-8", "-6", "-4", "-3", "-2", "-1"}, {12.5, 10, 8, 6, 4, 3, 2, 1}},
        {{"0.2", "0.4", "0.6", "0.8", "1", "1.2", "1.4", "1.6"}, {0.2, 0.4, 0.6, 0.8, 1, 1.2, 1.4, 1.6}},
        {{"0.4", "0.5", "0.6", "0.7", "0.8", "0.9", "1.1", "1.2"}, {40, 50, 60, 70, 80, 90, 110, 120}},
        {{"-0.05", "-0.1", "0.15", "-0.2", "0.22", "-0.25", "-0.28", "-0.3"}, {5, 10, 15, 20, 22, 25, 28, 30}},
    };
    for (const Case& c : cases) {
        EvalResult result = evaluate(drawdown_export(c.input, c.header), "dd.csv").value();
        ASSERT_TRUE(result.ok) << result.error.value_or("");
        // Guards the dereference in the loop below; the size check after it keeps the index in
        // range.
        ASSERT_TRUE(result.dd_series);
        ASSERT_EQ(result.dd_series->size(), c.expected.size());
        for (std::size_t row = 0; row < c.expected.size(); ++row)
            EXPECT_NEAR((*result.dd_series)[row], c.expected[row], 1e-9) << c.input[row];
    }
}

TEST(Evaluate, InfiniteMetricsDropTheRowButOddInputsDoNot) {
    std::vector<std::string> rows;
    for (int row = 0; row < 10; ++row) {
        // Rows 2 and 5 carry an infinite metric and drop out, which leaves the expected 10 - 2 = 8
        // passes.
        std::string pf = row == 2 ? "inf" : (row == 5 ? "-inf" : std::to_string(1.0 + 0.05 * row));
        // The empty, textual and infinite inputs in rows 3, 4 and 6 do not cost their rows, and
        // they must not spoil the integer test on the remaining whole numbers either.
        std::string input = row == 3 ? "" : (row == 4 ? "abc" : (row == 6 ? "inf" : std::to_string(row)));
        rows.push_back(input + "," + pf + ",100");
    }
    Mapping mapping{{{"profit_factor", "Profit Factor"}, {"trades", "Trades"}}, {"Period"}};
    EvalResult result = evaluate(csv("Period,Profit Factor,Trades", rows), "inf.csv", mapping).value();
    ASSERT_TRUE(result.ok) << result.error.value_or("");
    EXPECT_EQ(result.n_passes, 8u);
    ASSERT_TRUE(result.pf_series);
    for (double pf : *result.pf_series)
        EXPECT_TRUE(std::isfinite(pf));
    EXPECT_FALSE(result.dd_series);
    ASSERT_EQ(result.params.size(), 1u);
    EXPECT_TRUE(result.params[0].is_integer);
}

// A long export, split across the pool's threads: lossless, infinite, incomplete and accounting-
// style rows, a win rate in fractions, a column no one reads and, when shared_score, one column
// ("Score") named by two metric keys; otherwise the second key names a copy of it.
struct LongExport {
    // Holds all the columns, including those the mapping never names.
    Table table;
    Mapping mapping;
    // Counted while the rows are built, as the expected n_passes.
    std::size_t complete_rows = 0;
};

LongExport long_export(bool shared_score) {
    // 3 * 16384 + 7 = 49159 rows.
    constexpr int ROWS = 3 * 16384 + 7;
    Column pf("Profit Factor"), profit("Net Profit"), score("Score"), copy("Score Copy"), trades("Trades"),
        period("Period"), level("Level"), win_rate("Win Rate"), comment("Comment");
    LongExport built;
    for (int row = 0; row < ROWS; ++row) {
        const double w = wobble(row);
        // The strides are different primes, so the special rows mostly fall apart but also meet
        // now and then: row 0 is lossless, infinite and without trades at once, and must be
        // dropped just once.
        const bool lossless = row % 97 == 0, infinite = row % 101 == 0, no_trades = row % 103 == 0;
        // Lossless takes precedence over infinite, so row 0 gets a profit factor of 0.
        pf.push_number(lossless ? 0.0 : (infinite ? INFINITY : 1.2 + 0.4 * w));
        // The positive profit of 50 to 56 is what marks the zero profit factor as a pass without
        // losses; beside a loss, the zero would be a real value.
        profit.push_number(lossless ? 50.0 + row % 7 : 800 * w);
        const double value = 2.0 + wobble(row + 7);
        // Both columns receive the same cell. Each 89th is text in accounting style, so a value of
        // 2.5 is written "(2.500000)" and stands for -2.5; such rows still count as complete.
        for (Column* column : {&score, &copy})
            row % 89 == 0 ? column->push_text("(" + std::to_string(value) + ")") : column->push_number(value);
        no_trades ? trades.push_missing() : trades.push_number(60 + row % 300);
        // Gaps in the two inputs, here and in the infinite Level cells below, do not make a row
        // incomplete, so they play no part in complete_rows.
        row % 53 == 0 ? period.push_text("n/a") : period.push_number(5 + row % 40);
        level.push_number(row % 83 == 0 ? INFINITY : 0.5 * (row % 9));
        win_rate.push_number(0.4 + 0.1 * wobble(row + 3));
        comment.push_text("pass " + std::to_string(row));
        built.complete_rows += !lossless && !infinite && !no_trades;
    }
    for (Column* column : {&pf, &profit, &score, &copy, &trades, &period, &level, &win_rate, &comment})
        built.table.columns.push_back(std::move(*column));
    // Both variants hold the same table; just the column behind the sharpe key changes. As Score
    // and Score Copy have equal cells, any difference in the result comes from how a shared column
    // is handled.
    built.mapping = {{{"profit_factor", "Profit Factor"},
                      {"recovery_factor", "Score"},
                      {"sharpe", shared_score ? "Score" : "Score Copy"},
                      {"trades", "Trades"},
                      {"net_profit", "Net Profit"}},
                     {"Period", "Level"}};
    return built;
}

template <typename Value>
bool same_bits(const std::vector<Value>& a, const std::vector<Value>& b) {
    // The size is compared first, so memcmp never reads past the shorter vector. Value must be a
    // type without padding, because padding bytes would be compared too.
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(Value)) == 0;
}

TEST(Evaluate, LongExportGivesTheSameFiguresWhetherTwoKeysShareAColumnOrNot) {
    const auto time = std::chrono::sys_days{std::chrono::year{2025} / 3 / 1};
    LongExport shared = long_export(true), apart = long_export(false);
    // The table is moved out of shared, but complete_rows is a separate member and can still be
    // read below.
    Evaluation one = evaluate_with_passes(std::move(shared.table), "long.csv", shared.mapping, time);
    Evaluation two = evaluate_with_passes(std::move(apart.table), "long.csv", apart.mapping, time);
    ASSERT_TRUE(one.result.ok) << one.result.error.value_or("");
    EXPECT_EQ(one.result.n_passes, shared.complete_rows);
    // Five keys are mapped, and two of them count separately even when they name one column.
    EXPECT_EQ(one.result.n_features_used, 5u);
    EXPECT_GT(one.result.med_winrate, 30.0);  // fractions read as percentages
    EXPECT_EQ(one.result.public_dict(), two.result.public_dict());
    EXPECT_TRUE(same_bits(*one.result.labels, *two.result.labels));
    EXPECT_TRUE(same_bits(*one.result.pf_series, *two.result.pf_series));
    // The points are flattened to x, y, x, y so that the bitwise comparison runs over plain
    // doubles.
    std::vector<double> one_pca, two_pca;
    for (const auto& [points, flat] : {std::pair{&*one.result.pca, &one_pca}, std::pair{&*two.result.pca, &two_pca}})
        for (const ProjectedPoint& point : *points)
            flat->insert(flat->end(), {point.x, point.y});
    EXPECT_TRUE(same_bits(one_pca, two_pca));
    EXPECT_TRUE(same_bits(one.passes.composite, two.passes.composite));
    // Confirms two input columns before the loop indexes them in both results.
    ASSERT_EQ(one.passes.inputs.size(), 2u);
    for (std::size_t input = 0; input < 2; ++input)
        EXPECT_TRUE(same_bits(one.passes.inputs[input], two.passes.inputs[input])) << input;
    for (double pf : *one.result.pf_series)
        ASSERT_TRUE(std::isfinite(pf));
}

// A Python sweep: take_profit comes before the real profit column and the win rate is a fraction.
TEST(Evaluate, SnakeCaseSweepReadsItsWinRateAndKeepsTakeProfitAnInput) {
    std::vector<std::string> rows;
    for (int row = 0; row < 12; ++row)
        rows.push_back(std::to_string(0.1 + 0.02 * (row % 4)) + "," + std::to_string(0.05 + 0.01 * (row % 3)) + "," +
                       std::to_string(900 + 10 * row) + "," + std::to_string(0.1 + 0.01 * row) + ",0.6666666666666666");
    const std::string data = csv("take_profit,stop_loss,net_profit,max_dd,win_rate", rows);

    // The same text goes through inspect_columns and evaluate, so the plan shown beforehand and
    // the columns actually used are checked side by side.
    ColumnPlan plan = inspect_columns(data, "sweep.csv").value();
    ASSERT_TRUE(plan.ok) << plan.error.value_or("");
    // The plan lists the metrics in a fixed order, with net_profit at index 5 and drawdown at
    // index 3. take_profit comes first in the file and also ends in "profit", but must not be
    // taken for the result column.
    EXPECT_EQ(plan.metrics[5], (std::pair<std::string, std::string>{"net_profit", "net_profit"}));
    EXPECT_EQ(plan.metrics[3], (std::pair<std::string, std::string>{"drawdown", "max_dd"}));
    EXPECT_EQ(plan.params, (std::vector<std::string>{"take_profit", "stop_loss"}));
    EXPECT_EQ(plan.ignored, (std::vector<std::string>{"win_rate"}));

    EvalResult result = evaluate(data, "sweep.csv").value();
    ASSERT_TRUE(result.ok) << result.error.value_or("");
    EXPECT_EQ(result.metrics_found, (std::vector<std::string>{"net_profit", "drawdown"}));
    // The plan lists win_rate as ignored, and it is absent from metrics_found, yet its median is
    // still reported: 0.666... read as a fraction is 66.7 percent after rounding to one decimal.
    EXPECT_EQ(result.med_winrate, 66.7);
    ASSERT_EQ(result.params.size(), 2u);
    EXPECT_EQ(result.params[0].name, "take_profit");
}

TEST(Evaluate, AccountingNegativesKeepTheLosingPasses) {
    std::vector<std::string> rows;
    for (int row = 0; row < 10; ++row) {
        std::string amount = std::to_string(100 + 10 * row) + ".50";
        // Odd rows are losses: row 1 becomes "($110.50)" inside quotes. If these cells were not
        // read as numbers, five passes would be lost; if the parentheses were ignored, the
        // profitable share would be 1 instead of 0.5.
        rows.push_back(std::to_string(row) + ",\"" + (row % 2 ? "($" + amount + ")" : "$" + amount) + "\"");
    }
    EvalResult result = evaluate(csv("Period,Profit", rows), "grid.csv").value();
    ASSERT_TRUE(result.ok) << result.error.value_or("");
    EXPECT_EQ(result.n_passes, 10u);
    EXPECT_EQ(result.profitable_share, 0.5);
}

// A platform writes profit factor 0 for a pass without a losing trade.
TEST(Evaluate, ZeroProfitFactorBesideAProfitLeavesTheAnalysis) {
    std::vector<std::string> rows;
    for (int row = 0; row < 12; ++row) {
        // Rows 0 to 2 lost no trade; row 11 lost every trade, a real zero.
        std::string pf = row < 3 || row == 11 ? "0" : std::to_string(1.0 + 0.1 * row);
        // Row 11 pairs its zero profit factor with a loss of 40, so it has to stay, while rows 0
        // to 2 show a profit and leave: 12 - 3 = 9 passes.
        std::string profit = row == 11 ? "-40" : std::to_string(100 + 10 * row);
        rows.push_back(std::to_string(row) + "," + pf + "," + profit);
    }
    const std::string data = csv("Period,Profit Factor,Net Profit", rows);
    EvalResult result = evaluate(data, "pf.csv").value();
    ASSERT_TRUE(result.ok) << result.error.value_or("");
    EXPECT_EQ(result.n_passes, 9u);
    ASSERT_TRUE(result.pf_series);
    // Exactly one zero remains, the one from row 11.
    EXPECT_EQ(std::count(result.pf_series->begin(), result.pf_series->end(), 0.0), 1);

    // Without a net profit column a zero cannot be told apart from a loss.
    Mapping pf_only{{{"profit_factor", "Profit Factor"}}, {"Period"}};
    EXPECT_EQ(evaluate(data, "pf.csv", pf_only).value().n_passes, 12u);
}

TEST(Evaluate, FollowsAMappingAndKeepsInputsApartFromMetrics) {
    std::vector<std::string> rows;
    for (int row = 0; row < 12; ++row)
        rows.push_back(std::to_string(1.0 + 0.1 * row) + "," + std::to_string(100 + row) + "," +
                       std::to_string(row % 4) + "," + std::to_string(0.5 * row));
    const std::string data = csv("Gain Ratio,trades,Step,Ratio", rows);
    // The mapping names a column the detector would never pick, leaves drawdown empty, lists a metric
    // column and an unknown column among the inputs, and carries a key that is not canonical.
    Mapping mapping{{{"profit_factor", "Gain Ratio"},
                     {"recovery_factor", ""},
                     {"drawdown", ""},
                     {"trades", "trades"},
                     {"expected_payoff", "Ratio"}},
                    {"Ratio", "Gain Ratio", "Missing", "trades", "Step"}};
    EvalResult result = evaluate(data, "mapped.csv", mapping).value();
    ASSERT_TRUE(result.ok) << result.error.value_or("");
    EXPECT_EQ(result.metrics_found, (std::vector<std::string>{"profit_factor", "trades"}));
    EXPECT_EQ(result.n_features_used, 2u);
    // Of the five listed inputs, the two metric columns and the missing one fall away. Ratio and
    // Step stay in the order of the mapping, although Step comes first in the file. Ratio also
    // survives being named under expected_payoff, as that key is not canonical and claims no
    // column.
    ASSERT_EQ(result.params.size(), 2u);
    EXPECT_EQ(result.params[0].name, "Ratio");
    EXPECT_FALSE(result.params[0].is_integer);
    EXPECT_EQ(result.params[1].name, "Step");
    EXPECT_EQ(result.checklist[3].status, "fail");  // no drawdown column
    EXPECT_EQ(result.subscores[5].detail, "Drawdown column not mapped");

    // An empty mapping means automatic detection.
    EvalResult detected = evaluate(data, "mapped.csv", Mapping{}).value();
    // None of the four headers is recognised as a performance column, so detection fails where the
    // explicit mapping succeeded.
    EXPECT_FALSE(detected.ok);
    EXPECT_EQ(detected.error.value_or(""), NO_PERFORMANCE);
}

TEST(Evaluate, NetProfitAloneTiesEveryCompositeAndJudgesProfitByNetProfit) {
    std::vector<std::string> rows;
    // Rows 0 to 9 lose money and the other 30 earn it, hence the profitable share of 30 / 40 =
    // 0.75.
    for (int row = 0; row < 40; ++row)
        rows.push_back(std::to_string(row) + "," + std::to_string(row < 10 ? -50 - row : 100 + 10 * row));
    EvalResult result = evaluate(csv("Period,Net Profit", rows), "np.csv").value();
    ASSERT_TRUE(result.ok) << result.error.value_or("");
    // Forty passes give 40 / 12, rounded down, that is three clusters.
    EXPECT_EQ(result.k, 3);
    EXPECT_EQ(result.med_composite, 0.32);
    EXPECT_EQ(result.profitable_share, 0.75);
    // Without a profit factor column the median is still set, to 1.0, while the series itself
    // stays empty.
    EXPECT_EQ(result.med_pf, 1.0);
    EXPECT_FALSE(result.pf_series);
    // Every composite ties, so the lowest-numbered eligible cluster wins.
    std::vector<std::size_t> sizes(3, 0);
    for (int label : *result.labels)
        ++sizes[static_cast<std::size_t>(label)];
    int first_eligible = 0;
    // 5 is the minimum cluster size for 40 passes. The search must end, because 40 passes in three
    // clusters put at least 14 into one of them.
    while (sizes[static_cast<std::size_t>(first_eligible)] < 5)
        ++first_eligible;
    EXPECT_EQ(result.winning_cluster, first_eligible);
    // One feature: the projection's coordinates coincide.
    for (const ProjectedPoint& point : *result.pca)
        EXPECT_EQ(point.x, point.y);
}

// Two far-apart groups of 24 passes: a strong one (profit factor about 2.0) of `strong` passes with
// `strong_trades` trades each, and a weak remainder (about 1.1) with 200 trades each.
std::string two_group_export(int strong, int strong_trades) {
    std::vector<std::string> rows;
    for (int row = 0; row < 24; ++row) {
        // The strong passes come first. The small step of 0.001 per row keeps the values distinct
        // but adds at most 0.023, far less than the gap of about 0.9 between the groups.
        bool in_strong = row < strong;
        double pf = (in_strong ? 2.0 : 1.1) + 0.001 * row;
        rows.push_back(std::to_string(row) + "," + std::to_string(pf) + "," +
                       std::to_string(in_strong ? strong_trades : 200));
    }
    return csv("Period,Profit Factor,Trades", rows);
}

TEST(Evaluate, RobustnessGateBoundaries) {
    struct Case {
        const char* what;
        int strong, strong_trades;
        bool trades_mapped;
        bool strong_wins;
    };
    // Each limit is tried on both sides: 50 against 49 trades, and 5 against 4 passes. The third
    // case repeats the 49 trades without a mapped trade column, where the strong group wins again.
    const Case cases[] = {
        {"median of exactly 50 trades is eligible", 12, 50, true, true},
        {"median of 49 trades is not", 12, 49, true, false},
        {"without a trade column size alone decides", 12, 49, false, true},
        {"exactly the minimum size of 5 is eligible", 5, 200, true, true},
        {"4 passes are too few", 4, 200, true, false},
    };
    for (const Case& c : cases) {
        // An empty column name leaves the trades unmapped, although the column is still in the
        // file.
        Mapping mapping{{{"profit_factor", "Profit Factor"}, {"trades", c.trades_mapped ? "Trades" : ""}}, {"Period"}};
        EvalResult result = evaluate(two_group_export(c.strong, c.strong_trades), "gate.csv", mapping).value();
        ASSERT_TRUE(result.ok) << c.what << ": " << result.error.value_or("");
        // In the cases with 12 strong passes both groups have 12, so the size alone cannot tell
        // which one won; the median profit factor on the next line does.
        EXPECT_EQ(result.winning_size, static_cast<std::size_t>(c.strong_wins ? c.strong : 24 - c.strong)) << c.what;
        EXPECT_NEAR(result.med_pf, c.strong_wins ? 2.0 : 1.1, 0.05) << c.what;
        // The weak group always passes the gate, so the pick is never provisional.
        EXPECT_FALSE(result.warnings[0].starts_with("No sufficiently large")) << c.what;
    }
}

TEST(Evaluate, ThinTradesEverywhereGiveAProvisionalPick) {
    std::vector<std::string> rows;
    // The trades run from 10 to 29, so no cluster can reach a median of 50 and none passes the
    // gate. A pick is still made, with the warning about it placed ahead of the one on low trade
    // counts.
    for (int row = 0; row < 30; ++row)
        rows.push_back(std::to_string(row % 6) + "," + std::to_string(1.0 + 0.02 * row) + "," +
                       std::to_string(10 + row % 20) + ",0.55");
    EvalResult result = evaluate(csv("Period,Profit Factor,Total Trades,Win Rate", rows), "thin.csv").value();
    ASSERT_TRUE(result.ok) << result.error.value_or("");
    ASSERT_GE(result.warnings.size(), 2u);
    EXPECT_TRUE(result.warnings[0].starts_with("No sufficiently large, statistically significant cluster"));
    EXPECT_TRUE(result.warnings[1].starts_with("Low trade count ("));
    EXPECT_EQ(result.med_winrate, 55.0);
}

TEST(Evaluate, DetectionReportsCanonicalMetricsOnlyAndSurvivesRepeatedHeaders) {
    std::vector<std::string> rows;
    for (int row = 0; row < 16; ++row)
        rows.push_back(std::to_string(row) + "," + std::to_string(10 * row - 40) + "," + std::to_string(row * 0.5) +
                       "," + std::to_string(1.0 + 0.05 * row) + "," + std::to_string(row % 3) + "," +
                       std::to_string(row % 5));
    EvalResult result = evaluate(csv("Pass,Profit,Expected Payoff,Profit Factor,Alpha,Alpha", rows), "dup.csv").value();
    ASSERT_TRUE(result.ok) << result.error.value_or("");
    // Expected Payoff is in the file but is not one of the canonical metrics, so it is neither
    // reported here nor offered as an input below.
    EXPECT_EQ(result.metrics_found, (std::vector<std::string>{"net_profit", "profit_factor"}));
    ASSERT_EQ(result.params.size(), 2u);
    // The second Alpha column must get a name of its own, since inputs are looked up by name and
    // two equal ones could not be told apart.
    EXPECT_EQ(result.params[0].name, "Alpha");
    EXPECT_NE(result.params[1].name, "Alpha");
}

TEST(Evaluate, IntegerTestLooksAtEveryAnalysedPass) {
    std::vector<std::string> rows;
    for (int row = 0; row < 12; ++row)
        rows.push_back(std::string(row == 11 ? "2.5" : std::to_string(row % 3 + 1)) + "," +
                       std::to_string(1.0 + 0.01 * row) + ",100");
    Mapping mapping{{{"profit_factor", "Profit Factor"}, {"trades", "Trades"}}, {"Lots"}};
    EvalResult result = evaluate(csv("Lots,Profit Factor,Trades", rows), "lots.csv", mapping).value();
    ASSERT_TRUE(result.ok) << result.error.value_or("");
    ASSERT_EQ(result.params.size(), 1u);
    EXPECT_FALSE(result.params[0].is_integer);
    // The flag also governs the JSON: the recommendation stays a floating-point number even if its
    // value happens to be whole.
    EXPECT_FALSE(result.public_dict()["params"][0]["recommended"].is_number_integer());
}

TEST(EvaluateSamples, PlatformExportsGiveACompleteResult) {
    struct Case {
        const char* path;
        std::size_t n_passes;
        std::vector<std::string> params;
    };
    // The pass counts are those left after cleaning. In the third file that is 540 - 450 - 45 =
    // 45. An export without recommended inputs, like the second, still gives a complete result.
    const std::vector<Case> cases = {
        {"mt4_optimizer_html/EA_OptimizationReport_MAs_TP1000_SL200.htm", 500, {"FastMAPeriod", "SlowMAPeriod"}},
        {"mt5_optimizer_xml/BWtrade_ReportOptimizer-83005574.xml", 34, {}},
        // 450 of the 540 passes made no trade and have no profit factor; 45 more lost no trade (profit factor 0).
        {"mt5_optimizer_xml/MT5ws_fractal_trend_research-m1-search.htm.xml",
         45,
         {"InpFastEmaPeriod", "InpMidEmaPeriod", "InpSlowEmaPeriod", "InpRsiPeriod", "InpRiskReward"}},
        // 213 of the 3080 passes made a profit without a losing trade (profit factor 0).
        {"xlsx_workbooks/Expert-Advisor_ReportOptimizer.xlsx", 2867, {"Unnamed: 10", "Unnamed: 11", "Unnamed: 12"}},
        // max_dd is the drawdown and win_rate a result, so neither is an input.
        {"sweep_csv/kabu_trade_opt_results.csv", 384, {"stop", "tp", "bars"}},
        {"sweep_csv/The_Unexpected_Trader_optimization_results.csv",
         1728,
         {"unified_score_buy", "unified_score_sell", "confidence_threshold", "golden_pocket_override",
          "gp_confidence_boost", "max_position_size", "stop_loss", "take_profit", "golden_pocket_weight", "score",
          "net_return"}},
        // The losses are written "($102.50)": every trade stays, not only the 17 winners.
        {"ninjatrader_csv/Bayesian-AI_NinjaTrader_Grid_2026-07-18_06-27_PM.csv",
         44,
         {"Trade number", "Entry price", "Exit price", "Cum. net profit", "MAE", "MFE", "ETD", "Bars"}},
    };
    for (const Case& c : cases) {
        const std::string data = testing::read_bytes(testing::sample_path(c.path));
        // The folder is cut off, as evaluate expects a file name. Without a slash, npos + 1 wraps
        // to 0 and the whole path would be kept.
        const std::string name = std::string(c.path).substr(std::string(c.path).find('/') + 1);
        EvalResult result = evaluate(data, name).value();
        ASSERT_TRUE(result.ok) << c.path << ": " << result.error.value_or("");
        EXPECT_EQ(result.n_passes, c.n_passes) << c.path;
        // Names are compared as an ordered list, so a change in the order of the inputs fails as
        // well as a missing one.
        std::vector<std::string> names;
        for (const ParamRec& param : result.params)
            names.push_back(param.name);
        EXPECT_EQ(names, c.params) << c.path;
        EXPECT_GT(result.winning_size, 0u) << c.path;
        EXPECT_EQ(result.labels->size(), result.n_passes) << c.path;
        EXPECT_TRUE(result.quality_score >= 0 && result.quality_score <= 100) << c.path;
        EXPECT_FALSE(result.warnings.empty()) << c.path;
    }
}

// The trials name no result column; "params_take_profit_mult" is an input, not the net profit.
TEST(EvaluateSamples, OptunaTrialsWithoutAResultColumnAskForAMapping) {
    const char* path = "sweep_csv/nj-quant_optuna_trials.csv";
    EvalResult result = evaluate(testing::read_bytes(testing::sample_path(path)), "nj-quant_optuna_trials.csv").value();
    EXPECT_FALSE(result.ok);
    // An optional without a value is not equal to any text, so this also proves that an error was
    // set.
    EXPECT_EQ(result.error, NO_PERFORMANCE);
}

TEST(ReportId, DigestOfNameAndIsoTime) {
    using namespace std::chrono;
    sys_days day = year{2025} / January / 31;
    // Each unit has a different value, so swapped or dropped fields would show in the texts below.
    system_clock::time_point time = day + hours{14} + minutes{5} + seconds{9} + microseconds{123456};
    // The fraction has six digits and is left out altogether when it is zero, as the next check
    // shows. The text is hashed into the report id, so its exact form matters.
    EXPECT_EQ(detail::iso_utc(time), "2025-01-31T14:05:09.123456+00:00");
    EXPECT_EQ(detail::iso_utc(day + hours{14}), "2025-01-31T14:00:00+00:00");
    EXPECT_EQ(detail::created_utc_text(time), "2025-01-31 14:05 UTC");
    // SHA-1("abc") starts with a9993e36.
    EXPECT_EQ(detail::report_id_for("a", "bc"), "VTR-KX-A9993E36");
    // One microsecond changes the text and with it the id, so the same file evaluated at two
    // moments gets two ids.
    EXPECT_NE(detail::report_id_for("x.csv", detail::iso_utc(time)),
              detail::report_id_for("x.csv", detail::iso_utc(time + microseconds{1})));
}

}  // namespace
}  // namespace corvane::core
