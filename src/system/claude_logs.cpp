#include "system/claude_logs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>

#include "lib/file_io.h"
#include "lib/utf8.h"
#include "platform/child_process.h"

namespace vantro::system {
namespace {

constexpr std::size_t kStampBytes = 24;
// The last millisecond that a four-digit year can stamp: 9999-12-31T23:59:59.999Z.
constexpr std::uint64_t kLastStampableMs = 253402300799999ULL;

constexpr std::string_view kConnectedMarker = "Message from server: id=0 result";
constexpr std::string_view kStartingMarker = "Initializing server";
constexpr std::string_view kErrorMarker = "[error]";
// Claude Desktop logs this as an error in every server's log; it says nothing
// about the server.
constexpr std::string_view kUnrelatedErrorMarker = "Cowork and Code";
constexpr std::string_view kClosedMarker = "transport closed unexpectedly";
constexpr std::string_view kDisconnectedMarker = "Server disconnected";
constexpr std::string_view kMask = "\u2022\u2022\u2022\u2022";

constexpr std::string_view kNotARegularFile = "Not a regular file, so it was not read.";

// The last `limit` bytes of the file, or none when it does not exist. Only the
// tail is read, however large the file has grown. Anything but a regular file
// (a FIFO, a device such as /dev/zero behind a symbolic link) is refused before
// it is opened, and again after, so no read can block or run without end.
Result<std::optional<std::string>> read_tail_bytes(const std::filesystem::path& file, std::size_t limit) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) {
        if (errno == ENOENT) return std::optional<std::string>();
        return fail(platform::os_error_text(errno));
    }
    if (S_ISDIR(info.st_mode)) return fail(platform::os_error_text(EISDIR));
    if (!S_ISREG(info.st_mode)) return fail(std::string(kNotARegularFile));
    // Non-blocking in case the path was swapped for a FIFO since the check.
    const UniqueFd fd = open_file(file, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (fd.get() < 0) {
        if (errno == ENOENT) return std::optional<std::string>();
        return fail(platform::os_error_text(errno));
    }
    if (::fstat(fd.get(), &info) != 0) return fail(platform::os_error_text(errno));
    if (S_ISDIR(info.st_mode)) return fail(platform::os_error_text(EISDIR));
    if (!S_ISREG(info.st_mode)) return fail(std::string(kNotARegularFile));
    if (static_cast<std::uint64_t>(info.st_size) > limit) {
        if (::lseek(fd.get(), static_cast<off_t>(info.st_size - static_cast<off_t>(limit)), SEEK_SET) < 0)
            return fail(platform::os_error_text(errno));
    }
    std::string bytes;
    bytes.resize(limit);
    std::size_t filled = 0;
    while (filled < limit) {
        ssize_t got = ::read(fd.get(), bytes.data() + filled, limit - filled);
        if (got < 0) {
            if (errno == EINTR) continue;
            return fail(platform::os_error_text(errno));
        }
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
    }
    bytes.resize(filled);
    return std::optional<std::string>(std::move(bytes));
}

Status check_server_name(std::string_view name) {
    if (name.find_first_of("/\\") != std::string_view::npos || name.starts_with('.') ||
        name.find('\0') != std::string_view::npos)
        return fail("Invalid server name");
    return {};
}

// Reads the log for connection status: a missing or unreadable log, or a
// name that cannot name a log, holds no lines.
std::string status_log_text(const std::filesystem::path& folder, std::string_view name) {
    if (!check_server_name(name)) return {};
    auto bytes = read_tail_bytes(server_log_path(folder, name), kStatusTailBytes);
    if (!bytes || !*bytes) return {};
    return utf8::replace_invalid(**bytes);
}

bool is_ascii_alnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_white_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// Where a credential ends: white space, or the quote or escape that closes
// the header value around it (`"Bearer sk-1"}`).
bool ends_credential(char c) {
    return is_white_space(c) || c == '"' || c == '\'' || c == '\\';
}

// "basic" or "bearer" in any letter case, starting at `at` and not inside a
// longer word; the length of the match, or 0.
std::size_t trigger_at(std::string_view text, std::size_t at) {
    if (at > 0 && is_ascii_alnum(text[at - 1])) return 0;
    for (std::string_view trigger : {std::string_view("basic"), std::string_view("bearer")}) {
        if (text.size() - at < trigger.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < trigger.size() && same; ++i) {
            char c = text[at + i];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            same = c == trigger[i];
        }
        if (same) return trigger.size();
    }
    return 0;
}

// Replaces the word after every "Bearer" or "Basic" (whatever comes before
// it, however much white space after it); the masked word is not itself
// looked at, so "Bearer Bearer x" keeps x.
std::string mask_credentials(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t length = trigger_at(text, at);
        std::size_t gap = at + length;
        while (length > 0 && gap < text.size() && is_white_space(text[gap])) ++gap;
        std::size_t word_end = gap;
        while (word_end < text.size() && !ends_credential(text[word_end])) ++word_end;
        if (length == 0 || gap == at + length || word_end == gap) {
            out.push_back(text[at++]);
            continue;
        }
        out.append(text.substr(at, gap - at));
        out.append(kMask);
        at = word_end;
    }
    return out;
}

