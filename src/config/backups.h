#pragma once
// Copies of a client's settings file taken right before it is replaced, so
// that every change can be undone, and the restore that puts one back.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/client_files.h"
#include "lib/json.h"
#include "lib/result.h"

namespace vantro::config {

inline constexpr std::size_t kBackupsKept = 30;

struct BackupInfo {
    std::string file_name;
    std::uint64_t size = 0;
    std::uint64_t modified_ms = 0;
};

json::Value to_json(const BackupInfo& info);

// "{stem}.{local time as %Y%m%d-%H%M%S.mmm}.json", the stem being the file
// name without its last extension and without leading dots.
std::string backup_name(const std::filesystem::path& file, std::chrono::system_clock::time_point when);

// Copies `file` (contents and permission bits) into `folder` and prunes the
// folder to its newest backups. A file that does not exist needs no backup.
// An existing backup is never overwritten: a name already taken moves on to
// the next millisecond.
Status backup_file(const std::filesystem::path& file, const std::filesystem::path& folder);

// The copy alone, without pruning, so that a change that then fails can take
// its backup out again and leave the folder's history as it was. Gives the
// backup's path, or nothing when the file does not exist.
Result<std::optional<std::filesystem::path>> make_backup(const std::filesystem::path& file,
                                                         const std::filesystem::path& folder);
// Keeps the newest kBackupsKept backups of the folder.
void prune_backups(const std::filesystem::path& folder);

// The folder's `.json` entries, greatest name first; a missing folder is empty.
Result<std::vector<BackupInfo>> list_backup_files(const std::filesystem::path& folder);

// The backup's server settings laid over the current `~/.claude.json`: the
// top-level `mcpServers` and, per project, `mcpServers`,
// `enabledMcpjsonServers` and `disabledMcpjsonServers`. Everything else in
// `current` stays as it is. False when that changed nothing.
bool merge_claude_code_servers(json::Object& current, const json::Object& backup);

// Puts the backup `file_name` of the target's backup folder back in place,
// after backing up the file it replaces.
Status restore_backup(const ResolvedTarget& target, std::string_view file_name);

}  // namespace vantro::config
