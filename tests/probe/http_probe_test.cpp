// The streamable HTTP test against a scripted loopback endpoint and against
// the reference server's streamable HTTP mode.
#include "probe/http_probe.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>

#include "probe_support.h"

namespace vantro::probe {
namespace {

using namespace probe_test;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// One scripted endpoint for the whole suite; each request is logged.
class HttpProbeTest : public ::testing::Test {
protected:
    // Starts one scripted endpoint for every test in the suite: node runs the fake server script
    // with the path of the request log as its argument, in its own process group. An ASSERT
    // failing here only returns from this function, so server_ or base_ can be left unset for the
    // tests that follow.
    static void SetUpTestSuite() {
        // This must run before anything computes the search path, because the path is kept once
        // computed.
        isolate_environment();
        folder_ = new TempFolder;
        platform::LaunchRequest request{.program = "node",
                                        .arguments = {fake_http_server(), (*folder_ / "requests").string()},
                                        .group = platform::ProcessGroup::OwnGroup};
        auto started = platform::ChildProcess::start(request);
        ASSERT_TRUE(started.has_value()) << started.error().reason;
        server_ = new platform::ChildProcess(std::move(*started));
        // An empty marker matches any line, so the first complete line the endpoint prints on its
        // standard output within 20 seconds is taken as the port.
        auto port = wait_for_line(server_->take_output().get(), "", 20s);
        ASSERT_TRUE(port.has_value()) << "the scripted endpoint did not start";
        base_ = "http://127.0.0.1:" + *port;
    }

    static void TearDownTestSuite() {
        // The server goes first, so its process is gone before the folder holding its request log
        // is removed.
        delete server_;  // kills and reaps it
        delete folder_;
    }

    // Each test starts without a request log, so requests() sees only that test's traffic; when
    // there is no log yet, remove just returns false.
    void SetUp() override { std::filesystem::remove(*folder_ / "requests"); }

    // Joins the suite's base URL with path, so each test names only the endpoint's route, such as
    // "/plain".
    static ProbeOutcome probe(std::string_view path, HeaderPairs headers = {}, const ProbeLimits& limits = {}) {
        return probe_http(HttpEndpoint{base_ + std::string(path), std::move(headers)}, limits);
    }

    struct Request {
        std::string path;
        // Kept as a list rather than a map, so repeated names and names differing only in case
        // both stay visible.
        std::vector<std::pair<std::string, std::string>> headers;  // as sent, in order
        std::string body;
    };

    // Reads the log as one JSON object per line and skips lines that don't parse. Headers are
    // logged as one flat array of alternating names and values, so ["Accept","x","Host","h"]
    // becomes two pairs.
    static std::vector<Request> requests() {
        std::vector<Request> out;
        std::istringstream lines(read_file(*folder_ / "requests"));
        for (std::string line; std::getline(lines, line);) {
            auto logged = json::parse(line);
            if (!logged) continue;
            Request request{logged->find("path")->as_string(), {}, logged->find("body")->as_string()};
            const auto& raw = logged->find("headers")->as_array();
            // Testing i + 1 against the size stops an empty array from underflowing and drops a
            // trailing name that has no value.
            for (std::size_t i = 0; i + 1 < raw.size(); i += 2)
                request.headers.emplace_back(raw[i].as_string(), raw[i + 1].as_string());
            out.push_back(std::move(request));
        }
        return out;
    }

    // Matches names exactly and case-sensitively, so "Accept" and "accept" are collected apart,
    // each list in sent order.
    static std::vector<std::string> header_values(const Request& request, std::string_view name) {
        std::vector<std::string> values;
        for (const auto& [key, value] : request.headers)
            if (key == name) values.push_back(value);
        return values;
    }

