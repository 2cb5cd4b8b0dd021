#include "platform/process_tools.h"

#include <string>

#include "platform/tool_runner.h"

namespace vantro::platform {

bool is_claude_running() {
    const std::string name(claude_process_for(kCurrentOs).process_name);
    auto status = run_tool_to_exit({"pgrep", "-x", name});
    return status && *status == 0;
}

}  // namespace vantro::platform
