#include "config/claude_code_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "config/client_files.h"

namespace vantro::config {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

// How often a held lock's time is renewed, well inside the stale limit, so
// that a long write of a large file is never taken for an abandoned one.
constexpr std::chrono::milliseconds kRefresh{2'000};
constexpr std::chrono::milliseconds kPoll{50};

std::string shown_path(const fs::path& file) {
    const std::string text = file.string();
    if (auto home = home_folder()) {
        const std::string prefix = home->string();
        if (!prefix.empty() && text.size() > prefix.size() && text.starts_with(prefix) && text[prefix.size()] == '/')
            return "~" + text.substr(prefix.size());
    }
    return text;
}

// True when the lock folder's time is older than the stale limit.
bool is_stale(const fs::path& lock) {
    struct stat status {};
    if (::lstat(lock.c_str(), &status) != 0) return false;
#if defined(__APPLE__)
    const struct timespec time = status.st_mtimespec;
#else
    const struct timespec time = status.st_mtim;
#endif
    const auto modified = Clock::time_point(std::chrono::seconds(time.tv_sec)) +
                          std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(time.tv_nsec));
    return Clock::now() - modified > kClaudeCodeLockStale;
}

}  // namespace

struct ClaudeCodeLock::Held {
    fs::path lock;
    std::mutex mutex;
    std::condition_variable stop_requested;
    bool stopping = false;
    std::thread refresher;

    explicit Held(fs::path path) : lock(std::move(path)) {
        refresher = std::thread([this] {
            std::unique_lock guard(mutex);
            while (!stop_requested.wait_for(guard, kRefresh, [this] { return stopping; }))
                ::utimensat(AT_FDCWD, lock.c_str(), nullptr, 0);
        });
    }
    ~Held() {
        {
            const std::lock_guard guard(mutex);
            stopping = true;
        }
        stop_requested.notify_one();
        refresher.join();
        ::rmdir(lock.c_str());
    }
};

ClaudeCodeLock::ClaudeCodeLock(std::unique_ptr<Held> held) : held_(std::move(held)) {}
ClaudeCodeLock::ClaudeCodeLock(ClaudeCodeLock&&) noexcept = default;
ClaudeCodeLock& ClaudeCodeLock::operator=(ClaudeCodeLock&&) noexcept = default;
ClaudeCodeLock::~ClaudeCodeLock() = default;

fs::path ClaudeCodeLock::lock_path(const fs::path& file) {
    // Claude Code names the lock after the file's real path, links resolved.
    std::error_code error;
    fs::path real = fs::canonical(file, error);
    if (error) real = file;
    return fs::path(real.string() + ".lock");
}

Result<ClaudeCodeLock> ClaudeCodeLock::acquire(const fs::path& file, std::chrono::milliseconds wait) {
    const fs::path lock = lock_path(file);
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        if (::mkdir(lock.c_str(), 0777) == 0) return ClaudeCodeLock(std::make_unique<Held>(lock));
        if (errno != EEXIST) {
            // No lock can be taken where the file cannot be written either
            // (a missing or read-only folder); the write reports that itself.
            return ClaudeCodeLock(nullptr);
        }
        // A lock left by a process that is gone is taken over, as Claude Code does.
        if (is_stale(lock) && ::rmdir(lock.c_str()) == 0) continue;
        if (std::chrono::steady_clock::now() >= deadline)
            return fail("Claude Code is writing " + shown_path(file) +
                        " right now. Try again in a moment; nothing was changed.");
        std::this_thread::sleep_for(kPoll);
    }
}

}  // namespace vantro::config
