#include <benchmark/benchmark.h>

#include <vector>

#include "corvane/simulator/challenge.h"
#include "corvane/simulator/generator.h"

namespace {

using namespace corvane::simulator;

// What the analysis route runs: both firms, 8,000 accounts, 1% risk, 5 trades a day.
void BM_SimulateAllDefaults(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(simulate_all(1.3, 50));
}
BENCHMARK(BM_SimulateAllDefaults)->Unit(benchmark::kMillisecond);

// The slowest settings the routes allow: almost no edge and tiny risk keep nearly every account trading for
// all 400 days of both phases, at 50 trades a day. Argument: number of accounts.
void BM_SimulateChallengeWorstCase(benchmark::State& state) {
    const int accounts = static_cast<int>(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(simulate_challenge(1.0001, 50, "ftmo", 0.05, 50, accounts));
    state.SetItemsProcessed(state.iterations() * accounts * 2 * MAX_DAYS * 50);
}
BENCHMARK(BM_SimulateChallengeWorstCase)->Arg(1000)->Arg(8000)->Unit(benchmark::kMillisecond);

void BM_GeneratorFill(benchmark::State& state) {
    Generator generator(42);
    std::vector<double> draws(8000);
    for (auto _ : state) {
        generator.fill_doubles(draws);
        benchmark::DoNotOptimize(draws.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<long long>(draws.size()));
}
BENCHMARK(BM_GeneratorFill);

}  // namespace
