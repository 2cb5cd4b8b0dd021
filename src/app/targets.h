#pragma once
// Resolving what the user names as a target ("gemini",
// "claude-code:local:/path") into the files that hold its servers.
#include <string>
#include <string_view>

#include "config/client_files.h"
#include "lib/result.h"

namespace vantro {

struct ScopedTarget {
    std::string scope;
    std::string project_path;
};
// The scope and project path of "client:scope:/path", checked.
Result<ScopedTarget> parse_scoped_target(std::string_view target);

Result<ResolvedTarget> resolve_target(std::string_view target);

}  // namespace vantro
