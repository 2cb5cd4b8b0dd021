#pragma once
// The locks a command holds over the files it changes, from its first read to
// its last write. FileLocks keeps two commands of one process apart; this adds
// an advisory lock per file shared by every process of the application (the
// window, `vantro serve`, `vantro call`), so that two of them changing the
// same file never write back what the other one has just replaced. Waiting
// for either is bounded.
#include <filesystem>
#include <vector>

#include "config/document.h"
#include "lib/unique_fd.h"

namespace vantro::config {

class ChangeLocks {
public:
    static Result<ChangeLocks> take(const std::vector<std::filesystem::path>& files,
                                    std::chrono::milliseconds wait = kLockWait);
    ChangeLocks(ChangeLocks&& other) noexcept;
    ChangeLocks& operator=(ChangeLocks&&) = delete;
    ChangeLocks(const ChangeLocks&) = delete;
    ChangeLocks& operator=(const ChangeLocks&) = delete;
    ~ChangeLocks();

private:
    explicit ChangeLocks(FileLocks in_process) : in_process_(std::move(in_process)) {}
    FileLocks in_process_;
    std::vector<UniqueFd> lock_files_;
};

}  // namespace vantro::config
