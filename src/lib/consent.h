#pragma once
// The user's consent per client, the application's settings file, and the
// remembered project folders.
#include <string>
#include <string_view>
#include <vector>

#include "lib/json.h"
#include "lib/result.h"
#include "lib/targets.h"

namespace vantro {

class CommandTable;

// The consent gate: "ACCESS_NOT_GRANTED" unless the client was allowed,
// then the target's resolution.
Result<ResolvedTarget> require_access(std::string_view target);

bool has_access(std::string_view settings_key);
json::Object load_settings();

void register_consent_commands(CommandTable& table);

}  // namespace vantro
