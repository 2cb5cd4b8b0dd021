#include "probe/protocol.h"

namespace vantro::probe {
namespace {

constexpr std::string_view kProtocolVersion = "2025-06-18";
constexpr std::string_view kClientName = "vantro";
constexpr std::string_view kClientVersion = "0.1.0";

const json::Value* result_member(const json::Value& answer, std::string_view key) {
    const json::Value* result = answer.find("result");
    return result != nullptr ? result->find(key) : nullptr;
}

std::optional<std::string> server_info_text(const json::Value& answer, std::string_view key) {
    const json::Value* info = result_member(answer, "serverInfo");
    const json::Value* value = info != nullptr ? info->find(key) : nullptr;
    if (value == nullptr || !value->is_string()) return std::nullopt;
    return value->as_string();
}

}  // namespace

json::Value initialize_message() {
    return json::Object{
        {"jsonrpc", "2.0"},
        {"id", 1},
        {"method", "initialize"},
        {"params", json::Object{{"protocolVersion", kProtocolVersion},
                                {"capabilities", json::Object{}},
                                {"clientInfo", json::Object{{"name", kClientName}, {"version", kClientVersion}}}}},
    };
}

json::Value initialized_notification() {
    return json::Object{{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}};
}

json::Value tools_list_message() {
    return json::Object{{"jsonrpc", "2.0"}, {"id", 2}, {"method", "tools/list"}, {"params", json::Object{}}};
}

bool is_answer_to(const json::Value& message, std::uint64_t id) {
    const json::Value* found = message.find("id");
    return found != nullptr && found->kind() == json::Kind::Unsigned && found->as_unsigned() == id;
}

std::optional<std::string> rejection_of(const json::Value& answer) {
    const json::Value* error = answer.find("error");
    if (error == nullptr) return std::nullopt;
    return "Server rejected initialize: " + json::write_compact(*error);
}

std::optional<std::string> server_name_of(const json::Value& answer) { return server_info_text(answer, "name"); }

std::optional<std::string> server_version_of(const json::Value& answer) {
    return server_info_text(answer, "version");
}

bool offers_tools(const json::Value& answer) {
    const json::Value* capabilities = result_member(answer, "capabilities");
    return capabilities != nullptr && capabilities->is_object() && capabilities->find("tools") != nullptr;
}

std::vector<std::string> tool_names_of(const json::Value& answer) {
    std::vector<std::string> names;
    const json::Value* tools = result_member(answer, "tools");
    if (tools == nullptr || !tools->is_array()) return names;
    for (const auto& tool : tools->as_array()) {
        const json::Value* name = tool.find("name");
        if (name != nullptr && name->is_string()) names.push_back(name->as_string());
    }
    return names;
}

}  // namespace vantro::probe
