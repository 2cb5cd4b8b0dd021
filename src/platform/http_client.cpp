// The HTTP client on libcurl. One easy handle per agent keeps connections
// alive between the requests of a test; every transfer is bounded in time.
#include "platform/http_client.h"

#include <curl/curl.h>
#include <dlfcn.h>

#include <chrono>
#include <cstdlib>
#include <mutex>

#include "platform/os.h"

namespace vantro::platform {
namespace {

// Sent as the User-Agent of every request.
constexpr std::string_view kUserAgent = "vantro/" VANTRO_VERSION;
// Requests to this machine never go through a proxy from the environment.
constexpr std::string_view kLoopbackHosts = "localhost,127.0.0.1,::1";

// libcurl is loaded when the first remote server is tested rather than
// linked: with it come its TLS, SSH, LDAP and Kerberos libraries, which
// would cost every start of the window and of `vantro call` several
// milliseconds and about 4 MiB, though most runs never test a remote server.
constexpr const char* kCurlLibrary = kCurrentOs == Os::MacOs ? "libcurl.4.dylib" : "libcurl.so.4";

// The functions used, by their libcurl names without the "curl_" prefix
// (curl_easy_setopt is also a type-checking macro, so the names must differ).
struct CurlApi {
    // Read only after load_curl has succeeded, which needs every pointer resolved.
    decltype(&::curl_global_init) global_init = nullptr;
    decltype(&::curl_free) free = nullptr;
    decltype(&::curl_slist_append) slist_append = nullptr;
    decltype(&::curl_slist_free_all) slist_free_all = nullptr;
    decltype(&::curl_url) url = nullptr;
    decltype(&::curl_url_cleanup) url_cleanup = nullptr;
    decltype(&::curl_url_set) url_set = nullptr;
    decltype(&::curl_url_get) url_get = nullptr;
    decltype(&::curl_url_strerror) url_strerror = nullptr;
    decltype(&::curl_easy_init) easy_init = nullptr;
    decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&::curl_easy_reset) easy_reset = nullptr;
    decltype(&::curl_easy_setopt) easy_setopt = nullptr;
    decltype(&::curl_easy_perform) easy_perform = nullptr;
    decltype(&::curl_easy_strerror) easy_strerror = nullptr;
};

// dlsym's untyped result is cast to the exact function pointer type of the member. A missing
// symbol yields null and false.
template <typename Function>
bool resolve(void* library, const char* name, Function& into) {
    into = reinterpret_cast<Function>(::dlsym(library, name));
    return into != nullptr;
}

// Loads and initialises libcurl once per process; later calls return the
// same functions or the same error.
Result<const CurlApi*> load_curl() {
    // Shared by every call: the first caller loads, concurrent callers wait in call_once, and
    // later callers read the stored result.
    static std::once_flag once;
    static CurlApi api;
    static std::string error;
    std::call_once(once, [] {
        // RTLD_NOW resolves the library's own symbols at load time, so a broken library fails
        // here. The handle is never closed, so the resolved pointers stay valid for the whole
        // process.
        void* library = ::dlopen(kCurlLibrary, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            const char* reason = ::dlerror();
            error = std::string("the HTTP client library could not be loaded (") + (reason ? reason : kCurlLibrary) + ")";
            return;
        }
        // The && chain stops at the first name that cannot be found, and any missing one is
        // reported as a library that is too old.
        const bool complete =
            resolve(library, "curl_global_init", api.global_init) && resolve(library, "curl_free", api.free) &&
            resolve(library, "curl_slist_append", api.slist_append) &&
            resolve(library, "curl_slist_free_all", api.slist_free_all) && resolve(library, "curl_url", api.url) &&
            resolve(library, "curl_url_cleanup", api.url_cleanup) && resolve(library, "curl_url_set", api.url_set) &&
            resolve(library, "curl_url_get", api.url_get) &&
            resolve(library, "curl_url_strerror", api.url_strerror) &&
            resolve(library, "curl_easy_init", api.easy_init) &&
            resolve(library, "curl_easy_cleanup", api.easy_cleanup) &&
            resolve(library, "curl_easy_reset", api.easy_reset) &&
            resolve(library, "curl_easy_setopt", api.easy_setopt) &&
            resolve(library, "curl_easy_perform", api.easy_perform) &&
            resolve(library, "curl_easy_strerror", api.easy_strerror);
        if (!complete) {
            error = std::string("the HTTP client library ") + kCurlLibrary + " is too old (7.85 or later is needed)";
            return;
        }
        // Global initialisation runs once, inside call_once, before any handle is made.
        if (api.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) error = "the HTTP client library could not be initialised";
    });
    // An empty error means success. Because error is static, later calls repeat the first outcome.
    if (!error.empty()) return fail(error);
    return &api;
}

// ASCII only and independent of the locale, as HTTP names and URL schemes are.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

// The HTTP token characters; a name with a space, colon, CR or LF is rejected.
bool is_token_character(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// Removes only spaces and tabs, the whitespace HTTP allows around header values.
std::string_view trim_space(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

using Clock = std::chrono::steady_clock;
using HeaderList = std::unique_ptr<curl_slist, decltype(&::curl_slist_free_all)>;
using ParsedUrl = std::unique_ptr<CURLU, decltype(&::curl_url_cleanup)>;

// The headers as curl takes them, checked so that nothing the caller passes
// can end a header line early or smuggle in another header.
Result<HeaderList> header_list(const CurlApi& curl, const std::vector<HttpHeader>& headers) {
    // The deleter is the dynamically loaded free function, because curl is not linked.
    HeaderList list(nullptr, curl.slist_free_all);
    for (const auto& [name, value] : headers) {
        bool valid_name = !name.empty();
        for (char c : name) valid_name = valid_name && is_token_character(c);
        if (!valid_name) return fail("invalid HTTP header name \"" + name + "\"");
        // The explicit length 3 makes the NUL one of the searched characters rather than the end
        // of the set.
        if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
            return fail("invalid value for the HTTP header \"" + name + "\"");
        // "Name;" is curl's way of sending a header with an empty value.
        std::string line = value.empty() ? name + ";" : name + ": " + value;
        // Appends to the list, yielding its head, or null on failure with the list left intact.
        curl_slist* extended = curl.slist_append(list.get(), line.c_str());
        if (extended == nullptr) return fail("out of memory");
        // The returned pointer heads the same list, so the old owner must let go before reset, or
        // the list would be freed.
        list.release();
        list.reset(extended);
    }
    return list;
}

constexpr std::string_view kWebSchemesOnly = "the URL must start with http:// or https://";

// Only http and https URLs, written out in full (no scheme is guessed).
Result<ParsedUrl> parse_web_url(const CurlApi& curl, const std::string& url) {
    // c_str() would silently cut the URL at an embedded NUL, so such a URL is refused.
    if (url.find('\0') != std::string::npos) return fail("the URL contains a NUL character");
    // A URL such as "example.com/mcp" is refused here before curl could guess a scheme for it.
    if (url.find("://") == std::string::npos) return fail(std::string(kWebSchemesOnly));
    ParsedUrl parsed(curl.url(), curl.url_cleanup);
    if (!parsed) return fail("out of memory");
    if (CURLUcode bad = curl.url_set(parsed.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME);
        bad != CURLUE_OK)
        return fail(curl.url_strerror(bad));
    char* scheme = nullptr;
    if (curl.url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) return fail(std::string(kWebSchemesOnly));
    const bool web = equal_ignoring_case(scheme, "http") || equal_ignoring_case(scheme, "https");
    curl.free(scheme);
    if (!web) return fail(std::string(kWebSchemesOnly));
    return parsed;
}

// Scheme, host and port, in the form in which two origins compare equal.
std::string origin_of(const CurlApi& curl, CURLU* url) {
    std::string origin;
    for (auto [part, flags] : {std::pair{CURLUPART_SCHEME, 0u}, std::pair{CURLUPART_HOST, 0u},
                               std::pair{CURLUPART_PORT, static_cast<unsigned>(CURLU_DEFAULT_PORT)}}) {
        char* text = nullptr;
        if (curl.url_get(url, part, &text, flags) == CURLUE_OK && text != nullptr) {
            for (const char* c = text; *c != '\0'; ++c) origin.push_back(lower(*c));
            curl.free(text);
        }
        origin.push_back('|');
    }
    return origin;
}

// Points `url` at the redirect's target, resolved against where it was.
Status follow_location(const CurlApi& curl, CURLU* url, const std::string& location) {
    if (location.find('\0') != std::string::npos) return fail("the server redirected to a malformed URL");
    if (CURLUcode bad = curl.url_set(url, CURLUPART_URL, location.c_str(), CURLU_NON_SUPPORT_SCHEME); bad != CURLUE_OK)
        return fail(std::string("the server redirected to a malformed URL (") + curl.url_strerror(bad) + ")");
    char* scheme = nullptr;
    if (curl.url_get(url, CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK)
        return fail("the server redirected to a malformed URL");
    const bool web = equal_ignoring_case(scheme, "http") || equal_ignoring_case(scheme, "https");
    curl.free(scheme);
    if (!web) return fail("the server redirected to a URL that is not http or https");
    return {};
}

// Other statuses, such as 300 or 304, are delivered to the handler as the final response.
bool is_followed_redirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::string no_proxy_hosts() {
    std::string hosts(kLoopbackHosts);
    for (const char* name : {"no_proxy", "NO_PROXY"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') hosts = std::string(value) + "," + hosts;
    }
    return hosts;
}

// Follows one transfer: picks out the head of the final response among
// interim (1xx) responses, notes a redirect instead of delivering it, and
// passes the body on.
struct Transfer {
    // One per attempt, so nothing of a redirect's response carries over into the next attempt.
    explicit Transfer(HttpResponseHandler& response_handler) : handler(response_handler) {}

    HttpResponseHandler& handler;
    // The head being parsed; delivered holds the one handed to the handler.
    HttpResponseHead current;
    HttpResponseHead delivered;
    bool head_delivered = false;
    bool stopped = false;
    std::optional<std::string> redirect_location;
    long redirect_status = 0;

    // A Stop from the handler makes the header callback return 0, which aborts the transfer.
    bool deliver_head() {
        delivered = current;
        head_delivered = true;
        stopped = handler.on_head(delivered) == BodyDecision::Stop;
        return !stopped;
    }

    // Curl passes every header line with its CRLF, including each status line and the blank line
    // ending each response.
    bool take_header_line(std::string_view line) {
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
        // A status line starts a new head, discarding any interim one. "HTTP/1.1 204 No Content"
        // and "HTTP/2 204" both give 204.
        if (line.starts_with("HTTP/")) {
            current = HttpResponseHead{};
            std::size_t space = line.find(' ');
            if (space != std::string_view::npos) current.status = std::strtol(line.data() + space + 1, nullptr, 10);
            return true;
        }
        // The end of a head: a 1xx head is skipped in favour of the next one, and a followed
        // redirect is only noted, so its own body is dropped unseen.
        if (line.empty()) {
            if (current.status >= 100 && current.status < 200) return true;
            if (const std::string* location = current.header("Location");
                location != nullptr && is_followed_redirect(current.status)) {
                redirect_location = *location;
                redirect_status = current.status;
                return true;
            }
            return deliver_head();
        }
        // An obsolete folded continuation line is joined to the previous header's value with one
        // space.
        if ((line.front() == ' ' || line.front() == '\t') && !current.headers.empty()) {
            current.headers.back().value += " ";
            current.headers.back().value += trim_space(line);
            return true;
        }
        std::size_t colon = line.find(':');
        // A line with no colon is neither a header nor a status line and is ignored.
        if (colon == std::string_view::npos) return true;
        current.headers.push_back(
            HttpHeader{std::string(line.substr(0, colon)), std::string(trim_space(line.substr(colon + 1)))});
        return true;
    }
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    // Returning anything other than length makes curl abort the transfer with a write error.
    return transfer.take_header_line(std::string_view(data, length)) ? length : 0;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    // Body bytes arriving before a delivered head belong to a redirect, and are accepted and
    // thrown away.
    if (!transfer.head_delivered) return length;  // the body of a redirect
    if (transfer.stopped) return 0;
    if (transfer.handler.on_body(std::string_view(data, length)) == BodyDecision::Stop) {
        transfer.stopped = true;
        return 0;
    }
    return length;
}

// The argument points at the std::function in limits_. Returning true from it makes this return 1,
// which makes curl abort the transfer.
int on_progress(void* abandoned, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return (*static_cast<const std::function<bool()>*>(abandoned))() ? 1 : 0;
}

}  // namespace

// api holds the load error when the library is unusable. handle stays null then, or when easy_init
// fails, and post checks both.
struct HttpAgent::Curl {
    Result<const CurlApi*> api = load_curl();
    std::unique_ptr<CURL, decltype(&::curl_easy_cleanup)> handle{nullptr, nullptr};
};

// Case-insensitive, and the first of several same-named headers wins. Null when the header is
// absent.
const std::string* HttpResponseHead::header(std::string_view name) const {
    for (const auto& header : headers)
        if (equal_ignoring_case(header.name, name)) return &header.value;
    return nullptr;
}

HttpAgent::HttpAgent(HttpLimits limits) : curl_(std::make_unique<Curl>()), limits_(limits) {
    if (curl_->api) curl_->handle = {(*curl_->api)->easy_init(), (*curl_->api)->easy_cleanup};
}

HttpAgent::~HttpAgent() = default;

Result<HttpResponse> HttpAgent::post(const std::string& url, std::string_view body,
                                     const std::vector<HttpHeader>& headers,
                                     const std::vector<HttpHeader>& headers_elsewhere, HttpResponseHandler& handler) {
    // Every call reports the same load error again, since load_curl is tried only once per
    // process.
    if (!curl_->api) return fail(curl_->api.error());
    const CurlApi& api = **curl_->api;
    CURL* curl = curl_->handle.get();
    if (curl == nullptr) return fail("the HTTP client could not be set up");
    ParsedUrl target = VANTRO_TRY(parse_web_url(api, url));
    HeaderList own_headers = VANTRO_TRY(header_list(api, headers));
    HeaderList other_headers = VANTRO_TRY(header_list(api, headers_elsewhere));

    // Computed once and reused for every redirect of this request.
    const std::string no_proxy = no_proxy_hosts();
    const std::string user_agent(kUserAgent);
    // The starting origin; each redirect target is compared with it to decide which header set is
    // sent.
    const std::string origin = origin_of(api, target.get());
    // One deadline covers all redirects. For example, with 10 s allowed and a first hop taking 4
    // s, the second hop gets 6000 ms.
    const auto deadline = Clock::now() + limits_.per_request;
    // Redirects are followed here rather than by curl, which would send the
    // caller's headers (all but Authorization and Cookie) to any host.
    bool left_origin = false;
    bool as_get = false;  // after a 303, which asks for a GET
    for (long followed = 0;; ++followed) {
        // Rounded up, so 0.3 ms left becomes 1 ms rather than 0, which curl would take as no
        // timeout at all. A non-positive value has already failed here.
        const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (remaining <= std::chrono::milliseconds::zero())
            return fail("Operation timed out after " + std::to_string(limits_.per_request.count()) + " milliseconds");

        Transfer transfer(handler);
        char error_buffer[CURL_ERROR_SIZE] = {};
        // Clears every option of the previous attempt while the connection, DNS and TLS session
        // caches survive for keep-alive.
        api.easy_reset(curl);  // keeps the open connections
        api.easy_setopt(curl, CURLOPT_CURLU, target.get());
        // Curl must not use signals for its timeouts, because requests run on worker threads.
        api.easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        api.easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
        api.easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
        api.easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(remaining.count()));
        api.easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
        api.easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
        // An empty value offers every encoding curl supports and has curl decode the body before
        // on_body sees it.
        api.easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
        api.easy_setopt(curl, CURLOPT_USERAGENT, user_agent.c_str());
        api.easy_setopt(curl, CURLOPT_NOPROXY, no_proxy.c_str());
        // A proxy's CONNECT response never reaches on_header, where its status line would be taken
        // for the server's response.
        api.easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
        if (as_get) {
            api.easy_setopt(curl, CURLOPT_HTTPGET, 1L);
        } else {
            // The size is given explicitly so a body containing NUL bytes is sent whole. Curl
            // reads body.data() without copying, so body must outlive easy_perform.
            api.easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
            api.easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
        }
        // Once any redirect has left the origin, headers_elsewhere is sent for the rest of the
        // chain, even if the chain returns to the origin.
        api.easy_setopt(curl, CURLOPT_HTTPHEADER, left_origin ? other_headers.get() : own_headers.get());
        api.easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
        api.easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
        api.easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
        api.easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
        api.easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer);
        // The progress callback is installed only when an abandonment check was supplied.
        if (limits_.abandoned) {
            api.easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
            api.easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
            api.easy_setopt(curl, CURLOPT_XFERINFODATA, &limits_.abandoned);
        }

        // Blocks until the response ends, the timeout passes, or a callback aborts.
        const CURLcode code = api.easy_perform(curl);
        // Nothing of this request may be used by the next one.
        api.easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
        api.easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
        api.easy_setopt(curl, CURLOPT_CURLU, nullptr);

        // Curl's error buffer is more specific than the generic text for the code, so it is
        // preferred when filled.
        std::string reason = error_buffer[0] != '\0' ? std::string(error_buffer) : std::string(api.easy_strerror(code));
        // A stop asked for by the handler counts as success, even though curl reports the abort as
        // a write error.
        if (transfer.stopped) return HttpResponse{transfer.delivered, std::nullopt};
        if (code == CURLE_OK && transfer.redirect_location) {
            // followed counts the redirects already taken; with max_redirects 3, the fourth
            // redirect response fails here.
            if (followed == limits_.max_redirects)
                return fail("Maximum (" + std::to_string(followed) + ") redirects followed");
            VANTRO_TRY(follow_location(api, target.get(), *transfer.redirect_location));
            left_origin = left_origin || origin_of(api, target.get()) != origin;
            // Only a 303 switches to GET, and every later hop then stays GET. After 301, 302, 307
            // or 308 the same body is posted again.
            as_get = as_get || transfer.redirect_status == 303;
            continue;
        }
        if (code == CURLE_OK) {
            // When a transfer ends without a delivered head, the last head seen is delivered now,
            // so the handler sees a head on this path.
            if (!transfer.head_delivered) transfer.deliver_head();
            return HttpResponse{transfer.delivered, std::nullopt};
        }
        // A failure after the head was delivered returns the response with the reason, so the
        // caller knows its body was cut short.
        if (transfer.head_delivered) return HttpResponse{transfer.delivered, std::move(reason)};
        // A failure before any head is an error for the whole request.
        return fail(std::move(reason));
    }
}

}  // namespace vantro::platform
