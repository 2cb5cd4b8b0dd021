#pragma once
// An HTTP client for the remote server test: POST with the caller's headers,
// HTTPS with certificate verification, a limit on each whole request, and a
// body handed over piece by piece so the caller can stop reading early.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/result.h"

namespace vantro::platform {

struct HttpHeader {
    std::string name;
    std::string value;
};

struct HttpResponseHead {
    long status = 0;
    std::vector<HttpHeader> headers;
    // The first header with that name, compared without regard to letter case.
    const std::string* header(std::string_view name) const;
};

enum class BodyDecision { Read, Stop };

// Receives the final response (after redirects): its head once, then its
// body as it arrives. Stop abandons the rest and closes the connection.
class HttpResponseHandler {
public:
    virtual ~HttpResponseHandler() = default;
    virtual BodyDecision on_head(const HttpResponseHead& head) = 0;
    virtual BodyDecision on_body(std::string_view piece) = 0;
};

struct HttpResponse {
    HttpResponseHead head;
    // Why the body could not be read to its end (the time limit included).
    // Not set when the body ended or the handler stopped it.
    std::optional<std::string> body_failure;
};

struct HttpLimits {
    std::chrono::milliseconds per_request{25'000};  // connecting, sending, the head and the body
    long max_redirects = 5;                         // followed; the next one fails the request
    // Asked about once a second while a request runs; true ends it at once.
    std::function<bool()> abandoned{};
};

// One client for the requests of one test; it keeps its connections open
// between them. Not for use by two threads at once.
class HttpAgent {
public:
    explicit HttpAgent(HttpLimits limits = {});
    HttpAgent(const HttpAgent&) = delete;
    HttpAgent& operator=(const HttpAgent&) = delete;
    ~HttpAgent();

    // Sends the headers in the order given; after a redirect to another
    // origin (scheme, host and port), `headers_elsewhere` instead, so that
    // credentials meant for one server never reach another. The error is the
    // reason no response was obtained (name lookup, connection, TLS, the
    // time limit, a malformed header, too many redirects, a URL that is not
    // http or https).
    Result<HttpResponse> post(const std::string& url, std::string_view body, const std::vector<HttpHeader>& headers,
                              const std::vector<HttpHeader>& headers_elsewhere, HttpResponseHandler& handler);

private:
    struct Curl;
    std::unique_ptr<Curl> curl_;
    HttpLimits limits_;
};

}  // namespace vantro::platform
