#pragma once
// VS Code's input prompts: the top-level `inputs` array of its mcp.json, whose
// answers server entries refer to as ${input:id}.
#include <cstdint>

#include "config/client_files.h"
#include "lib/json.h"
#include "lib/result.h"

namespace vantro::config {

// Appends each prompt whose string `id` the file does not hold yet, unchanged,
// and answers how many were added. Prompts already there are never touched.
Result<std::uint64_t> add_vscode_inputs(const ResolvedTarget& target, const json::Array& inputs);

}  // namespace vantro::config
