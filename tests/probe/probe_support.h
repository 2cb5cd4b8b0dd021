#pragma once
// Shared pieces of the probe tests: the installed test servers, servers run
// in the background for one test, and checks on process groups.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/child_process.h"
#include "probe/probe.h"
#include "support/temp_folder.h"

namespace probe_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline fs::path servers_folder() { return fs::path(VANTRO_SOURCE_DIR) / "tests/probe/servers"; }

inline std::string installed_server(std::string_view package) {
    return (servers_folder() / "node_modules/@modelcontextprotocol" / package / "dist/index.js").string();
}

inline std::string fake_stdio_server() { return (servers_folder() / "fake_stdio_server.mjs").string(); }
inline std::string fake_http_server() { return (servers_folder() / "fake_http_server.mjs").string(); }

using vantro::testing::TempFolder;

// Sets (or with nullopt unsets) a variable for the life of the object.
class ScopedVariable {
public:
    ScopedVariable(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
        if (const char* old = std::getenv(name_.c_str())) old_ = old;
        if (value) ::setenv(name_.c_str(), value->c_str(), 1);
        else ::unsetenv(name_.c_str());
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;
    ~ScopedVariable() {
        if (old_) ::setenv(name_.c_str(), old_->c_str(), 1);
        else ::unsetenv(name_.c_str());
    }

private:
    std::string name_;
    std::optional<std::string> old_;
};

// Keeps the user's home and shell profile out of the tests: HOME is an
// empty folder and the login shell cannot be started, so the search path is
// the fixed folders plus this process's PATH. Set before the first test of
// a process, since the search path is then kept.
inline void isolate_environment() {
    static const bool done = [] {
        static TempFolder home;
        ::setenv("HOME", home.path().c_str(), 1);
        ::setenv("SHELL", "/nonexistent/login-shell", 1);
        return true;
    }();
    (void)done;
}

// For fixtures whose members set variables: the isolation must come first.
struct IsolatedEnvironment {
    IsolatedEnvironment() { isolate_environment(); }
};

inline std::string read_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void write_file(const fs::path& file, std::string_view text, fs::perms perms = fs::perms::owner_read |
                                                                                        fs::perms::owner_write) {
    std::ofstream(file, std::ios::binary) << text;
    fs::permissions(file, perms);
}

// Reads from fd until a line containing `marker` arrives; the line, or
// nothing when `limit` passes or the stream ends first.
inline std::optional<std::string> wait_for_line(int fd, std::string_view marker, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string line;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left <= 0ms) return std::nullopt;
        pollfd watch{.fd = fd, .events = POLLIN, .revents = 0};
        if (::poll(&watch, 1, static_cast<int>(left.count())) <= 0) continue;
        char c = 0;
        if (::read(fd, &c, 1) != 1) return std::nullopt;
        if (c != '\n') {
            line.push_back(c);
            continue;
        }
        if (line.find(marker) != std::string::npos) return line;
        line.clear();
    }
}

inline int free_loopback_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// The reference server in its streamable HTTP mode on a free loopback port,
// once it listens; the caller keeps `server` alive while it uses `url`.
struct ReferenceHttp {
    std::optional<vantro::platform::ChildProcess> server;
    vantro::platform::UniqueFd error_output;
    std::string url;
};
inline void start_reference_http_server(ReferenceHttp& out) {
    const int port = free_loopback_port();
    vantro::platform::LaunchRequest request{.program = "node",
                                            .arguments = {installed_server("server-everything"), "streamableHttp"},
                                            .environment_overrides = {{"PORT", std::to_string(port)}},
                                            .group = vantro::platform::ProcessGroup::OwnGroup};
    auto started = vantro::platform::ChildProcess::start(request);
    ASSERT_TRUE(started.has_value()) << started.error().reason;
    out.server.emplace(std::move(*started));
    out.error_output = out.server->take_error_output();
    ASSERT_TRUE(wait_for_line(out.error_output.get(), "listening on port", std::chrono::seconds(30)).has_value());
    out.url = "http://127.0.0.1:" + std::to_string(port) + "/mcp";
}

// Processes of the group that are still alive (zombies do not count).
inline std::vector<int> live_members_of_group(int group) {
    std::vector<int> members;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string stat = read_file(entry.path() / "stat");
        std::size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(stat.substr(close + 2));
        char state = 0;
        int parent = 0;
        int process_group = 0;
        fields >> state >> parent >> process_group;
        if (process_group == group && state != 'Z' && state != 'X') members.push_back(std::stoi(name));
    }
    return members;
}

// True once no process of the group is left; killed processes take a moment
// to disappear, so this waits a little.
inline bool group_is_gone(int group) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (live_members_of_group(group).empty()) return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

// What both scripted servers' "rich" behaviour must yield (rich_server.mjs).
inline void expect_rich_details(const vantro::probe::ProbeSuccess& success) {
    using ::testing::ElementsAre;
    const auto& details = success.details;
    EXPECT_EQ(success.server_name, "fake-rich");
    EXPECT_EQ(details.protocol_version, "2025-03-26");
    EXPECT_EQ(details.instructions, "Search before you fetch.");
    EXPECT_EQ(vantro::json::write_compact(details.capabilities), R"({"tools":{"listChanged":true},"resources":{},"prompts":{}})");
    EXPECT_THAT(success.tools, ElementsAre("search", "fetch"));
    ASSERT_EQ(details.tools.size(), 2u);
    EXPECT_EQ(details.tools[0].description, "Finds pages.");
    ASSERT_EQ(details.tools[0].inputs.size(), 2u);
    EXPECT_EQ(details.tools[0].inputs[0].name, "query");
    EXPECT_TRUE(details.tools[0].inputs[0].required);
    EXPECT_EQ(details.tools[0].inputs[1].name, "limit");
    EXPECT_FALSE(details.tools[0].inputs[1].required);
    EXPECT_EQ(details.tools[1].description, std::nullopt);
    EXPECT_TRUE(details.tools[1].inputs.empty());
    ASSERT_EQ(details.resources.size(), 1u);  // the one without a name is left out
    EXPECT_EQ(details.resources[0].name, "readme");
    EXPECT_EQ(details.resources[0].uri, "file:///readme.md");
    EXPECT_EQ(details.resources[0].description, "The read-me.");
    ASSERT_EQ(details.resource_templates.size(), 1u);
    EXPECT_EQ(details.resource_templates[0].uri, "page://{id}");
    EXPECT_TRUE(details.prompts.empty());
    EXPECT_THAT(details.notes,
                ElementsAre(R"(The server refused prompts/list: {"code":-32601,"message":"Method not found"})"));
    const auto& timings = success.timings;
    for (const auto& taken : {timings.start, timings.initialize, timings.tools, timings.resources,
                              timings.resource_templates, timings.prompts})
        EXPECT_TRUE(taken.has_value());
}

}  // namespace probe_test
