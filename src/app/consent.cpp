#include "app/consent.h"


#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>

#include "app/commands.h"
#include "config/change_locks.h"
#include "config/document.h"
#include "lib/file_io.h"
#include "lib/utf8.h"
#include "platform/folder_picker.h"
#include "platform/process_tools.h"

namespace vantro {
namespace {

constexpr std::string_view kSettingsFileName = "settings.json";
// settings.json's read errors never reach the user: a damaged file reads as empty.
constexpr std::string_view kAppSettingsLabel = "The application's settings file";
constexpr std::string_view kAccessNotGranted = "ACCESS_NOT_GRANTED";

json::Object read_settings(const path& file) {
    auto document = config::read_document(file, kAppSettingsLabel);
    return document ? std::move(*document) : json::Object();
}

std::vector<std::string> project_list_in(const json::Object& settings, std::string_view key) {
    std::vector<std::string> list;
    const json::Value* projects = settings.find("projects");
    const json::Value* entries = projects ? projects->find(key) : nullptr;
    if (entries == nullptr || !entries->is_array()) return list;
    for (const auto& entry : entries->as_array())
        if (entry.is_string()) list.push_back(entry.as_string());
    return list;
}

// Stores `value` under settings[group][key], replacing a group that is not an object.
void put_member(json::Object& settings, std::string_view group, std::string_view key, json::Value value) {
    json::Value& container = settings[group];
    if (!container.is_object()) container = json::Object();
    container.as_object().set(std::string(key), std::move(value));
}

json::Value string_array(const std::vector<std::string>& list) {
    json::Array array;
    array.reserve(list.size());
    for (const auto& item : list) array.emplace_back(item);
    return array;
}

// One read-modify-write of settings.json under the file's lock. `change`
// edits the settings and says whether they need to be written.
template <class Change>
Status update_settings(Change&& change) {
    const path file = VANTRO_TRY(app_data_folder()) / std::string(kSettingsFileName);
    // Other Vantro processes change the same file: the lock they share, and
    // the file read again inside it, keep every decision.
    const auto lock = VANTRO_TRY(config::ChangeLocks::take({file}));
    json::Object settings = read_settings(file);
    if (!change(settings)) return {};
    return config::write_document(file, settings);
}

std::size_t member_count(const json::Value* value) {
    return value && value->is_object() ? value->as_object().size() : 0;
}

// The number of servers in a project's settings file; 0 when it cannot be read.
std::size_t server_count(const path& file, const ClientDialect& dialect) {
    auto document = config::read_document(file, config::kConfigFileLabel, dialect.shape);
    return document ? member_count(document->find(dialect.server_map_keys.front())) : 0;
}

struct Row {
    std::string sort_key;
    json::Value value;
};

// By lower-cased name, byte by byte; rows with equal names keep their order.
json::Value sorted_rows(std::vector<Row> rows) {
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.sort_key < b.sort_key; });
    json::Array out;
    out.reserve(rows.size());
    for (auto& row : rows) out.push_back(std::move(row.value));
    return out;
}

Row project_row(const std::string& project_path, std::size_t count) {
    std::string name = folder_name(project_path);
    std::string sort_key = utf8::to_lower(name);
    return {std::move(sort_key), json::Object{{"path", project_path},
                                              {"name", std::move(name)},
                                              {"count", count},
                                              {"exists", project_exists(project_path)}}};
}

Result<json::Value> client_status(const CommandArgs& args) {
    const std::string& client = args.string("client");
    const ResolvedTarget& target = args.target();
    const bool access_granted = has_access(settings_key(client));
    std::error_code error;
    const bool config_exists = std::filesystem::exists(target.config_path, error);
    const bool claude_running = client == "claude-desktop" && platform::is_claude_running();
    return json::Object{{"config_path", target.config_path.string()},
                        {"config_exists", config_exists},
                        {"claude_running", claude_running},
                        {"is_override", test_mode()},
                        {"access_granted", access_granted}};
}

// Every client with whether its user settings file is on this computer, in
// the order the interface lists them first; nothing is read.
Result<json::Value> known_clients(const CommandArgs&) {
    json::Array rows;
    for (ClientId id : all_clients()) {
        std::error_code error;
        const bool exists = std::filesystem::exists(user_config_path(id), error);
        rows.push_back(json::Object{{"id", std::string(client_id_text(id))}, {"config_exists", exists}});
    }
    return rows;
}

