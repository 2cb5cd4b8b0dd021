#pragma once
// How Claude Desktop is driven on each operating system: which tool tells
// whether it runs, how it is asked to quit, how it is opened again, how a
// file is shown in the file manager and where it writes its logs. Every row
// is plain data so that the rows of all systems can be checked on any of
// them; the build uses the row of kCurrentOs.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/locations.h"
#include "platform/os.h"

namespace vantro::platform {

// How a tool is run.
enum class Launch {
    Wait,              // run to completion; the exit status is read
    WaitInNewSession,  // the same, in a session of its own, so that what it
                       // starts does not end with this program's terminal
    Detach,            // start in a session of its own and leave it running;
                       // having started counts as success
};

// Whether a tool's exit status decides if the step worked.
enum class ExitStatus {
    Decides,  // non-zero means "try the next step"
    Ignored,  // any exit counts as done
};

// What a tool that cannot be started means.
enum class StartFailure {
    IsError,  // the operating system's description ends the sequence
    TryNext,  // the next step is tried (an optional tool that is missing)
};

// One tool run. Arguments of reveal steps may hold the placeholders {path}
// (the path to reveal, absolute), {uri} (its percent-encoded file:// URI) and
// {folder} (the folder that contains it).
struct ToolStep {
    std::vector<std::string> argv;
    Launch launch = Launch::Wait;
    ExitStatus exit_status = ExitStatus::Decides;
    StartFailure start_failure = StartFailure::IsError;

    bool operator==(const ToolStep&) const = default;
};

struct ClaudeDesktopTools {
    // Exits with status 0 exactly when Claude Desktop is running.
    std::vector<std::string> running_check;
    // The polite request to quit; a failure to start it is an error.
    std::vector<std::string> quit_request;
    // Sent once when the quit request exited with a non-zero status and Claude
    // Desktop is still running after the first wait. None where the quit
    // request is itself a signal.
    std::optional<std::vector<std::string>> undelivered_quit_fallback;
    // Tried in order until one works.
    std::vector<ToolStep> open_steps;
    std::vector<ToolStep> reveal_steps;
    // The folder of the per-server logs.
    Location log_folder;
    // The system whose words the messages use.
    Os os = kCurrentOs;
};

const ClaudeDesktopTools& claude_desktop_tools(Os os);

// The arguments of a reveal step with its placeholders filled in for path.
// Placeholders are looked for in the step's own text only, never in what was
// put in, so a path containing "{uri}" is taken literally.
std::vector<std::string> reveal_arguments(const ToolStep& step, const std::filesystem::path& path);

// "file://" and the absolute path, every byte other than an unreserved
// character or "/" percent-encoded (so the URI holds no quote or backslash).
std::string file_uri(const std::filesystem::path& absolute_path);

// This system's log folder for the current user (home "." when there is none).
std::filesystem::path claude_log_folder();

}  // namespace vantro::platform
