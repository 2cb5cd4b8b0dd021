// The command workers: a blocked task never holds back another, every task
// submitted from any thread runs, the pool finishes its queue when it ends,
// and closing waits for the work taken, within its bound.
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

// Closing waits for a write at work to end (it is never cut short while
// within the bound) and takes nothing new.
TEST(WorkerPool, FinishWaitsForTheWorkTakenAndRefusesMore) {
    WorkerPool pool(4);
    std::atomic<int> done = 0;
    std::latch started(3);
    for (int i = 0; i < 3; ++i)
        pool.submit([&] {
            started.count_down();
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            done.fetch_add(1);
        });
    started.wait();
    EXPECT_TRUE(pool.finish(std::chrono::seconds(10)));
    EXPECT_EQ(done.load(), 3);
    bool late_ran = false;
    EXPECT_FALSE(pool.submit([&late_ran] { late_ran = true; }));
    EXPECT_FALSE(late_ran);
}

// A task stuck past the bound does not hold closing back longer.
TEST(WorkerPool, FinishGivesUpOnATaskStuckPastItsBound) {
    WorkerPool pool(2);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    pool.submit([released] { released.wait(); });
    const auto before = std::chrono::steady_clock::now();
    EXPECT_FALSE(pool.finish(std::chrono::milliseconds(300)));
    const auto waited = std::chrono::steady_clock::now() - before;
    EXPECT_GE(waited, std::chrono::milliseconds(300));
    EXPECT_LT(waited, std::chrono::seconds(3));
    release.set_value();  // so the pool can be destroyed
    EXPECT_TRUE(pool.finish(std::chrono::seconds(10)));
}

}  // namespace
}  // namespace vantro
