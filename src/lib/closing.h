#pragma once
// The application is closing: work that would outlive it (a server under
// test) registers how to stop it, and closing asks all of it to stop at once.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

namespace vantro {

class WorkerPool;

class Closing {
public:
    // Unregisters its stop action when it goes; a running action finishes first.
    class Registration {
    public:
        Registration() = default;
        Registration(Registration&& other) noexcept;
        Registration& operator=(Registration&&) = delete;
        Registration(const Registration&) = delete;
        Registration& operator=(const Registration&) = delete;
        ~Registration();

    private:
        friend class Closing;
        Registration(Closing* owner, std::uint64_t id) : owner_(owner), id_(id) {}
        Closing* owner_ = nullptr;
        std::uint64_t id_ = 0;
    };

    // The one of this process, used by the window and `vantro serve`.
    static Closing& process();

    // `stop` runs once, on the closing thread, when closing is requested; at
    // once when it already has been. It must be quick and must not register.
    [[nodiscard]] Registration on_close(std::function<void()> stop);
    void request();
    bool requested() const;

private:
    mutable std::mutex mutex_;
    std::map<std::uint64_t, std::function<void()>> actions_;
    std::uint64_t next_id_ = 1;
    bool requested_ = false;
};

// How long closing waits for the commands at work: a server under test needs
// its stop grace (SIGTERM, then SIGKILL), a settings write far less.
inline constexpr std::chrono::milliseconds kClosingWait{5'000};

// Asks the process's running work to stop and waits, at most `limit`, for
// the commands the pool has taken. False when some are still at work.
bool close_and_finish(WorkerPool& pool, std::chrono::milliseconds limit = kClosingWait);

}  // namespace vantro