bool is_continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

}  // namespace

std::string_view connection_state_text(ConnectionState state) {
    switch (state) {
        case ConnectionState::Waiting:
            return "waiting";
        case ConnectionState::Starting:
            return "starting";
        case ConnectionState::Connected:
            return "connected";
        case ConnectionState::Failed:
            return "failed";
    }
    return "waiting";
}

json::Value ConnectionReport::to_json() const {
    json::Object out;
    out.set("name", name);
    out.set("state", connection_state_text(state));
    out.set("detail", detail ? json::Value(*detail) : json::Value(nullptr));
    return out;
}

std::filesystem::path server_log_path(const std::filesystem::path& folder, std::string_view name) {
    return folder / ("mcp-server-" + std::string(name) + ".log");
}

Result<std::string> read_log_tail(const std::filesystem::path& folder, std::string_view name, std::size_t limit) {
    VANTRO_CHECK(check_server_name(name));
    const std::filesystem::path file = server_log_path(folder, name);
    auto bytes = VANTRO_TRY(read_tail_bytes(file, limit));
    if (!bytes)
        return "No log yet for \"" + std::string(name) + "\".\nClaude writes " + file.string() +
               " after it starts this server.";
    return utf8::replace_invalid(*bytes);
}

std::string log_timestamp(std::uint64_t unix_ms) {
    if (unix_ms > kLastStampableMs) return {};
    using namespace std::chrono;
    const sys_days day{days{static_cast<int>(unix_ms / 86'400'000)}};
    const year_month_day date{day};
    std::uint64_t in_day = unix_ms % 86'400'000;
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02u:%02u:%02u.%03uZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<unsigned>(in_day / 3'600'000), static_cast<unsigned>(in_day / 60'000 % 60),
                  static_cast<unsigned>(in_day / 1000 % 60), static_cast<unsigned>(in_day % 1000));
    return text;
}

std::string sanitize_failure_line(std::string_view line) {
    std::string_view rest = line;
    if (line.size() > kStampBytes) {
        // Drop the stamp and the character after it (normally one space),
        // whatever its width.
        std::size_t start = kStampBytes + 1;
        while (start < line.size() && is_continuation(line[start])) ++start;
        rest = line.substr(start);
    }

    std::string out = mask_credentials(rest);
    if (out.size() > kDetailMaxBytes) {
        std::size_t cut = kDetailMaxBytes;
        while (cut > 0 && is_continuation(out[cut])) --cut;
        out.resize(cut);
        out.append("\u2026");
    }
    return out;
}

ConnectionReport derive_connection(std::string_view name, std::string_view log_text, std::string_view cutoff) {
    ConnectionReport report{.name = std::string(name), .state = ConnectionState::Waiting, .detail = std::nullopt};
    std::size_t at = 0;
    while (at < log_text.size()) {
        std::size_t end = log_text.find('\n', at);
        std::string_view line = log_text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        at = end == std::string_view::npos ? log_text.size() : end + 1;
        if (line.ends_with('\r')) line.remove_suffix(1);

        if (line.size() < kStampBytes || line[kStampBytes - 1] != 'Z' || line.substr(0, kStampBytes) < cutoff) continue;
        if (line.find(kConnectedMarker) != std::string_view::npos) {
            report.state = ConnectionState::Connected;
            report.detail.reset();
            break;
        }
        if (line.find(kStartingMarker) != std::string_view::npos && report.state == ConnectionState::Waiting)
            report.state = ConnectionState::Starting;
        const bool reported_error = line.find(kErrorMarker) != std::string_view::npos &&
                                    line.find(kUnrelatedErrorMarker) == std::string_view::npos;
        if (reported_error || line.find(kClosedMarker) != std::string_view::npos ||
            line.find(kDisconnectedMarker) != std::string_view::npos) {
            report.state = ConnectionState::Failed;
            report.detail = sanitize_failure_line(line);
        }
    }
    return report;
}

std::vector<ConnectionReport> connection_status(const std::filesystem::path& folder,
                                                const std::vector<std::string>& names, std::uint64_t since_ms) {
    const std::string cutoff = log_timestamp(since_ms);
    std::vector<ConnectionReport> reports;
    reports.reserve(names.size());
    for (const std::string& name : names)
        reports.push_back(derive_connection(name, status_log_text(folder, name), cutoff));
    return reports;
}

}  // namespace vantro::system
