#include "config/server_changes.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "config/change_locks.h"
#include "config/document.h"
#include "config/file_change.h"
#include "config/server_map.h"

namespace vantro::config {
namespace {

// Every change is described as an edit of the part it concerns, so that it
// can be made again on what another program wrote meanwhile (see
// apply_change). An edit says whether it changed anything.
using MapEdit = std::function<Result<bool>(json::Object& map)>;
using ListEdit = std::function<bool(std::vector<std::string>& names)>;

bool list_in_client_file(const ResolvedTarget& target) {
    return target.exclusion_list && target.exclusion_list->file == target.config_path;
}

Status edit_list(const std::filesystem::path& file, std::string_view label, const std::filesystem::path& backup_dir,
                 const KeyPath& keys, const ListEdit& edit);

// Applies `edit` to the list of names at `keys`; true when it changed.
Result<bool> edit_names_at(json::Object& document, const KeyPath& keys, const ListEdit& edit) {
    std::vector<std::string> names = VANTRO_TRY(string_list_at(document, keys));
    if (!edit(names)) return false;
    json::Array array;
    for (std::string& name : names) array.emplace_back(std::move(name));
    VANTRO_CHECK(put_at(document, keys, std::move(array)));
    return true;
}

// The servers of the client's file and, in the same write, the lists of
// names that live in that file: its exclusion list and Claude Code's
// per-project switch. An empty edit leaves its part alone.
Status edit_client_file(const ResolvedTarget& target, const MapEdit& map_edit, const ListEdit& list_edit = {},
                        const ListEdit& switch_edit = {}) {
    const bool list_here = list_edit && list_in_client_file(target);
    const bool switch_here = switch_edit && !target.project_switch_keys.empty();
    const auto change = [&](json::Object& document) -> Result<bool> {
        bool changed = false;
        if (map_edit) {
            json::Object map = VANTRO_TRY(object_at(document, target.server_map_keys));
            if (VANTRO_TRY(map_edit(map))) {
                VANTRO_CHECK(put_at(document, target.server_map_keys, std::move(map)));
                changed = true;
            }
        }
        if (list_here) changed |= VANTRO_TRY(edit_names_at(document, target.exclusion_list->key_path, list_edit));
        if (switch_here) changed |= VANTRO_TRY(edit_names_at(document, target.project_switch_keys, switch_edit));
        return changed;
    };
    const json::Selection parts = client_file_parts(target);
    if (map_edit || list_here || switch_here)
        VANTRO_CHECK(
            apply_change({target.config_path, kConfigFileLabel, target.backup_dir, change, target.config_shape, &parts}));
    if (list_edit && target.exclusion_list && !list_here) {
        const ExclusionList& list = *target.exclusion_list;
        return edit_list(list.file, kSettingsFileLabel, list.backup_dir, list.key_path, list_edit);
    }
    return {};
}

Status edit_map(const ResolvedTarget& target, const MapEdit& edit) { return edit_client_file(target, edit); }

// The servers kept in the application's disabled-servers store.
Status edit_store(const ResolvedTarget& target, MapEdit edit) {
    return apply_change({target.disabled_store_path, kDisabledStoreLabel, {}, [&](json::Object& document) -> Result<bool> {
                             json::Object disabled;
                             if (const json::Value* held = document.find("disabled")) {
                                 if (!held->is_object())
                                     return fail("Disabled-servers store is corrupted (\"disabled\" is not an object)");
                                 disabled = held->as_object();
                             }
                             if (!VANTRO_TRY(edit(disabled))) return false;
                             document = json::Object{};
                             document.set("version", json::Value(1));
                             document.set("disabled", json::Value(std::move(disabled)));
                             return true;
                         }});
}

// A list of names somewhere in a settings file.
Status edit_list(const std::filesystem::path& file, std::string_view label, const std::filesystem::path& backup_dir,
                 const KeyPath& keys, const ListEdit& edit) {
    return apply_change(
        {file, label, backup_dir, [&](json::Object& document) { return edit_names_at(document, keys, edit); }});
}

// Removes every name that stands for `name`; true when one was there.
bool remove_name(const ResolvedTarget& target, std::vector<std::string>& names, std::string_view name) {
    return std::erase_if(names, [&](const std::string& listed) { return same_listed_name(target, listed, name); }) > 0;
}

// Takes every `name` out of a list, matched exactly.
ListEdit remove_exact(std::string_view name) {
    return [name](std::vector<std::string>& names) { return std::erase(names, name) > 0; };
}

bool add_name(std::vector<std::string>& names, std::string_view name) {
    if (std::ranges::find(names, name) != names.end()) return false;
    names.emplace_back(name);
    return true;
}

// Gemini CLI's enablement file: `name` marked off, or not mentioned.
Status set_enablement(const ResolvedTarget& target, std::string_view name, std::optional<std::string_view> off_name) {
    const EnablementFile& enablement = *target.enablement;
    return apply_change({enablement.file, kSettingsFileLabel, enablement.backup_dir, [&](json::Object& states) -> Result<bool> {
                             bool changed = states.erase(enablement_key(name));
                             if (off_name) {
                                 json::Object off{{"enabled", false}};
                                 const std::string key = enablement_key(*off_name);
                                 const json::Value* now = states.find(key);
                                 if (now == nullptr || *now != json::Value(off)) {
                                     states.set(key, std::move(off));
                                     changed = true;
                                 }
                             }
                             return changed;
                         }});
}

enum class Approval { Approve, Reject, Forget };

// Claude Code's approval of a project's shared server: written where Claude
// Code writes it today, and taken out of the project's entry in ~/.claude.json
// where older versions kept it, so the two places never disagree.
Status set_approval(const ProjectApprovals& approvals, std::string_view name, Approval approval) {
    const KeyPath enabled_key{"enabledMcpjsonServers"};
    const KeyPath disabled_key{"disabledMcpjsonServers"};
    const auto change_local = [&](json::Object& settings) -> Result<bool> {
        std::vector<std::string> enabled = VANTRO_TRY(string_list_at(settings, enabled_key));
        std::vector<std::string> disabled = VANTRO_TRY(string_list_at(settings, disabled_key));
        const auto enabled_before = enabled;
        const auto disabled_before = disabled;
        std::erase(enabled, name);
        std::erase(disabled, name);
        if (approval == Approval::Approve) add_name(enabled, name);
        if (approval == Approval::Reject) add_name(disabled, name);
        if (enabled == enabled_before && disabled == disabled_before) return false;
        for (auto& [key, names] : {std::pair{&enabled_key, &enabled}, std::pair{&disabled_key, &disabled}}) {
            if (names->empty() && settings.find(key->front()) == nullptr) continue;
            json::Array array;
            for (std::string& listed : *names) array.emplace_back(std::move(listed));
            VANTRO_CHECK(put_at(settings, *key, std::move(array)));
        }
        return true;
    };
    VANTRO_CHECK(apply_change({approvals.local_settings, kSettingsFileLabel, approvals.local_backup_dir, change_local}));
    // The older place, both lists in one write.
    const auto change_old_place = [&](json::Object& claude_json) -> Result<bool> {
        bool changed = false;
        for (const char* key : {"enabledMcpjsonServers", "disabledMcpjsonServers"})
            changed |= VANTRO_TRY(edit_names_at(claude_json, {"projects", approvals.project, key}, remove_exact(name)));
        return changed;
    };
    return apply_change({approvals.claude_json, kSettingsFileLabel, approvals.claude_json_backup_dir, change_old_place});
}

// Takes the server's name out of the places beyond the exclusion list that
// record its on/off state.
Status forget_switches(const ResolvedTarget& target, std::string_view name) {
    if (target.enablement) VANTRO_CHECK(set_enablement(target, name, std::nullopt));
    if (target.approvals) VANTRO_CHECK(set_approval(*target.approvals, name, Approval::Forget));
    return {};
}

// The exclusion list after turning `name` off: every name that stands for it
// or for `listed_as` removed, `listed_as` appended at the end. Made again on
// a list that already has it, it changes nothing.
ListEdit turn_off_in_list(const ResolvedTarget& target, std::string_view name, std::string_view listed_as) {
    return [&target, name, listed_as](std::vector<std::string>& names) {
        const std::vector<std::string> before = names;
        remove_name(target, names, name);
        remove_name(target, names, listed_as);
        names.emplace_back(listed_as);
        return names != before;
    };
}

// A server that was off stays off under its new name (beyond the exclusion
// list, which the rename's own write takes care of).
Status rename_switches(const ResolvedTarget& target, const Switches& before, std::string_view old_name,
                       std::string_view new_name) {
    if (target.enablement &&
        std::ranges::find(before.enablement_off, enablement_key(old_name)) != before.enablement_off.end())
        VANTRO_CHECK(set_enablement(target, old_name, new_name));
    if (target.approvals) {
        const ServerState old_state = state_of(target, before, old_name);
        VANTRO_CHECK(set_approval(*target.approvals, old_name, Approval::Forget));
        if (old_state == ServerState::Off) return set_approval(*target.approvals, new_name, Approval::Reject);
        if (old_state == ServerState::On && !before.approve_all)
            return set_approval(*target.approvals, new_name, Approval::Approve);
    }
    return {};
}

// `servers` with `new_name` and `entry` in the place of `old_name`.
json::Object replaced(const json::Object& servers, std::string_view old_name, const std::string& new_name,
                      const json::Value& entry) {
    json::Object out;
    out.reserve(servers.size());
    for (const auto& [name, value] : servers) {
        if (name == old_name)
            out.set(new_name, entry);
        else
            out.set(name, value);
    }
    return out;
}

std::string already_exists(std::string_view name) {
    return "A server named \"" + std::string(name) + "\" already exists";
}

std::string not_found(std::string_view name) { return "Server \"" + std::string(name) + "\" not found"; }

// Replaces `old_name` by `new_name` and `entry` in a map that must hold it.
MapEdit replace_in(const std::string& old_name, const std::string& new_name, const json::Value& entry) {
    return [&old_name, &new_name, &entry](json::Object& map) -> Result<bool> {
        if (!map.contains(old_name)) return fail(not_found(old_name));
        if (new_name != old_name && map.contains(new_name)) return fail(already_exists(new_name));
        json::Object after = replaced(map, old_name, new_name, entry);
        if (after == map) return false;
        map = std::move(after);
        return true;
    };
}

bool keeps_off_servers_in_store(const ResolvedTarget& target) {
    return !target.entry_switch && !target.exclusion_list && !target.approvals && !target.enablement;
}

// Sets the client's own switch in the entry of `name`. Turning a server on
// keeps the switch where the file has it, showing on, and adds nothing where
// it has none.
MapEdit set_entry_switch(const EntrySwitch& entry_switch, std::string_view name, bool enabled) {
    return [&entry_switch, name, enabled](json::Object& servers) -> Result<bool> {
        json::Value* entry = servers.find(name);
        if (entry == nullptr) return fail(not_found(name));
        if (!entry->is_object()) return fail("The entry of \"" + std::string(name) + "\" is not an object; nothing was changed");
        json::Object& fields = entry->as_object();
        const json::Value wanted(enabled ? !entry_switch.off : entry_switch.off);
        const json::Value* now = fields.find(entry_switch.key);
        if (enabled && now == nullptr) return false;
        if (now != nullptr && *now == wanted) return false;
        if (now != nullptr || !entry_switch.before_tables) {
            fields.set(entry_switch.key, wanted);
            return true;
        }
        std::size_t tables = fields.size();
        while (tables > 0 && fields.members()[tables - 1].value.is_object()) --tables;
        json::Object placed;
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (i == tables) placed.set(entry_switch.key, wanted);
            placed.set(fields.members()[i].key, fields.members()[i].value);
        }
        if (tables == fields.size()) placed.set(entry_switch.key, wanted);
        fields = std::move(placed);
        return true;
    };
}

Result<json::Object> read_store_if_used(const ResolvedTarget& target) {
    if (!keeps_off_servers_in_store(target)) return json::Object{};
    return read_disabled_store(target.disabled_store_path);
}

}  // namespace

