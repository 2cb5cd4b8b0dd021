// `vantro serve` over real loopback HTTP: the printed address, the page, the
// command bridge and the requests it must refuse.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "lib/json.h"
#include "shell/assets.h"
#include "support/temp_home.h"

namespace vantro::shell {
namespace {

// Status 0 means no connection or no complete reply head; header names are stored lower-cased.
struct HttpResponse {
    int status = 0;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
};

// One request on a fresh connection, with exactly the headers given.
HttpResponse http(int port, const std::string& method, const std::string& path,
                  const std::vector<std::pair<std::string, std::string>>& headers, const std::string& body = "") {
    // Stays with status 0 when connect fails or no blank line ends the reply head.
    HttpResponse response;
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return response;
    }
    // Built by hand so the test chooses every header; Content-Length and "Connection: close" are
    // always added, so the server closing the socket ends the reply.
    std::string request = method + " " + path + " HTTP/1.1\r\n";
    for (const auto& [name, value] : headers) request += name + ": " + value + "\r\n";
    request += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    // Partial sends resume at the offset; MSG_NOSIGNAL turns a closed peer into an error instead
    // of SIGPIPE, and the reply is still read after an error.
    for (std::size_t sent = 0; sent < request.size();) {
        ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    std::string raw;
    char buffer[8192];
    // Reads until the server closes the connection or recv fails.
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) raw.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);

    std::size_t head_end = raw.find("\r\n\r\n");
    if (head_end == std::string::npos || raw.size() < 12) return response;
    // The three characters after "HTTP/1.1 " are the code: "HTTP/1.1 404 Not Found" gives 404.
    response.status = std::stoi(raw.substr(9, 3));
    std::size_t line = raw.find("\r\n") + 2;
    while (line < head_end) {
        std::size_t end = raw.find("\r\n", line);
        std::string header = raw.substr(line, end - line);
        std::size_t colon = header.find(':');
        // Lower-cased names make lookups case-blind; a repeated header keeps its last value.
        std::string name = header.substr(0, colon);
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        std::size_t value = header.find_first_not_of(' ', colon + 1);
        response.headers[name] = value == std::string::npos ? "" : header.substr(value);
        line = end + 2;
    }
    // With one reply per connection, everything after the blank line is the body.
    response.body = raw.substr(head_end + 4);
    return response;
}

