#include <benchmark/benchmark.h>

#include <vector>

#include "corvane/core/task_pool.h"
#include "corvane/simulator/challenge.h"
#include "corvane/simulator/generator.h"
#include "corvane/simulator/risk_ladder.h"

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

// The simulation screen's risk ladder: 12 levels of 8,000 accounts through both phases, on the process-wide pool
// as the screen runs it. The default edge (pf 1.3, win rate 50, 5 trades a day) keeps the low-risk levels trading
// the longest; argument 1 is FTMO, 2 The5ers (New), whose profitable-day rule makes its phases slower.
void BM_RiskLadder(benchmark::State& state) {
    const char* firm = state.range(0) == 1 ? "ftmo" : "the5ers_new";
    for (auto _ : state)
        benchmark::DoNotOptimize(risk_ladder(1.3, 50, firm, 5, 8000, 42, corvane::core::parallel_for));
}
BENCHMARK(BM_RiskLadder)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// The slowest ladder the screen can ask for: almost no edge at 50 trades a day, so the lowest risks trade longest.
void BM_RiskLadderWorstCase(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(risk_ladder(1.0001, 50, "ftmo", 50, 8000, 42, corvane::core::parallel_for));
}
BENCHMARK(BM_RiskLadderWorstCase)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same ladder on the calling thread alone: what the pool saves.
void BM_RiskLadderOneThread(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(risk_ladder(1.3, 50, "ftmo"));
}
BENCHMARK(BM_RiskLadderOneThread)->Unit(benchmark::kMillisecond);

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
