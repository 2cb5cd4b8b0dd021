#pragma once
// The one owner of an operating-system file descriptor.
#include <utility>

namespace vantro {

// Closed when it goes away. Callers that wrote through it call close()
// themselves: some file systems report a deferred write error only there.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) noexcept : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const noexcept { return fd_; }
    bool valid() const noexcept { return fd_ >= 0; }
    explicit operator bool() const noexcept { return valid(); }

    // Hands the descriptor over without closing it.
    int release() noexcept { return std::exchange(fd_, -1); }
    // Closes the descriptor held, if any, ignoring the outcome, and takes fd.
    void reset(int fd = -1) noexcept;
    // Closes now: 0, or the errno of close(2). An empty handle closes fine.
    int close() noexcept;

private:
    int fd_ = -1;
};

}  // namespace vantro
