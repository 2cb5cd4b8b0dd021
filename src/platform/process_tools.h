#pragma once
// Whether Claude Desktop is running, asked of the system's process list.
// Tools themselves are started through tool_runner.h.
#include <string_view>

#include "platform/os.h"

namespace vantro::platform {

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
