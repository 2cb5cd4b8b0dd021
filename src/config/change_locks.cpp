#include "config/change_locks.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>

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
ChangeLocks::ChangeLocks(const std::vector<fs::path>& files) : in_process_(files) {
    auto data = app_data_folder();
    if (!data) return;
    const fs::path folder = *data / "locks";
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) return;

    std::vector<std::string> names;
    for (const fs::path& file : files) names.push_back(project_hash(canonical_name(file)) + ".lock");
    std::ranges::sort(names);
    names.erase(std::unique(names.begin(), names.end()), names.end());
    for (const std::string& name : names) {
        const int fd = ::open((folder / name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0) continue;
        int locked;
        do locked = ::flock(fd, LOCK_EX);
        while (locked != 0 && errno == EINTR);
        if (locked != 0) {
            ::close(fd);
            continue;
        }
        lock_files_.push_back(fd);
    }
}

ChangeLocks::~ChangeLocks() {
    for (auto it = lock_files_.rbegin(); it != lock_files_.rend(); ++it) ::close(*it);  // closing releases the lock
}

}  // namespace vantro::config
