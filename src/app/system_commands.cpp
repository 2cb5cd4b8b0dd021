#include "app/system_commands.h"

#include <algorithm>
#include <thread>

#include "app/commands.h"
#include "app/consent.h"
#include "platform/claude_desktop_tools.h"
#include "system/claude_control.h"
#include "system/claude_logs.h"

namespace vantro {
namespace {

const platform::ClaudeDesktopTools& tools() {
    return platform::claude_desktop_tools(platform::kCurrentOs);
}

// Claude Desktop's settings file, guarded across a restart only when the
// user has let this application change it.
std::optional<system::DesktopSettings> desktop_settings() {
    auto target = require_access("claude-desktop");
    if (!target) return std::nullopt;
    return system::DesktopSettings{target->config_path, target->backup_dir, target->server_map_keys};
}

}  // namespace

void register_system_commands(CommandTable& table) {
    // The page picks the words that differ by system from this answer.
    table.add({
        .name = "app_platform",
        .args = {},
        .run = [](const CommandArgs&) -> Result<json::Value> {
            // How many tests "Test all" runs at once.
            const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
            return json::Value(json::Object{
                {"os", platform::kCurrentOs == platform::Os::MacOs ? "macos" : "linux"}, {"cores", cores}});
        },
    });
    table.add({
        .name = "restart_claude",
        .args = {},
        .run = [](const CommandArgs&) -> Result<json::Value> {
            return VANTRO_TRY(system::restart_claude(tools(), {}, desktop_settings())).to_json();
        },
    });
    table.add({
        .name = "reveal_config",
        .args = {{"client", ArgType::String}},
        .gate = Gate::ResolveTarget,
        .run = [](const CommandArgs& args) -> Result<json::Value> {
            VANTRO_CHECK(system::reveal_config(tools(), args.target()));
            return json::Value(nullptr);
        },
    });
    table.add({
        .name = "reveal_backups",
        .args = {{"client", ArgType::String}},
        .gate = Gate::RequireAccess,
        .run = [](const CommandArgs& args) -> Result<json::Value> {
            VANTRO_CHECK(system::reveal_backups(tools(), args.target()));
            return json::Value(nullptr);
        },
    });
    table.add({
        .name = "read_server_log",
        .args = {{"name", ArgType::String}},
        .run = [](const CommandArgs& args) -> Result<json::Value> {
            return json::Value(VANTRO_TRY(
                system::read_log_tail(platform::claude_log_folder(), args.string("name"), system::kDisplayTailBytes)));
        },
    });
    table.add({
        .name = "claude_connection_status",
        .args = {{"names", ArgType::StringArray}, {"sinceMs", ArgType::Unsigned}},
        .run = [](const CommandArgs& args) -> Result<json::Value> {
            json::Array rows;
            for (const auto& report : system::connection_status(
                     platform::claude_log_folder(), args.string_array("names"), args.unsigned_integer("sinceMs")))
                rows.push_back(report.to_json());
            return json::Value(std::move(rows));
        },
    });
}

}  // namespace vantro
