#include "config/server_changes.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "config/backups.h"
#include "config/change_locks.h"
#include "config/document.h"
#include "config/server_map.h"

namespace vantro::config {
namespace {

// Everything a command read before it changes anything.
struct Snapshot {
    json::Object document;  // the client's file
    json::Object map;       // its server map
    json::Object store;     // the disabled-servers store; empty when not read
    // The exclusion list, read only by the commands that may change it. When
    // the list lives in the client's file, `document` above is its document.
    std::optional<ExclusionListFile> exclusion;
};

enum class ReadStore { No, Yes };

Result<Snapshot> read_snapshot(const ResolvedTarget& target, ReadStore read_store) {
    Snapshot snapshot;
    snapshot.document = VANTRO_TRY(read_document(target.config_path, kConfigFileLabel));
    snapshot.map = VANTRO_TRY(object_at(snapshot.document, target.server_map_keys));
    if (read_store == ReadStore::Yes)
        snapshot.store = VANTRO_TRY(read_disabled_store(target.disabled_store_path));
    return snapshot;
}

bool list_in_client_file(const ResolvedTarget& target) {
    return target.exclusion_list && target.exclusion_list->file == target.config_path;
}

// Reads the target's exclusion list, if it has one, into the snapshot.
Status read_exclusion(const ResolvedTarget& target, Snapshot& snapshot) {
    if (!target.exclusion_list) return {};
    if (list_in_client_file(target)) {
        std::vector<std::string> names = VANTRO_TRY(string_list_at(snapshot.document, target.exclusion_list->key_path));
        snapshot.exclusion = ExclusionListFile{{}, std::move(names)};
    } else {
        snapshot.exclusion = VANTRO_TRY(read_exclusion_list(*target.exclusion_list));
    }
    return {};
}

// What a command wants the files to hold afterwards; an empty member leaves
// that part alone.
struct Changes {
    std::optional<json::Object> map;
    std::optional<json::Object> store;
    std::optional<std::vector<std::string>> excluded;
};

enum class StoreWrite { BeforeClientFile, AfterClientFile };

// Writes what changed, each file once: the store (before or after the
// client's file), the client's file, then the exclusion list's own file.
// Every document is complete in memory before the first file is replaced,
// so only a failure of the disk itself can stop the command between files.
// A part equal to what was read is not written, and then not backed up.
Status write_changes(const ResolvedTarget& target, Snapshot& before, Changes changes, StoreWrite store_write) {
    const bool map_changed = changes.map && *changes.map != before.map;
    const bool store_changed = changes.store && *changes.store != before.store;
    const bool list_changed = changes.excluded && before.exclusion && *changes.excluded != before.exclusion->names;
    const bool list_shares_file = list_in_client_file(target);

    if (map_changed) VANTRO_CHECK(put_at(before.document, target.server_map_keys, std::move(*changes.map)));
    if (list_changed) {
        json::Array names;
        names.reserve(changes.excluded->size());
        for (std::string& name : *changes.excluded) names.emplace_back(std::move(name));
        json::Object& holder = list_shares_file ? before.document : before.exclusion->document;
        VANTRO_CHECK(put_at(holder, target.exclusion_list->key_path, std::move(names)));
    }
    const bool client_file_changed = map_changed || (list_changed && list_shares_file);

    if (store_changed && store_write == StoreWrite::BeforeClientFile)
        VANTRO_CHECK(write_disabled_store(target.disabled_store_path, *changes.store));
    if (client_file_changed) {
        VANTRO_CHECK(backup_file(target.config_path, target.backup_dir));
        VANTRO_CHECK(write_document(target.config_path, before.document));
    }
    if (store_changed && store_write == StoreWrite::AfterClientFile)
        VANTRO_CHECK(write_disabled_store(target.disabled_store_path, *changes.store));
    if (list_changed && !list_shares_file) {
        const ExclusionList& list = *target.exclusion_list;
        VANTRO_CHECK(backup_file(list.file, list.backup_dir));
        VANTRO_CHECK(write_document(list.file, before.exclusion->document));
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

bool contains(const std::vector<std::string>& names, std::string_view name) {
    return std::ranges::find(names, name) != names.end();
}

}  // namespace

Status save_server(const ResolvedTarget& target, const std::optional<std::string>& original_name,
                   std::string_view name, const json::Value& entry) {
    const std::string new_name = VANTRO_TRY(check_server_name(name));
    VANTRO_CHECK(check_server_entry(entry));

    ChangeLocks locks(files_of(target));
    Snapshot snapshot = VANTRO_TRY(read_snapshot(target, ReadStore::Yes));
    if ((!original_name || *original_name != new_name) &&
        (snapshot.map.contains(new_name) || snapshot.store.contains(new_name)))
        return fail(already_exists(new_name));

    if (!original_name) {
        Changes changes;
        changes.map = snapshot.map;
        changes.map->set(new_name, entry);
        return write_changes(target, snapshot, std::move(changes), StoreWrite::AfterClientFile);
    }
    const std::string& old_name = *original_name;
    if (snapshot.map.contains(old_name)) {
        Changes changes;
        changes.map = replaced(snapshot.map, old_name, new_name, entry);
        if (new_name != old_name && target.exclusion_list) {
            // A server that was off stays off under its new name.
            VANTRO_CHECK(read_exclusion(target, snapshot));
            if (contains(snapshot.exclusion->names, old_name))
                changes.excluded = exclusion_list_after(snapshot.exclusion->names, old_name, TurnOff::Yes, new_name);
        }
        return write_changes(target, snapshot, std::move(changes), StoreWrite::AfterClientFile);
    }
    if (snapshot.store.contains(old_name)) {
        // A server that is off is edited where it is kept; the client's file is not touched.
        Changes changes;
        changes.store = replaced(snapshot.store, old_name, new_name, entry);
        return write_changes(target, snapshot, std::move(changes), StoreWrite::AfterClientFile);
    }
    return fail(not_found(old_name));
}

Result<json::Array> import_servers(const ResolvedTarget& target, const json::Object& servers) {
    ChangeLocks locks(files_of(target));
    Snapshot snapshot = VANTRO_TRY(read_snapshot(target, ReadStore::Yes));

    json::Object map = snapshot.map;
    json::Array outcomes;
    bool any_accepted = false;
    for (const auto& [key, entry] : servers) {
        auto name = check_server_name(key);
        std::optional<std::string> error;
        if (!name)
            error = name.error();
        else if (auto checked = check_server_entry(entry); !checked)
            error = checked.error();
        else if (map.contains(*name) || snapshot.store.contains(*name))
            error = already_exists(*name);

        if (error) {
            outcomes.push_back(json::Object{{"name", key}, {"ok", false}, {"error", *error}});
        } else {
            map.set(*name, entry);
            any_accepted = true;
            outcomes.push_back(json::Object{{"name", *name}, {"ok", true}, {"error", nullptr}});
        }
    }
    if (any_accepted) {
        Changes changes;
        changes.map = std::move(map);
        VANTRO_CHECK(write_changes(target, snapshot, std::move(changes), StoreWrite::AfterClientFile));
    }
    return outcomes;
}

Status delete_server(const ResolvedTarget& target, std::string_view name) {
    ChangeLocks locks(files_of(target));
    Snapshot snapshot = VANTRO_TRY(read_snapshot(target, ReadStore::Yes));
    // Read before anything is written, so that a broken list file stops the
    // command while every file is still untouched.
    VANTRO_CHECK(read_exclusion(target, snapshot));

    json::Object map = snapshot.map;
    json::Object store = snapshot.store;
    const bool in_map = map.erase(name);
    const bool in_store = store.erase(name);
    if (!in_map && !in_store) return fail(not_found(name));

    Changes changes;
    if (in_map) changes.map = std::move(map);
    if (in_store) changes.store = std::move(store);
    if (snapshot.exclusion) changes.excluded = exclusion_list_after(snapshot.exclusion->names, name, TurnOff::No);
    return write_changes(target, snapshot, std::move(changes), StoreWrite::BeforeClientFile);
}

Status set_enabled(const ResolvedTarget& target, std::string_view name, bool enabled) {
    ChangeLocks locks(files_of(target));
    if (target.exclusion_list) {
        // The server stays in the client's file; only the list changes.
        Snapshot snapshot = VANTRO_TRY(read_snapshot(target, ReadStore::No));
        if (!snapshot.map.contains(name)) return fail(not_found(name));
        VANTRO_CHECK(read_exclusion(target, snapshot));
        Changes changes;
        changes.excluded =
            exclusion_list_after(snapshot.exclusion->names, name, enabled ? TurnOff::No : TurnOff::Yes);
        return write_changes(target, snapshot, std::move(changes), StoreWrite::AfterClientFile);
    }

    Snapshot snapshot = VANTRO_TRY(read_snapshot(target, ReadStore::Yes));
    Changes changes;
    json::Object& map = changes.map.emplace(snapshot.map);
    json::Object& store = changes.store.emplace(snapshot.store);
    if (enabled) {
        if (map.contains(name)) {
            // Already on; a copy left in the store by an interrupted change goes.
            if (!store.erase(name)) return {};
            return write_changes(target, snapshot, std::move(changes), StoreWrite::AfterClientFile);
        }
        const json::Value* entry = store.find(name);
        if (entry == nullptr) return fail(not_found(name));
        // Back at the end of the client's map: the client's file first, so
        // that an interruption leaves the server in both places, which lists as on.
        map.set(std::string(name), *entry);
        store.erase(name);
        return write_changes(target, snapshot, std::move(changes), StoreWrite::AfterClientFile);
    }
    const json::Value* entry = map.find(name);
    if (entry == nullptr) return fail("Server \"" + std::string(name) + "\" is not enabled");
    // The store first, so that an interruption never loses the entry.
    store.set(std::string(name), *entry);
    map.erase(name);
    return write_changes(target, snapshot, std::move(changes), StoreWrite::BeforeClientFile);
}

}  // namespace vantro::config
