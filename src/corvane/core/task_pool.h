#pragma once

// One bounded set of worker threads for the whole process, so that concurrent requests share
// the cores instead of each starting threads of its own.

#include <cstddef>
#include <functional>
#include <future>
#include <memory>
#include <type_traits>
#include <utility>

namespace corvane::core {

/// Number of worker threads in the process-wide pool (the core count, at least 1).
std::size_t task_pool_size();

/// Runs body(0) .. body(count - 1), each exactly once, on the pool and on the calling thread,
/// and returns when all have run. The caller works too, so this never deadlocks (also when
/// called from inside a pool task) and progresses while the pool is busy. After a body throws,
/// the indices not yet started are skipped and the first exception is rethrown here.
void parallel_for(std::size_t count, const std::function<void(std::size_t)>& body);

namespace detail {

/// Queues a task for the pool's workers; the task must not throw.
void enqueue_pool_task(std::function<void()> task);

}  // namespace detail

/// Runs task on a pool worker; its result or exception arrives through the future. A pool task
/// must never block waiting on another pool task's future: with every worker so blocked, the
/// awaited task would never start (use parallel_for to wait from inside the pool).
template <typename Task>
std::future<std::invoke_result_t<Task>> submit(Task task) {
    using Result = std::invoke_result_t<Task>;
    auto packaged = std::make_shared<std::packaged_task<Result()>>(std::move(task));
    std::future<Result> result = packaged->get_future();
    detail::enqueue_pool_task([packaged] { (*packaged)(); });
    return result;
}

}  // namespace corvane::core
