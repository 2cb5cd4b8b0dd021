#pragma once
// Starting the system's tools for Claude Desktop and the file manager, where
// a failure to start has to be told apart and explained: run to completion
// (optionally in a session of their own), or left running on their own.
// Tools are started directly with their arguments as separate items, never
// through a shell, with standard input, output and error on /dev/null.
#include <string>
#include <vector>

#include "lib/result.h"

namespace vantro::platform {

enum class Session {
    Inherit,
    New,  // what the tool starts does not end with this program's terminal
};

// Starts argv[0] (looked up in PATH) and waits for it. Gives its exit status
// (128 + the signal number when a signal ended it), or the operating
// system's description of why it could not be started.
Result<int> run_tool_to_exit(const std::vector<std::string>& argv, Session session = Session::Inherit);

// Starts argv[0] (looked up in PATH) in a session of its own and returns once
// it has started, without waiting for it; it is not this program's child, so
// nothing is left to reap and it outlives this program. Fails with the
// operating system's description when it could not be started.
Status start_detached(const std::vector<std::string>& argv);

}  // namespace vantro::platform
