/*
 * Protects the server map in the desktop app's settings file across a quit. The constructor takes
 * the change locks first and then reads the map. Any failure along the way leaves nothing noted,
 * and recheck then returns an empty outcome. recheck reports trouble as text in RecheckOutcome
 * rather than failing. On a mismatch it puts the noted map into the document it just read, backs
 * up the current file, and writes the document.
 */
#include "system/claude_settings_guard.h"

#include <sys/stat.h>

#include <cerrno>
#include <utility>

#include "config/backups.h"

namespace vantro::system {
namespace {

constexpr std::string_view kNothingChanged = "nothing was changed.";

std::string could_not_check(std::string reason) {
    std::string text = "Vantro couldn't check that Claude Desktop kept your change when it quit: " + std::move(reason);
    // Keeps the phrase from appearing twice when the reason already ends with it.
    if (!text.ends_with(kNothingChanged)) text += "; " + std::string(kNothingChanged);
    return text;
}

std::string could_not_save_again(const std::string& reason) {
    return "Claude Desktop put back an older copy of its settings when it quit, and Vantro couldn't save your "
           "change again: " +
           reason;
}

bool file_is_missing(const std::filesystem::path& file) {
    struct stat info {};
    // Only ENOENT counts as missing; any other stat error goes on to the read, which reports it.
    return ::stat(file.c_str(), &info) != 0 && errno == ENOENT;
}

}  // namespace

ServerMapGuard::ServerMapGuard(DesktopSettings settings)
    : settings_(std::move(settings)) {
    // Without the locks another change could be taken for Claude's: nothing is noted then.
    auto locks = config::ChangeLocks::take({settings_.config_path});
    // Without the locks, both locks_ and noted_ stay empty.
    if (!locks) return;
    locks_.emplace(std::move(*locks));
    // A file missing now means nothing is noted, even if the app creates the file on quitting.
    if (file_is_missing(settings_.config_path)) return;
    auto document = config::read_document(settings_.config_path, config::kConfigFileLabel);
    if (!document) return;
    auto map = config::object_at(*document, settings_.server_map_keys);
    if (map) noted_ = std::move(*map);
}

RecheckOutcome ServerMapGuard::recheck() const {
    if (!noted_) return {};
    // A file that was noted but is gone after the quit is reported, not recreated.
    if (file_is_missing(settings_.config_path)) return {.problem = could_not_check("its settings file was gone")};
    auto document = config::read_document(settings_.config_path, config::kConfigFileLabel);
    if (!document) return {.problem = could_not_check(std::move(document).error())};
    auto map = config::object_at(*document, settings_.server_map_keys);
    if (!map) return {.problem = could_not_check(std::move(map).error())};
    // Equal maps write nothing and make no backup.
    if (*map == *noted_) return {};

    // Only the map is replaced in the document read after the quit, so the app's other keys keep
    // its values.
    if (auto put = config::put_at(*document, settings_.server_map_keys, *noted_); !put)
        return {.problem = could_not_save_again(put.error())};
    // A failed backup stops before the write, leaving the app's version in place.
    if (auto backed_up = config::backup_file(settings_.config_path, settings_.backup_dir); !backed_up)
        return {.problem = could_not_save_again(backed_up.error())};
    if (auto written = config::write_document(settings_.config_path, *document); !written)
        return {.problem = could_not_save_again(written.error())};
    return {.rewritten = true, .problem = std::nullopt};
}

}  // namespace vantro::system