Status save_server(const ResolvedTarget& target, const std::optional<std::string>& original_name,
                   std::string_view name, const json::Value& entry) {
    const std::string new_name = VANTRO_TRY(check_server_name(name));
    VANTRO_CHECK(check_server_entry(entry));
    VANTRO_CHECK(check_nesting(target, entry));

    const auto locks = VANTRO_TRY(ChangeLocks::take(files_of(target)));
    const json::Object document = VANTRO_TRY(read_client_file(target));
    const json::Object map = VANTRO_TRY(object_at(document, target.server_map_keys));
    const json::Object store = VANTRO_TRY(read_store_if_used(target));
    if ((!original_name || *original_name != new_name) && (map.contains(new_name) || store.contains(new_name)))
        return fail(already_exists(new_name));

    if (!original_name) {
        return edit_map(target, [&](json::Object& servers) -> Result<bool> {
            if (servers.contains(new_name)) return fail(already_exists(new_name));
            servers.set(new_name, entry);
            return true;
        });
    }
    const std::string& old_name = *original_name;
    if (map.contains(old_name)) {
        const Switches before = VANTRO_TRY(read_switches(
            target, document, new_name != old_name ? DamagedFiles::Refuse : DamagedFiles::CountAsEmpty));
        ListEdit list_edit;
        if (new_name != old_name && std::ranges::any_of(before.excluded, [&](const std::string& listed) {
                return same_listed_name(target, listed, old_name);
            }))
            list_edit = turn_off_in_list(target, old_name, new_name);
        // Off through Claude Code's per-project switch stays off under the new name.
        ListEdit switch_edit;
        if (new_name != old_name)
            switch_edit = [&](std::vector<std::string>& names) {
                bool changed = false;
                for (std::string& listed : names)
                    if (listed == old_name) {
                        listed = new_name;
                        changed = true;
                    }
                return changed;
            };
        VANTRO_CHECK(edit_client_file(target, replace_in(old_name, new_name, entry), list_edit, switch_edit));
        if (new_name != old_name) VANTRO_CHECK(rename_switches(target, before, old_name, new_name));
        return {};
    }
    // A server that is off is edited where it is kept; the client's file is not touched.
    if (store.contains(old_name)) return edit_store(target, replace_in(old_name, new_name, entry));
    return fail(not_found(old_name));
}

