/*
 * Keeps the PATH printed by a login shell in a small JSON file and decides whether a kept copy may
 * be reused instead of running the shell again. A caller first gathers the start-up file list and
 * folds it, with the shell, into a text key; it then reads the kept record, which is accepted only
 * when its format, key and age all match; on a miss it runs the shell and keeps the new output
 * under the same key and `now`. Writing goes through a temporary file renamed over the old one, so
 * a reader sees either the whole old record or the whole new one.
 */
#include "probe/kept_search_path.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "lib/file_io.h"
#include "lib/json.h"
#include "lib/utf8.h"

namespace vantro::probe {
namespace {

namespace fs = std::filesystem;

// A record whose "format" is any other number is rejected on reading, so a change to the record's
// layout needs a new value here.
constexpr std::uint64_t kFormat = 1;

// The key lists files in this order, so reordering or adding entries changes every key and makes
// each kept record miss once.
constexpr std::string_view kSystemFiles[] = {
    "/etc/profile",   "/etc/bash.bashrc", "/etc/bashrc",           "/etc/environment", "/etc/zshenv",
    "/etc/zprofile",  "/etc/zshrc",       "/etc/zlogin",           "/etc/zsh/zshenv",  "/etc/zsh/zprofile",
    "/etc/zsh/zshrc", "/etc/zsh/zlogin",  "/etc/fish/config.fish",
};
// Folders whose every file a profile commonly sources.
constexpr std::string_view kSystemFolders[] = {"/etc/profile.d", "/etc/fish/conf.d"};
// Relative to the home folder passed to shell_startup_files; skipped entirely when there is none.
constexpr std::string_view kHomeFiles[] = {".profile", ".bash_profile", ".bash_login",
                                           ".bashrc",  ".zshenv",       ".zprofile",
                                           ".zshrc",   ".zlogin",       ".config/fish/config.fish"};
// Added only under an absolute $ZDOTDIR.
constexpr std::string_view kZdotdirFiles[] = {".zshenv", ".zprofile", ".zshrc", ".zlogin"};

// Nanoseconds of the modification time, or "-" when the file cannot be seen.
std::string modification_mark(const fs::path& file) {
    std::error_code error;
    const auto time = fs::last_write_time(file, error);
    // A missing file gets a mark of its own, so a file appearing or disappearing changes the key
    // just as an edit does.
    if (error) return "-";
    // The tick count is only compared as text inside the key, so its unit matters only in staying
    // the same between runs.
    return std::to_string(time.time_since_epoch().count());
}

std::int64_t seconds_since_epoch(std::chrono::system_clock::time_point time) {
    // Truncated to whole seconds; both the stored "computed_at" and the age check use this.
    return std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
}

void add_folder_files(std::vector<fs::path>& files, const fs::path& folder) {
    files.push_back(folder);  // a file added or removed changes the folder
    std::error_code error;
    std::vector<fs::path> found;
    // Iteration stops at the first error; a missing folder adds no entries, but the folder itself
    // was already pushed and shows up as "-".
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        found.push_back(it->path());
    // Directory order is unspecified, so without sorting the same folder could give a different
    // key on each run.
    std::sort(found.begin(), found.end());
    files.insert(files.end(), found.begin(), found.end());
}

}  // namespace

std::vector<fs::path> shell_startup_files(const std::optional<fs::path>& home) {
    std::vector<fs::path> files(std::begin(kSystemFiles), std::end(kSystemFiles));
    for (std::string_view folder : kSystemFolders) add_folder_files(files, fs::path(folder));
    if (home) {
        for (std::string_view name : kHomeFiles) files.push_back(*home / name);
        add_folder_files(files, *home / ".config/fish/conf.d");
    }
    // An unset, empty or relative $ZDOTDIR adds nothing.
    if (const char* zdotdir = std::getenv("ZDOTDIR"); zdotdir != nullptr && *zdotdir == '/')
        for (std::string_view name : kZdotdirFiles) files.push_back(fs::path(zdotdir) / name);
    return files;
}

std::string shell_key(std::string_view shell, const std::vector<fs::path>& startup_files) {
    // For example, shell "/bin/sh" with mark 42 and one absent file "/etc/profile" gives "/bin/sh
    // 42\n/etc/profile -".
    std::string key(shell);
    key += ' ';
    key += modification_mark(fs::path(shell));
    for (const auto& file : startup_files) {
        key += '\n';
        key += file.string();
        key += ' ';
        key += modification_mark(file);
    }
    return key;
}

std::optional<std::string> read_kept_shell_output(const fs::path& file, std::string_view key,
                                                  std::chrono::system_clock::time_point now) {
    auto text = read_whole_file(file);
    // An unreadable file or one that is not valid UTF-8 counts as nothing kept, so the path is
    // computed again.
    if (!text || !utf8::is_valid(*text)) return std::nullopt;
    auto kept = json::parse(*text);
    if (!kept || !kept->is_object()) return std::nullopt;
    const json::Value* format = kept->find("format");
    const json::Value* kept_key = kept->find("key");
    const json::Value* computed_at = kept->find("computed_at");
    const json::Value* output = kept->find("shell_output");
    // Only an unsigned integer equal to kFormat passes; a negative, fractional or string format is
    // rejected.
    if (format == nullptr || format->kind() != json::Kind::Unsigned || format->as_unsigned() != kFormat)
        return std::nullopt;
    if (kept_key == nullptr || !kept_key->is_string() || kept_key->as_string() != key) return std::nullopt;
    if (computed_at == nullptr || !computed_at->is_integer() || output == nullptr || !output->is_string())
        return std::nullopt;
    // The parser may hold the number as unsigned or signed, so both kinds are accepted and read as
    // signed.
    const std::int64_t at = computed_at->kind() == json::Kind::Unsigned
                                ? static_cast<std::int64_t>(computed_at->as_unsigned())
                                : computed_at->as_signed();
    // For example, now 1000 and computed_at 900 give age 100, kept; an age of exactly 86400
    // seconds fails the check below.
    const std::int64_t age = seconds_since_epoch(now) - at;
    // A clock set back makes the age negative: computed again, to be safe.
    if (age < 0 || age >= std::chrono::duration_cast<std::chrono::seconds>(kKeptSearchPathLife).count())
        return std::nullopt;
    return output->as_string();
}

void keep_shell_output(const fs::path& file, std::string_view key, std::string_view shell_output,
                       std::chrono::system_clock::time_point now) {
    std::error_code error;
    // The error is ignored here; if the folder is missing, the open below fails and nothing is
    // written.
    fs::create_directories(file.parent_path(), error);
    // Invalid bytes are replaced so the written record is valid UTF-8, which
    // read_kept_shell_output requires.
    const json::Value kept = json::Object{{"format", kFormat},
                                          {"key", key},
                                          {"computed_at", seconds_since_epoch(now)},
                                          {"shell_output", utf8::replace_invalid(shell_output)}};
    // A name of its own for each writer, so that two runs keeping at once
    // never write into the same temporary file.
    static std::atomic<unsigned> counter{0};
    // The process id separates runs; the counter separates calls within one process.
    const fs::path temporary = file.string() + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    {
        // Created readable and writable by the owner only.
        UniqueFd out = open_file(temporary, O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (!out) return;
        // A nonzero result means the write failed; the partial temporary file is removed so the
        // rename never installs it.
        if (write_all(out.get(), json::write_compact(kept)) != 0) {
            fs::remove(temporary, error);
            return;
        }
    }
    // The braces above closed the file before this rename, which replaces `file` in one step.
    fs::rename(temporary, file, error);
    // On a failed rename the temporary file is removed and the old record, if any, stays.
    if (error) fs::remove(temporary, error);
}

}  // namespace vantro::probe
