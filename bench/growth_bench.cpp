// Steps whose cost once grew with the square of one dimension of the input, at doubling sizes;
// Google Benchmark fits the complexity, which should read O(N) (or N log N).

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "corvane/core/columns.h"
#include "corvane/core/evaluation/evaluation.h"
#include "corvane/core/reader/reader.h"
#include "corvane/core/table.h"

namespace {

using corvane::core::Column;
using corvane::core::Table;

// Three columns give the header Lots,Lots,Lots and two rows of 1,1,1: as many clashing names as
// there are columns, with hardly any data behind them.
std::string repeated_header_csv(std::size_t columns) {
    std::string text;
    for (std::size_t column = 0; column < columns; ++column)
        text += column == 0 ? "Lots" : ",Lots";
    text += "\n";
    for (int row = 0; row < 2; ++row) {
        for (std::size_t column = 0; column < columns; ++column)
            text += column == 0 ? "1" : ",1";
        text += "\n";
    }
    return text;
}

// Twelve passes of `inputs` varying inputs, then a profit factor.
Table wide_passes(std::size_t inputs) {
    Table table;
    // Runs one step past the inputs, so the last column is the profit factor and a table of N
    // inputs has N + 1 columns.
    for (std::size_t input = 0; input <= inputs; ++input) {
        Column column(input == inputs ? "Profit Factor" : "c" + std::to_string(input));
        // 7 and 13 share no factor, so the twelve passes get twelve different values in a column:
        // c0 holds 0, 7, 1, 8, 2 and so on. The added 0.5 keeps the profit factor above zero.
        for (std::size_t pass = 0; pass < 12; ++pass)
            column.push_number(static_cast<double>((pass * 7 + input) % 13) + (input == inputs ? 0.5 : 0.0));
        table.columns.push_back(std::move(column));
    }
    return table;
}

void GrowthRepeatedHeaderNames(benchmark::State& state) {
    const std::string csv = repeated_header_csv(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(corvane::core::read_any(csv, "repeats.csv"));
    // N is the number of columns, the one dimension that grows here; the fit is made against it.
    state.SetComplexityN(state.range(0));
}
BENCHMARK(GrowthRepeatedHeaderNames)
    ->RangeMultiplier(2)
    ->Range(10'000, 80'000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

void GrowthInspectWideTable(benchmark::State& state) {
    const Table table = wide_passes(static_cast<std::size_t>(state.range(0)));
    // Turning the plan into its text form is timed as well, so growth in that step would show up
    // too.
    for (auto _ : state)
        benchmark::DoNotOptimize(corvane::core::inspect_columns(table).public_dict().dump());
    state.SetComplexityN(state.range(0));
}
BENCHMARK(GrowthInspectWideTable)->RangeMultiplier(2)->Range(10'000, 80'000)->Unit(benchmark::kMillisecond)->Complexity();

void GrowthEvaluateWideMapping(benchmark::State& state) {
    const auto inputs = static_cast<std::size_t>(state.range(0));
    const Table table = wide_passes(inputs);
    corvane::core::Mapping mapping;
    mapping.metrics = {{"profit_factor", "Profit Factor"}};
    // These names must match the headers that wide_passes gives its inputs, c0 upwards.
    for (std::size_t input = 0; input < inputs; ++input)
        mapping.params.push_back("c" + std::to_string(input));
    // The fixed time point keeps the clock out of the input, so iterations do equal work.
    for (auto _ : state)
        benchmark::DoNotOptimize(
            corvane::core::evaluate(table, "wide.csv", mapping, std::chrono::system_clock::time_point{}));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(GrowthEvaluateWideMapping)
    ->RangeMultiplier(2)
    ->Range(10'000, 80'000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

}  // namespace