Result<json::Array> import_servers(const ResolvedTarget& target, const json::Object& servers) {
    const auto locks = VANTRO_TRY(ChangeLocks::take(files_of(target)));
    const json::Object document = VANTRO_TRY(read_client_file(target));
    const json::Object map = VANTRO_TRY(object_at(document, target.server_map_keys));
    const json::Object store = VANTRO_TRY(read_store_if_used(target));

    json::Array outcomes;
    json::Object accepted;
    for (const auto& [key, entry] : servers) {
        auto name = check_server_name(key);
        std::optional<std::string> error;
        if (!name)
            error = name.error();
        else if (auto checked = check_server_entry(entry); !checked)
            error = checked.error();
        else if (auto shallow = check_nesting(target, entry); !shallow)
            error = shallow.error();
        else if (map.contains(*name) || store.contains(*name) || accepted.contains(*name))
            error = already_exists(*name);

        if (error) {
            outcomes.push_back(json::Object{{"name", key}, {"ok", false}, {"error", *error}});
        } else {
            accepted.set(*name, entry);
            outcomes.push_back(json::Object{{"name", *name}, {"ok", true}, {"error", nullptr}});
        }
    }
    if (accepted.empty()) return outcomes;
    // A name another program added meanwhile keeps its entry; the rest go in.
    std::vector<std::string> taken;
    bool wrote = false;
    VANTRO_CHECK(edit_map(target, [&](json::Object& current) -> Result<bool> {
        std::vector<std::string> present;
        bool changed = false;
        for (const auto& [name, entry] : accepted) {
            if (current.contains(name)) {
                present.push_back(name);
                continue;
            }
            current.set(name, entry);
            changed = true;
        }
        // The look after the write finds every name present: the names
        // taken are those of the write itself.
        if (changed || !wrote) taken = std::move(present);
        wrote |= changed;
        return changed;
    }));
    for (json::Value& outcome : outcomes) {
        json::Object& row = outcome.as_object();
        const std::string& name = row.find("name")->as_string();
        if (row.find("ok")->as_bool() && std::ranges::find(taken, name) != taken.end()) {
            row.set("ok", false);
            row.set("error", already_exists(name));
        }
    }
    return outcomes;
}

