#include "shell/serve.h"

#include <httplib.h>
#include <sys/random.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "lib/commands.h"
#include "lib/json.h"
#include "lib/worker_pool.h"
#include "platform/folder_picker.h"
#include "shell/assets.h"
#include "shell/command_log.h"

namespace vantro::shell {
namespace {

constexpr std::string_view kUsage = "Usage: vantro serve [--port N]\n";
constexpr std::string_view kApiPrefix = "/api/call/";
constexpr std::size_t kMaxBody = 16 * 1024 * 1024;

// httplib runs each connection as a task; a pool that grows on demand means a
// long server test or an open folder prompt never holds back another request.
class GrowingTaskQueue final : public httplib::TaskQueue {
public:
    void enqueue(std::function<void()> task) override { pool_.submit(std::move(task)); }
    void shutdown() override {}  // the pool finishes its tasks when destroyed

private:
    WorkerPool pool_;
};

Result<std::string> random_token() {
    unsigned char bytes[32];
    std::size_t filled = 0;
    while (filled < sizeof bytes) {
        ssize_t got = getrandom(bytes + filled, sizeof bytes - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return fail(std::string("The system gave no random bytes for the access token: ") + std::strerror(errno));
        }
        filled += static_cast<std::size_t>(got);
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string token;
    for (unsigned char byte : bytes) {
        token.push_back(kHex[byte >> 4]);
        token.push_back(kHex[byte & 15]);
    }
    return token;
}

// Compares without stopping at the first difference, so the time taken says
// nothing about how much of a guess was right.
bool same_secret(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

struct Options {
    int port = 0;  // 0: any free port
};

Result<Options> parse_options(int argc, char** argv) {
    Options options;
    for (int i = 2; i < argc; ++i) {
        std::string_view arg = argv[i];
        std::string_view value;
        if (arg == "--port" && i + 1 < argc) {
            value = argv[++i];
        } else if (arg.starts_with("--port=")) {
            value = arg.substr(7);
        } else {
            return fail("Unknown option \"" + std::string(arg) + "\".");
        }
        int port = 0;
        auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), port);
        if (error != std::errc() || end != value.data() + value.size() || port < 1 || port > 65535)
            return fail("The port must be a number from 1 to 65535, not \"" + std::string(value) + "\".");
        options.port = port;
    }
    return options;
}

std::string answer(bool ok, const json::Value& payload) {
    json::Object body;
    body.set("ok", ok);
    body.set(ok ? "value" : "error", payload);
    return json::write_compact(json::Value(std::move(body)));
}

class Bridge {
public:
    Bridge(CommandTable& table, std::string token) : table_(table), token_(std::move(token)) {}

    void set_port(int port) {
        std::string port_text = std::to_string(port);
        hosts_ = {"127.0.0.1:" + port_text, "localhost:" + port_text};
        origins_ = {"http://" + hosts_[0], "http://" + hosts_[1]};
    }

    // Runs before routing: anything not addressed to this server is refused.
    bool addressed_to_us(const httplib::Request& request) const {
        std::string host = request.get_header_value("Host");
        if (host != hosts_[0] && host != hosts_[1]) return false;
        if (request.has_header("Origin")) {
            std::string origin = request.get_header_value("Origin");
            if (origin != origins_[0] && origin != origins_[1]) return false;
        }
        return true;
    }

    void call(const httplib::Request& request, httplib::Response& response) const {
        response.set_header("Cache-Control", "no-store");
        if (!same_secret(request.get_header_value("X-Vantro-Token"), token_)) {
            refuse(response);
            return;
        }
        auto started = std::chrono::steady_clock::now();
        std::string name = request.path.substr(kApiPrefix.size());
        json::Value args = json::Object{};
        if (!request.body.empty()) {
            auto parsed = json::parse(request.body);
            if (!parsed || !parsed->is_object()) {
                response.status = 400;
                response.set_content(answer(false, "The arguments of a command must be one JSON object."),
                                     "application/json");
                return;
            }
            args = std::move(*parsed);
        }
        auto result = table_.call(name, args);
        response.set_content(result ? answer(true, *result) : answer(false, result.error()), "application/json");
        log_answered(name, result.has_value(), std::chrono::steady_clock::now() - started);
    }

    static void serve_file(const httplib::Request& request, httplib::Response& response) {
        const EmbeddedFile* file = find_embedded_file(request.path);
        if (file == nullptr) {
            response.status = 404;
            response.set_content("Not found\n", "text/plain; charset=utf-8");
            return;
        }
        auto bytes = decompress(*file);
        if (!bytes) {
            response.status = 500;
            response.set_content(bytes.error() + "\n", "text/plain; charset=utf-8");
            return;
        }
        if (file->is_page()) response.set_header("Content-Security-Policy", std::string(kContentSecurityPolicy));
        response.set_header("X-Content-Type-Options", "nosniff");
        response.set_header("Cache-Control", "no-cache");
        response.set_content(std::move(*bytes), std::string(file->content_type));
    }

    static void refuse(httplib::Response& response) {
        response.status = 403;
        response.set_content("Forbidden\n", "text/plain; charset=utf-8");
    }

private:
    CommandTable& table_;
    std::string token_;
    std::array<std::string, 2> hosts_;
    std::array<std::string, 2> origins_;
};

}  // namespace

int run_serve(int argc, char** argv) {
    auto options = parse_options(argc, argv);
    if (!options) {
        std::fprintf(stderr, "%s\n%.*s", options.error().c_str(), static_cast<int>(kUsage.size()), kUsage.data());
        return 2;
    }
    auto token = random_token();
    if (!token) {
        std::fprintf(stderr, "%s\n", token.error().c_str());
        return 1;
    }

    StdinFolderPicker picker;
    CommandTable table(Services{.folder_picker = &picker});
    register_all_commands(table);
    Bridge bridge(table, *token);

    httplib::Server server;
    server.new_task_queue = [] { return new GrowingTaskQueue(); };
    server.set_payload_max_length(kMaxBody);
    // Not the library's default, which adds SO_REUSEPORT and so lets a second
    // process listen on the same port and take some of our connections.
    server.set_socket_options([](socket_t socket) {
        int on = 1;
        ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    });
    server.set_pre_routing_handler([&bridge](const httplib::Request& request, httplib::Response& response) {
        if (bridge.addressed_to_us(request)) return httplib::Server::HandlerResponse::Unhandled;
        Bridge::refuse(response);
        return httplib::Server::HandlerResponse::Handled;
    });
    server.Post(std::string(kApiPrefix) + ".+",
                [&bridge](const httplib::Request& request, httplib::Response& response) { bridge.call(request, response); });
    server.Get(".*", &Bridge::serve_file);

    int port = options->port;
    if (port == 0) {
        port = server.bind_to_any_port("127.0.0.1");
        if (port < 0) {
            std::fputs("Vantro could not find a free port on 127.0.0.1.\n", stderr);
            return 1;
        }
    } else if (!server.bind_to_port("127.0.0.1", port)) {
        std::fprintf(stderr, "Vantro could not listen on 127.0.0.1:%d; is another program using that port?\n", port);
        return 1;
    }
    bridge.set_port(port);

    std::printf("Vantro is serving on http://127.0.0.1:%d/?token=%s\n", port, token->c_str());
    std::fflush(stdout);
    if (!server.listen_after_bind()) {
        std::fputs("Vantro stopped serving because the listening socket failed.\n", stderr);
        return 1;
    }
    return 0;
}

}  // namespace vantro::shell
