#include "platform/tool_runner.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "lib/file_io.h"
#include "platform/child_process.h"

extern char** environ;

namespace vantro::platform {
namespace {

// posix_spawn's attribute and file-action objects, released on every path.
class SpawnSetup {
public:
    explicit SpawnSetup(Session session) {
        if ((error_ = posix_spawn_file_actions_init(&actions_)) != 0) return;
        actions_ready_ = true;
        for (int fd : {0, 1, 2}) {
            int flags = fd == 0 ? O_RDONLY : O_WRONLY;
            if ((error_ = posix_spawn_file_actions_addopen(&actions_, fd, "/dev/null", flags, 0)) != 0) return;
        }
        if ((error_ = posix_spawnattr_init(&attributes_)) != 0) return;
        attributes_ready_ = true;
        // The tool starts with default signal handling and nothing blocked,
        // whatever this program's threads have changed.
        sigset_t none;
        sigset_t all;
        sigemptyset(&none);
        sigfillset(&all);
        posix_spawnattr_setsigmask(&attributes_, &none);
        posix_spawnattr_setsigdefault(&attributes_, &all);
        short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
        if (session == Session::New) flags |= POSIX_SPAWN_SETSID;
        error_ = posix_spawnattr_setflags(&attributes_, flags);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
    ~SpawnSetup() {
        if (actions_ready_) posix_spawn_file_actions_destroy(&actions_);
        if (attributes_ready_) posix_spawnattr_destroy(&attributes_);
    }

    int error() const { return error_; }
    const posix_spawn_file_actions_t* actions() const { return &actions_; }
    const posix_spawnattr_t* attributes() const { return &attributes_; }

private:
    posix_spawn_file_actions_t actions_{};
    posix_spawnattr_t attributes_{};
    bool actions_ready_ = false;
    bool attributes_ready_ = false;
    int error_ = 0;
};

std::vector<char*> argument_pointers(const std::vector<std::string>& argv) {
    std::vector<char*> pointers;
    pointers.reserve(argv.size() + 1);
    for (const auto& argument : argv) pointers.push_back(const_cast<char*>(argument.c_str()));
    pointers.push_back(nullptr);
    return pointers;
}

int wait_for(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

}  // namespace

Result<int> run_tool_to_exit(const std::vector<std::string>& argv, Session session) {
    if (argv.empty() || argv[0].empty()) return fail(os_error_text(ENOENT));
    SpawnSetup setup(session);
    if (setup.error() != 0) return fail(os_error_text(setup.error()));
    auto arguments = argument_pointers(argv);
    pid_t pid = 0;
    if (int error = posix_spawnp(&pid, arguments[0], setup.actions(), setup.attributes(), arguments.data(), environ);
        error != 0)
        return fail(os_error_text(error));
    return wait_for(pid);
}

Status start_detached(const std::vector<std::string>& argv) {
    if (argv.empty() || argv[0].empty()) return fail(os_error_text(ENOENT));
    const char* search_path = std::getenv("PATH");
    std::optional<std::string> program = find_program(argv[0], search_path ? search_path : "");
    if (!program) return fail(os_error_text(ENOENT));

    // Everything the children use is prepared here: between fork and exec
    // only async-signal-safe calls are allowed.
    auto arguments = argument_pointers(argv);
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return fail(os_error_text(errno));
    vantro::UniqueFd report_read(ends[0]);
    vantro::UniqueFd report_write(ends[1]);
    const vantro::UniqueFd null_fd = open_file("/dev/null", O_RDWR);
    if (!null_fd) return fail(os_error_text(errno));

    // Fork twice: the middle process starts a new session and exits at once,
    // so the tool is adopted by the system and this program has nothing left
    // to reap. The tool's exec closes the report pipe; a failed exec writes
    // its error number into it.
    pid_t middle = ::fork();
    if (middle == 0) {
        ::setsid();
        pid_t tool = ::fork();
        if (tool != 0) {
            if (tool < 0) {
                int error = errno;
                [[maybe_unused]] auto written = ::write(report_write.get(), &error, sizeof error);
            }
            ::_exit(0);
        }
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int signal_number = 1; signal_number < NSIG; ++signal_number) ::signal(signal_number, SIG_DFL);
        ::dup2(null_fd.get(), 0);
        ::dup2(null_fd.get(), 1);
        ::dup2(null_fd.get(), 2);
        ::execve(program->c_str(), arguments.data(), environ);
        int error = errno;
        [[maybe_unused]] auto written = ::write(report_write.get(), &error, sizeof error);
        ::_exit(127);
    }
    if (middle < 0) return fail(os_error_text(errno));
    // Only the tool may hold the writing end now, so the read below ends at its exec.
    report_write.reset();
    wait_for(middle);

    int exec_error = 0;
    ssize_t got = 0;
    do {
        got = ::read(report_read.get(), &exec_error, sizeof exec_error);
    } while (got < 0 && errno == EINTR);
    if (got == static_cast<ssize_t>(sizeof exec_error)) return fail(os_error_text(exec_error));
    return {};
}

}  // namespace vantro::platform
