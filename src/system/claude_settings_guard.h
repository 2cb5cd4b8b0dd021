#pragma once
// Claude Desktop holds the settings it loaded in memory and may write all of
// them back when it quits, which undoes a change saved while it ran. Across a
// restart the guard notes the file's server map before Claude quits and, once
// it has quit, puts that map back when Claude wrote an older one.
#include <filesystem>
#include <optional>
#include <string>

#include "config/change_locks.h"
#include "config/document.h"
#include "lib/json.h"

namespace vantro::system {

struct DesktopSettings {
    std::filesystem::path config_path;
    std::filesystem::path backup_dir;
    config::KeyPath server_map_keys;
};

struct RecheckOutcome {
    bool rewritten = false;              // the noted server map was saved again
    std::optional<std::string> problem;  // the file could not be checked or saved again
};

class ServerMapGuard {
public:
    // Holds the file's change locks until the guard goes away, so that no
    // change of this application lands between the note and the recheck and
    // is then mistaken for Claude's. A file that is missing or unreadable now
    // holds nothing to protect.
    explicit ServerMapGuard(DesktopSettings settings);
    ServerMapGuard(const ServerMapGuard&) = delete;
    ServerMapGuard& operator=(const ServerMapGuard&) = delete;

    // Once Claude has quit. Claude's other keys stay as it left them; its
    // version is backed up before the file is replaced.
    RecheckOutcome recheck() const;

private:
    DesktopSettings settings_;
    std::optional<config::ChangeLocks> locks_;
    std::optional<json::Object> noted_;
};

}  // namespace vantro::system
