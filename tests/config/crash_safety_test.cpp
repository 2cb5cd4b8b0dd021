// A process killed at any moment of a change leaves every file either as it
// was or as the change left it: never empty, truncated or half-changed.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "config/server_harness.h"

namespace vantro::config {
namespace {

constexpr const char* kDesktop = "~/.config/Claude/claude_desktop_config.json";
constexpr const char* kStore = "@/disabled/claude-desktop.json";
constexpr int kRounds = 100;

// One turn through every kind of change, ending where it began.
const std::pair<const char*, const char*> kCycle[] = {
    {"save_server", R"({"client":"claude-desktop","name":"s","entry":{"command":"c","args":["1"]}})"},
    {"set_enabled", R"({"client":"claude-desktop","name":"s","enabled":false})"},
    {"save_server",
     R"({"client":"claude-desktop","originalName":"s","name":"s2","entry":{"command":"c","args":["2"]}})"},
    {"set_enabled", R"({"client":"claude-desktop","name":"s2","enabled":true})"},
    {"save_server",
     R"({"client":"claude-desktop","originalName":"s2","name":"s","entry":{"command":"c","args":["3"]}})"},
    {"import_servers", R"({"client":"claude-desktop","servers":{"t":{"url":"https://t.test"}}})"},
    {"set_enabled", R"({"client":"claude-desktop","name":"base","enabled":false})"},
    {"delete_server", R"({"client":"claude-desktop","name":"s"})"},
    {"delete_server", R"({"client":"claude-desktop","name":"t"})"},
    {"set_enabled", R"({"client":"claude-desktop","name":"base","enabled":true})"},
};

class CrashSafety : public testing::ServerHarness {
protected:
    void start_over() {
        std::filesystem::remove_all(file("~/.config"));
        std::filesystem::remove_all(file("@/disabled"));
        std::filesystem::remove_all(file("@/backups"));
        // The padding makes each write long enough to be cut short.
        put({{kDesktop, R"({"padding":")" + std::string(64 * 1024, 'x') +
                            R"(","mcpServers":{"base":{"command":"b"}}})"}});
    }
};

TEST_F(CrashSafety, KilledChangesLeaveWholeFiles) {
    allow("claude-desktop");

    // Every state that completed commands leave, per file.
    start_over();
    std::set<std::string> client_states{compact(kDesktop)};
    std::set<std::string> store_states{compact(kStore)};
    const auto started = std::chrono::steady_clock::now();
    for (int turn = 0; turn < 2; ++turn) {
        for (const auto& [command, args] : kCycle) {
            ASSERT_TRUE(call(command, args)) << command << " " << args;
            client_states.insert(compact(kDesktop));
            store_states.insert(compact(kStore));
        }
    }
    const auto turn_time = (std::chrono::steady_clock::now() - started) / 2;

    std::random_device seed_source;
    const unsigned seed = seed_source();
    std::mt19937 random(seed);
    std::uniform_int_distribution<long> delay_us(
        0, std::chrono::duration_cast<std::chrono::microseconds>(turn_time).count() * 3 / 2);
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round) + ", seed " + std::to_string(seed));
        start_over();
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (;;)
                for (const auto& [command, args] : kCycle)
                    if (!call(command, args)) ::_exit(3);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the changing process stopped by itself";

        EXPECT_TRUE(client_states.contains(compact(kDesktop))) << compact(kDesktop).substr(0, 200);
        EXPECT_TRUE(store_states.contains(compact(kStore))) << compact(kStore);
        // A server that is only switched, never deleted, is always somewhere.
        const json::Value client = testing::parse_json(read_file(file(kDesktop)));
        const json::Value store = testing::parse_json(read_file(file(kStore)));
        const json::Value* on = client.find("mcpServers");
        const json::Value* off = store.find("disabled");
        EXPECT_TRUE((on && on->find("base")) || (off && off->find("base"))) << "base was lost";
        for (const auto& name : testing::json_files(file("@/backups/claude-desktop")))
            EXPECT_TRUE(client_states.contains(compact("@/backups/claude-desktop/" + name))) << name;
        if (HasFailure()) break;
    }
}

}  // namespace
}  // namespace vantro::config
