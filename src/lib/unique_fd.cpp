/*
 * Closes UniqueFd's descriptor: reset ignores close failures and keeps an equal descriptor open;
 * close returns errno.
 */
#include "lib/unique_fd.h"

#include <unistd.h>

#include <cerrno>

namespace vantro {

void UniqueFd::reset(int fd) noexcept {
    if (fd_ >= 0 && fd_ != fd) ::close(fd_);
    fd_ = fd;
}

int UniqueFd::close() noexcept {
    if (fd_ < 0) return 0;
    // The handle is emptied before closing, so a failed close never leads to a second close.
    const int result = ::close(std::exchange(fd_, -1));
    return result == 0 ? 0 : errno;
}

}  // namespace vantro
