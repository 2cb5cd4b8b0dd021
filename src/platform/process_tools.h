#pragma once
// Running the system's small command-line tools (pgrep and the like) to
// completion. Tools are started directly with their arguments as separate
// items, never through a shell.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os.h"

namespace vantro::platform {

// Starts argv[0] (looked up in PATH) with standard input, output and error
// connected to /dev/null and waits for it. Gives its exit status (128 + the
// signal number when a signal ended it), or nothing when it could not be started.
std::optional<int> run_tool(const std::vector<std::string>& argv);

// How Claude Desktop shows up in the process list.
struct ClaudeProcess {
    std::string_view process_name;  // exact name, as `pgrep -x` matches it
};

constexpr ClaudeProcess claude_process_for(Os os) {
    switch (os) {
        case Os::MacOs:
            return {.process_name = "Claude"};
        case Os::Linux:
            break;
    }
    return {.process_name = "claude-desktop"};
}

// `pgrep -x <name>` exited with status 0. A pgrep that cannot be started
// counts as "not running".
bool is_claude_running();

}  // namespace vantro::platform