// A running `vantro serve`, stopped when the test ends.
class ServeProcess {
public:
    // Forks and runs the binary as "serve" plus extra_args with stdout on a pipe, then reads the
    // first line; pid_ stays -1 if the pipe cannot be made.
    explicit ServeProcess(std::vector<std::string> extra_args = {}) {
        int out[2];
        if (::pipe(out) != 0) return;
        pid_ = ::fork();
        // In the child the pipe ends are closed after dup2, so stdout is the only write end left
        // and the parent sees end of file once the child exits.
        if (pid_ == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            ::close(out[0]);
            ::close(out[1]);
            // execv gets VANTRO_BINARY both as path and as argv[0]; a failed exec exits with 127.
            std::vector<std::string> args = {VANTRO_BINARY, "serve"};
            args.insert(args.end(), extra_args.begin(), extra_args.end());
            std::vector<char*> argv;
            for (auto& arg : args) argv.push_back(arg.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        stdout_ = out[0];
        // Empty when nothing was printed within 20 s, as with a rejected option.
        line_ = read_line(std::chrono::seconds(20));
    }
    // SIGTERM and a blocking waitpid leave no child running or unreaped; skipped once
    // wait_for_exit has reaped it.
    ~ServeProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
        if (stdout_ >= 0) ::close(stdout_);
    }

    const std::string& line() const { return line_; }
    // Waits up to ten seconds for the process to end by itself; its exit
    // status, or -1 when it is still running (the destructor stops it).
    int wait_for_exit() {
        // 100 polls 100 ms apart make the ten seconds.
        for (int tries = 0; tries < 100; ++tries) {
            int status = 0;
            pid_t ended = ::waitpid(pid_, &status, WNOHANG);
            if (ended == pid_) {
                // Cleared so the destructor does not signal or wait on a reaped pid.
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            // A waitpid error ends the wait early.
            if (ended < 0) return -1;
            ::usleep(100'000);
        }
        return -1;
    }

private:
    // Reads byte by byte so nothing past the first newline is consumed; each poll lasts 200 ms so
    // the deadline is checked.
    std::string read_line(std::chrono::seconds limit) {
        std::string text;
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (text.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            pollfd ready{stdout_, POLLIN, 0};
            if (::poll(&ready, 1, 200) <= 0) continue;
            char c;
            // End of file or an error ends the line early.
            if (::read(stdout_, &c, 1) != 1) break;
            text.push_back(c);
        }
        if (!text.empty() && text.back() == '\n') text.pop_back();
        return text;
    }

    pid_t pid_ = -1;
    int stdout_ = -1;
    std::string line_;
};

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
    // stoi parses the text between the prefix and the first slash, and throws if that text does
    // not start with a number.
    address.port = std::stoi(line.substr(prefix.size(), slash - prefix.size()));
    std::size_t token = line.find("/?token=", prefix.size());
    // The token is everything after the eight characters of "/?token=".
    if (token != std::string::npos) address.token = line.substr(token + 8);
    return address;
}

// SetUp sets PLXRD_CURSOR_CONFIG to cursor.json in the temporary home before any server is forked;
// client_status then reports it as config_path.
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

TEST_F(ServeTest, PrintsOneAddressWithAFreshTokenPerRun) {
    ServeProcess first;
    ServeProcess second;
    Address a = parse_address(first.line());
    Address b = parse_address(second.line());
    ASSERT_GT(a.port, 0) << first.line();
    ASSERT_GT(b.port, 0) << second.line();
    // Both servers run at once, so their ports must differ; tokens are 64 lowercase hex characters
    // and differ from run to run.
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

    // The root, the root with the token query and /index.html all serve the same decompressed page
    // with the HTML type and the policy.
    for (const std::string& request : {std::string("/"), "/?token=" + address.token, std::string("/index.html")}) {
        HttpResponse page = http(address.port, "GET", request, {{"Host", host}});
        EXPECT_EQ(page.status, 200) << request;
        EXPECT_EQ(page.headers["content-type"], "text/html; charset=utf-8");
        EXPECT_EQ(page.headers["content-security-policy"], kContentSecurityPolicy);
        EXPECT_EQ(page.body, *decompress(*find_embedded_file("/index.html")));
    }
    // Other embedded files carry their own type, no policy header and their recorded size.
    for (const auto& file : embedded_files()) {
        if (file.is_page()) continue;
        HttpResponse response = http(address.port, "GET", std::string(file.path), {{"Host", host}});
        EXPECT_EQ(response.status, 200) << file.path;
        EXPECT_EQ(response.headers["content-type"], file.content_type) << file.path;
        EXPECT_FALSE(response.headers.contains("content-security-policy")) << file.path;
        EXPECT_EQ(response.body.size(), file.size) << file.path;
    }
    // A path with no embedded file gives 404.
    EXPECT_EQ(http(address.port, "GET", "/no-such-file.js", {{"Host", host}}).status, 404);
}

TEST_F(ServeTest, AnswersCommandsWithTheToken) {
    ServeProcess serve;
    Address address = parse_address(serve.line());
    ASSERT_GT(address.port, 0) << serve.line();
    auto headers = api_headers(address, address.token);

    // A valid call answers 200 with JSON in which "ok" is the first member and "value" holds the
    // configured path.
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
    // Command failures answer 200 with ok false and an error containing the expected text: an
    // unknown command, list_servers without access, and a numeric client.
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

    // A body that is not valid JSON gets 400, still with a JSON ok false.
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
    // Only the last character changes, so length and all earlier characters match the real token.
    wrong_token.back() = wrong_token.back() == '0' ? '1' : '0';

    struct Case {
        std::string what;
        std::vector<std::pair<std::string, std::string>> headers;
        int status;
    };
    // Each case alters one thing in a passing request; only the own http origin and a localhost
    // Host succeed, and the token counts only in the header and in full.
    const Case cases[] = {
        {"token and own origin", {{"Host", "127.0.0.1:" + port}, {"Origin", "http://127.0.0.1:" + port},
                                  {"X-Vantro-Token", address.token}}, 200},
        {"localhost as host", {{"Host", "localhost:" + port}, {"X-Vantro-Token", address.token}}, 200},
        {"no token", {{"Host", "127.0.0.1:" + port}}, 403},
        {"wrong token", {{"Host", "127.0.0.1:" + port}, {"X-Vantro-Token", wrong_token}}, 403},
        {"token as a prefix", {{"Host", "127.0.0.1:" + port}, {"X-Vantro-Token", address.token.substr(0, 32)}}, 403},
        {"token in the query only", {{"Host", "127.0.0.1:" + port}}, 403},
        {"other host", {{"Host", "attacker.example:" + port}, {"X-Vantro-Token", address.token}}, 403},
        {"host without port", {{"Host", "127.0.0.1"}, {"X-Vantro-Token", address.token}}, 403},
        {"other port", {{"Host", "127.0.0.1:1"}, {"X-Vantro-Token", address.token}}, 403},
        {"no host", {{"X-Vantro-Token", address.token}}, 403},
        {"other origin", {{"Host", "127.0.0.1:" + port}, {"Origin", "http://attacker.example"},
                          {"X-Vantro-Token", address.token}}, 403},
        {"null origin", {{"Host", "127.0.0.1:" + port}, {"Origin", "null"}, {"X-Vantro-Token", address.token}}, 403},
        {"https origin", {{"Host", "127.0.0.1:" + port}, {"Origin", "https://127.0.0.1:" + port},
                          {"X-Vantro-Token", address.token}}, 403},
    };
    for (const auto& c : cases) {
        // Only the query-only case puts the token in the target, and its headers leave it out.
        std::string target = c.what == "token in the query only" ? "/api/call/client_status?token=" + address.token
                                                                 : "/api/call/client_status";
        HttpResponse response = http(address.port, "POST", target, c.headers, R"({"client":"cursor"})");
        EXPECT_EQ(response.status, c.status) << c.what << ": " << response.body;
    }
    // A foreign Host cannot read the page either (DNS rebinding).
    EXPECT_EQ(http(address.port, "GET", "/", {{"Host", "attacker.example:" + port}}).status, 403);
}

// Port 0 lets the kernel pick a free port, read back with getsockname; the probe is closed before
// serve binds it.
TEST_F(ServeTest, ListensOnTheChosenPort) {
    int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size), 0);
    int port = ntohs(address.sin_port);
    ::close(probe);

    ServeProcess serve({"--port", std::to_string(port)});
    EXPECT_EQ(parse_address(serve.line()).port, port) << serve.line();

    // The port is taken now: a second server says so and ends.
    ServeProcess clash({"--port", std::to_string(port)});
    // The second server on the same port prints nothing and exits with 1, where a bad option gives
    // 2.
    EXPECT_EQ(clash.line(), "");
    EXPECT_EQ(clash.wait_for_exit(), 1);
}

TEST_F(ServeTest, RejectsABadPortOption) {
    // Zero, above 65535, trailing letters, negative and empty values each leave no address line
    // and exit with 2.
    for (std::string bad : {"0", "65536", "12ab", "-1", ""}) {
        ServeProcess serve({"--port", bad});
        EXPECT_EQ(serve.line(), "") << bad;
        EXPECT_EQ(serve.wait_for_exit(), 2) << bad;
    }
}

}  // namespace
}  // namespace vantro::shell
