// The column planner on any upload, named by its content. The plan may name only columns the
// table has, and the mapping it proposes, confirmed as the mapping screen confirms it, must
// evaluate without fault.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "corvane/core/columns.h"
#include "corvane/core/evaluation/evaluation.h"
#include "corvane/core/reader/reader.h"
#include "fuzz/fuzz_support.h"

namespace {

// Looks for an exact match among the plan's own list of all columns, and aborts on a miss so that
// the fuzzer keeps the input.
void expect_column(const corvane::core::ColumnPlan& plan, const std::string& name, const char* role) {
    if (std::find(plan.all_columns.begin(), plan.all_columns.end(), name) != plan.all_columns.end())
        return;
    std::fprintf(stderr, "the plan's %s \"%s\" is not a column\n", role, name.c_str());
    std::abort();
}

void check_plan(const corvane::core::ColumnPlan& plan) {
    // A metric key may stand with an empty column, which names nothing and is passed over. Inputs
    // and ignored columns get no such allowance: an empty name there must be a real column.
    for (const auto& [key, column] : plan.metrics)
        if (!column.empty())
            expect_column(plan, column, "metric column");
    for (const auto& column : plan.params)
        expect_column(plan, column, "input");
    for (const auto& column : plan.ignored)
        expect_column(plan, column, "ignored column");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    std::string_view data = corvane::fuzz::as_text(bytes, size);
    std::string filename = corvane::fuzz::name_by_content(data);
    if (corvane::fuzz::reaches_legacy_library(data, filename))
        return -1;
    auto plan = corvane::core::inspect_columns(data, filename);
    if (!plan)
        return 0;
    (void)plan->public_dict().dump();
    // A plan that is not ok has already been written out as JSON above, but its columns are not
    // checked or evaluated.
    if (!plan->ok)
        return 0;
    check_plan(*plan);

    // The plan gives column names, not cells, so evaluation needs the bytes read again under the
    // same file name.
    auto table = corvane::core::read_any(data, filename);
    if (!table)
        return 0;
    corvane::core::Mapping mapping{plan->metrics, plan->params};
    // A fixed time instead of the clock, so the same input takes the same path on every run.
    const auto now = std::chrono::system_clock::time_point(std::chrono::seconds(1'800'000'000));
    (void)corvane::core::evaluate(std::move(*table), filename, mapping, now).public_dict().dump();
    return 0;
}
