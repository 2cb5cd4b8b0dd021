#pragma once
// Claude Code's own lock on ~/.claude.json: while it rewrites the file it
// holds a folder named like the file plus ".lock", and it takes over such a
// folder that has not been touched for ten seconds (its holder is gone).
// Vantro takes the same lock around each read-modify-write of that file, so
// that neither program writes back a document read before the other's change.
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "lib/result.h"

namespace vantro::config {

inline constexpr std::chrono::milliseconds kClaudeCodeLockStale{10'000};
// Long enough for a lock left by a crashed process to go stale and be taken over.
inline constexpr std::chrono::milliseconds kClaudeCodeLockWait{12'000};

class ClaudeCodeLock {
public:
    // Waits at most `wait` for a lock that another process keeps fresh.
    static Result<ClaudeCodeLock> acquire(const std::filesystem::path& file,
                                          std::chrono::milliseconds wait = kClaudeCodeLockWait);
    ClaudeCodeLock(ClaudeCodeLock&&) noexcept;
    ClaudeCodeLock& operator=(ClaudeCodeLock&&) noexcept;
    ~ClaudeCodeLock();

    // The lock folder that stands for `file`.
    static std::filesystem::path lock_path(const std::filesystem::path& file);

private:
    struct Held;
    explicit ClaudeCodeLock(std::unique_ptr<Held> held);
    std::unique_ptr<Held> held_;
};

}  // namespace vantro::config
