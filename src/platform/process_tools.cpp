#include "platform/process_tools.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

extern char** environ;

namespace vantro::platform {
namespace {

// posix_spawn's attribute and file-action objects, released on every path.
class SpawnSetup {
public:
    SpawnSetup() {
        ok_ = posix_spawn_file_actions_init(&actions_) == 0;
        if (!ok_) return;
        for (int fd : {0, 1, 2}) {
            int flags = fd == 0 ? O_RDONLY : O_WRONLY;
            if (posix_spawn_file_actions_addopen(&actions_, fd, "/dev/null", flags, 0) != 0) ok_ = false;
        }
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
    ~SpawnSetup() { posix_spawn_file_actions_destroy(&actions_); }

    bool ok() const { return ok_; }
    const posix_spawn_file_actions_t* actions() const { return &actions_; }

private:
    posix_spawn_file_actions_t actions_{};
    bool ok_ = false;
};

}  // namespace

std::optional<int> run_tool(const std::vector<std::string>& argv) {
    if (argv.empty()) return std::nullopt;
    SpawnSetup setup;
    if (!setup.ok()) return std::nullopt;

    std::vector<char*> arguments;
    arguments.reserve(argv.size() + 1);
    for (const auto& argument : argv) arguments.push_back(const_cast<char*>(argument.c_str()));
    arguments.push_back(nullptr);

    pid_t pid = 0;
    if (posix_spawnp(&pid, arguments[0], setup.actions(), nullptr, arguments.data(), environ) != 0) return std::nullopt;

    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return std::nullopt;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return std::nullopt;
}

bool is_claude_running() {
    std::string name(claude_process_for(kCurrentOs).process_name);
    return run_tool({"pgrep", "-x", name}) == 0;
}

}  // namespace vantro::platform
