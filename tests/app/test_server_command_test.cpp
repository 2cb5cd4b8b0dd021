// The test_server command as the page and the command line meet it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>

#include "app/commands.h"
#include "app/probe_commands.h"
#include "probe/probe.h"
#include "probe/probe_support.h"

namespace vantro {
namespace {

using namespace probe_test;

// Collects an object's member keys in their stored order, so a test can pin both which keys a
// result has and their order; anything that is not an object gives an empty list, which then fails
// the comparison instead of crashing.
std::vector<std::string> keys_of(const json::Value& value) {
    std::vector<std::string> keys;
    if (!value.is_object()) return keys;
    for (const auto& member : value.as_object()) keys.push_back(member.key);
    return keys;
}

// The ordered key set every test_server result must carry, whether the probe worked or not; a
// success and a failure are both compared against it.
const std::vector<std::string> kResultKeys = {
    "ok",        "server_name",  "server_version", "tools",     "error",     "stderr",
    "elapsed_ms", "protocol_version", "capabilities", "instructions", "tool_details", "resources",
    "resource_templates", "prompts", "notes", "timings"};

TEST(TestServerCommand, CommandLineProbesARealServer) {
    isolate_environment();
    const std::string arguments =
        json::write_compact(json::Object{{"entry", json::Object{{"command", "node"},
                                                                {"args", json::Array{fake_stdio_server(), "plain"}},
                                                                {"description", "a scripted server"}}}});
    // Goes through the built binary's "call" subcommand, so the path from a command-line JSON
    // argument to printed JSON is covered end to end.
    platform::LaunchRequest call{.program = VANTRO_BINARY, .arguments = {"call", "test_server", arguments}};
    auto run = platform::run_to_completion(call);
    ASSERT_TRUE(run.has_value()) << run.error().reason;
    ASSERT_EQ(run->wait_status, 0) << run->output;
    auto result = json::parse(run->output);
    ASSERT_TRUE(result.has_value()) << run->output;
    EXPECT_EQ(keys_of(*result), kResultKeys);
    std::string shown = json::write_compact(*result);
    // The fields from elapsed_ms on vary from run to run, so the text is cut at that key; what
    // remains is the stable prefix from "ok" through "stderr".
    shown.erase(shown.find(",\"elapsed_ms\""));
    EXPECT_EQ(shown,
              R"({"ok":true,"server_name":"fake-stdio","server_version":"1.2.3","tools":["alpha","beta"],)"
              R"("error":null,"stderr":"")");
    // The fields that were cut off are checked by kind or by one exact value instead of as text.
    EXPECT_EQ(result->find("elapsed_ms")->kind(), json::Kind::Unsigned);
    EXPECT_EQ(json::write_compact(*result->find("tool_details")),
              R"([{"name":"alpha","description":null,"inputs":[]},{"name":"beta","description":null,"inputs":[]}])");
    EXPECT_EQ(result->find("protocol_version")->as_string(), "2025-06-18");
    EXPECT_EQ(result->find("timings")->find("initialize_ms")->kind(), json::Kind::Unsigned);
}

TEST(TestServerCommand, FailureIsAResultNotAnError) {
    isolate_environment();
    CommandTable table;
    register_probe_commands(table);
    // A WebSocket entry is turned down by the probe, yet the call still succeeds with a full
    // result; only bad arguments make the call itself fail.
    auto result = table.call("test_server", *json::parse(R"({"entry":{"url":"wss://x","type":"ws"}})"));
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(keys_of(*result), kResultKeys);
    std::string shown = json::write_compact(*result);
    shown.erase(shown.find(",\"elapsed_ms\""));
    EXPECT_EQ(shown,
              R"({"ok":false,"server_name":null,"server_version":null,"tools":[],)"
              R"("error":"Testing WebSocket servers isn't supported yet.","stderr":"")");

    // An arguments object without "entry" is refused as a command error, not folded into a result.
    auto missing = table.call("test_server", json::Object{});
    EXPECT_FALSE(missing.has_value());
}

TEST(TestServerCommand, ElapsedTimeCoversTheWholeWait) {
    isolate_environment();
    probe::ProbeLimits limits;
    // A silent server never answers, so a one-second initialize wait forces the timeout;
    // elapsed_ms of at least 1000 shows the clock spans the whole wait.
    limits.initialize_wait = 1s;
    json::Value result = probe::test_server(
        json::Object{{"command", "node"}, {"args", json::Array{fake_stdio_server(), "silent"}}}, limits);
    EXPECT_EQ(result.find("error")->as_string(), "No response after 1s. See the error output below.");
    EXPECT_GE(result.find("elapsed_ms")->as_unsigned(), 1000u);
}

// Stopping a run ends its tests under way, servers and all, and any test of
// it that starts afterwards.
TEST(TestServerCommand, StoppingARunEndsItsTests) {
    isolate_environment();
    TempFolder folder;
    const auto pid_file = folder / "pids";
    CommandTable table;
    register_probe_commands(table);
    const json::Value arguments = json::Object{
        {"entry", json::Object{{"command", "node"},
                               {"args", json::Array{fake_stdio_server(), "silent"}},
                               {"env", json::Object{{"PROBE_PID_FILE", pid_file.string()}}}}},
        {"run", "run-1"}};
    // The call blocks while the silent server waits, so it runs on another thread; the test then
    // steers it from this one.
    auto running = std::async(std::launch::async, [&] { return table.call("test_server", arguments); });
    // Polls up to 500 times, 20 ms apart (about 10 s), until the server writes its process id to
    // the file named in PROBE_PID_FILE, so the stop lands on a running server.
    for (int i = 0; i < 500 && read_file(pid_file).empty(); ++i) std::this_thread::sleep_for(20ms);
    const std::string pids = read_file(pid_file);
    ASSERT_FALSE(pids.empty()) << "the server did not start";

    const auto asked = std::chrono::steady_clock::now();
    ASSERT_TRUE(table.call("stop_tests", json::Object{{"run", "run-1"}}).has_value());
    ASSERT_EQ(running.wait_for(5s), std::future_status::ready);
    // The stopped call must return within 2.5 s of the request, before the probe's own wait would
    // end it.
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 2500ms);
    auto result = running.get();
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(result->find("error")->as_string(), "The test was stopped before it finished.");
    // The id read from the file is checked as a process group, so the server and anything it
    // started must be gone.
    EXPECT_TRUE(group_is_gone(std::stoi(pids)));

    // With the file removed, any server started by the next call would write it again.
    std::filesystem::remove(pid_file);
    // The run id stays stopped: a later test under "run-1" ends at once with the same message and
    // never launches the server.
    auto later = table.call("test_server", arguments);
    ASSERT_TRUE(later.has_value()) << later.error();
    EXPECT_EQ(later->find("error")->as_string(), "The test was stopped before it finished.");
    EXPECT_FALSE(std::filesystem::exists(pid_file)) << "a stopped run started a server";
}

}  // namespace
}  // namespace vantro
