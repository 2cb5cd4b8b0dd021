#include "probe/http_probe.h"

#include <algorithm>

#include "lib/utf8.h"
#include "probe/protocol.h"
#include "probe/text.h"

namespace vantro::probe {
namespace {

constexpr std::string_view kCouldNotReach = "Couldn't reach ";
constexpr std::string_view kNoMcpResponse = "The server's reply didn't contain an MCP response.";
constexpr std::size_t kMaxErrorBody = 10 * 1024 * 1024;  // larger error bodies count as empty
constexpr std::size_t kErrorBodyShown = 300;
// No answer line comes close to this; a longer one ends the search.
constexpr std::size_t kMaxLine = 16 * 1024 * 1024;

// Later headers replace earlier ones of exactly the same name; names that
// differ only in letter case are sent side by side. The entry's headers
// carry its credentials, so they go only to the URL's own origin.
std::vector<platform::HttpHeader> request_headers(const HttpExchange& exchange, bool with_entry_headers) {
    std::vector<platform::HttpHeader> headers;
    auto set = [&](std::string_view name, std::string_view value) {
        for (auto& header : headers) {
            if (header.name == name) {
                header.value = value;
                return;
            }
        }
        headers.push_back({std::string(name), std::string(value)});
    };
    set("Content-Type", "application/json");
    set("Accept", "application/json, text/event-stream");
    set("MCP-Protocol-Version", exchange.protocol_version);
    if (with_entry_headers)
        for (const auto& [name, value] : exchange.headers) set(name, value);
    if (exchange.session_id) set("Mcp-Session-Id", *exchange.session_id);
    return headers;
}

std::string_view trim_white_space(std::string_view text) {
    constexpr std::string_view kWhiteSpace = " \t\r\n\f\v";
    std::size_t first = text.find_first_not_of(kWhiteSpace);
    if (first == std::string_view::npos) return {};
    std::size_t last = text.find_last_not_of(kWhiteSpace);
    return text.substr(first, last - first + 1);
}

// Reads one reply: the status decides what is kept of the body; with an
// expected id the body is searched line by line for the answer.
class ReplyReader final : public platform::HttpResponseHandler {
public:
    ReplyReader(std::optional<std::uint64_t> id, std::optional<std::string>& session_id)
        : expected_id_(id), session_id_(session_id) {}

    platform::BodyDecision on_head(const platform::HttpResponseHead& head) override {
        status_ = head.status;
        if (status_ == 401 || status_ == 403) return platform::BodyDecision::Stop;
        if (status_ >= 400) return platform::BodyDecision::Read;
        if (const std::string* session = head.header("mcp-session-id")) session_id_ = *session;
        if (!expected_id_) return platform::BodyDecision::Stop;
        const std::string* content_type = head.header("Content-Type");
        std::string_view type = content_type ? std::string_view(*content_type) : std::string_view("text/plain");
        type = type.substr(0, type.find(';'));
        event_stream_ = type.find("event-stream") != std::string_view::npos;
        return platform::BodyDecision::Read;
    }

    platform::BodyDecision on_body(std::string_view piece) override {
        if (status_ >= 400) {
            error_body_.append(piece);
            if (error_body_.size() <= kMaxErrorBody) return platform::BodyDecision::Read;
            error_body_.clear();
            return platform::BodyDecision::Stop;
        }
        while (!piece.empty()) {
            std::size_t newline = piece.find('\n');
            line_.append(piece.substr(0, newline));
            if (newline == std::string_view::npos) break;
            piece.remove_prefix(newline + 1);
            if (!take_line()) return platform::BodyDecision::Stop;
        }
        if (line_.size() > kMaxLine) {
            gave_up_ = true;
            return platform::BodyDecision::Stop;
        }
        return platform::BodyDecision::Read;
    }

    // The body ended without a line end after its last line.
    void finish_body() {
        if (!answer_ && !gave_up_ && !line_.empty()) take_line();
    }

    long status() const { return status_; }
    std::optional<json::Value>& answer() { return answer_; }
    std::string error_body() const { return utf8::replace_invalid(error_body_); }

private:
    // False when reading should stop: the answer was found or a line is
    // not valid UTF-8.
    bool take_line() {
        std::string line = std::move(line_);
        line_.clear();
        if (line.ends_with('\r')) line.pop_back();
        if (!utf8::is_valid(line)) {
            gave_up_ = true;
            return false;
        }
        std::string_view candidate = line;
        if (event_stream_) {
            if (!candidate.starts_with("data:")) return true;
            candidate = trim_white_space(candidate.substr(5));
        }
        auto value = json::parse(candidate);
        if (!value || !is_answer_to(*value, *expected_id_)) return true;
        answer_ = std::move(*value);
        return false;
    }

