#pragma once
// Claude Desktop's per-server log files: the end of one log for display, and
// each server's connection state derived from the lines written since a
// restart. Only reads; the files may be growing while they are read.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/json.h"
#include "lib/result.h"

namespace vantro::system {

inline constexpr std::size_t kDisplayTailBytes = 65536;
inline constexpr std::size_t kStatusTailBytes = 524288;
inline constexpr std::size_t kDetailMaxBytes = 400;

enum class ConnectionState { Waiting, Starting, Connected, Failed };
std::string_view connection_state_text(ConnectionState state);

struct ConnectionReport {
    std::string name;
    ConnectionState state = ConnectionState::Waiting;
    std::optional<std::string> detail;  // only for Failed

    json::Value to_json() const;
    bool operator==(const ConnectionReport&) const = default;
};

// folder/mcp-server-{name}.log
std::filesystem::path server_log_path(const std::filesystem::path& folder, std::string_view name);

// The last `limit` bytes of the server's log as text (invalid UTF-8, such as a
// character cut at the start, becomes U+FFFD); a notice when the log does not
// exist yet. Fails for a name that could leave the folder, or when the log
// exists but cannot be read or is not a regular file.
Result<std::string> read_log_tail(const std::filesystem::path& folder, std::string_view name, std::size_t limit);

// The log-line timestamp ("2025-06-20T10:11:12.345Z") of a time in
// milliseconds since the Unix epoch; empty beyond the year 9999.
std::string log_timestamp(std::uint64_t unix_ms);

// The state of one server from its log text, counting only lines stamped at
// or after cutoff (an empty cutoff counts every stamped line).
ConnectionReport derive_connection(std::string_view name, std::string_view log_text, std::string_view cutoff);

// A failure line as it may be shown: without its timestamp, the word after
// "Basic" or "Bearer" (any letter case, any white space between) masked, at
// most 400 bytes.
std::string sanitize_failure_line(std::string_view line);

std::vector<ConnectionReport> connection_status(const std::filesystem::path& folder,
                                                const std::vector<std::string>& names, std::uint64_t since_ms);

}  // namespace vantro::system
