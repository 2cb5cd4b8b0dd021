#include "lib/file_io.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <system_error>

namespace vantro {

namespace fs = std::filesystem;

UniqueFd open_file(const fs::path& path, int flags, mode_t mode) {
    int fd;
    do fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    while (fd < 0 && errno == EINTR);
    return UniqueFd(fd);
}

int write_all(int fd, std::string_view bytes) {
    // SIGPIPE is blocked on this thread only while writing; one that the
    // write raises is taken off again before the mask is restored.
    sigset_t pipe_signal;
    sigset_t previous_mask;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipe_signal, &previous_mask);
    sigset_t pending;
    sigemptyset(&pending);
    ::sigpending(&pending);
    const bool already_pending = sigismember(&pending, SIGPIPE) == 1;

    int error = 0;
    while (!bytes.empty()) {
        const std::size_t chunk = std::min<std::size_t>(bytes.size(), std::size_t{1} << 30);
        const ssize_t written = ::write(fd, bytes.data(), chunk);
        if (written < 0) {
            if (errno == EINTR) continue;
            error = errno;
            break;
        }
        if (written == 0) {
            error = EIO;
            break;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    if (error == EPIPE && !already_pending) {
        timespec no_wait{};
        while (::sigtimedwait(&pipe_signal, nullptr, &no_wait) < 0 && errno == EINTR) {
        }
    }
    ::pthread_sigmask(SIG_SETMASK, &previous_mask, nullptr);
    return error;
}

std::expected<std::string, int> read_whole_file(const fs::path& file) {
    const UniqueFd fd = open_file(file, O_RDONLY | O_NONBLOCK);
    if (!fd) return std::unexpected(errno);
    struct stat status{};
    if (::fstat(fd.get(), &status) != 0) return std::unexpected(errno);
    return read_to_end(fd.get(), status.st_size);
}

std::expected<std::string, int> read_to_end(int fd, off_t reported_size) {
    // One byte more than the size, so that a single read also sees the end;
    // files such as those of /proc report no size at all.
    std::size_t next_size = reported_size > 0 ? static_cast<std::size_t>(reported_size) + 1 : 64 * 1024;
    std::string text;
    std::size_t length = 0;
    for (;;) {
        if (length == text.size()) {
            text.resize_and_overwrite(next_size, [](char*, std::size_t size) { return size; });
            next_size *= 2;
        }
        const ssize_t got = ::read(fd, text.data() + length, text.size() - length);
        if (got < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN) break;  // a FIFO without a writer
            return std::unexpected(errno);
        }
        if (got == 0) break;
        length += static_cast<std::size_t>(got);
    }
    text.resize(length);
    return text;
}

std::string canonical_spelling(const fs::path& file) {
    std::error_code error;
    // Made absolute first: a relative path whose first folder does not exist
    // would otherwise come back relative.
    const fs::path absolute = fs::absolute(file, error);
    if (error) return file.lexically_normal().string();
    const fs::path resolved = fs::weakly_canonical(absolute, error);
    return error ? absolute.lexically_normal().string() : resolved.string();
}

}  // namespace vantro
