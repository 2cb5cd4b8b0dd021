/*
 * Builds the JSON-RPC messages of the MCP handshake and listings, and reads from the answers the
 * few members a test needs. initialize_message always uses id 1, so the first wait is for id 1;
 * listings take ids chosen by the caller (the stdio test starts at 2). id_of and is_answer_to tell
 * answers apart from the server's own requests, while rejection_of and the serverInfo readers read
 * an initialize answer.
 */
#include "probe/protocol.h"

#include "probe/details.h"

namespace vantro::probe {
namespace {

constexpr std::string_view kClientName = "vantro";
constexpr std::string_view kClientVersion = "0.1.0";

// Null when either the result or its member is missing.
const json::Value* result_member(const json::Value& answer, std::string_view key) {
    const json::Value* result = answer.find("result");
    return result != nullptr ? result->find(key) : nullptr;
}

// A name or version that is present but not a string gives nullopt rather than a converted text.
std::optional<std::string> server_info_text(const json::Value& answer, std::string_view key) {
    const json::Value* info = result_member(answer, "serverInfo");
    const json::Value* value = info != nullptr ? info->find(key) : nullptr;
    if (value == nullptr || !value->is_string()) return std::nullopt;
    return value->as_string();
}

}  // namespace

// The id is fixed at 1, so listings must use other ids for their answers not to be mistaken for
// this one.
json::Value initialize_message() {
    return json::Object{
        {"jsonrpc", "2.0"},
        {"id", 1},
        {"method", "initialize"},
        {"params", json::Object{{"protocolVersion", kOfferedProtocolVersion},
                                {"capabilities", json::Object{}},
                                {"clientInfo", json::Object{{"name", kClientName}, {"version", kClientVersion}}}}},
    };
}

// Without an id this is a notification: no answer is expected or waited for.
json::Value initialized_notification() {
    return json::Object{{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}};
}

// params is always sent, as an empty object for a first page; the cursor appears only on later
// pages.
json::Value list_message(std::uint64_t id, std::string_view method, const std::optional<std::string>& cursor) {
    json::Object params;
    if (cursor) params.set("cursor", *cursor);
    return json::Object{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", std::move(params)}};
}

std::optional<std::uint64_t> id_of(const json::Value& message) {
    // The server's own requests count their ids apart from ours.
    if (message.find("method") != nullptr) return std::nullopt;
    const json::Value* found = message.find("id");
    // An id sent as a string, such as "1", gives no id, so that answer never ends a wait.
    if (found == nullptr || found->kind() != json::Kind::Unsigned) return std::nullopt;
    return found->as_unsigned();
}

// An empty optional never equals a number, so messages without a usable id never match.
bool is_answer_to(const json::Value& message, std::uint64_t id) { return id_of(message) == id; }

// Any error member counts, whatever its value; the message holds that member in compact JSON.
std::optional<std::string> rejection_of(const json::Value& answer) {
    const json::Value* error = answer.find("error");
    if (error == nullptr) return std::nullopt;
    return "Server rejected initialize: " + json::write_compact(*error);
}

std::optional<std::string> server_name_of(const json::Value& answer) { return server_info_text(answer, "name"); }

std::optional<std::string> server_version_of(const json::Value& answer) {
    return server_info_text(answer, "version");
}

}  // namespace vantro::probe
