/*
 * Measures how fast a large optimiser export goes through reading, column planning and the full
 * analysis. PassWriter draws correlated passes from a fixed seed, and passes_csv and
 * passes_spreadsheetml turn them into text that is built once and then kept for the whole run. The
 * CSV benchmarks share one text of a million passes, so their times can be set side by side:
 * reading alone, reading with the plan, and the analysis. The workbook benchmark chains plan and
 * analysis, passing the plan's columns on as the mapping.
 */
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>

#include "corvane/core/columns.h"
#include "corvane/core/reader/formats.h"
#include "corvane/webapp/analysis.h"

namespace {

constexpr std::size_t MILLION = 1'000'000;

/// One pass of a full optimiser export, drawn from generator: the cells as text, in header order.
struct PassWriter {
    std::mt19937_64 generator{42};  // fixed, so every run sees the same bytes

    // The top 53 bits of a draw, scaled by 2^-53, match the precision of a double and give a value
    // from 0 up to but not including 1.
    double uniform() { return static_cast<double>(generator() >> 11) * 0x1.0p-53; }
    // Uses two draws. uniform() can return 0 but not 1, so 1.0 - uniform() stays above 0 and the
    // logarithm stays finite.
    double gauss(double mean, double deviation) {
        // Box-Muller by hand: the standard distributions differ between libraries.
        double radius = std::sqrt(-2.0 * std::log(1.0 - uniform()));
        return mean + deviation * radius * std::cos(6.283185307179586 * uniform());
    }

    template <typename Emit>
    void write(std::size_t pass, Emit&& emit) {
        // All draws advance the one generator, so adding, dropping or moving one changes the
        // values of the passes that follow. The casts cut off the fraction: period runs from 5 to
        // 60 and level from 1 to 20.
        int period = 5 + static_cast<int>(uniform() * 56);
        int level = 1 + static_cast<int>(uniform() * 20);
        // The metrics depend on each other instead of being separate noise. A period of 40 centres
        // the profit factor on 1.5, and a pass that lands there centres its recovery factor on 2.6
        // and its Sharpe ratio on 1.0. The floor of 0.3 keeps the factor positive.
        double profit_factor = std::max(0.3, gauss(1.3 + 0.005 * period, 0.25));
        double recovery_factor = gauss(2.0 + (profit_factor - 1.3) * 3, 0.8);
        double sharpe = gauss(0.8 + (profit_factor - 1.3), 0.3);
        double drawdown = std::fabs(gauss(15 - level * 0.2, 4));
        // Runs from 50 to 800, so the division for the expected payoff below never meets zero.
        int trades = 50 + static_cast<int>(uniform() * 751);
        // A factor of 1.5 with 200 trades gives 0.5 * 200 * 12 = 1200, plus noise with a deviation
        // of 300.
        double net_profit = (profit_factor - 1) * trades * 12 + gauss(0, 300);
        char cell[40];
        // The double parameter also converts the integer counts, which %.0f could not take from a
        // variable argument list. The view handed to emit lasts only until the next number is
        // formatted.
        auto number = [&](const char* format, double value) {
            int length = std::snprintf(cell, sizeof cell, format, value);
            emit(std::string_view(cell, static_cast<std::size_t>(length)));
        };
        // Thirteen cells in the order of HEADERS; a change to one list needs the same change in
        // the other.
        number("%.0f", static_cast<double>(pass + 1));
        number("%.2f", 10000 + net_profit);
        number("%.2f", net_profit);
        number("%.4f", net_profit / trades);
        number("%.4f", profit_factor);
        number("%.4f", recovery_factor);
        number("%.4f", sharpe);
        number("%.4f", sharpe * recovery_factor);
        number("%.4f", drawdown);
        number("%.0f", trades);
        number("%.0f", period);
        number("%.0f", level);
        // Cycles through 40 values, 100 to 490 in steps of 10: index 3 gives 130, and index 40
        // starts again at 100.
        number("%.0f", 100.0 + 10.0 * static_cast<double>(pass % 40));
    }
};

constexpr const char* HEADERS[] = {"Pass",          "Result",          "Profit",       "Expected Payoff",
                                   "Profit Factor", "Recovery Factor", "Sharpe Ratio", "Custom",
                                   "Equity DD %",   "Trades",          "Period",       "Level",
                                   "Stop Loss"};

/// A comma-separated export of passes x 13 columns, about 80 bytes a pass (as bench/passes_csv.py --wide).
const std::string& passes_csv(std::size_t passes) {
    // The first call fixes the size for the whole run, and later calls return the same text
    // whatever count they pass. The callers here all ask for MILLION.
    static std::string text;
    if (!text.empty())
        return text;
    for (const char* header : HEADERS)
        text.append(header).push_back(',');
    text.back() = '\n';
    text.reserve(passes * 84);
    PassWriter writer;
    for (std::size_t pass = 0; pass < passes; ++pass) {
        writer.write(pass, [&](std::string_view cell) { text.append(cell).push_back(','); });
        text.back() = '\n';
    }
    return text;
}

/// The same passes as a MetaTrader-style SpreadsheetML workbook.
const std::string& passes_spreadsheetml(std::size_t passes) {
    static std::string text;
    if (!text.empty())
        return text;
    text =
        "<?xml version=\"1.0\"?>\n<?mso-application progid=\"Excel.Sheet\"?>\n"
        "<Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\" "
        "xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\">\n"
        "<Worksheet ss:Name=\"Tester Optimizator Results\"><Table>\n<Row>";
    for (const char* header : HEADERS)
        text.append("<Cell><Data ss:Type=\"String\">").append(header).append("</Data></Cell>");
    text.append("</Row>\n");
    // A fresh writer starts from the same seed, so the rows hold the same cells as the first rows
    // of the CSV text.
    PassWriter writer;
    for (std::size_t pass = 0; pass < passes; ++pass) {
        text.append("<Row>");
        writer.write(pass, [&](std::string_view cell) {
            text.append("<Cell><Data ss:Type=\"Number\">").append(cell).append("</Data></Cell>");
        });
        text.append("</Row>\n");
    }
    text.append("</Table></Worksheet></Workbook>\n");
    return text;
}

void count_bytes(benchmark::State& state, const std::string& data) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(data.size()));
    state.counters["file_MB"] = static_cast<double>(data.size()) / 1e6;
}

