#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "corvane/core/evaluation/clustering.h"
#include "corvane/core/evaluation/evaluation.h"
#include "corvane/core/evaluation/projection.h"

namespace {

// A generated export: Pass, six metrics and four inputs per row, values drawn from a fixed generator.
std::string generated_export(std::int64_t passes) {
    std::uint64_t state = 42;
    auto uniform = [&state] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<double>(state >> 11) * 0x1.0p-53;
    };
    std::string text =
        "Pass,Profit,Profit Factor,Recovery Factor,Sharpe Ratio,Equity DD %,Trades,"
        "FastPeriod,SlowPeriod,StopLoss,TakeProfit\n";
    text.reserve(static_cast<std::size_t>(passes) * 90);
    char line[256];
    for (std::int64_t pass = 0; pass < passes; ++pass) {
        double quality = uniform();
        double pf = 0.6 + 1.6 * quality + 0.2 * uniform();
        std::snprintf(line, sizeof line, "%lld,%.2f,%.3f,%.3f,%.3f,%.2f,%d,%d,%d,%d,%d\n",
                      static_cast<long long>(pass + 1), (pf - 1.0) * 8000 + 500 * uniform(), pf,
                      (pf - 1.0) * 6 + uniform(), (pf - 1.0) * 2 + 0.3 * uniform(), 4 + 30 * uniform(),
                      40 + static_cast<int>(400 * uniform()), 2 + static_cast<int>(pass % 50),
                      10 + static_cast<int>((pass / 50) % 40), 10 + static_cast<int>(90 * uniform()),
                      20 + static_cast<int>(180 * uniform()));
        text += line;
    }
    return text;
}

const std::string& cached_export(std::int64_t passes) {
    static std::map<std::int64_t, std::string> cache;
    auto found = cache.find(passes);
    if (found == cache.end())
        found = cache.emplace(passes, generated_export(passes)).first;
    return found->second;
}

void BM_Evaluate(benchmark::State& state) {
    const std::string& data = cached_export(state.range(0));
    for (auto _ : state) {
        corvane::core::EvalResult result = corvane::core::evaluate(data, "generated.csv").value();
        if (!result.ok)
            state.SkipWithError(result.error.value_or("evaluation failed").c_str());
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(data.size()));
}
BENCHMARK(BM_Evaluate)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Six metric columns of a million passes, as the evaluation holds them once the passes are built.
const std::vector<std::vector<double>>& metric_columns() {
    static const std::vector<std::vector<double>> columns = [] {
        std::uint64_t state = 7;
        auto uniform = [&state] {
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            return static_cast<double>(state >> 11) * 0x1.0p-53;
        };
        std::vector<std::vector<double>> made(6, std::vector<double>(1'000'000));
        for (std::size_t row = 0; row < made[0].size(); ++row) {
            double pf = 0.6 + 1.6 * uniform();
            made[0][row] = pf;
            made[1][row] = (pf - 1.0) * 6 + uniform();
            made[2][row] = (pf - 1.0) * 2 + 0.3 * uniform();
            made[3][row] = 4 + 30 * uniform();
            made[4][row] = 40 + static_cast<int>(400 * uniform());
            made[5][row] = (pf - 1.0) * 8000 + 500 * uniform();
        }
        return made;
    }();
    return columns;
}

std::vector<const std::vector<double>*> column_pointers() {
    std::vector<const std::vector<double>*> pointers;
    for (const auto& column : metric_columns())
        pointers.push_back(&column);
    return pointers;
}

// The feature matrix of a million passes: each column's scaling on a thread of its own, then the
// standard scores written row by row across the pool.
void BM_StandardisedMatrixMillion(benchmark::State& state) {
    const std::vector<const std::vector<double>*> columns = column_pointers();
    corvane::core::detail::FeatureMatrix matrix;
    for (auto _ : state) {
        matrix = corvane::core::detail::standardised_matrix(columns);
        benchmark::DoNotOptimize(matrix.values.data());
        // Giving the 48 MB back is not part of the step (the evaluation does it after the projection).
        state.PauseTiming();
        matrix = {};
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StandardisedMatrixMillion)->Unit(benchmark::kMillisecond)->UseRealTime();

// The landscape's projection of a million standardised passes: the column means, the covariance
// (one task per column of its lower triangle) and the points.
void BM_ProjectionMillion(benchmark::State& state) {
    const corvane::core::detail::FeatureMatrix matrix = corvane::core::detail::standardised_matrix(column_pointers());
    std::vector<corvane::core::ProjectedPoint> points;
    for (auto _ : state) {
        points = corvane::core::detail::project_2d(matrix);
        benchmark::DoNotOptimize(points.data());
        state.PauseTiming();
        points = {};
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ProjectionMillion)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
