/*
 * Checks that parallel_for and submit finish, do the right amount of work and pass exceptions on,
 * also when calls are nested or come from many threads at once. Bodies record their work in
 * atomics or in elements of their own, and the tests read these after the call, so parallel_for
 * must not return before its bodies are done.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "corvane/core/task_pool.h"

namespace corvane::core {
namespace {

TEST(TaskPool, ParallelForRunsEveryIndexExactlyOnce) {
    for (std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{10'000}}) {
        std::vector<std::atomic<int>> runs(count);
        parallel_for(count, [&](std::size_t index) { runs[index].fetch_add(1); });
        for (std::size_t index = 0; index < count; ++index)
            ASSERT_EQ(runs[index].load(), 1) << "index " << index << " of " << count;
    }
}

TEST(TaskPool, NestedParallelForFromEveryWorkerCompletes) {
    // More outer bodies than workers, each waiting on an inner loop: only works if waiting callers help.
    const std::size_t outer = 4 * task_pool_size() + 3;
    std::atomic<std::size_t> inner_runs{0};
    parallel_for(outer, [&](std::size_t) {
        parallel_for(50, [&](std::size_t) { parallel_for(3, [&](std::size_t) { inner_runs.fetch_add(1); }); });
    });
    EXPECT_EQ(inner_runs.load(), outer * 50 * 3);
}

TEST(TaskPool, ExceptionInABodyReachesTheCallerAndThePoolStaysUsable) {
    std::atomic<int> started{0};
    auto failing = [&](std::size_t index) {
        started.fetch_add(1);
        if (index == 3)
            throw std::runtime_error("body 3 failed");
    };
    try {
        parallel_for(1000, failing);
        FAIL() << "the exception was swallowed";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "body 3 failed");
    }
    // Bodies may be skipped once one has thrown, so the count has an upper limit but no exact
    // value.
    EXPECT_LE(started.load(), 1000);

    std::atomic<int> after{0};
    parallel_for(100, [&](std::size_t) { after.fetch_add(1); });
    EXPECT_EQ(after.load(), 100);
    EXPECT_THROW(submit([]() -> int { throw std::logic_error("task failed"); }).get(), std::logic_error);
}

TEST(TaskPool, ManyThreadsCallingAtOnceAllFinishWithTheirOwnResults) {
    constexpr int callers = 32;
    // Both vectors get their full size before a thread starts, and a thread writes just the
    // element of its own caller number, so no lock is needed.
    std::vector<long> sums(callers, 0);
    std::vector<int> submitted(callers, 0);
    std::vector<std::thread> threads;
    for (int caller = 0; caller < callers; ++caller)
        threads.emplace_back([&, caller] {
            std::vector<long> parts(200, 0);
            parallel_for(parts.size(), [&](std::size_t index) { parts[index] = static_cast<long>(index) * caller; });
            for (long part : parts)
                sums[caller] += part;
            submitted[caller] = submit([caller] { return caller * 2; }).get();
        });
    for (std::thread& thread : threads)
        thread.join();
    for (int caller = 0; caller < callers; ++caller) {
        // The indexes 0 to 199 add up to 19900, so caller 2 must get 39800. Parts mixed up between
        // callers would change the sum.
        EXPECT_EQ(sums[caller], 199L * 200 / 2 * caller) << caller;
        EXPECT_EQ(submitted[caller], caller * 2) << caller;
    }
}

}  // namespace
}  // namespace corvane::core
