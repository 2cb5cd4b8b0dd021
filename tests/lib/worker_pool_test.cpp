// The command workers: a blocked task never holds back another, every task
// submitted from any thread runs, and the pool finishes its queue when it ends.
#include "lib/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <thread>
#include <vector>

namespace vantro {
namespace {

TEST(WorkerPool, ABlockedTaskDoesNotHoldBackTheNext) {
    WorkerPool pool(4);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> second_ran;
    pool.submit([released] { released.wait(); });
    pool.submit([&second_ran] { second_ran.set_value(); });
    EXPECT_EQ(second_ran.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
    release.set_value();
}

TEST(WorkerPool, RunsEveryTaskFromManyThreadsAndFinishesItsQueue) {
    std::atomic<int> ran = 0;
    {
        WorkerPool pool(3);  // fewer threads than submitters, so tasks queue
        std::latch start(8);
        std::vector<std::jthread> submitters;
        for (int t = 0; t < 8; ++t)
            submitters.emplace_back([&] {
                start.arrive_and_wait();
                for (int i = 0; i < 200; ++i) pool.submit([&ran] { ran.fetch_add(1, std::memory_order_relaxed); });
            });
    }  // the submitters join first, then the pool drains and joins
    EXPECT_EQ(ran.load(), 8 * 200);
}

}  // namespace
}  // namespace vantro
