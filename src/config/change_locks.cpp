#include "config/change_locks.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>
#include <thread>

#include "config/client_files.h"
#include "lib/file_io.h"

namespace vantro::config {
namespace fs = std::filesystem;

// The lock files live in the application's data folder, one per changed file,
// named by a hash of its path. They are taken in name order by every process,
// so two processes never wait for each other in a circle. When the folder
// cannot be used the command goes ahead with the in-process lock alone: the
// lock guards against a rare race and must not stand between the user and a
// change.
Result<ChangeLocks> ChangeLocks::take(const std::vector<fs::path>& files, std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    ChangeLocks locks(VANTRO_TRY(FileLocks::take(files, wait)));
    auto data = app_data_folder();
    if (!data) return locks;
    const fs::path folder = *data / "locks";
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) return locks;

    std::vector<std::pair<std::string, fs::path>> names;
    for (const fs::path& file : files) names.emplace_back(project_hash(canonical_spelling(file)) + ".lock", file);
    std::ranges::sort(names, {}, &std::pair<std::string, fs::path>::first);
    names.erase(std::unique(names.begin(), names.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
                names.end());
    for (const auto& [name, file] : names) {
        UniqueFd fd = open_file(folder / name, O_RDWR | O_CREAT, 0600);
        if (!fd) continue;
        for (;;) {
            if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) {
                locks.lock_files_.push_back(std::move(fd));
                break;
            }
            if (errno != EWOULDBLOCK && errno != EINTR) break;
            if (std::chrono::steady_clock::now() >= deadline) return fail(still_being_changed(file));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    return locks;
}

ChangeLocks::ChangeLocks(ChangeLocks&& other) noexcept
    : in_process_(std::move(other.in_process_)), lock_files_(std::move(other.lock_files_)) {
    other.lock_files_.clear();
}

ChangeLocks::~ChangeLocks() {
    // Closing releases the lock; released in the reverse order of taking.
    while (!lock_files_.empty()) lock_files_.pop_back();
}

}  // namespace vantro::config
