#pragma once
// Where a target's servers and their on/off state live, and the checks every
// server name and entry passes before it is stored.
//
// A server that is off lives in one of two places. Most targets move it out
// of the client's file into the application's own disabled-servers store;
// Gemini CLI and Claude Code's shared project file keep it in the client's
// file and list its name in the client's own exclusion list.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/json.h"
#include "lib/result.h"
#include "lib/targets.h"

namespace vantro::config {

// The trimmed name under which a server is stored, or why it cannot be one.
Result<std::string> check_server_name(std::string_view name);
// Only command/url, args and env are looked at; every other member passes.
Status check_server_entry(const json::Value& entry);

// name → entry of the servers that are off; a missing file is an empty store.
Result<json::Object> read_disabled_store(const std::filesystem::path& store_path);
// Rebuilds the file from `version` and `disabled` alone; never backed up.
Status write_disabled_store(const std::filesystem::path& store_path, const json::Object& disabled);

struct ExclusionListFile {
    json::Object document;            // the whole file that holds the list
    std::vector<std::string> names;   // its string elements, in order
};
Result<ExclusionListFile> read_exclusion_list(const ExclusionList& list);

enum class TurnOff { No, Yes };
// The list after every occurrence of `name` is removed and, when turning off,
// `new_name` (or `name`) is appended at the end.
std::vector<std::string> exclusion_list_after(std::vector<std::string> names, std::string_view name, TurnOff turn_off,
                                              std::optional<std::string_view> new_name = std::nullopt);

// Every file a command on the target may read or write, for its locks: the
// client's file, the disabled-servers store and the exclusion list's file
// (which may be the client's file again).
std::vector<std::filesystem::path> files_of(const ResolvedTarget& target);

// The rows `name`, `enabled`, `entry`, sorted by lower-cased name.
Result<json::Array> list_servers(const ResolvedTarget& target);

}  // namespace vantro::config
