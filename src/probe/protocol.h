#pragma once
// The three MCP messages a test sends and what it reads from the answers;
// shared by the stdio and the HTTP exchange.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lib/json.h"

namespace vantro::probe {

json::Value initialize_message();
json::Value initialized_notification();
json::Value tools_list_message();

// An object whose id is an integer written without fraction or exponent and
// equal to `id`; requests, notifications and other answers are not.
bool is_answer_to(const json::Value& message, std::uint64_t id);

// "Server rejected initialize: {error}" when the answer has an error member.
std::optional<std::string> rejection_of(const json::Value& answer);

// result.serverInfo.name and .version when they are strings.
std::optional<std::string> server_name_of(const json::Value& answer);
std::optional<std::string> server_version_of(const json::Value& answer);

// result.capabilities is an object with a tools member (of any value).
bool offers_tools(const json::Value& answer);

// The string names in result.tools, in order; only the first page.
std::vector<std::string> tool_names_of(const json::Value& answer);

}  // namespace vantro::probe
