#pragma once
// The test of a remote server over MCP's streamable HTTP transport: each
// message in its own POST, the answer as plain JSON or as an event stream.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lib/json.h"
#include "lib/result.h"
#include "platform/http_client.h"
#include "probe/prepare.h"
#include "probe/probe.h"

namespace vantro::probe {

struct HttpExchange {
    std::string url;
    HeaderPairs headers;
    std::vector<std::string> secrets;  // masked in every failure text
    std::optional<std::string> session_id;
    platform::HttpAgent agent;
    // Offered with initialize, then the version the server agreed to.
    std::string protocol_version{kOfferedProtocolVersion};
};

// Posts one message. With an id: the answer carrying that id, or the
// failure text (the URL's user-info and query values and the exchange's
// secrets masked). Without one (a notification): nothing once the server has
// replied, or the failure text.
Result<std::optional<json::Value>> post_message(HttpExchange& exchange, const json::Value& message,
                                                std::optional<std::uint64_t> id);

// initialize, notifications/initialized and each listing the server declares.
ProbeOutcome probe_http(const HttpEndpoint& endpoint, const ProbeLimits& limits);

}  // namespace vantro::probe
