// Linux child processes: posix_spawn for the start, a pidfd to learn of the
// exit without polling in fixed steps.
#include "platform/child_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

#include "lib/file_io.h"

extern char** environ;

namespace vantro::platform {
namespace {

using Clock = std::chrono::steady_clock;

// Where pidfds are missing (kernels before 5.3) the exit is checked this
// often, and so is the rest of a group whose leader has exited.
constexpr std::chrono::milliseconds kExitCheckPause{50};

bool contains_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

bool is_executable_file(const std::string& candidate) {
    struct stat info {};
    if (::stat(candidate.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    return ::access(candidate.c_str(), X_OK) == 0;
}

// This process's environment with the overrides applied in order.
std::vector<std::string> build_environment(const EnvironmentPairs& overrides) {
    std::vector<std::string> entries;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) entries.emplace_back(*entry);
    for (const auto& [name, value] : overrides) {
        std::string prefix = name + "=";
        auto existing = std::find_if(entries.begin(), entries.end(),
                                     [&](const std::string& entry) { return entry.starts_with(prefix); });
        if (existing != entries.end()) *existing = prefix + value;
        else entries.push_back(prefix + value);
    }
    return entries;
}

std::string_view variable_in(const std::vector<std::string>& entries, std::string_view name) {
    for (const auto& entry : entries) {
        if (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=')
            return std::string_view(entry).substr(name.size() + 1);
    }
    return {};
}

std::vector<char*> pointers_to(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 1);
    for (auto& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

struct Pipe {
    UniqueFd read_end;
    UniqueFd write_end;
};

std::optional<Pipe> make_pipe() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return std::nullopt;
    return Pipe{UniqueFd(ends[0]), UniqueFd(ends[1])};
}

// posix_spawn's attribute and file-action objects, released on every path.
class SpawnSetup {
public:
    SpawnSetup() {
        actions_ok_ = posix_spawn_file_actions_init(&actions_) == 0;
        attributes_ok_ = posix_spawnattr_init(&attributes_) == 0;
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
    ~SpawnSetup() {
        if (actions_ok_) posix_spawn_file_actions_destroy(&actions_);
        if (attributes_ok_) posix_spawnattr_destroy(&attributes_);
    }

    int configure(const LaunchRequest& request, int input, int output, int error_output) {
        if (!actions_ok_ || !attributes_ok_) return ENOMEM;
        int result = 0;
        if (input >= 0) result = posix_spawn_file_actions_adddup2(&actions_, input, 0);
        else result = posix_spawn_file_actions_addopen(&actions_, 0, "/dev/null", O_RDONLY, 0);
        if (result == 0) result = posix_spawn_file_actions_adddup2(&actions_, output, 1);
        if (result == 0) result = posix_spawn_file_actions_adddup2(&actions_, error_output, 2);
        if (result != 0) return result;

        // The child starts with no blocked signals and default dispositions,
        // whatever this process ignores (SIGPIPE in particular).
        sigset_t none;
        sigset_t all;
        sigemptyset(&none);
        sigfillset(&all);
        short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
        if (request.group == ProcessGroup::OwnGroup) {
            flags |= POSIX_SPAWN_SETPGROUP;
            result = posix_spawnattr_setpgroup(&attributes_, 0);
        }
        if (result == 0) result = posix_spawnattr_setsigmask(&attributes_, &none);
        if (result == 0) result = posix_spawnattr_setsigdefault(&attributes_, &all);
        if (result == 0) result = posix_spawnattr_setflags(&attributes_, flags);
        return result;
    }

    const posix_spawn_file_actions_t* actions() const { return &actions_; }
    const posix_spawnattr_t* attributes() const { return &attributes_; }

private:
    posix_spawn_file_actions_t actions_{};
    posix_spawnattr_t attributes_{};
    bool actions_ok_ = false;
    bool attributes_ok_ = false;
};

int open_pidfd(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}

// True while a process of the group that this process may signal is alive.
// Exited members that nobody has reaped yet (an init that does not reap
// leaves them for good) do not count: they hold no pipe and take no signal.
bool group_has_live_members(pid_t group) {
    if (::kill(-group, 0) != 0) return false;
    DIR* processes = ::opendir("/proc");
    if (processes == nullptr) return true;
    bool found = false;
    while (dirent* entry = ::readdir(processes)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
        const std::string path = std::string("/proc/") + entry->d_name + "/stat";
        const UniqueFd fd = open_file(path, O_RDONLY);
        if (!fd) continue;
        char stat[512];
        const ssize_t size = ::read(fd.get(), stat, sizeof stat - 1);
        if (size <= 0) continue;
        stat[size] = '\0';
        // "pid (name) state parent group ...": the name may hold anything but ends at the last ")".
        const char* close = std::strrchr(stat, ')');
        char state = 0;
        int parent = 0;
        int member_of = 0;
        if (close == nullptr || std::sscanf(close + 1, " %c %d %d", &state, &parent, &member_of) != 3) continue;
        if (member_of == group && state != 'Z' && state != 'X') {
            found = true;
            break;
        }
    }
    ::closedir(processes);
    return found;
}

LaunchError launch_error(int error_number) {
    return LaunchError{.not_found = error_number == ENOENT || error_number == ENOTDIR,
                       .reason = os_error_text(error_number)};
}

}  // namespace

std::optional<std::string> find_program(const std::string& program, std::string_view search_path) {
    if (program.find('/') != std::string::npos) return program;
    if (program.empty()) return std::nullopt;
    std::size_t start = 0;
    while (start <= search_path.size()) {
        std::size_t end = search_path.find(':', start);
        if (end == std::string_view::npos) end = search_path.size();
        std::string_view folder = search_path.substr(start, end - start);
        if (!folder.empty()) {
            std::string candidate(folder);
            if (!candidate.ends_with('/')) candidate.push_back('/');
            candidate += program;
            if (is_executable_file(candidate)) return candidate;
        }
        start = end + 1;
    }
    return std::nullopt;
}

std::expected<ChildProcess, LaunchError> ChildProcess::start(const LaunchRequest& request) {
    bool has_nul = contains_nul(request.program);
    for (const auto& argument : request.arguments) has_nul = has_nul || contains_nul(argument);
    for (const auto& [name, value] : request.environment_overrides)
        has_nul = has_nul || contains_nul(name) || contains_nul(value);
    if (has_nul) return std::unexpected(launch_error(EINVAL));

    std::vector<std::string> environment = build_environment(request.environment_overrides);
    std::optional<std::string> executable = find_program(request.program, variable_in(environment, "PATH"));
    if (!executable) return std::unexpected(launch_error(ENOENT));

    std::optional<Pipe> input;
    if (request.input == ChildInput::Pipe) {
        input = make_pipe();
        if (!input) return std::unexpected(launch_error(errno));
    }
    std::optional<Pipe> output = make_pipe();
    if (!output) return std::unexpected(launch_error(errno));
    std::optional<Pipe> error_output = make_pipe();
    if (!error_output) return std::unexpected(launch_error(errno));

    SpawnSetup setup;
    int configured = setup.configure(request, input ? input->read_end.get() : -1, output->write_end.get(),
                                     error_output->write_end.get());
    if (configured != 0) return std::unexpected(launch_error(configured));

    std::vector<std::string> argument_texts;
    argument_texts.reserve(request.arguments.size() + 1);
    argument_texts.push_back(request.program);
    argument_texts.insert(argument_texts.end(), request.arguments.begin(), request.arguments.end());
    std::vector<char*> argv = pointers_to(argument_texts);
    std::vector<char*> envp = pointers_to(environment);

    pid_t pid = -1;
    int spawned = ::posix_spawn(&pid, executable->c_str(), setup.actions(), setup.attributes(), argv.data(),
                                envp.data());
    if (spawned != 0) return std::unexpected(launch_error(spawned));

    ChildProcess child;
    child.pid_ = pid;
    child.own_group_ = request.group == ProcessGroup::OwnGroup;
    child.exit_fd_ = UniqueFd(open_pidfd(pid));
    if (input) child.input_ = std::move(input->write_end);
    child.output_ = std::move(output->read_end);
    child.error_output_ = std::move(error_output->read_end);
    return child;
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      own_group_(other.own_group_),
      status_(other.status_),
      exit_fd_(std::move(other.exit_fd_)),
      input_(std::move(other.input_)),
      output_(std::move(other.output_)),
      error_output_(std::move(other.error_output_)) {}

ChildProcess::~ChildProcess() {
    if (pid_ < 0 || status_) return;
    input_.reset();
    if (own_group_) ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
    wait();
}

bool ChildProcess::has_exited() {
    if (status_) return true;
    int status = 0;
    pid_t reaped = ::waitpid(pid_, &status, WNOHANG);
    if (reaped == pid_) {
        status_ = status;
        exit_fd_.reset();
    }
    return status_.has_value();
}

bool ChildProcess::wait_for_exit(std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (!has_exited()) {
        auto remaining = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (remaining <= std::chrono::milliseconds::zero()) return false;
        if (exit_fd_) {
            pollfd watch{.fd = exit_fd_.get(), .events = POLLIN, .revents = 0};
            ::poll(&watch, 1, static_cast<int>(remaining.count()));
        } else {
            std::this_thread::sleep_for(std::min(remaining, kExitCheckPause));
        }
    }
    return true;
}

bool ChildProcess::wait_for_group_exit(std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    if (!wait_for_exit(limit)) return false;
    if (!own_group_) return true;
    while (group_has_live_members(pid_)) {
        auto remaining = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (remaining <= std::chrono::milliseconds::zero()) return false;
        std::this_thread::sleep_for(std::min(remaining, kExitCheckPause));
    }
    return true;
}

void ChildProcess::wait() {
    if (status_) return;
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0) {
        if (errno != EINTR) return;
    }
    status_ = status;
    exit_fd_.reset();
}

void ChildProcess::signal_group(int signal_number) {
    if (!own_group_ || (status_ && !group_has_live_members(pid_))) return;
    ::kill(-pid_, signal_number);
}

void ChildProcess::signal(int signal_number) {
    if (!status_) ::kill(pid_, signal_number);
}

StopSignal::StopSignal() {
    if (auto ends = make_pipe()) {
        read_end_ = std::move(ends->read_end);
        write_end_ = std::move(ends->write_end);
    }
}

void StopSignal::raise() { write_end_.reset(); }  // readers see the end of the pipe

ReadOutcome read_or_stop(int fd, char* buffer, std::size_t capacity, int stop_fd) {
    for (;;) {
        pollfd watch[2] = {{.fd = fd, .events = POLLIN, .revents = 0}, {.fd = stop_fd, .events = POLLIN, .revents = 0}};
        int ready = ::poll(watch, stop_fd >= 0 ? 2 : 1, -1);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return {ReadStatus::Failed};
        }
        if (stop_fd >= 0 && watch[1].revents != 0) return {ReadStatus::Stopped};
        if (watch[0].revents == 0) continue;
        ssize_t count = ::read(fd, buffer, capacity);
        if (count < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return {ReadStatus::Failed};
        }
        if (count == 0) return {ReadStatus::End};
        return {ReadStatus::Data, static_cast<std::size_t>(count)};
    }
}

std::expected<CompletedRun, LaunchError> run_to_completion(const LaunchRequest& request) {
    LaunchRequest quiet = request;
    quiet.input = ChildInput::Empty;
    auto child = ChildProcess::start(quiet);
    if (!child) return std::unexpected(child.error());

    UniqueFd output = child->take_output();
    UniqueFd error_output = child->take_error_output();
    CompletedRun run;
    std::string dropped;
    char buffer[8192];

    auto read_into = [&](UniqueFd& fd, std::string& sink) {
        ssize_t count = ::read(fd.get(), buffer, sizeof buffer);
        if (count > 0) sink.append(buffer, static_cast<std::size_t>(count));
        else if (count == 0 || (errno != EINTR && errno != EAGAIN)) fd.reset();
    };

    // Read both pipes until the program exits (or, without a pidfd, until
    // both pipes close), then take what is left in them without waiting.
    const int exit_fd = child->exit_fd_.get();
    bool exited = false;
    while (!exited && (output || error_output)) {
        pollfd watch[3] = {{.fd = output.get(), .events = POLLIN, .revents = 0},
                           {.fd = error_output.get(), .events = POLLIN, .revents = 0},
                           {.fd = exit_fd, .events = POLLIN, .revents = 0}};
        if (::poll(watch, 3, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (watch[0].revents != 0) read_into(output, run.output);
        if (watch[1].revents != 0) read_into(error_output, dropped);
        if (watch[2].revents != 0) exited = true;
    }
    for (UniqueFd* fd : {&output, &error_output}) {
        if (!*fd) continue;
        ::fcntl(fd->get(), F_SETFL, ::fcntl(fd->get(), F_GETFL) | O_NONBLOCK);
        std::string& sink = fd == &output ? run.output : dropped;
        for (;;) {
            ssize_t count = ::read(fd->get(), buffer, sizeof buffer);
            if (count > 0) sink.append(buffer, static_cast<std::size_t>(count));
            else if (count < 0 && errno == EINTR) continue;
            else break;
        }
        fd->reset();
    }
    child->wait();
    run.wait_status = child->wait_status().value_or(0);
    return run;
}

}  // namespace vantro::platform
