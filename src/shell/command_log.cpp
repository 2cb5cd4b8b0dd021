/*
 * Writes the command timing lines to standard error; both writers check command_log_enabled first,
 * so with logging off they return before formatting anything.
 */
#include "shell/command_log.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace vantro::shell {

bool command_log_enabled() {
    // The environment is read once, on the first call, and the static's initialization is
    // thread-safe. A later change is never seen, and any value but exactly "1" (such as "true")
    // leaves logging off.
    static const bool enabled = [] {
        const char* value = std::getenv("VANTRO_LOG_COMMANDS");
        return value != nullptr && std::string_view(value) == "1";
    }();
    return enabled;
}

void log_answered(std::string_view name, bool ok, std::chrono::steady_clock::duration elapsed) {
    if (!command_log_enabled()) return;
    double ms = std::chrono::duration<double, std::milli>(elapsed).count();
    // One fprintf per line keeps lines from different threads whole.
    std::fprintf(stderr, "vantro: answered %.*s (%s, %.1f ms)\n", static_cast<int>(name.size()), name.data(),
                 ok ? "ok" : "error", ms);
    std::fflush(stderr);
}

void log_closed(bool finished, std::chrono::steady_clock::duration elapsed) {
    if (!command_log_enabled()) return;
    double ms = std::chrono::duration<double, std::milli>(elapsed).count();
    std::fprintf(stderr, "vantro: closed in %.1f ms (%s)\n", ms,
                 finished ? "every command finished" : "commands still at work were left");
    std::fflush(stderr);
}

}  // namespace vantro::shell
