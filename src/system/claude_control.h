#pragma once
// Quitting and reopening Claude Desktop so that it reads its settings again,
// and showing a client's settings file or backup folder in the file manager.
// Everything is done by running the system's tools of one platform row.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "config/client_files.h"
#include "lib/json.h"
#include "lib/result.h"
#include "platform/claude_desktop_tools.h"
#include "system/claude_settings_guard.h"

namespace vantro::system {

// Names the key combination that quits Claude Desktop on that system.
std::string claude_did_not_quit_message(platform::Os os);
inline constexpr std::string_view kClaudeDidNotOpen = "Couldn't open Claude. Is the Claude desktop app installed?";

// The waits of a restart. Tests shorten them; the application uses these.
struct RestartTimings {
    std::chrono::milliseconds first_wait{20'000};   // after the quit request
    std::chrono::milliseconds second_wait{10'000};  // after the fallback signal
    std::chrono::milliseconds poll_interval{250};
    std::chrono::milliseconds settle{600};  // after it has quit, before reopening
};

// The running check exited with status 0; a check that cannot be started
// counts as "not running".
bool claude_is_running(const platform::ClaudeDesktopTools& tools);

struct RestartOutcome {
    // Wall-clock milliseconds since the Unix epoch, taken just before opening
    // Claude: its new log lines count from here.
    std::uint64_t opened_at = 0;
    bool rewritten = false;  // Claude put back older settings on quitting; the change was saved again
    std::optional<std::string> settings_problem;

    json::Value to_json() const;  // {"sinceMs", "rewritten", "settingsProblem"}
};

// Quits Claude Desktop when it runs, waits until it is gone, and opens it
// again. With `settings`, the file's server map is kept across the quit.
Result<RestartOutcome> restart_claude(const platform::ClaudeDesktopTools& tools, const RestartTimings& timings = {},
                                      const std::optional<DesktopSettings>& settings = std::nullopt);

// Shows the path selected in its folder. Only a tool that cannot be started
// is an error; a path that does not exist shows nothing and succeeds.
Status reveal_in_file_manager(const platform::ClaudeDesktopTools& tools, const std::filesystem::path& path);

// The settings file when it exists, otherwise the folder that would hold it.
Status reveal_config(const platform::ClaudeDesktopTools& tools, const ResolvedTarget& target);

// The backup folder, created first when missing.
Status reveal_backups(const platform::ClaudeDesktopTools& tools, const ResolvedTarget& target);

}  // namespace vantro::system