    // These are shared by all tests of the suite and live from SetUpTestSuite to
    // TearDownTestSuite.
    static inline TempFolder* folder_ = nullptr;
    static inline platform::ChildProcess* server_ = nullptr;
    static inline std::string base_;
};

// A failed outcome is recorded as a non-fatal failure, and a default ProbeSuccess is returned. The
// caller's checks then run against empty values instead of throwing on a wrong variant access.
ProbeSuccess success_of(const ProbeOutcome& outcome) {
    if (const auto* failure = std::get_if<ProbeFailure>(&outcome)) ADD_FAILURE() << "failed: " << failure->error;
    static const ProbeSuccess kNone;
    const auto* success = std::get_if<ProbeSuccess>(&outcome);
    return success ? *success : kNone;
}

// This is the counterpart of success_of. A success yields a text that no expected message matches,
// so the caller's check fails and shows it. A failure must also come with no error output.
std::string error_of(const ProbeOutcome& outcome) {
    const auto* failure = std::get_if<ProbeFailure>(&outcome);
    if (failure == nullptr) return "(the test succeeded)";
    EXPECT_EQ(failure->error_output, "");
    return failure->error;
}

TEST_F(HttpProbeTest, UnderstandsPlainJsonAndEventStreams) {
    ProbeLimits limits;
    // The event stream stays open after the answer: only reading stops at
    // the first matching message makes this pass within the limit.
    limits.request_limit = 5s;
    // "/moved" is redirected to "/plain" on the same origin, as EntryHeadersStayWithTheirOrigin
    // shows, so a followed redirect must give the same answer.
    for (std::string_view path : {"/plain", "/events", "/moved"}) {
        SCOPED_TRACE(path);
        const ProbeSuccess success = success_of(probe(path, {}, limits));
        EXPECT_EQ(success.server_name, "fake-http");
        EXPECT_EQ(success.server_version, "0.9.1");
        EXPECT_THAT(success.tools, ElementsAre("search", "fetch"));
        EXPECT_EQ(success.error_output, "");
    }
}

TEST_F(HttpProbeTest, SendsTheMessagesAndHeadersInOrder) {
    // The list holds Accept twice, differing only in case, and one header with an empty value, to
    // show which of them reach the wire.
    HeaderPairs headers = {{"Authorization", "Bearer abc"}, {"Accept", "application/json"}, {"accept", "text/plain"},
                           {"X-Empty", ""}};
    success_of(probe("/plain", headers));
    auto sent = requests();
    // There are three requests: initialize, the initialized notification, then tools/list. The
    // session header stays absent because this route never hands out a session id.
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].body,
              R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-11-25","capabilities":{},"clientInfo":{"name":"vantro","version":"0.1.0"}}})");
    EXPECT_EQ(sent[1].body, R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
    EXPECT_EQ(sent[2].body, R"({"jsonrpc":"2.0","id":2,"method":"tools/list","params":{}})");
    for (const auto& request : sent) {
        EXPECT_THAT(header_values(request, "Content-Type"), ElementsAre("application/json"));
        // The entry's Accept replaced the fixed one; its lower-case accept went along beside it.
        EXPECT_THAT(header_values(request, "Accept"), ElementsAre("application/json"));
        EXPECT_THAT(header_values(request, "accept"), ElementsAre("text/plain"));
        // The newest version is offered; the version the server agreed to follows.
        EXPECT_THAT(header_values(request, "MCP-Protocol-Version"),
                    ElementsAre(&request == &sent[0] ? "2025-11-25" : "2025-06-18"));
        EXPECT_THAT(header_values(request, "Authorization"), ElementsAre("Bearer abc"));
        EXPECT_THAT(header_values(request, "X-Empty"), ElementsAre(""));
        EXPECT_THAT(header_values(request, "Mcp-Session-Id"), ::testing::IsEmpty());
    }
}

// Credentials the entry supplies go along a redirect within the origin,
// and no further.
TEST_F(HttpProbeTest, EntryHeadersStayWithTheirOrigin) {
    const HeaderPairs headers = {{"X-Api-Key", "key-1"}, {"Authorization", "Bearer token-1"}};
    // "/moved" redirects within the origin, so the headers go along. "/elsewhere" redirects to
    // localhost, a different host and so a different origin, where they must be dropped.
    const std::pair<std::string_view, bool> cases[] = {{"/moved", true}, {"/elsewhere", false}};
    for (const auto& [path, carried] : cases) {
        SCOPED_TRACE(path);
        // The log is cleared for each case, since SetUp runs only once for the whole loop.
        std::filesystem::remove(*folder_ / "requests");
        const ProbeSuccess success = success_of(probe(path, headers));
        EXPECT_THAT(success.tools, ElementsAre("search", "fetch"));
        const auto sent = requests();
        // Three messages, each logged at the first path and again at "/plain", where both routes
        // send it.
        ASSERT_EQ(sent.size(), 6u);  // each message, then again where it was sent on to
        for (const auto& request : sent) {
            SCOPED_TRACE(request.path);
            const bool redirected = request.path == "/plain";
            // Original requests always carry the entry's headers; a redirected one carries them
            // only in the same-origin case.
            const bool expected = !redirected || carried;
            EXPECT_EQ(header_values(request, "X-Api-Key").size(), expected ? 1u : 0u);
            EXPECT_EQ(header_values(request, "Authorization").size(), expected ? 1u : 0u);
            // Only initialize offers the newest version. The notification's method name also
            // contains "initialize", so its body is excluded by the "notifications" check.
            EXPECT_THAT(header_values(request, "MCP-Protocol-Version"),
                        ElementsAre(request.body.find("initialize") != std::string::npos &&
                                            request.body.find("notifications") == std::string::npos
                                        ? "2025-11-25"
                                        : "2025-06-18"));
            // The Host header shows which name the request reached. Only the cross-origin redirect
            // lands on "localhost:".
            EXPECT_THAT(header_values(request, "Host"),
                        ElementsAre(StartsWith(redirected && !carried ? "localhost:" : "127.0.0.1:")));
        }
    }
}

// Text that came from a variable or a header value never shows in a
// message, nor do a URL's query values and user-info.
TEST_F(HttpProbeTest, SecretsAreMaskedInMessages) {
    // This gives ${API_KEY} a known value, so the checks can search every message for it.
    ScopedVariable key("API_KEY", "sk-live-123");
    // free_loopback_port binds and closes its socket, so nothing listens there and connecting
    // fails at once with a "Couldn't reach" message.
    const std::string closed = "http://127.0.0.1:" + std::to_string(free_loopback_port());
    // Masking covers every query value, even the harmless "plan=free", as well as user-info, a
    // path segment filled from a variable, and a header value the endpoint echoes back. That
    // echoed value is masked whether it was expanded or written literally.
    const std::pair<json::Value, std::string> cases[] = {
        {json::Object{{"url", closed + "/mcp?api_key=${API_KEY}&plan=free"}},
         "Couldn't reach " + closed + "/mcp?api_key=••••&plan=••••: "},
        {json::Object{{"url", "http://me:pa55@" + closed.substr(7) + "/mcp"}},
         "Couldn't reach http://••••@" + closed.substr(7) + "/mcp: "},
        {json::Object{{"url", closed + "/${API_KEY}/mcp"}}, "Couldn't reach " + closed + "/••••/mcp: "},
        {json::Object{{"url", base_ + "/echo-key"}, {"headers", json::Object{{"X-Api-Key", "${API_KEY}"}}}},
         "The server answered HTTP 400. unknown key ••••"},
        {json::Object{{"url", base_ + "/echo-key"}, {"headers", json::Object{{"X-Api-Key", "literal-key"}}}},
         "The server answered HTTP 400. unknown key ••••"},
    };
    for (const auto& [entry, start] : cases) {
        // probe_entry takes the raw JSON entry, so expansion, the probe and masking are all
        // checked together.
        const std::string error = error_of(probe_entry(entry));
        EXPECT_THAT(error, StartsWith(start));
        EXPECT_THAT(error, Not(HasSubstr("sk-live"))) << error;
        EXPECT_THAT(error, Not(HasSubstr("pa55"))) << error;
        EXPECT_THAT(error, Not(HasSubstr("literal-key"))) << error;
    }
}

// The endpoint gives a session id in its answer to initialize. The notification and tools/list
// must both send it back, and initialize itself must not carry one.
TEST_F(HttpProbeTest, SessionIdIsSentBackOnLaterRequests) {
    const ProbeSuccess success = success_of(probe("/session"));
    EXPECT_THAT(success.tools, ElementsAre("search", "fetch"));
    auto sent = requests();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_THAT(header_values(sent[0], "Mcp-Session-Id"), ::testing::IsEmpty());
    EXPECT_THAT(header_values(sent[1], "Mcp-Session-Id"), ElementsAre("session-42"));
    EXPECT_THAT(header_values(sent[2], "Mcp-Session-Id"), ElementsAre("session-42"));
}

TEST_F(HttpProbeTest, Failures) {
    // Every message must match exactly. For "/broken" the long body is cut, keeping its last 300
    // characters behind an ellipsis: 290 'e's and then ten digits. An empty body leaves nothing
    // after the status. 401 and 403 share one login message.
    const std::pair<std::string_view, std::string> cases[] = {
        {"/spread", "The server's reply didn't contain an MCP response."},
        {"/accepted", "The server's reply didn't contain an MCP response."},
        {"/unauthorized",
         "The server refused the login (HTTP 401). Check the password, token or application password."},
        {"/forbidden", "The server refused the login (HTTP 403). Check the password, token or application password."},
        {"/missing", "The server answered HTTP 404. Not Found: /missing"},
        {"/broken", "The server answered HTTP 500. …" + std::string(290, 'e') + "0123456789"},
        {"/empty-error", "The server answered HTTP 502. "},
        {"/reject", R"(Server rejected initialize: {"code":-32600,"message":"bad"})"},
    };
    for (const auto& [path, error] : cases) EXPECT_EQ(error_of(probe(path)), error) << path;
}

TEST_F(HttpProbeTest, NoResponse) {
    const std::string closed = "http://127.0.0.1:" + std::to_string(free_loopback_port()) + "/mcp";
    struct Case {
        std::string url;
        HeaderPairs headers;
        std::string reason;  // the start of the client's description
    };
    // An empty reason accepts any text from the client; the size check below still demands that
    // some reason follows the colon.
    const Case cases[] = {
        {closed, {}, ""},
        {base_ + "/hang", {}, "Operation timed out"},
        {base_ + "/loop", {}, "Maximum (5) redirects followed"},
        {base_ + "/plain", {{"Bad Name", "x"}}, "invalid HTTP header name \"Bad Name\""},
        {base_ + "/plain", {{"X-Token", "a\r\nInjected: yes"}}, "invalid value for the HTTP header \"X-Token\""},
        {"127.0.0.1:8080/mcp", {}, "the URL must start with http:// or https://"},
        {"ftp://127.0.0.1/mcp", {}, "the URL must start with http:// or https://"},
    };
    for (const auto& c : cases) {
        ProbeLimits limits;
        // Only the hanging route gets a short limit, so that case costs one second instead of the
        // default.
        if (c.url.ends_with("/hang")) limits.request_limit = 1s;
        std::string error = error_of(probe_http(HttpEndpoint{c.url, c.headers}, limits));
        EXPECT_THAT(error, StartsWith("Couldn't reach " + c.url + ": " + c.reason));
        EXPECT_GT(error.size(), ("Couldn't reach " + c.url + ": ").size()) << "no reason given";
    }
    // The log was cleared in SetUp, so any "/plain" entry here means a header with a bad name or
    // with CR/LF was sent instead of being refused before sending.
    for (const auto& request : requests()) EXPECT_NE(request.path, "/plain") << "a malformed header was sent";
}

TEST_F(HttpProbeTest, ListsEverythingTheServerDeclares) {
    // "/rich" agrees to an older protocol version than the one offered.
    expect_rich_details(success_of(probe("/rich")));
    for (const auto& request : requests()) {
        if (request.body.find("/list") != std::string::npos) {
            // Every listing request must carry the version the endpoint agreed to, not the one the
            // client offered.
            EXPECT_THAT(header_values(request, "MCP-Protocol-Version"), ElementsAre("2025-03-26"));
        }
    }
}

// A server that answers initialize and then hangs costs one request's limit,
// not one for each listing.
TEST_F(HttpProbeTest, ListingsStopWhenTheServerStopsAnswering) {
    ProbeLimits limits;
    limits.request_limit = 1s;
    const auto started = std::chrono::steady_clock::now();
    const ProbeSuccess success = success_of(probe("/then-silent", {}, limits));
    // Initialize is answered, then one listing waits out its one-second limit. Staying under 2.5
    // seconds shows that the later listings were not also each given their full limit.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2500ms);
    // There is one note per listing: the first records the timed-out tools/list, the last a
    // listing that was skipped.
    ASSERT_EQ(success.details.notes.size(), 4u);
    EXPECT_THAT(success.details.notes[0], StartsWith("tools/list gave no answer: Couldn't reach"));
    EXPECT_EQ(success.details.notes[3], "prompts/list gave no answer: not asked, since the server stopped answering.");
}

// The reference server in its streamable HTTP mode, on a free loopback port.
TEST(ReferenceHttpServer, ReportsItsNameAndTools) {
    // This test lies outside the fixture, so it isolates the environment itself.
    isolate_environment();
    ReferenceHttp reference;
    // The helper's ASSERTs only return from the helper, so this stops the test when the server did
    // not start.
    ASSERT_NO_FATAL_FAILURE(start_reference_http_server(reference));
    const ProbeSuccess success =
        success_of(probe_http(HttpEndpoint{reference.url, {}}, {}));
    EXPECT_EQ(success.server_name, "mcp-servers/everything");
    EXPECT_TRUE(success.server_version.has_value());
    EXPECT_THAT(success.tools, ::testing::Contains("echo"));
    EXPECT_EQ(success.error_output, "");
}

// Closing the application ends a test waiting on a silent endpoint within
// about a second, not after the request's 25 seconds.
TEST_F(HttpProbeTest, ClosingEndsARunningTest) {
    Closing closing;
    ProbeLimits limits;
    limits.closing = &closing;
    // The probe runs on its own thread, so this thread can ask for closing while the request waits
    // on "/hang".
    auto running = std::async(std::launch::async, [&] { return probe("/hang", {}, limits); });
    std::this_thread::sleep_for(300ms);  // the request is under way
    const auto asked = std::chrono::steady_clock::now();
    closing.request();
    // The ten-second bound turns a probe that never ends into a failure instead of a stuck test.
    ASSERT_EQ(running.wait_for(10s), std::future_status::ready);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 2500ms);
    EXPECT_EQ(error_of(running.get()), kStoppedForClosing);
}

}  // namespace
}  // namespace vantro::probe
