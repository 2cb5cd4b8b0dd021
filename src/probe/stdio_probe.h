#pragma once
// The test of a local server: MCP over the child's standard input and output.
#include <chrono>
#include <cstdint>
#include <string>

#include "lib/json.h"
#include "lib/result.h"
#include "probe/channel.h"
#include "probe/prepare.h"
#include "probe/probe.h"

namespace vantro::probe {

using MessageChannel = Channel<json::Value>;

// Starts the server in a process group of its own, performs the handshake,
// lists the tools, stops the whole group and collects its error output.
ProbeOutcome probe_stdio(const StdioLaunch& launch, const ProbeLimits& limits);

// The answer with `id`, skipping everything else, or the failure text when
// the channel closes or `wait` passes first.
Result<json::Value> wait_for_answer(MessageChannel& messages, std::uint64_t id, std::chrono::milliseconds wait);

// "Command \"{program}\" was not found. …" or "Could not start \"{program}\": {reason}".
std::string launch_failure_message(const std::string& program, const platform::LaunchError& error);

}  // namespace vantro::probe
