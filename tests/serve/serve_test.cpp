// `vantro serve` over real loopback HTTP: the printed address, the page, the
// command bridge, the requests it must refuse, and its answers while hostile
// connections are open.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "lib/closing.h"
#include "lib/json.h"
#include "probe/probe_support.h"
#include "shell/assets.h"
#include "support/temp_home.h"

namespace vantro::shell {
namespace {

struct HttpResponse {
    int status = 0;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
};

sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// One request on a fresh connection, with exactly the headers given. Every
// wait on the socket ends after ten seconds.
HttpResponse http(int port, const std::string& method, const std::string& path,
                  const std::vector<std::pair<std::string, std::string>>& headers, const std::string& body = "") {
    // The status stays 0 when the connection fails or the reply has no blank line ending its head,
    // so a test can tell "no answer" apart from any real HTTP status.
    HttpResponse response;
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The timeouts are set before connecting; a recv that times out returns -1, which ends the
    // read loop below with whatever had arrived.
    timeval limit{.tv_sec = 10, .tv_usec = 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    sockaddr_in address = loopback(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return response;
    }
    // The request is built by hand so each test controls exactly which headers go out;
    // Content-Length and "Connection: close" are always appended, and the server closing the
    // connection is what ends the read loop.
    std::string request = method + " " + path + " HTTP/1.1\r\n";
    for (const auto& [name, value] : headers) request += name + ": " + value + "\r\n";
    request += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    // send may take only part of the request, so the loop resumes at the offset; MSG_NOSIGNAL
    // turns a closed peer into an error instead of a SIGPIPE that would kill the test binary, and
    // any error stops sending while the reply is still read.
    for (std::size_t sent = 0; sent < request.size();) {
        ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    std::string raw;
    char buffer[8192];
    // Reads until the server closes the connection (recv returns 0), an error occurs or the
    // timeout expires.
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) raw.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);

    // The head ends at the first blank line; everything after it is the body.
    std::size_t head_end = raw.find("\r\n\r\n");
    if (head_end == std::string::npos || raw.size() < 12) return response;
    // The status code is the three characters after "HTTP/1.1 ": "HTTP/1.1 403 Forbidden" gives
    // substr(9, 3) = "403".
    response.status = std::stoi(raw.substr(9, 3));
    // Header lines start just after the status line.
    std::size_t line = raw.find("\r\n") + 2;
    while (line < head_end) {
        std::size_t end = raw.find("\r\n", line);
        std::string header = raw.substr(line, end - line);
        std::size_t colon = header.find(':');
        // Names are lower-cased so lookups such as headers["content-type"] match whatever case the
        // server sends; a header sent twice keeps only its last value.
        std::string name = header.substr(0, colon);
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // Spaces after the colon are skipped; a header with no value maps to "".
        std::size_t value = header.find_first_not_of(' ', colon + 1);
        response.headers[name] = value == std::string::npos ? "" : header.substr(value);
        line = end + 2;
    }
    // Because the connection is closed after one reply, the rest of the stream is the whole body.
    response.body = raw.substr(head_end + 4);
    return response;
}

// A running `vantro serve`, stopped when the test ends.
class ServeProcess {
public:
    // Forks, points the child's stdout at a pipe and runs the binary as "serve" plus extra_args;
    // the parent keeps the read end and waits for the first line. If the pipe cannot be made, pid_
    // stays -1 and line() is empty.
    explicit ServeProcess(std::vector<std::string> extra_args = {}) {
        int out[2];
        if (::pipe(out) != 0) return;
        pid_ = ::fork();
        // In the child both pipe ends are closed once stdout is a copy of the write end; the
        // parent closes its own write end too, so a read sees end of file once the child has
        // exited.
        if (pid_ == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            ::close(out[0]);
            ::close(out[1]);
            // VANTRO_BINARY is both the path given to execv and argv[0]; if exec fails the child
            // exits with 127, which wait_for_exit reports.
            std::vector<std::string> args = {VANTRO_BINARY, "serve"};
            args.insert(args.end(), extra_args.begin(), extra_args.end());
            std::vector<char*> argv;
            // The pointers refer into the strings of args, which live until execv replaces the
            // process.
            for (auto& arg : args) argv.push_back(arg.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        stdout_ = out[0];
        // Reading the line here means every test holds the printed address before it sends
        // anything; it is empty when the child printed nothing within 20 s, for example when it
        // exits on a bad option.
        line_ = read_line(std::chrono::seconds(20));
    }
    // Sends SIGTERM and blocks in waitpid, so the child neither outlives the test nor is left
    // unreaped; it does nothing when wait_for_exit already reaped it or the fork never happened.
    ~ServeProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
        if (stdout_ >= 0) ::close(stdout_);
    }

    const std::string& line() const { return line_; }
    // Only sends the signal; the caller reaps with wait_for_exit.
    void signal(int signal_number) const { ::kill(pid_, signal_number); }
    // Waits up to ten seconds for the process to end by itself; its exit
    // status, or -1 when it is still running (the destructor stops it).
    int wait_for_exit() {
        // 100 tries 100 ms apart give the ten-second bound.
        for (int tries = 0; tries < 100; ++tries) {
            int status = 0;
            pid_t ended = ::waitpid(pid_, &status, WNOHANG);
            if (ended == pid_) {
                // Cleared so the destructor neither signals nor waits on a process that has
                // already been reaped.
                pid_ = -1;
                // A process ended by a signal also yields -1.
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            // A waitpid error, such as there being no such child, ends the wait at once.
            if (ended < 0) return -1;
            ::usleep(100'000);
        }
        return -1;
    }

private:
    // Reads one byte at a time so nothing after the first newline is taken from the pipe; the 200
    // ms poll lets the deadline be checked even when the child is silent.
    std::string read_line(std::chrono::seconds limit) {
        std::string text;
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (text.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            pollfd ready{stdout_, POLLIN, 0};
            if (::poll(&ready, 1, 200) <= 0) continue;
            char c;
            // End of file (the child exited or closed stdout) or an error ends the line with what
            // has arrived.
            if (::read(stdout_, &c, 1) != 1) break;
            text.push_back(c);
        }
        // Only the trailing newline is stripped.
        if (!text.empty() && text.back() == '\n') text.pop_back();
        return text;
    }

    // -1 means there is no process to stop or reap.
    pid_t pid_ = -1;
    int stdout_ = -1;
    std::string line_;
};

// Port 0 and an empty token mean the line did not match.
struct Address {
    int port = 0;
    std::string token;
};

// "Vantro is serving on http://127.0.0.1:PORT/?token=TOKEN"
Address parse_address(const std::string& line) {
    Address address;
    const std::string prefix = "Vantro is serving on http://127.0.0.1:";
    if (!line.starts_with(prefix)) return address;
    std::size_t slash = line.find('/', prefix.size());
    // The port is the text between the prefix and the next slash; stoi throws if that text does
    // not start with a number.
    address.port = std::stoi(line.substr(prefix.size(), slash - prefix.size()));
    std::size_t token = line.find("/?token=", prefix.size());
    // The token is the rest of the line after the eight characters of "/?token=".
    if (token != std::string::npos) address.token = line.substr(token + 8);
    return address;
}

// Each test runs in a temporary home; SetUp sets PLXRD_CURSOR_CONFIG to cursor.json under root
// before any server is forked, and client_status later reports that same path as config_path.
class ServeTest : public test::TempHome {
protected:
    void SetUp() override {
        TempHome::SetUp();
        cursor_config = (root / "cursor.json").string();
        set_env("PLXRD_CURSOR_CONFIG", cursor_config);
    }

    static std::vector<std::pair<std::string, std::string>> api_headers(const Address& address,
                                                                        const std::string& token) {
        return {{"Host", "127.0.0.1:" + std::to_string(address.port)},
                {"Content-Type", "application/json"},
                {"X-Vantro-Token", token}};
    }

    std::string cursor_config;
};

// Two servers run at the same time, so each must have found its own port; each token must be 64
// lowercase hex characters, and the two must differ.
TEST_F(ServeTest, PrintsOneAddressWithAFreshTokenPerRun) {
    ServeProcess first;
    ServeProcess second;
    Address a = parse_address(first.line());
    Address b = parse_address(second.line());
    ASSERT_GT(a.port, 0) << first.line();
    ASSERT_GT(b.port, 0) << second.line();
    EXPECT_NE(a.port, b.port);
    EXPECT_EQ(a.token.size(), 64u);
    EXPECT_EQ(a.token.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(a.token, b.token);
}

TEST_F(ServeTest, ServesThePageWithItsPolicyAndTheOtherFilesWithTheirTypes) {
    ServeProcess serve;
    Address address = parse_address(serve.line());
    ASSERT_GT(address.port, 0) << serve.line();
    std::string host = "127.0.0.1:" + std::to_string(address.port);

    // The page is served at three targets (the bare root, the root with the token query and
    // /index.html), each with the same HTML type, policy and content.
    for (const std::string& request : {std::string("/"), "/?token=" + address.token, std::string("/index.html")}) {
        HttpResponse page = http(address.port, "GET", request, {{"Host", host}});
        EXPECT_EQ(page.status, 200) << request;
        EXPECT_EQ(page.headers["content-type"], "text/html; charset=utf-8");
        EXPECT_EQ(page.headers["content-security-policy"], kContentSecurityPolicy);
        // Connections only to where the page came from: no other loopback port.
        EXPECT_NE(page.headers["content-security-policy"].find("connect-src 'self';"), std::string::npos);
        // The embedded page is stored compressed, so the body is compared with its decompressed
        // form.
        EXPECT_EQ(page.body, *decompress(*find_embedded_file("/index.html")));
    }
    // Every other embedded file must come back with its own content type, without the page's
    // policy header and with its recorded size.
    for (const auto& file : embedded_files()) {
        if (file.is_page()) continue;
        HttpResponse response = http(address.port, "GET", std::string(file.path), {{"Host", host}});
        EXPECT_EQ(response.status, 200) << file.path;
        EXPECT_EQ(response.headers["content-type"], file.content_type) << file.path;
        EXPECT_FALSE(response.headers.contains("content-security-policy")) << file.path;
        EXPECT_EQ(response.body.size(), file.size) << file.path;
    }
    // An unknown path is a 404 even with a valid Host.
    EXPECT_EQ(http(address.port, "GET", "/no-such-file.js", {{"Host", host}}).status, 404);
}

TEST_F(ServeTest, AnswersCommandsWithTheToken) {
    ServeProcess serve;
    Address address = parse_address(serve.line());
    ASSERT_GT(address.port, 0) << serve.line();
    auto headers = api_headers(address, address.token);

    // A valid client_status call answers 200 with JSON whose first member is "ok", checked by
    // position and not only by presence, and whose "value" reports the configured path.
    HttpResponse status = http(address.port, "POST", "/api/call/client_status", headers, R"({"client":"cursor"})");
    ASSERT_EQ(status.status, 200) << status.body;
    EXPECT_EQ(status.headers["content-type"], "application/json");
    auto body = json::parse(status.body);
    ASSERT_TRUE(body.has_value()) << status.body;
    ASSERT_EQ(body->as_object().members().front().key, "ok");
    EXPECT_EQ(*body->find("ok"), json::Value(true));
    const json::Value* value = body->find("value");
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(*value->find("config_path"), json::Value(cursor_config));
    EXPECT_EQ(*value->find("access_granted"), json::Value(false));

    struct Case {
        std::string name;
        std::string body;
        std::string error;
    };
    // Failures of the command itself still answer 200 with ok false and an error that contains the
    // given text: an unknown name, list_servers without access, and a client that is a number
    // rather than a string.
    const Case failures[] = {
        {"no_such_command", "{}", "Unknown command \"no_such_command\""},
        {"list_servers", R"({"client":"cursor"})", "ACCESS_NOT_GRANTED"},
        {"client_status", R"({"client":7})", "client"},
    };
    for (const auto& failure : failures) {
        HttpResponse response = http(address.port, "POST", "/api/call/" + failure.name, headers, failure.body);
        EXPECT_EQ(response.status, 200) << failure.name;
        auto answer = json::parse(response.body);
        ASSERT_TRUE(answer.has_value()) << response.body;
        EXPECT_EQ(*answer->find("ok"), json::Value(false)) << response.body;
        ASSERT_TRUE(answer->find("error") && answer->find("error")->is_string()) << response.body;
        EXPECT_NE(answer->find("error")->as_string().find(failure.error), std::string::npos) << response.body;
    }

    // A body that is not valid JSON is refused with 400, and the reply is still JSON with ok
    // false.
    HttpResponse malformed = http(address.port, "POST", "/api/call/client_status", headers, "[1,");
    EXPECT_EQ(malformed.status, 400);
    EXPECT_EQ(json::parse(malformed.body)->find("ok")->as_bool(), false);
}

TEST_F(ServeTest, RefusesRequestsNotMeantForIt) {
    ServeProcess serve;
    Address address = parse_address(serve.line());
    ASSERT_GT(address.port, 0) << serve.line();
    std::string port = std::to_string(address.port);
    std::string wrong_token = address.token;
    // Flips only the last character, to '0' or to '1' if it was already '0', so the wrong token
    // has the right length and shares all but one character with the real one.
    wrong_token.back() = wrong_token.back() == '0' ? '1' : '0';

    struct Case {
        std::string what;
        std::vector<std::pair<std::string, std::string>> headers;
        int status;
    };
    // Each case changes a passing request in one respect; only the own http origin and a localhost
    // Host pass, while the token must come in the header and match in full.
    const Case cases[] = {
        {"token and own origin",
         {{"Host", "127.0.0.1:" + port}, {"Origin", "http://127.0.0.1:" + port}, {"X-Vantro-Token", address.token}},
         200},
        {"localhost as host", {{"Host", "localhost:" + port}, {"X-Vantro-Token", address.token}}, 200},
        {"no token", {{"Host", "127.0.0.1:" + port}}, 403},
        {"wrong token", {{"Host", "127.0.0.1:" + port}, {"X-Vantro-Token", wrong_token}}, 403},
        {"token as a prefix", {{"Host", "127.0.0.1:" + port}, {"X-Vantro-Token", address.token.substr(0, 32)}}, 403},
        {"token in the query only", {{"Host", "127.0.0.1:" + port}}, 403},
        {"other host", {{"Host", "attacker.example:" + port}, {"X-Vantro-Token", address.token}}, 403},
        {"host without port", {{"Host", "127.0.0.1"}, {"X-Vantro-Token", address.token}}, 403},
        {"other port", {{"Host", "127.0.0.1:1"}, {"X-Vantro-Token", address.token}}, 403},
        {"no host", {{"X-Vantro-Token", address.token}}, 403},
        {"other origin",
         {{"Host", "127.0.0.1:" + port}, {"Origin", "http://attacker.example"}, {"X-Vantro-Token", address.token}},
         403},
        {"null origin", {{"Host", "127.0.0.1:" + port}, {"Origin", "null"}, {"X-Vantro-Token", address.token}}, 403},
        {"https origin",
         {{"Host", "127.0.0.1:" + port}, {"Origin", "https://127.0.0.1:" + port}, {"X-Vantro-Token", address.token}},
         403},
    };
    for (const auto& c : cases) {
        // Only the query-only case puts the token in the target, and its headers carry none.
        std::string target = c.what == "token in the query only" ? "/api/call/client_status?token=" + address.token
                                                                 : "/api/call/client_status";
        HttpResponse response = http(address.port, "POST", target, c.headers, R"({"client":"cursor"})");
        EXPECT_EQ(response.status, c.status) << c.what << ": " << response.body;
    }
    // A foreign Host cannot read the page either (DNS rebinding).
    EXPECT_EQ(http(address.port, "GET", "/", {{"Host", "attacker.example:" + port}}).status, 403);
}

// Binding port 0 makes the kernel choose a free port, which getsockname reads back; the probe is
// closed so the server can take that port.
TEST_F(ServeTest, ListensOnTheChosenPort) {
    int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // sin_port is zero from the value-initialisation above, which asks for any free port.
    ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size), 0);
    int port = ntohs(address.sin_port);
    ::close(probe);

    ServeProcess serve({"--port", std::to_string(port)});
    EXPECT_EQ(parse_address(serve.line()).port, port) << serve.line();

    // The port is taken now: a second server says so and ends.
    ServeProcess clash({"--port", std::to_string(port)});
    // The clashing server prints no address and exits with 1, unlike the 2 a bad option gives.
    EXPECT_EQ(clash.line(), "");
    EXPECT_EQ(clash.wait_for_exit(), 1);
}

// The status of the answer to a request head sent alone, or 0 when none
// comes within `limit`.
int status_for_head(int port, const std::string& head, std::chrono::milliseconds limit) {
    // Only the head is sent and never a body, so any answer must come from the headers; 0 when
    // connecting or sending fails, when nothing arrives within the limit or when the reply does
    // not start with "HTTP/1.1 ".
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = loopback(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::send(fd, head.data(), head.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(head.size())) {
        ::close(fd);
        return 0;
    }
    std::string received;
    auto deadline = std::chrono::steady_clock::now() + limit;
    // Stops as soon as the status line's CRLF has arrived; the 50 ms poll lets the deadline be
    // checked.
    while (received.find("\r\n") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, 50) <= 0) continue;
        char buffer[256];
        ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        // The server closing the connection without a reply ends the wait.
        if (got <= 0) break;
        received.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    // "HTTP/1.1 413 Payload Too Large" gives 413.
    return received.starts_with("HTTP/1.1 ") && received.size() >= 12 ? std::stoi(received.substr(9, 3)) : 0;
}

TEST_F(ServeTest, RefusesFromTheHeadersBeforeReadingTheBody) {
    ServeProcess serve;
    Address address = parse_address(serve.line());
    ASSERT_GT(address.port, 0) << serve.line();
    const std::string host = "Host: 127.0.0.1:" + std::to_string(address.port) + "\r\n";
    const std::string token = "X-Vantro-Token: " + address.token + "\r\n";
    // The case with one byte more gets 413, so this length is within the limit and the 403 cases
    // must be refused for their other headers.
    const std::string announced = "Content-Length: 16777216\r\n";

    // Each head announces a body and none follows: the answer must come from the head alone.
    const std::pair<std::string, int> cases[] = {
        {host + announced, 403},
        {host + "X-Vantro-Token: wrong\r\n" + announced, 403},
        {"Host: attacker.example\r\n" + token + announced, 403},
        {host + "Origin: http://attacker.example\r\n" + token + announced, 403},
        {host + token + token + announced, 403},
        {host + token + "Content-Length: 16777217\r\n", 413},
        {host + token + "Transfer-Encoding: chunked\r\n", 411},
        {host + token + "Content-Length: 2\r\nContent-Length: 3\r\n", 400},
    };
    for (const auto& [headers, status] : cases) {
        // If the server waited for the announced body, no status would come within two seconds and
        // the case would see 0.
        const std::string head = "POST /api/call/client_status HTTP/1.1\r\n" + headers + "\r\n";
        EXPECT_EQ(status_for_head(address.port, head, std::chrono::milliseconds(2000)), status) << headers;
    }
}

// A socket connecting to the port without waiting for the connection.
int start_connecting(int port) {
    // The socket is non-blocking, so connect returns at once while the connection may still be in
    // progress; its result is ignored and callers either poll for POLLOUT or leave the socket
    // idle.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in address = loopback(port);
    ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    return fd;
}

TEST_F(ServeTest, AnswersWithinASecondWhileSlowAndIdleConnectionsAreOpen) {
    constexpr int kSlow = 150;
    constexpr int kIdle = 2000;
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    // Raises the soft descriptor limit to 4096 when the hard limit allows and never lowers it
    // (soft 1024 with hard 1048576 becomes 4096); the server forked afterwards inherits the raised
    // limit.
    limit.rlim_cur = std::max<rlim_t>(limit.rlim_cur, std::min<rlim_t>(limit.rlim_max, 4096));
    ::setrlimit(RLIMIT_NOFILE, &limit);
    // The test holds 150 + 2000 sockets, so it needs at least 2250 descriptors.
    if (limit.rlim_cur < kSlow + kIdle + 100) GTEST_SKIP() << "too few file descriptors allowed";

    ServeProcess serve;
    Address address = parse_address(serve.line());
    ASSERT_GT(address.port, 0) << serve.line();
    const std::string host = "127.0.0.1:" + std::to_string(address.port);

    // Each slow client starts a request and sends one more header line every 1.5 s.
    // One after the other, as a real client opens them; five seconds at most in all.
    std::vector<pollfd> slow;
    // All slow clients share one five-second deadline; once it passes, nobody waits for the
    // connection and the start line is sent anyway.
    auto connected_by = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (int i = 0; i < kSlow; ++i) {
        pollfd client{start_connecting(address.port), POLLOUT, 0};
        // Waits in 50 ms polls until the socket is writable, meaning connected, or the deadline
        // passes.
        while (std::chrono::steady_clock::now() < connected_by && ::poll(&client, 1, 50) == 0) {
        }
        const std::string start = "POST /api/call/client_status HTTP/1.1\r\nHost: " + host + "\r\n";
        ::send(client.fd, start.data(), start.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        slow.push_back(client);
    }
    // Every 1.5 s (15 steps of 100 ms, each checking for a stop) sends a new header line X-Line-N
    // to every slow client, so each request keeps making progress without ever finishing.
    std::jthread trickle([&slow](std::stop_token stop) {
        for (int line = 0; !stop.stop_requested(); ++line) {
            for (int step = 0; step < 15 && !stop.stop_requested(); ++step)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const std::string header = "X-Line-" + std::to_string(line) + ": x\r\n";
            for (const auto& client : slow)
                ::send(client.fd, header.data(), header.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        }
    });
    // 1.7 s lets the first round of header lines go out before the first timed request.
    std::this_thread::sleep_for(std::chrono::milliseconds(1700));

    // Measures in milliseconds the whole request, from connecting to the server closing, and
    // expects a 200.
    auto timed_request = [&] {
        auto started = std::chrono::steady_clock::now();
        HttpResponse response = http(address.port, "POST", "/api/call/client_status",
                                     api_headers(address, address.token), R"({"client":"cursor"})");
        EXPECT_EQ(response.status, 200) << response.body;
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    };
    const double with_slow_ms = timed_request();
    EXPECT_LT(with_slow_ms, 1000.0);
    RecordProperty("answer_ms_with_150_slow_connections", std::to_string(with_slow_ms));

    std::vector<int> idle;
    // These 2000 sockets never send anything, and some may still be connecting.
    for (int i = 0; i < kIdle; ++i) idle.push_back(start_connecting(address.port));
    const double with_idle_ms = timed_request();
    EXPECT_LT(with_idle_ms, 1000.0);
    RecordProperty("answer_ms_with_2000_idle_connections_too", std::to_string(with_idle_ms));

    // The thread is stopped and joined before the slow sockets are closed, so it never sends on
    // descriptors that are already closed.
    trickle.request_stop();
    trickle.join();
    for (const auto& client : slow) ::close(client.fd);
    for (int fd : idle) ::close(fd);
}

// Asked to end while a server is under test, `vantro serve` stops that
// server (it neither reads its input nor heeds SIGTERM, so it would live on)
// and exits within the closing bound.
TEST_F(ServeTest, EndingStopsAServerUnderTestAndExitsSoon) {
    ServeProcess serve;
    Address address = parse_address(serve.line());
    ASSERT_GT(address.port, 0) << serve.line();
    const auto group_file = root / "group";
    // The shell writes its own pid to group_file (passed to it as $0), ignores SIGTERM and loops
    // forever; that pid is later handed to group_is_gone.
    const json::Value entry = json::Object{
        {"command", "sh"},
        {"args", json::Array{"-c", "echo $$ > \"$0\"; trap '' TERM; while :; do sleep 1; done", group_file.string()}},
    };
    const std::string body = json::write_compact(json::Object{{"entry", entry}});
    // The call runs on its own thread because it does not answer while the server it started is
    // running; the thread is joined at the end of the test.
    std::jthread request(
        [&] { http(address.port, "POST", "/api/call/test_server", api_headers(address, address.token), body); });
    // Waits up to 200 × 50 ms = 10 s for the pid to be written.
    for (int tries = 0; tries < 200 && probe_test::read_file(group_file).empty(); ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::string group = probe_test::read_file(group_file);
    ASSERT_FALSE(group.empty()) << "the server under test did not start";

    const auto asked = std::chrono::steady_clock::now();
    // Serve must exit with status 0, and take less than kClosingWait from the signal to its exit.
    serve.signal(SIGTERM);
    EXPECT_EQ(serve.wait_for_exit(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, kClosingWait);
    // On failure the members of the group that are still alive are printed.
    EXPECT_TRUE(probe_test::group_is_gone(std::stoi(group)))
        << ::testing::PrintToString(probe_test::live_members_of_group(std::stoi(group)));
}

TEST_F(ServeTest, RejectsABadPortOption) {
    // Zero, a number above 65535, trailing non-digits, a negative number and an empty value must
    // each print no address and exit with 2.
    for (std::string bad : {"0", "65536", "12ab", "-1", ""}) {
        ServeProcess serve({"--port", bad});
        EXPECT_EQ(serve.line(), "") << bad;
        EXPECT_EQ(serve.wait_for_exit(), 2) << bad;
    }
}

}  // namespace
}  // namespace vantro::shell
