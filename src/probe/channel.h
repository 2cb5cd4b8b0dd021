#pragma once
// A one-way, unbounded first-in first-out channel between one sending thread
// and one receiving thread, with a receive that waits until a deadline or an
// interruption from any thread.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <expected>
#include <mutex>
#include <utility>

namespace vantro::probe {

enum class ReceiveFailure { Closed, TimedOut, Interrupted };

template <class T>
class Channel {
public:
    // False once the receiver has stopped listening: the sender may give up.
    bool send(T value) {
        {
            std::lock_guard lock(mutex_);
            if (abandoned_) return false;
            queue_.push_back(std::move(value));
        }
        changed_.notify_one();
        return true;
    }

    // The sender has no more values; those queued can still be received.
    void close() {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
        }
        changed_.notify_one();
    }

    // The receiver will not take more values; later sends are refused.
    void abandon() {
        std::lock_guard lock(mutex_);
        abandoned_ = true;
        queue_.clear();
    }

    // Any thread: the waiting receive, and every later one, gives up at once.
    void interrupt() {
        {
            std::lock_guard lock(mutex_);
            interrupted_ = true;
        }
        changed_.notify_all();
    }

    std::expected<T, ReceiveFailure> receive_until(std::chrono::steady_clock::time_point deadline) {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_until(lock, deadline, [&] { return !queue_.empty() || closed_ || interrupted_; }))
            return std::unexpected(ReceiveFailure::TimedOut);
        if (interrupted_) return std::unexpected(ReceiveFailure::Interrupted);
        if (queue_.empty()) return std::unexpected(ReceiveFailure::Closed);
        T value = std::move(queue_.front());
        queue_.pop_front();
        return value;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<T> queue_;
    bool closed_ = false;
    bool abandoned_ = false;
    bool interrupted_ = false;
};

}  // namespace vantro::probe