    std::optional<std::uint64_t> expected_id_;
    std::optional<std::string>& session_id_;
    long status_ = 0;
    bool event_stream_ = false;
    bool gave_up_ = false;
    std::string line_;
    std::string error_body_;
    std::optional<json::Value> answer_;
};

}  // namespace

// What came from the entry, the HTTP client or the server is masked in each
// message; the message's own wording is left alone.
Result<std::optional<json::Value>> post_message(HttpExchange& exchange, const json::Value& message,
                                                std::optional<std::uint64_t> id) {
    auto masked = [&](std::string_view text) { return mask_secrets(text, exchange.secrets); };
    ReplyReader reader(id, exchange.session_id);
    auto response = exchange.agent.post(exchange.url, json::write_compact(message), request_headers(exchange, true),
                                        request_headers(exchange, false), reader);
    if (!response)
        return fail(std::string(kCouldNotReach) + masked(url_for_display(exchange.url)) + ": " + masked(response.error()));

    const long status = reader.status();
    if (status == 401 || status == 403)
        return fail("The server refused the login (HTTP " + std::to_string(status) +
                    "). Check the password, token or application password.");
    if (status >= 400) {
        std::string body = response->body_failure ? std::string() : reader.error_body();
        // A secret that the cut would split is masked before it.
        return fail("The server answered HTTP " + std::to_string(status) + ". " +
                    tail_excerpt(masked(body), kErrorBodyShown));
    }
    if (!id) return std::optional<json::Value>();
    if (!response->body_failure) reader.finish_body();
    if (!reader.answer()) return fail(std::string(kNoMcpResponse));
    return std::move(reader.answer());
}

namespace {

using Clock = std::chrono::steady_clock;

Milliseconds since(Clock::time_point start) {
    return std::chrono::duration_cast<Milliseconds>(Clock::now() - start);
}

// One listing after the other, page by page. A request that got no response
// at all (the server is gone or hangs) ends the listings: each later one
// would wait as long again.
void list_everything(HttpExchange& exchange, const std::vector<Listing>& listings, const ProbeLimits& limits,
                     ProbeSuccess& success) {
    std::uint64_t next_id = 2;
    bool reachable = true;
    for (Listing listing : listings) {
        if (!reachable || limits.closing->requested()) {
            note_unanswered(success.details, listing, "not asked, since the server stopped answering.");
            continue;
        }
        const auto started = Clock::now();
        std::optional<std::string> cursor;
        for (std::size_t page = 1;; ++page) {
            const std::uint64_t id = next_id++;
            auto answer = post_message(exchange, list_message(id, method_of(listing), cursor), id);
            if (!answer) {
                reachable = !answer.error().starts_with(kCouldNotReach);
                note_unanswered(success.details, listing, answer.error());
                break;
            }
            cursor = take_page(success.details, listing, **answer, page);
            if (!cursor) {
                success.timings.set(listing, since(started));
                break;
            }
        }
    }
}

ProbeOutcome exchange_over_http(const HttpEndpoint& endpoint, const ProbeLimits& limits) {
    platform::HttpLimits http_limits{.per_request = limits.request_limit};
    http_limits.abandoned = [closing = limits.closing] { return closing->requested(); };
    HttpExchange exchange{.url = endpoint.url,
                          .headers = endpoint.headers,
                          .secrets = endpoint.secrets,
                          .session_id = std::nullopt,
                          .agent = platform::HttpAgent(std::move(http_limits))};
    const auto initializing = Clock::now();
    auto initialized = post_message(exchange, initialize_message(), 1);
    if (!initialized) return ProbeFailure{std::move(initialized).error(), ""};
    const json::Value& answer = **initialized;
    if (auto rejected = rejection_of(answer)) return ProbeFailure{mask_secrets(*rejected, exchange.secrets), ""};

    ProbeSuccess success;
    success.timings.start = Milliseconds(0);  // nothing to start; preparing is added by the caller
    success.timings.initialize = since(initializing);
    success.server_name = server_name_of(answer);
    success.server_version = server_version_of(answer);
    success.details = details_of_initialize(answer);
    // Only a version the probe speaks goes into the header; any other text
    // from the server could be no valid header value at all.
    if (const auto& agreed = success.details.protocol_version;
        agreed && std::ranges::find(kProtocolVersions, *agreed) != std::end(kProtocolVersions))
        exchange.protocol_version = *agreed;
    (void)post_message(exchange, initialized_notification(), std::nullopt);
    list_everything(exchange, declared_listings(answer), limits, success);
    success.tools = tool_names(success.details);
    return success;
}

}  // namespace

ProbeOutcome probe_http(const HttpEndpoint& endpoint, const ProbeLimits& limits) {
    ProbeOutcome outcome = exchange_over_http(endpoint, limits);
    if (std::holds_alternative<ProbeFailure>(outcome) && limits.closing->requested())
        return ProbeFailure{std::string(kStoppedForClosing), ""};
    return outcome;
}

}  // namespace vantro::probe
