#pragma once
// The user's consent per client, the application's settings file, and the
// remembered project folders.
#include <string>
#include <string_view>
#include <vector>

#include "app/targets.h"
#include "lib/json.h"
#include "lib/result.h"

namespace vantro {

class CommandTable;

// The consent gate: "ACCESS_NOT_GRANTED" unless the client was allowed,
// then the target's resolution.
Result<ResolvedTarget> require_access(std::string_view target);

bool has_access(std::string_view settings_key);
// The top-level object of settings.json; empty when the file is missing,
// unreadable, not JSON or not an object.
json::Object load_settings();

// The settings key of the client followed by "-projects".
std::string project_list_key(std::string_view app_id);
// The string elements of projects[key] in settings.json, in order.
std::vector<std::string> load_project_list(std::string_view key);
Status store_project_list(std::string_view key, const std::vector<std::string>& list);

// Whether a remembered project's folder is still there (always in test mode).
bool project_exists(const std::string& project_path);
// The project paths that Claude Code knows, in ~/.claude.json's order.
std::vector<std::string> claude_code_projects();
// The projects of a client's project picker: the remembered ones, then those
// Claude Code knows whose folder holds the client's project file.
std::vector<std::string> remembered_projects(ClientId id);
// The same with Claude Code's projects already read.
std::vector<std::string> remembered_projects(ClientId id, const std::vector<std::string>& claude_code_projects);

// The last component of a path when it is a normal name, else the whole path.
std::string folder_name(std::string_view project_path);

void register_consent_commands(CommandTable& table);

}  // namespace vantro
