#include "platform/terminal.h"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <optional>

namespace vantro::platform {
namespace {

int descriptor(Stream stream) {
    switch (stream) {
        case Stream::In:
            return STDIN_FILENO;
        case Stream::Out:
            return STDOUT_FILENO;
        case Stream::Err:
            return STDERR_FILENO;
    }
    return -1;
}

// Echo off for as long as it lives; restored even when reading fails.
class EchoOff {
public:
    EchoOff() {
        if (::tcgetattr(STDIN_FILENO, &saved_) != 0) return;
        termios quiet = saved_;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        quiet.c_lflag |= ECHONL;
        active_ = ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet) == 0;
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;
    ~EchoOff() {
        if (active_) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
    }

private:
    termios saved_{};
    bool active_ = false;
};

// Byte by byte, so that nothing after the line is taken from standard input.
std::optional<std::string> read_line() {
    std::string line;
    char c = 0;
    for (;;) {
        const ssize_t got = ::read(STDIN_FILENO, &c, 1);
        if (got == 0) return line.empty() ? std::nullopt : std::optional(line);
        if (got < 0) return std::nullopt;
        if (c == '\n') break;
        line.push_back(c);
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

}  // namespace

bool is_terminal(Stream stream) {
    return ::isatty(descriptor(stream)) == 1;
}

std::optional<int> terminal_columns() {
    winsize size{};
    if (::isatty(STDOUT_FILENO) != 1 || ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0)
        return std::nullopt;
    return static_cast<int>(size.ws_col);
}

std::optional<std::string> ask_line(std::string_view prompt, bool hidden) {
    // Echo goes off before the prompt shows, so that nothing typed after it
    // ever appears; input typed ahead is kept.
    std::optional<EchoOff> echo_off;
    if (hidden) echo_off.emplace();
    std::fwrite(prompt.data(), 1, prompt.size(), stderr);
    std::fflush(stderr);
    return read_line();
}

}  // namespace vantro::platform
