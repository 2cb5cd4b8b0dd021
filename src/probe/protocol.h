#pragma once
// The MCP messages a test sends and what it reads from the answers; shared
// by the stdio and the HTTP exchange.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lib/json.h"

namespace vantro::probe {

json::Value initialize_message();
json::Value initialized_notification();
// A listing's request, for its first page or the page after `cursor`.
json::Value list_message(std::uint64_t id, std::string_view method, const std::optional<std::string>& cursor);

// An answer (no method) whose id is an integer written without fraction or
// exponent and equal to `id`; requests, notifications and other answers are not.
bool is_answer_to(const json::Value& message, std::uint64_t id);

// "Server rejected initialize: {error}" when the answer has an error member.
std::optional<std::string> rejection_of(const json::Value& answer);

// result.serverInfo.name and .version when they are strings.
std::optional<std::string> server_name_of(const json::Value& answer);
std::optional<std::string> server_version_of(const json::Value& answer);

// The id of an answer when it is an integer written without fraction or
// exponent; a request of the server's own has none here.
std::optional<std::uint64_t> id_of(const json::Value& message);

}  // namespace vantro::probe
