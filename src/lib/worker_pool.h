#pragma once
// Runs command work off the caller's thread. The pool grows when every
// thread is busy, so a 45-second probe or an open folder picker never holds
// back another command.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vantro {

class WorkerPool {
public:
    explicit WorkerPool(std::size_t max_threads = 64);
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;
    ~WorkerPool();  // finishes queued tasks, then joins

    // False, and the task is dropped unrun, once the pool is finishing.
    bool submit(std::function<void()> task);

    // Takes no more tasks and waits, at most `limit`, until those taken have
    // run. False when some are still at work: the pool must then not be
    // destroyed (it would wait for them), the process ends instead.
    bool finish(std::chrono::milliseconds limit);

private:
    void work();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable all_done_;
    std::deque<std::function<void()>> queue_;
    std::vector<std::thread> threads_;
    std::size_t idle_ = 0;
    std::size_t running_ = 0;
    std::size_t max_threads_;
    bool stopping_ = false;
    bool finishing_ = false;
};

}  // namespace vantro
