#pragma once
// Whole-file reading, complete writes and the one spelling of a file's path,
// with errors as errno values for the caller to put into words.
#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "lib/unique_fd.h"

namespace vantro {

// Opens with O_CLOEXEC added, again when a signal interrupts; an empty
// handle with errno set when it fails.
UniqueFd open_file(const std::filesystem::path& path, int flags, mode_t mode = 0);

// Writes every byte, again after signals: 0, or the errno that stopped it
// (EIO for a write that took nothing). A reader that has gone away gives
// EPIPE instead of ending this process with SIGPIPE.
int write_all(int fd, std::string_view bytes);

// The whole file, or the errno that stopped the reading. Opened without
// blocking: a FIFO in the file's place reads as empty instead of holding the
// caller. A directory gives EISDIR.
std::expected<std::string, int> read_whole_file(const std::filesystem::path& file);

// Reads from fd to its end; reported_size is what fstat gave, 0 when unknown.
// A descriptor without blocking and nothing to read yet ends the text.
std::expected<std::string, int> read_to_end(int fd, off_t reported_size);

// Absolute, normalised, with the symbolic links of its existing part
// resolved, so that a link and its target are spelled alike.
std::string canonical_spelling(const std::filesystem::path& file);

}  // namespace vantro
