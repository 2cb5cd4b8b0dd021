#pragma once
// Testing one server entry: does it start (or answer), complete the MCP
// handshake, and what does it offer? A failed test is a result, not an error.
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "lib/closing.h"
#include "lib/json.h"
#include "probe/details.h"

namespace vantro::probe {

// The waits, sizes and early end of a test. Tests of this module shorten some of them.
struct ProbeLimits {
    std::chrono::milliseconds initialize_wait{45'000};  // room for a first npx or uvx download
    std::chrono::milliseconds tools_wait{10'000};  // for all the listings together
    std::chrono::milliseconds stop_grace{1'500};  // from SIGTERM to SIGKILL
    std::chrono::milliseconds error_output_wait{2'000};
    std::size_t error_output_kept = 4'000;  // bytes
    std::chrono::milliseconds request_limit{25'000};  // per HTTP request, body included
    // Asks a running test to stop its server and end early.
    Closing* closing = &Closing::process();
};

// The failure of a test that closing the application ended.
inline constexpr std::string_view kStoppedForClosing = "The test was stopped because Vantro is closing.";

struct ProbeSuccess {
    std::vector<std::string> tools;
    std::string error_output;
    std::optional<std::string> server_name;
    std::optional<std::string> server_version;
    ServerDetails details;
    ProbeTimings timings;
};

struct ProbeFailure {
    std::string error;
    std::string error_output;
};

using ProbeOutcome = std::variant<ProbeSuccess, ProbeFailure>;

// Prepares the entry, then tests it over stdio or HTTP, or reports the refusal.
ProbeOutcome probe_entry(const json::Value& entry, const ProbeLimits& limits = {});

// The `test_server` result: ok, server_name, server_version, tools, error,
// stderr, elapsed_ms, then the details (see write_details).
json::Value test_server(const json::Value& entry, const ProbeLimits& limits = {});

}  // namespace vantro::probe