Result<json::Value> set_access(const CommandArgs& args) {
    const std::string key = settings_key(args.string("client"));
    const bool allowed = args.boolean("allowed");
    VANTRO_CHECK(update_settings([&](json::Object& settings) {
        put_member(settings, "access", key, allowed);
        return true;
    }));
    return nullptr;
}

Result<json::Value> app_projects(const CommandArgs& args) {
    const std::string& app = args.string("appId");
    const auto id = parse_client_id(app);
    const auto relative_file = id ? relative_project_file(*id) : std::nullopt;
    if (!relative_file) return fail("This app has no project files");
    const ClientDialect dialect = client_dialect(*id);

    const std::vector<std::string> list = remembered_projects(*id);
    std::vector<Row> rows;
    rows.reserve(list.size());
    for (const auto& project : list)
        rows.push_back(project_row(project, server_count(*client_project_file(*id, project), dialect)));
    return sorted_rows(std::move(rows));
}

Result<json::Value> add_project(const CommandArgs& args) {
    FolderPicker* picker = args.services().folder_picker;
    if (picker == nullptr) return fail("Choosing a folder is not available here");
    const std::string key = project_list_key(args.string("appId"));
    // The picker is open for as long as the user takes: choose before taking the lock.
    auto chosen = picker->choose_folder("Choose a project folder");
    if (!chosen || chosen->empty()) return nullptr;
    std::string folder = utf8::replace_invalid(*chosen);

    VANTRO_CHECK(update_settings([&](json::Object& settings) {
        std::vector<std::string> list = project_list_in(settings, key);
        if (std::find(list.begin(), list.end(), folder) != list.end()) return false;
        list.push_back(folder);
        put_member(settings, "projects", key, string_array(list));
        return true;
    }));
    return folder;
}

Result<json::Value> forget_project(const CommandArgs& args) {
    const std::string key = project_list_key(args.string("appId"));
    const std::string& forgotten = args.string("path");
    VANTRO_CHECK(update_settings([&](json::Object& settings) {
        std::vector<std::string> list = project_list_in(settings, key);
        std::erase(list, forgotten);
        put_member(settings, "projects", key, string_array(list));
        return true;
    }));
    return nullptr;
}

Result<json::Value> claude_code_scopes(const CommandArgs&) {
    VANTRO_TRY(require_access(client_id_text(ClientId::ClaudeCode)));
    const path file = user_config_path(ClientId::ClaudeCode);
    std::optional<json::Value> document;
    if (auto counted = config::read_selected(
            file, json::Selection().add({"mcpServers"}).add_each({"projects"}, {"mcpServers"}))) {
        document = std::move(*counted);
    } else {
        // An unreadable file (missing, a folder, not UTF-8) counts as empty.
        std::string text = read_whole_file(file).value_or("{}");
        if (!utf8::is_valid(text)) text = "{}";
        auto parsed = json::parse(text);
        if (!parsed) return fail("~/.claude.json is not valid JSON: " + parsed.error().detail());
        document = std::move(*parsed);
    }

    std::vector<Row> rows;
    const json::Value* projects = document->find("projects");
    const ClientDialect dialect = client_dialect(ClientId::ClaudeCode);
    if (projects != nullptr && projects->is_object()) {
        rows.reserve(projects->as_object().size());
        for (const auto& [project, settings] : projects->as_object()) {
            std::string name = folder_name(project);
            std::string sort_key = utf8::to_lower(name);
            json::Object row{{"path", project},
                             {"name", std::move(name)},
                             {"local_count", member_count(settings.find("mcpServers"))},
                             {"shared_count", server_count(project_file(project, ".mcp.json"), dialect)},
                             {"exists", project_exists(project)}};
            rows.push_back({std::move(sort_key), std::move(row)});
        }
    }
    return json::Object{{"user_count", member_count(document->find("mcpServers"))},
                        {"projects", sorted_rows(std::move(rows))}};
}

}  // namespace

bool project_exists(const std::string& project_path) {
    if (test_mode()) return true;
    std::error_code error;
    return std::filesystem::is_directory(path(project_path), error);
}

