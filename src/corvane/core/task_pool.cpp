#include "corvane/core/task_pool.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace corvane::core {
namespace {

class TaskPool {
public:
    explicit TaskPool(std::size_t size) {
        workers_.reserve(size);
        for (std::size_t index = 0; index < size; ++index)
            workers_.emplace_back([this] { work(); });
    }

    ~TaskPool() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (std::thread& worker : workers_)
            worker.join();
    }

    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    std::size_t size() const { return workers_.size(); }

    void enqueue(std::function<void()> task) {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(task));
        }
        wake_.notify_one();
    }

private:
    void work() {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
                // Queued work still runs at shutdown: someone may be waiting on it.
                if (queue_.empty())
                    return;
                task = std::move(queue_.front());
                queue_.pop_front();
            }
            task();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

// Never destroyed: request threads may still queue work while the process exits (closing the
// window ends it mid-analysis), and a pool torn down by static destruction would wait for them
// or be used after its end. The workers end with the process.
TaskPool& pool() {
    static TaskPool* instance = new TaskPool(std::max(1u, std::thread::hardware_concurrency()));
    return *instance;
}

/// The shared state of one parallel_for: whoever claims an index runs it. Helpers queued on the
/// pool may start after the call has returned, so they hold the batch, and touch the body only
/// through an index they managed to claim (which cannot happen once all are claimed).
struct Batch {
    Batch(std::size_t count, const std::function<void(std::size_t)>& body) : count(count), body(&body) {}

    void run_claimed_indices() {
        for (;;) {
            std::size_t index = next.fetch_add(1);
            if (index >= count)
                return;
            if (!failed.load())
                run(index);
            if (finished.fetch_add(1) + 1 == count)
                finished.notify_all();
        }
    }

    void run(std::size_t index) {
        try {
            (*body)(index);
        } catch (...) {
            std::lock_guard lock(error_mutex);
            if (!failed.exchange(true))
                first_error = std::current_exception();
        }
    }

    void wait_until_finished() {
        for (std::size_t seen = finished.load(); seen != count; seen = finished.load())
            finished.wait(seen);
    }

    const std::size_t count;
    const std::function<void(std::size_t)>* const body;
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> finished{0};
    std::atomic<bool> failed{false};
    std::mutex error_mutex;
    std::exception_ptr first_error;
};

}  // namespace

std::size_t task_pool_size() { return pool().size(); }

void parallel_for(std::size_t count, const std::function<void(std::size_t)>& body) {
    if (count == 0)
        return;
    auto batch = std::make_shared<Batch>(count, body);
    std::size_t helpers = std::min(count - 1, pool().size());
    for (std::size_t helper = 0; helper < helpers; ++helper)
        detail::enqueue_pool_task([batch] { batch->run_claimed_indices(); });
    batch->run_claimed_indices();
    batch->wait_until_finished();
    if (batch->first_error)
        std::rethrow_exception(batch->first_error);
}

namespace detail {

void enqueue_pool_task(std::function<void()> task) { pool().enqueue(std::move(task)); }

}  // namespace detail

}  // namespace corvane::core
