#pragma once
// Child processes for the server probe: started directly (never through a
// shell) with pipes, a chosen environment and optionally a process group of
// their own; always reaped, even when the owner returns early.
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/os_error.h"
#include "lib/result.h"
#include "lib/unique_fd.h"

namespace vantro::platform {

using vantro::UniqueFd;

using EnvironmentPairs = std::vector<std::pair<std::string, std::string>>;

enum class ChildInput { Pipe, Empty };
enum class ProcessGroup { Inherit, OwnGroup };

struct LaunchRequest {
    std::string program{};
    std::vector<std::string> arguments{};
    // Applied in order over this process's environment; a later pair wins.
    EnvironmentPairs environment_overrides{};
    ChildInput input = ChildInput::Pipe;
    ProcessGroup group = ProcessGroup::Inherit;
};

struct LaunchError {
    // The program is in none of the PATH folders, or the given file does not exist.
    bool not_found = false;
    // The operating system's description, "… (os error N)".
    std::string reason;
};

using vantro::os_error_text;

// The program as it will be started: a name without "/" is looked up in the
// folders of `search_path` (the child's PATH), the first executable file
// winning; a name with "/" is used unchanged. Nothing when no folder has it.
std::optional<std::string> find_program(const std::string& program, std::string_view search_path);

struct CompletedRun {
    int wait_status = 0;
    std::string output;
};

class ChildProcess {
public:
    // Starts the program with pipes for its output and error output, and for
    // its input unless `request.input` is Empty.
    static std::expected<ChildProcess, LaunchError> start(const LaunchRequest& request);

    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&&) = delete;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    // A child still running here is killed with its group and reaped.
    ~ChildProcess();

    pid_t pid() const { return pid_; }

    int input_fd() const { return input_.get(); }
    void close_input() { input_.reset(); }
    UniqueFd take_output() { return std::move(output_); }
    UniqueFd take_error_output() { return std::move(error_output_); }

    // Checks without blocking; reaps the child when it has exited.
    bool has_exited();
    // Waits until the child exits or `limit` passes; true when it has exited
    // (and is reaped). Woken by the exit itself where the system allows.
    bool wait_for_exit(std::chrono::milliseconds limit);
    // Like wait_for_exit, and with a group of its own also until no other
    // live process is left in the group.
    bool wait_for_group_exit(std::chrono::milliseconds limit);
    // Waits without a limit.
    void wait();
    // The raw wait status once reaped.
    std::optional<int> wait_status() const { return status_; }

    // Signals the child's process group (the child leads it with OwnGroup),
    // also after the child itself has exited while others of it are left.
    void signal_group(int signal_number);
    void signal(int signal_number);

private:
    friend std::expected<CompletedRun, LaunchError> run_to_completion(const LaunchRequest& request);
    ChildProcess() = default;

    pid_t pid_ = -1;
    bool own_group_ = false;
    std::optional<int> status_;
    UniqueFd exit_fd_;  // a pidfd: readable once the child has exited
    UniqueFd input_;
    UniqueFd output_;
    UniqueFd error_output_;
};

// Wakes every reader blocked in read_or_stop once raised.
class StopSignal {
public:
    StopSignal();
    void raise();
    int fd() const { return read_end_.get(); }

private:
    UniqueFd read_end_;
    UniqueFd write_end_;
};

enum class ReadStatus { Data, End, Failed, Stopped };

struct ReadOutcome {
    ReadStatus status;
    std::size_t size = 0;
};

// Reads what is available (at most `capacity` bytes), waiting for data, the
// end of the stream or the stop signal, whichever comes first.
ReadOutcome read_or_stop(int fd, char* buffer, std::size_t capacity, int stop_fd);

// Runs a program to completion with an empty standard input, capturing its
// output; its error output is read and dropped. Output still in the pipe when
// the program exits is kept, but the run does not wait for helpers it left
// behind that hold the pipe open.
std::expected<CompletedRun, LaunchError> run_to_completion(const LaunchRequest& request);

}  // namespace vantro::platform
