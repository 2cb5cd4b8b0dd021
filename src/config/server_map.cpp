/*
 * Checks server names and entries before they are saved, reads the disabled-servers store and
 * exclusion lists, and works out whether each server is on, off or pending. read_switches gathers
 * every on/off record a target uses into one Switches value, and state_of interprets it for one
 * name, with rejections taking precedence over approvals. files_of gives the set of files that
 * commands lock before reading, and list_servers reads the client's file under those locks and
 * hands it to list_servers_in. That function builds one row per server from the map, plus the
 * store when no other switch exists, sorted by lowercased name.
 */
#include "config/server_map.h"

#include <algorithm>

#include "config/adapt.h"
#include "config/document.h"
#include "config/white_space.h"
#include "lib/utf8.h"

namespace vantro::config {
namespace {

// The limit counts bytes of the trimmed name, not characters, so 34 three-byte characters (102
// bytes) are rejected.
constexpr std::size_t kMaxNameBytes = 100;

// Works on raw bytes: C0 controls, DEL and both slashes are refused outright, and C1 controls are
// caught through their two-byte UTF-8 form. A trailing lone 0xC2 has `next` of 0 and passes.
bool is_forbidden_in_name(unsigned char byte, unsigned char next) {
    if (byte < 0x20 || byte == 0x7F || byte == '/' || byte == '\\') return true;
    // U+0080..U+009F are encoded as C2 80..C2 9F.
    return byte == 0xC2 && next >= 0x80 && next <= 0x9F;
}

// True only for a present string value with visible text; a number or an all-blank string fails.
bool is_nonblank_string(const json::Object& entry, std::string_view key) {
    const json::Value* value = entry.find(key);
    return value != nullptr && value->is_string() && has_visible_text(value->as_string());
}

// OpenCode keeps the program and its arguments in one list.
bool is_command_list(const json::Object& entry) {
    // The list must be non-empty, every word a string, and the first word visible, so ["npx",
    // "-y", "pkg"] passes while [] or ["x", 3] fails.
    const json::Value* command = entry.find("command");
    if (command == nullptr || !command->is_array() || command->as_array().empty()) return false;
    const json::Array& words = command->as_array();
    return std::ranges::all_of(words, &json::Value::is_string) && has_visible_text(words.front().as_string());
}

}  // namespace

// Returns the trimmed copy, so callers must use the result rather than the input: "  docs " is
// saved as "docs". An over-long name sets `valid` false before the loop, which then does not run.
Result<std::string> check_server_name(std::string_view name) {
    const std::string_view trimmed = trim_unicode_space(name);
    if (trimmed.empty()) return fail("Server name cannot be empty");
    bool valid = trimmed.size() <= kMaxNameBytes;
    for (std::size_t i = 0; valid && i < trimmed.size(); ++i) {
        const auto byte = static_cast<unsigned char>(trimmed[i]);
        // Past the last byte `next` is 0, which never completes a C1 pair.
        const auto next = i + 1 < trimmed.size() ? static_cast<unsigned char>(trimmed[i + 1]) : 0;
        if (is_forbidden_in_name(byte, next)) valid = false;
    }
    if (!valid)
        return fail("\"" + std::string(trimmed) +
                    "\" is not a valid server name (no slashes or control characters, max 100)");
    return std::string(trimmed);
}

// Any one of the five transport keys satisfies the first check, so {"url": "…"} without a command
// passes. "args" and "env" are checked only when present.
Status check_server_entry(const json::Value& value) {
    if (!value.is_object()) return fail("Server entry must be a JSON object");
    const json::Object& entry = value.as_object();
    if (!is_nonblank_string(entry, "command") && !is_command_list(entry) && !is_nonblank_string(entry, "url") &&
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

namespace {

// Scalars count 0, and every array or object adds one level above its deepest child: [] gives 1
// and {"a": [1]} gives 2.
int nesting(const json::Value& value) {
    int deepest = 0;
    if (value.is_array())
        for (const json::Value& item : value.as_array()) deepest = std::max(deepest, nesting(item));
    else if (value.is_object())
        for (const auto& member : value.as_object()) deepest = std::max(deepest, nesting(member.value));
    else
        return 0;
    return deepest + 1;
}

}  // namespace

// With server_map_keys of two keys, `around` is 3, so the entry may be at most kMaxNesting − 3
// deep, the same number the message reports.
Status check_nesting(const ResolvedTarget& target, const json::Value& entry) {
    // The file's own object and one object per key above the entry.
    const int around = 1 + static_cast<int>(target.server_map_keys.size());
    if (around + nesting(entry) <= json::kMaxNesting) return {};
    return fail("The server entry is nested too deeply to be saved (at most " +
                std::to_string(json::kMaxNesting - around) + " levels); nothing was changed");
}

// A store without "disabled" reads as no servers; one whose "disabled" is not an object fails
// rather than being overwritten.
Result<json::Object> read_disabled_store(const std::filesystem::path& store_path) {
    json::Object document = VANTRO_TRY(read_document(store_path, kDisabledStoreLabel));
    json::Value* disabled = document.find("disabled");
    if (disabled == nullptr) return json::Object{};
    if (!disabled->is_object()) return fail("Disabled-servers store is corrupted (\"disabled\" is not an object)");
    return std::move(disabled->as_object());
}

// Keeps the whole document beside the names, so callers can see what the file held around the
// list.
Result<ExclusionListFile> read_exclusion_list(const ExclusionList& list) {
    ExclusionListFile file;
    file.document = VANTRO_TRY(read_document(list.file, kSettingsFileLabel));
    file.names = VANTRO_TRY(string_list_at(file.document, list.key_path));
    return file;
}

// The map's keys are always included; the project switch only when its keys are set; the exclusion
// list only when it lives in this same file, the same test the change commands use to decide
// whether to write it with the servers.
json::Selection client_file_parts(const ResolvedTarget& target) {
    json::Selection parts;
    parts.add(target.server_map_keys);
    if (!target.project_switch_keys.empty()) parts.add(target.project_switch_keys);
    if (target.exclusion_list && target.exclusion_list->file == target.config_path)
        parts.add(target.exclusion_list->key_path);
    return parts;
}

// Passes the same selection that changes to the client's file use, so reading and writing cover
// the same parts.
Result<json::Object> read_client_file(const ResolvedTarget& target) {
    const json::Selection parts = client_file_parts(target);
    return read_document(target.config_path, kConfigFileLabel, target.config_shape, &parts);
}

// The client's file and the store always come first and the optional files follow in a fixed
// order; commands take their locks over exactly this list.
std::vector<std::filesystem::path> files_of(const ResolvedTarget& target) {
    std::vector<std::filesystem::path> files{target.config_path, target.disabled_store_path};
    if (target.exclusion_list) files.push_back(target.exclusion_list->file);
    if (target.enablement) files.push_back(target.enablement->file);
    if (target.approvals) {
        files.push_back(target.approvals->local_settings);
        files.push_back(target.approvals->claude_json);
    }
    return files;
}

std::string_view state_text(ServerState state) {
    switch (state) {
        case ServerState::On:
            return "on";
        case ServerState::Off:
            return "off";
        case ServerState::Pending:
            return "pending";
    }
    // Reached only for a value outside the three enumerators.
    return "on";
}

// Trims and lowercases, so "  My-Server " and "my-server" give the same key.
std::string enablement_key(std::string_view name) { return utf8::to_lower(trim_unicode_space(name)); }

// Loose matching applies only when the exclusion list asks for it; otherwise the bytes must be
// equal, and "Docs" does not match "docs".
bool same_listed_name(const ResolvedTarget& target, std::string_view listed, std::string_view name) {
    if (target.exclusion_list && target.exclusion_list->loose_names) return enablement_key(listed) == enablement_key(name);
    return listed == name;
}

namespace {

bool contains(const std::vector<std::string>& names, std::string_view name) {
    return std::ranges::find(names, name) != names.end();
}

void append(std::vector<std::string>& into, std::vector<std::string> more) {
    into.insert(into.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

// A settings file Claude Code reads; one that cannot be read counts as empty,
// as it does for Claude Code.
json::Object read_claude_settings(const std::filesystem::path& file, const json::Selection* only = nullptr) {
    auto document = read_document(file, kSettingsFileLabel, {}, only);
    return document ? std::move(*document) : json::Object{};
}

// Only a JSON bool counts; a string "true" gives nullopt, so the caller falls through to its next
// source.
std::optional<bool> flag(const json::Object& settings, std::string_view key) {
    const json::Value* value = settings.find(key);
    if (value == nullptr || !value->is_bool()) return std::nullopt;
    return value->as_bool();
}

// A missing or malformed list counts as no names.
std::vector<std::string> names_at(const json::Object& settings, std::string_view key) {
    auto names = string_list_at(settings, {std::string(key)});
    return names ? std::move(*names) : std::vector<std::string>{};
}

// Whether Gemini CLI takes an enablement entry for "off": it treats a missing
// or null `enabled` as on and any other false-like value as off.
bool marked_off(const json::Value& state) {
    if (!state.is_object()) return false;
    const json::Value* enabled = state.as_object().find("enabled");
    if (enabled == nullptr || enabled->is_null()) return false;
    if (enabled->is_bool()) return !enabled->as_bool();
    if (enabled->is_string()) return enabled->as_string().empty();
    if (enabled->is_number()) return enabled->to_double() == 0;
    return false;
}

}  // namespace

// With Refuse, the enablement file, the local settings and the large file must read or the call
// fails; shared and user settings are always read leniently. An exclusion list kept in its own
// file is read strictly whatever `damaged` says. A caller that has already read the large file
// passes it in `claude_json_read` to skip a second read.
Result<Switches> read_switches(const ResolvedTarget& target, const json::Object& client_document,
                               DamagedFiles damaged, const json::Object* claude_json_read) {
    // The files a change writes back must read; the others count as empty
    // when damaged, as they do for the clients.
    const auto written = [damaged](const std::filesystem::path& file,
                                   const json::Selection* only = nullptr) -> Result<json::Object> {
        if (damaged == DamagedFiles::Refuse) return read_document(file, kSettingsFileLabel, {}, only);
        return read_claude_settings(file, only);
    };
    Switches switches;
    if (target.exclusion_list) {
        if (target.exclusion_list->file == target.config_path) {
            switches.excluded = VANTRO_TRY(string_list_at(client_document, target.exclusion_list->key_path));
        } else {
            switches.excluded = VANTRO_TRY(read_exclusion_list(*target.exclusion_list)).names;
        }
    }
    if (target.enablement) {
        // Gemini CLI reads a damaged file as empty; so does the list.
        const json::Object states = VANTRO_TRY(written(target.enablement->file));
        for (const auto& [key, state] : states)
            if (marked_off(state)) switches.enablement_off.push_back(key);
    }
    if (target.approvals) {
        const ProjectApprovals& approvals = *target.approvals;
        const json::Object local = VANTRO_TRY(written(approvals.local_settings));
        const json::Object shared = read_claude_settings(approvals.shared_settings);
        const json::Object user = read_claude_settings(approvals.user_settings);
        // Only the project's entry is looked at in Claude Code's large file.
        json::Object read_here;
        if (claude_json_read == nullptr) {
            const json::Selection entry_only{{"projects", approvals.project}};
            // The selection limits the read to this project's entry.
            read_here = VANTRO_TRY(written(approvals.claude_json, &entry_only));
        }
        const json::Object& claude_json = claude_json_read != nullptr ? *claude_json_read : read_here;
        const json::Object old_entry = VANTRO_TRY(object_at(claude_json, {"projects", approvals.project}));
        // Claude Code honours a project's own approvals only once the user
        // has trusted the folder; rejections count everywhere.
        const bool trusted = flag(old_entry, "hasTrustDialogAccepted").value_or(false);
        // Rejections are gathered from all four sources whether or not the folder is trusted.
        for (const json::Object* settings : {&local, &shared, &user, &old_entry})
            append(switches.rejected, names_at(*settings, "disabledMcpjsonServers"));
        // User-level approvals count even in an untrusted folder.
        append(switches.approved, names_at(user, "enabledMcpjsonServers"));
        std::optional<bool> approve_all;
        // The first bool found wins, in the order local, shared, user, project entry; the first
        // two and the last are consulted only when trusted. Local false with user true gives
        // false.
        if (trusted) {
            for (const json::Object* settings : {&local, &shared, &old_entry})
                append(switches.approved, names_at(*settings, "enabledMcpjsonServers"));
            approve_all = flag(local, "enableAllProjectMcpServers");
            if (!approve_all) approve_all = flag(shared, "enableAllProjectMcpServers");
        }
        if (!approve_all) approve_all = flag(user, "enableAllProjectMcpServers");
        if (!approve_all && trusted) approve_all = flag(old_entry, "enableAllProjectMcpServers");
        switches.approve_all = approve_all.value_or(false);
    }
    return switches;
}

// With approvals, a name both rejected and approved is Off, and one in neither list is Pending
// unless all are approved. Otherwise the exclusion list is checked with same_listed_name, then the
// enablement keys; Pending never arises there.
ServerState state_of(const ResolvedTarget& target, const Switches& switches, std::string_view name) {
    if (target.approvals) {
        if (contains(switches.rejected, name)) return ServerState::Off;
        if (switches.approve_all || contains(switches.approved, name)) return ServerState::On;
        return ServerState::Pending;
    }
    for (const std::string& listed : switches.excluded)
        if (same_listed_name(target, listed, name)) return ServerState::Off;
    if (target.enablement && contains(switches.enablement_off, enablement_key(name))) return ServerState::Off;
    return ServerState::On;
}

// The value must be a bool equal to `off`; a missing key or a non-bool value reads as on.
bool switched_off(const EntrySwitch& entry_switch, const json::Value& entry) {
    if (!entry.is_object()) return false;
    const json::Value* value = entry.as_object().find(entry_switch.key);
    return value != nullptr && value->is_bool() && value->as_bool() == entry_switch.off;
}

// Returns the first of shared, then user settings that lists the name as rejected; the local
// settings file is not checked here.
std::optional<std::filesystem::path> rejected_elsewhere(const ProjectApprovals& approvals, std::string_view name) {
    for (const std::filesystem::path& file : {approvals.shared_settings, approvals.user_settings})
        if (contains(names_at(read_claude_settings(file), "disabledMcpjsonServers"), name)) return file;
    return std::nullopt;
}

Result<json::Array> list_servers(const ResolvedTarget& target) {
    // One consistent picture of the client's file and the store, even while
    // another command moves a server from one to the other.
    const auto locks = VANTRO_TRY(FileLocks::take(files_of(target)));
    const json::Object document = VANTRO_TRY(read_client_file(target));
    return list_servers_in(target, document);
}

Result<json::Array> list_servers_in(const ResolvedTarget& target, const json::Object& document,
                                    const json::Object* claude_json) {
    const json::Object map = VANTRO_TRY(object_at(document, target.server_map_keys));

    // `name` and `entry` point into `map` or `store`, which outlive the rows until the output is
    // built.
    struct Row {
        std::string sort_key;
        const std::string* name;
        ServerState state;
        const json::Value* entry;
    };
    std::vector<Row> rows;
    // Declared outside the branches so that rows pointing into it stay valid after the store
    // branch ends.
    json::Object store;
    if (target.entry_switch) {
        for (const auto& [name, entry] : map)
            rows.push_back({utf8::to_lower(name), &name,
                            switched_off(*target.entry_switch, entry) ? ServerState::Off : ServerState::On, &entry});
    } else if (target.exclusion_list || target.approvals || target.enablement) {
        const Switches switches = VANTRO_TRY(read_switches(target, document, DamagedFiles::CountAsEmpty, claude_json));
        for (const auto& [name, entry] : map)
            rows.push_back({utf8::to_lower(name), &name, state_of(target, switches, name), &entry});
    } else {
        store = VANTRO_TRY(read_disabled_store(target.disabled_store_path));
        // Claude Code's per-project switch turns a server of the map off too.
        std::vector<std::string> switched_off;
        if (!target.project_switch_keys.empty())
            switched_off = VANTRO_TRY(string_list_at(document, target.project_switch_keys));
        for (const auto& [name, entry] : map)
            rows.push_back({utf8::to_lower(name), &name, contains(switched_off, name) ? ServerState::Off : ServerState::On,
                            &entry});
        // A name in both the map and the store is listed once, from the map, with the map's state.
        for (const auto& [name, entry] : store)
            if (!map.contains(name)) rows.push_back({utf8::to_lower(name), &name, ServerState::Off, &entry});
    }
    // Stable, so names differing only in case keep their insertion order, map before store.
    std::ranges::stable_sort(rows, {}, &Row::sort_key);

    json::Array out;
    out.reserve(rows.size());
    for (const Row& row : rows) {
        // "enabled" is true only for On, so a pending server reports false.
        json::Object listed{{"name", *row.name},
                            {"enabled", row.state == ServerState::On},
                            {"state", std::string(state_text(row.state))},
                            {"entry", *row.entry}};
        // The entry in the form the interface shows, for the clients whose
        // words for it differ from that form beyond what the page reads.
        if (target.client && !is_first_client(*target.client) && row.entry->is_object())
            listed.set("generic", from_client_entry(*target.client, row.entry->as_object()));
        out.push_back(std::move(listed));
    }
    return out;
}

}  // namespace vantro::config
