/*
 * Times format_fixed on a single double, 1234.56789, written with two decimals.
 */
#include <benchmark/benchmark.h>

#include "corvane/base/number_format.h"

static void BM_format_fixed(benchmark::State& state) {
    double value = 1234.56789;
    for (auto _ : state)
        benchmark::DoNotOptimize(corvane::format_fixed(value, 2));
}
BENCHMARK(BM_format_fixed);
