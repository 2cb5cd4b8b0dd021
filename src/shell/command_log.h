#pragma once
// With VANTRO_LOG_COMMANDS=1 in the environment, both transports write one
// line per answered command to standard error:
//   vantro: answered client_status (ok, 0.8 ms)
// and, when the application closes, how long the commands at work took to end:
//   vantro: closed in 1520.3 ms (every command finished)
// The window smoke test and the start-up benchmark wait for that line.
#include <chrono>
#include <string_view>

namespace vantro::shell {

bool command_log_enabled();
void log_answered(std::string_view name, bool ok, std::chrono::steady_clock::duration elapsed);
void log_closed(bool finished, std::chrono::steady_clock::duration elapsed);

}  // namespace vantro::shell
