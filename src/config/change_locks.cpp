#include "config/change_locks.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>
#include <thread>

#include "lib/targets.h"

namespace vantro::config {
namespace {

namespace fs = std::filesystem;

// The same spelling for a file in every process: absolute, normalised, with
// the links in its existing part resolved.
std::string canonical_name(const fs::path& file) {
    std::error_code error;
    fs::path resolved = fs::weakly_canonical(file, error);
    if (error) resolved = fs::absolute(file, error).lexically_normal();
    return resolved.string();
}

}  // namespace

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
    for (const fs::path& file : files) names.emplace_back(project_hash(canonical_name(file)) + ".lock", file);
    std::ranges::sort(names, {}, &std::pair<std::string, fs::path>::first);
    names.erase(std::unique(names.begin(), names.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
                names.end());
    for (const auto& [name, file] : names) {
        const int fd = ::open((folder / name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) continue;
        for (;;) {
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
                locks.lock_files_.push_back(fd);
                break;
            }
            if (errno != EWOULDBLOCK && errno != EINTR) {
                ::close(fd);
                break;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                ::close(fd);
                return fail(still_being_changed(file));
            }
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
    for (auto it = lock_files_.rbegin(); it != lock_files_.rend(); ++it) ::close(*it);  // closing releases the lock
}

}  // namespace vantro::config
