#pragma once
// The commands that change a target's servers. Each reads every file it needs
// and checks everything before it writes, then writes each changed file once,
// in a fixed order, each after its own backup.
#include <optional>
#include <string>
#include <string_view>

#include "config/client_files.h"
#include "lib/json.h"
#include "lib/result.h"

namespace vantro::config {

// Adds a server (no original name), replaces its entry, or renames it in place.
Status save_server(const ResolvedTarget& target, const std::optional<std::string>& original_name,
                   std::string_view name, const json::Value& entry);

// Adds each server that passes the checks; one outcome per server, in order.
Result<json::Array> import_servers(const ResolvedTarget& target, const json::Object& servers);

Status delete_server(const ResolvedTarget& target, std::string_view name);

Status set_enabled(const ResolvedTarget& target, std::string_view name, bool enabled);

}  // namespace vantro::config
