/*
 * Tasks wait on one queue guarded by one mutex. submit starts worker threads on demand, up to
 * max_threads_, and each thread loops in work, taking tasks until stopping_ is set and the queue
 * is empty. finish waits on all_done_ for the queue to drain and running_ to reach zero. The
 * destructor raises stopping_ and joins every thread.
 */
#include "lib/worker_pool.h"

namespace vantro {

WorkerPool::WorkerPool(std::size_t max_threads) : max_threads_(max_threads == 0 ? 1 : max_threads) {}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& thread : threads_) thread.join();
}

bool WorkerPool::submit(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        if (finishing_) return false;
        queue_.push_back(std::move(task));
        // A thread is added only when fewer threads wait than tasks are queued. For example, two
        // idle threads and a third queued task start one more. The new thread finds the task on
        // its own, so no notify is needed.
        if (idle_ < queue_.size() && threads_.size() < max_threads_) {
            threads_.emplace_back([this] { work(); });
            return true;
        }
    }
    wake_.notify_one();
    return true;
}

bool WorkerPool::finish(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    finishing_ = true;
    return all_done_.wait_for(lock, limit, [this] { return queue_.empty() && running_ == 0; });
}

void WorkerPool::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        ++idle_;
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        --idle_;
        // Reached only once stopping_ is set, so a thread exits only after the queue is empty.
        if (queue_.empty()) return;  // stopping, nothing left
        auto task = std::move(queue_.front());
        queue_.pop_front();
        ++running_;
        lock.unlock();
        task();
        task = nullptr;  // what it holds goes before the task counts as done
        lock.lock();
        if (--running_ == 0 && queue_.empty()) all_done_.notify_all();
    }
}

}  // namespace vantro