// Argument 0: one thread (the reference reading); 1: the default split over the pool.
void BM_ReadCsvPasses(benchmark::State& state) {
    const std::string& data = passes_csv(MILLION);
    corvane::core::detail::DelimitedSplit split = corvane::core::detail::default_delimited_split();
    // No buffer is as long as the largest size_t, so the size at which the reader would split its
    // input is out of reach.
    if (state.range(0) == 0)
        split.parallel_bytes = std::numeric_limits<std::size_t>::max();
    for (auto _ : state) {
        auto table = corvane::core::detail::read_delimited(data, split);
        if (!table.ok()) {
            state.SkipWithError(table.error().message.c_str());
            return;
        }
        benchmark::DoNotOptimize(table->row_count());
    }
    count_bytes(state, data);
}
// Wall time, because CPU time is by default that of the main thread and would miss the work done
// on the pool.
BENCHMARK(BM_ReadCsvPasses)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_InspectCsvPasses(benchmark::State& state) {
    const std::string& data = passes_csv(MILLION);
    for (auto _ : state) {
        corvane::core::ColumnPlan plan = corvane::core::inspect_columns(data, "passes.csv").value();
        if (!plan.ok)
            state.SkipWithError(plan.error.value_or("no plan").c_str());
        benchmark::DoNotOptimize(plan);
    }
    count_bytes(state, data);
}
BENCHMARK(BM_InspectCsvPasses)->Unit(benchmark::kMillisecond)->UseRealTime();

/// What the analysis of the command line and of the mapping post runs, without the PDF.
void analyse(benchmark::State& state, const std::string& data, const char* filename,
             std::optional<corvane::core::Mapping> mapping) {
    // The callers run this inside their timed loops, so setting up the request counts towards the
    // result.
    corvane::webapp::AnalysisRequest request;
    request.data = data;
    request.filename = filename;
    request.mapping = std::move(mapping);
    auto analysis = corvane::webapp::run_analysis(request);
    // Failure comes at two levels: the call itself can return an error, or it can return an
    // analysis whose result is not ok. The outer ok() has to be tested first, since analysis->
    // needs a value to point to.
    if (!analysis.ok() || !analysis->result.ok)
        state.SkipWithError(analysis.ok() ? analysis->result.error.value_or("failed").c_str()
                                          : analysis.error().message.c_str());
    benchmark::DoNotOptimize(analysis);
}

void BM_AnalyzeCsvPasses(benchmark::State& state) {
    const std::string& data = passes_csv(MILLION);
    for (auto _ : state)
        analyse(state, data, "passes.csv", std::nullopt);
    count_bytes(state, data);
}
BENCHMARK(BM_AnalyzeCsvPasses)->Unit(benchmark::kMillisecond)->UseRealTime();

// The web flow reads the export twice: the column plan on upload, then the analysis with the
// mapping the screen posts back (here the proposed one, unchanged).
void BM_WebFlowSpreadsheetml(benchmark::State& state) {
    const std::string& data = passes_spreadsheetml(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        corvane::core::ColumnPlan plan = corvane::core::inspect_columns(data, "passes.xml").value();
        if (!plan.ok) {
            state.SkipWithError(plan.error.value_or("no plan").c_str());
            return;
        }
        analyse(state, data, "passes.xml", corvane::core::Mapping{plan.metrics, plan.params});
    }
    // An iteration counts the file's bytes once although the flow reads it twice, so the rate
    // describes the whole flow and not a single read.
    count_bytes(state, data);
}
BENCHMARK(BM_WebFlowSpreadsheetml)->Arg(100'000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
