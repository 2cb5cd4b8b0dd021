#include "config/server_map.h"

#include <algorithm>

#include "config/document.h"
#include "config/white_space.h"
#include "lib/utf8.h"

namespace vantro::config {
namespace {

constexpr std::size_t kMaxNameBytes = 100;

bool is_forbidden_in_name(unsigned char byte, unsigned char next) {
    if (byte < 0x20 || byte == 0x7F || byte == '/' || byte == '\\') return true;
    // U+0080..U+009F are encoded as C2 80..C2 9F.
    return byte == 0xC2 && next >= 0x80 && next <= 0x9F;
}

bool is_nonblank_string(const json::Object& entry, std::string_view key) {
    const json::Value* value = entry.find(key);
    return value != nullptr && value->is_string() && has_visible_text(value->as_string());
}

}  // namespace

Result<std::string> check_server_name(std::string_view name) {
    const std::string_view trimmed = trim_unicode_space(name);
    if (trimmed.empty()) return fail("Server name cannot be empty");
    bool valid = trimmed.size() <= kMaxNameBytes;
    for (std::size_t i = 0; valid && i < trimmed.size(); ++i) {
        const auto byte = static_cast<unsigned char>(trimmed[i]);
        const auto next = i + 1 < trimmed.size() ? static_cast<unsigned char>(trimmed[i + 1]) : 0;
        if (is_forbidden_in_name(byte, next)) valid = false;
    }
    if (!valid)
        return fail("\"" + std::string(trimmed) +
                    "\" is not a valid server name (no slashes or control characters, max 100)");
    return std::string(trimmed);
}

Status check_server_entry(const json::Value& value) {
    if (!value.is_object()) return fail("Server entry must be a JSON object");
    const json::Object& entry = value.as_object();
    if (!is_nonblank_string(entry, "command") && !is_nonblank_string(entry, "url") &&
        !is_nonblank_string(entry, "httpUrl") && !is_nonblank_string(entry, "serverUrl"))
        return fail("Server entry needs a \"command\" (local server) or a \"url\" (remote server)");
    if (const json::Value* args = entry.find("args")) {
        const bool strings = args->is_array() && std::ranges::all_of(args->as_array(), &json::Value::is_string);
        if (!strings) return fail("\"args\" must be a list of strings");
    }
    if (const json::Value* env = entry.find("env")) {
        const bool strings = env->is_object() && std::ranges::all_of(env->as_object(), [](const json::Member& member) {
                                 return member.value.is_string();
                             });
        if (!strings) return fail("\"env\" must map names to string values");
    }
    return {};
}

Result<json::Object> read_disabled_store(const std::filesystem::path& store_path) {
    json::Object document = VANTRO_TRY(read_document(store_path, kDisabledStoreLabel));
    json::Value* disabled = document.find("disabled");
    if (disabled == nullptr) return json::Object{};
    if (!disabled->is_object()) return fail("Disabled-servers store is corrupted (\"disabled\" is not an object)");
    return std::move(disabled->as_object());
}

Status write_disabled_store(const std::filesystem::path& store_path, const json::Object& disabled) {
    json::Object document;
    document.set("version", json::Value(1));
    document.set("disabled", json::Value(disabled));
    return write_document(store_path, document);
}

Result<ExclusionListFile> read_exclusion_list(const ExclusionList& list) {
    ExclusionListFile file;
    file.document = VANTRO_TRY(read_document(list.file, kSettingsFileLabel));
    file.names = VANTRO_TRY(string_list_at(file.document, list.key_path));
    return file;
}

std::vector<std::string> exclusion_list_after(std::vector<std::string> names, std::string_view name, TurnOff turn_off,
                                              std::optional<std::string_view> new_name) {
    std::erase(names, name);
    if (turn_off == TurnOff::Yes) names.emplace_back(new_name.value_or(name));
    return names;
}

std::vector<std::filesystem::path> files_of(const ResolvedTarget& target) {
    std::vector<std::filesystem::path> files{target.config_path, target.disabled_store_path};
    if (target.exclusion_list) files.push_back(target.exclusion_list->file);
    return files;
}

Result<json::Array> list_servers(const ResolvedTarget& target) {
    // One consistent picture of the client's file and the store, even while
    // another command moves a server from one to the other.
    FileLocks locks(files_of(target));
    const json::Object document = VANTRO_TRY(read_document(target.config_path, kConfigFileLabel));
    const json::Object map = VANTRO_TRY(object_at(document, target.server_map_keys));

    struct Row {
        std::string sort_key;
        const std::string* name;
        bool enabled;
        const json::Value* entry;
    };
    std::vector<Row> rows;
    json::Object store;
    if (target.exclusion_list) {
        const ExclusionListFile list = VANTRO_TRY(read_exclusion_list(*target.exclusion_list));
        for (const auto& [name, entry] : map) {
            const bool excluded = std::ranges::find(list.names, name) != list.names.end();
            rows.push_back({utf8::to_lower(name), &name, !excluded, &entry});
        }
    } else {
        store = VANTRO_TRY(read_disabled_store(target.disabled_store_path));
        for (const auto& [name, entry] : map) rows.push_back({utf8::to_lower(name), &name, true, &entry});
        for (const auto& [name, entry] : store)
            if (!map.contains(name)) rows.push_back({utf8::to_lower(name), &name, false, &entry});
    }
    std::ranges::stable_sort(rows, {}, &Row::sort_key);

    json::Array out;
    out.reserve(rows.size());
    for (const Row& row : rows)
        out.push_back(json::Object{{"name", *row.name}, {"enabled", row.enabled}, {"entry", *row.entry}});
    return out;
}

}  // namespace vantro::config