std::vector<std::string> claude_code_projects() {
    std::vector<std::string> out;
    const path file = user_config_path(ClientId::ClaudeCode);
    std::optional<json::Value> document;
    // The fast pass over the large file, and the whole reading where it
    // cannot vouch for it.
    if (auto keys = config::read_selected(file, json::Selection().add_each({"projects"}, {}))) {
        document = std::move(*keys);
    } else if (auto text = read_whole_file(file)) {
        if (auto parsed = json::parse(*text)) document = std::move(*parsed);
    }
    const json::Value* projects = document ? document->find("projects") : nullptr;
    if (projects == nullptr || !projects->is_object()) return out;
    for (const auto& member : projects->as_object()) out.push_back(member.key);
    return out;
}

std::vector<std::string> remembered_projects(ClientId id, const std::vector<std::string>& claude_code_projects) {
    std::vector<std::string> list = load_project_list(project_list_key(client_id_text(id)));
    if (!relative_project_file(id)) return list;
    for (const auto& discovered : claude_code_projects) {
        if (std::find(list.begin(), list.end(), discovered) != list.end()) continue;
        std::error_code error;
        if (std::filesystem::is_regular_file(*client_project_file(id, discovered), error)) list.push_back(discovered);
    }
    return list;
}

std::vector<std::string> remembered_projects(ClientId id) {
    return remembered_projects(id, claude_code_projects());
}

json::Object load_settings() {
    auto data = app_data_folder();
    if (!data) return {};
    return read_settings(*data / std::string(kSettingsFileName));
}

bool has_access(std::string_view key) {
    const json::Object settings = load_settings();
    const json::Value* access = settings.find("access");
    const json::Value* granted = access ? access->find(key) : nullptr;
    return granted != nullptr && granted->is_bool() && granted->as_bool();
}

Result<ResolvedTarget> require_access(std::string_view target) {
    VANTRO_TRY(app_data_folder());
    if (!has_access(settings_key(target))) return fail(std::string(kAccessNotGranted));
    return resolve_target(target);
}

std::string project_list_key(std::string_view app_id) {
    return settings_key(app_id) + "-projects";
}

std::vector<std::string> load_project_list(std::string_view key) {
    return project_list_in(load_settings(), key);
}

Status store_project_list(std::string_view key, const std::vector<std::string>& list) {
    return update_settings([&](json::Object& settings) {
        put_member(settings, "projects", key, string_array(list));
        return true;
    });
}

std::string folder_name(std::string_view project_path) {
    // The last component that is neither empty nor ".", as path iteration sees it.
    std::string_view rest = project_path;
    std::string_view last;
    while (!rest.empty()) {
        auto slash = rest.find('/');
        std::string_view component = rest.substr(0, slash);
        if (!component.empty() && component != ".") last = component;
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    if (last.empty() || last == "..") return std::string(project_path);
    return std::string(last);
}

void register_consent_commands(CommandTable& table) {
    table.add({.name = "known_clients", .args = {}, .run = known_clients});
    table.add({.name = "client_status",
               .args = {{"client", ArgType::String}},
               .gate = Gate::ResolveTarget,
               .run = client_status});
    table.add({.name = "set_access",
               .args = {{"client", ArgType::String}, {"allowed", ArgType::Bool}},
               .gate = Gate::ResolveTarget,
               .run = set_access});
    table.add({.name = "app_projects",
               .args = {{"appId", ArgType::String}},
               .gate = Gate::RequireAccess,
               .gate_key = "appId",
               .run = app_projects});
    table.add({.name = "add_project",
               .args = {{"appId", ArgType::String}},
               .gate = Gate::RequireAccess,
               .gate_key = "appId",
               .run = add_project});
    table.add({.name = "forget_project",
               .args = {{"appId", ArgType::String}, {"path", ArgType::String}},
               .gate = Gate::None,
               .gate_key = "appId",
               .run = forget_project});
    // Gated inside: the command has no client argument, the client is always Claude Code.
    table.add({.name = "claude_code_scopes",
               .args = {},
               .gate = Gate::None,
               .gate_key = "client",
               .run = claude_code_scopes});
}

}  // namespace vantro
