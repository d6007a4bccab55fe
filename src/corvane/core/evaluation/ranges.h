#pragma once

// Splitting per-pass work for the process-wide pool: into stretches of rows, only where a row's
// result depends on that row alone, or into tasks over whole columns, each sum over the rows then
// keeping its one order on one thread. So no figure depends on how many threads there are.

#include <algorithm>
#include <cstddef>

#include "corvane/core/task_pool.h"

namespace corvane::core::detail {

/// Below this many rows a stretch (or a task over whole columns) is not worth handing to another thread.
inline constexpr std::size_t ROWS_PER_STRETCH = 1 << 14;

/// Number of stretches of at least ROWS_PER_STRETCH rows (at most four per thread) for count rows.
inline std::size_t stretch_count(std::size_t count) {
    const std::size_t most = 4 * (task_pool_size() + 1);
    return std::clamp<std::size_t>(count / ROWS_PER_STRETCH, 1, most);
}

/// First row of stretch index of stretches over count rows (index == stretches gives count).
inline std::size_t stretch_begin(std::size_t index, std::size_t stretches, std::size_t count) {
    return count / stretches * index + std::min(index, count % stretches);
}

/// Runs body(begin, end) over consecutive stretches covering [0, count), on the pool when there is
/// more than one stretch.
template <typename Body>
void for_each_stretch(std::size_t count, const Body& body) {
    const std::size_t stretches = stretch_count(count);
    if (stretches == 1) {
        body(std::size_t{0}, count);
        return;
    }
    parallel_for(stretches, [&](std::size_t index) {
        body(stretch_begin(index, stretches, count), stretch_begin(index + 1, stretches, count));
    });
}

/// Runs body(0) .. body(tasks - 1), each over whole columns of rows rows: on the pool when the
/// columns are long enough, one after another otherwise.
template <typename Body>
void for_each_task(std::size_t tasks, std::size_t rows, const Body& body) {
    if (rows < ROWS_PER_STRETCH) {
        for (std::size_t task = 0; task < tasks; ++task)
            body(task);
        return;
    }
    parallel_for(tasks, body);
}

}  // namespace corvane::core::detail
