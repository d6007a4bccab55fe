#include <cstdint>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "corvane/core/evaluation/landscape.h"

namespace {

// Passes with four inputs as exports hold them: two whole-number inputs of many values (binned), one of
// a few values and one real; composite scores from a fixed generator.
corvane::core::AnalysedPasses generated_passes(std::int64_t count) {
    std::uint64_t state = 7;
    auto uniform = [&state] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<double>(state >> 11) * 0x1.0p-53;
    };
    corvane::core::AnalysedPasses passes;
    passes.input_names = {"FastPeriod", "SlowPeriod", "Mode", "Threshold"};
    passes.inputs.resize(4);
    for (std::int64_t pass = 0; pass < count; ++pass) {
        passes.inputs[0].push_back(2 + static_cast<double>(pass % 50));
        passes.inputs[1].push_back(10 + static_cast<double>((pass / 50) % 40));
        passes.inputs[2].push_back(static_cast<double>(pass % 3));
        passes.inputs[3].push_back(0.1 + 2.4 * uniform());
        passes.composite.push_back(0.5 + uniform());
    }
    return passes;
}

// What the results screen computes for its landscape: a slice of every input and the default heat map.
void BM_Landscape(benchmark::State& state) {
    const corvane::core::AnalysedPasses passes = generated_passes(state.range(0));
    for (auto _ : state) {
        std::vector<corvane::core::Slice> slices;
        for (std::size_t input = 0; input < passes.inputs.size(); ++input)
            slices.push_back(
                corvane::core::slice_of(passes.input_names[input], passes.inputs[input], passes.composite));
        auto [x, y] = *corvane::core::default_pair(slices);
        auto map = corvane::core::heat_map_of(passes.input_names[x], passes.inputs[x], passes.input_names[y],
                                              passes.inputs[y], passes.composite);
        benchmark::DoNotOptimize(map);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Landscape)->Arg(10'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