Status delete_server(const ResolvedTarget& target, std::string_view name) {
    const auto locks = VANTRO_TRY(ChangeLocks::take(files_of(target)));
    const json::Object document = VANTRO_TRY(read_client_file(target));
    const json::Object map = VANTRO_TRY(object_at(document, target.server_map_keys));
    const json::Object store = VANTRO_TRY(read_store_if_used(target));
    // Read before anything is written, so that a broken list file stops the
    // command while every file is still untouched.
    VANTRO_TRY(read_switches(target, document, DamagedFiles::Refuse));
    const bool in_map = map.contains(name);
    const bool in_store = store.contains(name);
    if (!in_map && !in_store) return fail(not_found(name));

    const auto erase = [name](json::Object& servers) -> Result<bool> { return servers.erase(name); };
    // The store first, so that an interruption never leaves a server that
    // comes back on.
    if (in_store) VANTRO_CHECK(edit_store(target, erase));
    ListEdit list_edit;
    if (target.exclusion_list) list_edit = [&](std::vector<std::string>& names) { return remove_name(target, names, name); };
    VANTRO_CHECK(edit_client_file(target, in_map ? MapEdit(erase) : MapEdit(), list_edit, remove_exact(name)));
    return forget_switches(target, name);
}

Status set_enabled(const ResolvedTarget& target, std::string_view name, bool enabled) {
    const auto locks = VANTRO_TRY(ChangeLocks::take(files_of(target)));
    const json::Object document = VANTRO_TRY(read_client_file(target));
    const json::Object map = VANTRO_TRY(object_at(document, target.server_map_keys));

    if (target.entry_switch) return edit_map(target, set_entry_switch(*target.entry_switch, name, enabled));
    if (!keeps_off_servers_in_store(target)) {
        // The server stays in the client's file; only its switches change.
        if (!map.contains(name)) return fail(not_found(name));
        VANTRO_TRY(read_switches(target, document, DamagedFiles::Refuse));
        if (target.approvals) {
            if (enabled) {
                if (auto file = rejected_elsewhere(*target.approvals, name))
                    return fail("\"" + std::string(name) + "\" is switched off in " + file->string() +
                                ", which Vantro leaves to you; nothing was changed");
            }
            return set_approval(*target.approvals, name, enabled ? Approval::Approve : Approval::Reject);
        }
        if (enabled) {
            if (target.exclusion_list)
                VANTRO_CHECK(edit_client_file(target, {}, [&](std::vector<std::string>& names) {
                    return remove_name(target, names, name);
                }));
            if (target.enablement) VANTRO_CHECK(set_enablement(target, name, std::nullopt));
            return {};
        }
        return edit_client_file(target, {}, turn_off_in_list(target, name, name));
    }

    const json::Object store = VANTRO_TRY(read_disabled_store(target.disabled_store_path));
    if (enabled) {
        if (map.contains(name)) {
            // On in the map: Claude Code's per-project switch is cleared, and
            // a copy left in the store by an interrupted change goes.
            VANTRO_CHECK(edit_client_file(target, {}, {}, remove_exact(name)));
            if (!store.contains(name)) return {};
            return edit_store(target, [name](json::Object& servers) -> Result<bool> { return servers.erase(name); });
        }
        const json::Value* entry = store.find(name);
        if (entry == nullptr) return fail(not_found(name));
        // Back at the end of the client's map: the client's file first, so
        // that an interruption leaves the server in both places, which lists as on.
        VANTRO_CHECK(edit_client_file(
            target,
            [&](json::Object& servers) -> Result<bool> {
                if (servers.contains(name)) return false;
                servers.set(std::string(name), *entry);
                return true;
            },
            {}, remove_exact(name)));
        return edit_store(target, [name](json::Object& servers) -> Result<bool> { return servers.erase(name); });
    }
    const json::Value* entry = map.find(name);
    if (entry == nullptr) return fail("Server \"" + std::string(name) + "\" is not enabled");
    // The store first, so that an interruption never loses the entry.
    VANTRO_CHECK(edit_store(target, [&](json::Object& servers) -> Result<bool> {
        if (const json::Value* kept = servers.find(name); kept != nullptr && *kept == *entry) return false;
        servers.set(std::string(name), *entry);
        return true;
    }));
    return edit_map(target, [name](json::Object& servers) -> Result<bool> { return servers.erase(name); });
}

}  // namespace vantro::config
