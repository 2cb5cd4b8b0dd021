#pragma once
// The login shell's PATH kept between runs, so that a slow shell profile
// costs its time once and not on every start of the application. What was
// kept is used only while the shell and its start-up files are unchanged and
// for at most a day (a profile may read files that are not watched here).
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantro::probe {

inline constexpr std::chrono::hours kKeptSearchPathLife{24};

// The files a login shell may read at start-up, for any common shell, under
// `home` (and $ZDOTDIR) and /etc; present or not.
std::vector<std::filesystem::path> shell_startup_files(const std::optional<std::filesystem::path>& home);

// What the kept output depends on: the shell, its program's modification
// time, and the modification time (or absence) of each start-up file.
std::string shell_key(std::string_view shell, const std::vector<std::filesystem::path>& startup_files);

// The kept shell output when `file` holds one for `key` computed less than a
// day before `now`; nothing when it does not, or cannot be read or understood.
std::optional<std::string> read_kept_shell_output(const std::filesystem::path& file, std::string_view key,
                                                  std::chrono::system_clock::time_point now);

// Replaces `file` whole (a new file renamed over it), creating its folder;
// a failure only means that the next run computes the path again.
void keep_shell_output(const std::filesystem::path& file, std::string_view key, std::string_view shell_output,
                       std::chrono::system_clock::time_point now);

}  // namespace vantro::probe
