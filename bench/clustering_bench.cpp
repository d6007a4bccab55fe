#include <cstdint>
#include <map>

#include <benchmark/benchmark.h>

#include "corvane/core/evaluation/clustering.h"

namespace {

using corvane::core::detail::FeatureMatrix;

// Six standardised features of structureless passes (the hardest case for the bounds: many rows
// sit near a boundary), drawn from a fixed generator.
const FeatureMatrix& passes_matrix(std::int64_t rows) {
    static std::map<std::int64_t, FeatureMatrix> cache;
    auto found = cache.find(rows);
    if (found != cache.end())
        return found->second;
    FeatureMatrix matrix;
    matrix.rows = static_cast<std::size_t>(rows);
    matrix.cols = 6;
    matrix.values.resize(matrix.rows * matrix.cols);
    std::uint64_t state = 42;
    for (double& value : matrix.values) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        value = static_cast<double>(state >> 11) * 0x1.0p-53;
    }
    corvane::core::detail::standardise(matrix);
    return cache.emplace(rows, std::move(matrix)).first->second;
}

// The whole clustering of an analysis: k = 5, ten seeded restarts, on the process-wide pool.
void KmeansPasses(benchmark::State& state) {
    const FeatureMatrix& matrix = passes_matrix(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(corvane::core::detail::kmeans(matrix, 5));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(KmeansPasses)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
