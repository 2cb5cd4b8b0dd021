#pragma once
// The one way a settings file is changed: read it, change the document in
// memory, back it up, and replace it only if no other program has changed it
// meanwhile; if one has, the change is made again on what that program wrote.
// Claude Code's own file is changed under Claude Code's lock.
#include <filesystem>
#include <functional>
#include <string_view>

#include "config/client_files.h"
#include "lib/json.h"
#include "lib/json_select.h"
#include "lib/result.h"

namespace vantro::config {

// How many times a change is made again on a file that keeps changing under it.
inline constexpr int kChangeAttempts = 5;

struct FileChange {
    std::filesystem::path file;
    std::string_view label;  // names the file in read errors
    // Where the file is copied before it is replaced; empty for the
    // application's own files, which are never backed up.
    std::filesystem::path backup_dir;
    // Changes the document in place; false when there is nothing to write,
    // which must be the answer once the change is already in the document.
    // Called again with the new content when the file changed meanwhile, and
    // once more after a client's file is written, to see the change is there.
    std::function<Result<bool>(json::Object& document)> change;
    // How the file is written; plain JSON unless said otherwise.
    FileShape shape = {};
    // The parts of the document `change` reads and changes, when known: a
    // change that finds nothing to do is then decided on them alone, without
    // reading the whole file.
    const json::Selection* parts = nullptr;
};

Status apply_change(const FileChange& change);

// Whether `file` is Claude Code's ~/.claude.json (or its stand-in in test mode).
bool is_claude_code_file(const std::filesystem::path& file);

}  // namespace vantro::config
