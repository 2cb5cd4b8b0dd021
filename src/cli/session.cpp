#include "cli/session.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "config/client_files.h"
#include "platform/terminal.h"

namespace vantro::cli {
namespace {

constexpr std::string_view kNotAllowed = "ACCESS_NOT_GRANTED";

struct Label {
    std::string_view id, label;
};
constexpr Label kLabels[] = {
    {"claude-desktop", "Claude Desktop"},
    {"claude-code", "Claude Code"},
    {"cursor", "Cursor"},
    {"vscode", "VS Code"},
    {"gemini", "Gemini CLI"},
    {"codex", "Codex"},
    {"windsurf", "Windsurf"},
    {"antigravity", "Antigravity"},
    {"copilot-cli", "Copilot CLI"},
    {"zed", "Zed"},
    {"cline", "Cline"},
    {"roo-code", "Roo Code"},
    {"kiro", "Kiro"},
    {"amp", "Amp"},
    {"opencode", "OpenCode"},
    {"continue", "Continue"},
};

std::string without_trailing_slash(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

bool file_exists(const path& file) {
    std::error_code error;
    return std::filesystem::exists(file, error);
}

}  // namespace

std::string current_folder() {
    std::error_code error;
    auto here = std::filesystem::current_path(error);
    return error ? std::string("/") : here.string();
}

bool is_project_of(std::string_view client, const std::string& folder) {
    const auto id = parse_client_id(client);
    const auto file = id ? client_project_file(*id, folder) : std::nullopt;
    return file && file_exists(*file);
}

std::string Place::scope_text() const {
    return project.empty() ? scope : scope + " " + home_short(project);
}

Place place_of(std::string_view target) {
    Place place{.target = std::string(target), .client = {}, .scope = "user", .project = {}};
    const auto first = target.find(':');
    place.client = std::string(target.substr(0, first));
    if (first == std::string_view::npos) return place;
    const std::string_view rest = target.substr(first + 1);
    const auto second = rest.find(':');
    place.scope = std::string(rest.substr(0, second));
    if (second != std::string_view::npos) place.project = std::string(rest.substr(second + 1));
    return place;
}

std::string full_target(std::string_view typed) {
    const auto first = typed.find(':');
    if (first == std::string_view::npos) return std::string(typed);
    const std::string_view client = typed.substr(0, first);
    const std::string_view rest = typed.substr(first + 1);
    const auto second = rest.find(':');
    const std::string_view scope = rest.substr(0, second);
    if (scope == "user" && second == std::string_view::npos) return std::string(client);
    std::string folder = second == std::string_view::npos ? std::string(".") : std::string(rest.substr(second + 1));
    if (folder.empty()) folder = ".";
    if (folder == "~" || folder.starts_with("~/")) {
        const char* home = std::getenv("HOME");
        if (home != nullptr) folder = std::string(home) + folder.substr(1);
    }
    if (!folder.starts_with("/"))
        folder = (std::filesystem::path(current_folder()) / folder).lexically_normal().string();
    return std::string(client) + ":" + std::string(scope) + ":" + without_trailing_slash(folder);
}

bool is_shared(const Place& place) {
    return place.scope == "project";
}

std::string_view client_label(std::string_view client) {
    for (const auto& [id, label] : kLabels)
        if (id == client) return label;
    return client;
}

std::string place_label(const Place& place) {
    const std::string label(client_label(place.client));
    if (place.project.empty()) return label;
    return label + " (" + place.scope + ", " + home_short(place.project) + ")";
}

std::string not_allowed_message(std::string_view client) {
    return "Vantro may not read or change " + std::string(client_label(client)) +
           "'s MCP settings yet: allow it first with \"vantro allow " + std::string(client) + "\".";
}

Session::Session() : style_(Style::of_stdout()) {
    register_all_commands(table_);
    interactive_ = platform::is_terminal(platform::Stream::In) && platform::is_terminal(platform::Stream::Err);
}

Result<json::Value> Session::call_quietly(std::string_view name, json::Object args) const {
    return table_.call(name, json::Value(std::move(args)));
}

Result<json::Value> Session::call(std::string_view name, json::Object args) {
    auto result = call_quietly(name, args);
    if (result || result.error() != kNotAllowed) return result;
    const json::Value* named = args.find("client");
    if (named == nullptr) named = args.find("appId");
    const std::string target = named != nullptr && named->is_string() ? named->as_string() : std::string();
    const std::string client = place_of(target).client;
    if (!interactive_ || std::ranges::find(asked_, client) != asked_.end()) return fail(not_allowed_message(client));
    asked_.push_back(client);

    std::string where;
    if (auto status = call_quietly("client_status", json::Object{{"client", client}})) {
        if (const json::Value* file = status->find("config_path"); file && file->is_string())
            where = " (" + home_short(file->as_string()) + ")";
    }
    const std::string question = "Vantro has not been allowed to read and change " + std::string(client_label(client)) +
                                 "'s MCP settings" + where +
                                 ". It changes only the MCP servers and backs the file up before every change. "
                                 "Allow it now?";
    if (!confirm(question, false)) return fail(not_allowed_message(client));
    VANTRO_TRY(call_quietly("set_access", json::Object{{"client", client}, {"allowed", true}}));
    return call_quietly(name, std::move(args));
}

bool Session::confirm(std::string_view question, bool assume_yes) const {
    if (assume_yes || !interactive_) return true;
    const auto answer = platform::ask_line(std::string(question) + " [y/N] ");
    if (!answer) return false;
    std::string word;
    for (char c : *answer)
        if (c != ' ' && c != '\t') word.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    return word == "y" || word == "yes";
}

std::vector<std::string> Session::allowed_clients() {
    std::vector<std::string> allowed;
    auto known = call_quietly("known_clients", {});
    if (!known || !known->is_array()) return allowed;
    for (const auto& row : known->as_array()) {
        const json::Value* id = row.find("id");
        if (id == nullptr || !id->is_string()) continue;
        auto status = call_quietly("client_status", json::Object{{"client", id->as_string()}});
        const json::Value* granted = status ? status->find("access_granted") : nullptr;
        if (granted != nullptr && granted->is_bool() && granted->as_bool()) allowed.push_back(id->as_string());
    }
    return allowed;
}

std::vector<Place> Session::default_places(bool all) {
    const std::string here = current_folder();
    std::vector<Place> places;
    auto add = [&](const std::string& target) {
        if (std::ranges::none_of(places, [&](const Place& place) { return place.target == target; }))
            places.push_back(place_of(target));
    };
    const std::vector<std::string> allowed = allowed_clients();
    for (const auto& client : allowed) add(client);
    for (const auto& client : allowed) {
        const auto id = parse_client_id(client);
        if (!id) continue;
        if (*id == ClientId::ClaudeCode) {
            auto scopes = call_quietly("claude_code_scopes", {});
            const json::Value* projects = scopes ? scopes->find("projects") : nullptr;
            if (projects != nullptr && projects->is_array()) {
                for (const auto& project : projects->as_array()) {
                    const json::Value* folder = project.find("path");
                    const json::Value* count = project.find("local_count");
                    if (folder == nullptr || !folder->is_string()) continue;
                    const bool has_local = count != nullptr && count->is_number() && count->to_double() > 0;
                    if (folder->as_string() == here || (all && has_local))
                        add(client + ":local:" + folder->as_string());
                }
            }
        }
        if (!relative_project_file(*id)) continue;
        if (is_project_of(client, here)) add(client + ":project:" + here);
        if (!all) continue;
        auto projects = call_quietly("app_projects", json::Object{{"appId", client}});
        if (!projects || !projects->is_array()) continue;
        for (const auto& project : projects->as_array()) {
            const json::Value* folder = project.find("path");
            if (folder == nullptr || !folder->is_string()) continue;
            if (const auto file = client_project_file(*id, folder->as_string()); file && file_exists(*file))
                add(client + ":project:" + folder->as_string());
        }
    }
    return places;
}

Result<json::Array> Session::servers(const Place& place) {
    auto rows = VANTRO_TRY(call("list_servers", json::Object{{"client", place.target}}));
    if (!rows.is_array()) return json::Array{};
    return std::move(rows.as_array());
}

Result<std::optional<json::Object>> Session::find_server(const Place& place, std::string_view name) {
    const json::Array rows = VANTRO_TRY(servers(place));
    for (const auto& row : rows) {
        const json::Value* row_name = row.find("name");
        if (row.is_object() && row_name != nullptr && row_name->is_string() && row_name->as_string() == name)
            return std::optional<json::Object>(row.as_object());
    }
    return std::optional<json::Object>();
}

json::Object Session::generic_entry(const Place& place, const json::Object& row) const {
    if (const json::Value* generic = row.find("generic"); generic != nullptr && generic->is_object())
        return generic->as_object();
    const json::Value* entry = row.find("entry");
    if (entry == nullptr || !entry->is_object()) return {};
    auto adapted = call_quietly(
        "adapt_entry", json::Object{{"client", place.client}, {"entry", *entry}, {"direction", "from_client"}});
    return adapted && adapted->is_object() ? adapted->as_object() : entry->as_object();
}

}  // namespace vantro::cli
