// The test_server command as the page and the command line meet it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/commands.h"
#include "app/probe_commands.h"
#include "probe/probe.h"
#include "probe/probe_support.h"

namespace vantro {
namespace {

using namespace probe_test;

std::vector<std::string> keys_of(const json::Value& value) {
    std::vector<std::string> keys;
    if (!value.is_object()) return keys;
    for (const auto& member : value.as_object()) keys.push_back(member.key);
    return keys;
}

const std::vector<std::string> kResultKeys = {"ok",    "server_name", "server_version", "tools",
                                              "error", "stderr",      "elapsed_ms"};

TEST(TestServerCommand, CommandLineProbesARealServer) {
    isolate_environment();
    const std::string arguments =
        json::write_compact(json::Object{{"entry", json::Object{{"command", "node"},
                                                                {"args", json::Array{fake_stdio_server(), "plain"}},
                                                                {"description", "a scripted server"}}}});
    platform::LaunchRequest call{.program = VANTRO_BINARY, .arguments = {"call", "test_server", arguments}};
    auto run = platform::run_to_completion(call);
    ASSERT_TRUE(run.has_value()) << run.error().reason;
    ASSERT_EQ(run->wait_status, 0) << run->output;
    auto result = json::parse(run->output);
    ASSERT_TRUE(result.has_value()) << run->output;
    EXPECT_EQ(keys_of(*result), kResultKeys);
    std::string shown = json::write_compact(*result);
    shown.erase(shown.find(",\"elapsed_ms\""));
    EXPECT_EQ(shown,
              R"({"ok":true,"server_name":"fake-stdio","server_version":"1.2.3","tools":["alpha","beta"],)"
              R"("error":null,"stderr":"")");
    EXPECT_EQ(result->find("elapsed_ms")->kind(), json::Kind::Unsigned);
}

TEST(TestServerCommand, FailureIsAResultNotAnError) {
    isolate_environment();
    CommandTable table;
    register_probe_commands(table);
    auto result = table.call("test_server", *json::parse(R"({"entry":{"url":"wss://x","type":"ws"}})"));
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(keys_of(*result), kResultKeys);
    std::string shown = json::write_compact(*result);
    shown.erase(shown.find(",\"elapsed_ms\""));
    EXPECT_EQ(shown,
              R"({"ok":false,"server_name":null,"server_version":null,"tools":[],)"
              R"("error":"Testing WebSocket servers isn't supported yet.","stderr":"")");

    auto missing = table.call("test_server", json::Object{});
    EXPECT_FALSE(missing.has_value());
}

TEST(TestServerCommand, ElapsedTimeCoversTheWholeWait) {
    isolate_environment();
    probe::ProbeLimits limits;
    limits.initialize_wait = 1s;
    json::Value result = probe::test_server(
        json::Object{{"command", "node"}, {"args", json::Array{fake_stdio_server(), "silent"}}}, limits);
    EXPECT_EQ(result.find("error")->as_string(), "No response after 1s. See the error output below.");
    EXPECT_GE(result.find("elapsed_ms")->as_unsigned(), 1000u);
}

}  // namespace
}  // namespace vantro
