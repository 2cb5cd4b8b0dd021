// The stdio test against scripted servers and the reference servers
// installed from the npm registry, and the clean-up of their process groups.
#include "probe/stdio_probe.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>

#include "probe/text.h"
#include "probe_support.h"

namespace vantro::probe {
namespace {

using namespace probe_test;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class StdioProbeTest : public ::testing::Test {
protected:
    void SetUp() override { isolate_environment(); }

    // Runs the scripted server in `mode` and checks afterwards that nothing
    // of its process group is left.
    ProbeOutcome probe_fake(std::string_view mode, std::vector<std::string> extra_arguments = {},
                            const ProbeLimits& limits = quick_limits()) {
        json::Array args{fake_stdio_server(), std::string(mode)};
        for (auto& argument : extra_arguments) args.emplace_back(std::move(argument));
        json::Value entry = json::Object{
            {"command", "node"},
            {"args", std::move(args)},
            {"env", json::Object{{"PROBE_RECORD", record_.string()}, {"PROBE_PID_FILE", pid_file_.string()}}},
        };
        ProbeOutcome outcome = probe_entry(entry, limits);
        expect_group_gone();
        return outcome;
    }

    void expect_group_gone() {
        std::string pids = read_file(pid_file_);
        if (pids.empty()) return;
        const int group = std::stoi(pids);
        EXPECT_TRUE(group_is_gone(group)) << "still running in group " << group << ": "
                                          << ::testing::PrintToString(live_members_of_group(group));
    }

    static ProbeLimits quick_limits() {
        ProbeLimits limits;
        limits.initialize_wait = 10s;  // a scripted server answers at once
        return limits;
    }

    std::string recorded() { return read_file(record_); }

    TempFolder folder_;
    std::filesystem::path record_ = folder_ / "received";
    std::filesystem::path pid_file_ = folder_ / "pids";
};

ProbeSuccess success_of(const ProbeOutcome& outcome) {
    if (const auto* failure = std::get_if<ProbeFailure>(&outcome))
        ADD_FAILURE() << "failed: " << failure->error << "\nstderr: " << failure->error_output;
    static const ProbeSuccess kNone;
    const auto* success = std::get_if<ProbeSuccess>(&outcome);
    return success ? *success : kNone;
}

ProbeFailure failure_of(const ProbeOutcome& outcome) {
    static const ProbeFailure kNone;
    const auto* failure = std::get_if<ProbeFailure>(&outcome);
    EXPECT_NE(failure, nullptr) << "the test succeeded";
    return failure ? *failure : kNone;
}

TEST_F(StdioProbeTest, ReferenceServerReportsItsNameVersionAndTools) {
    // Started through sh, which notes its pid (the group's id) and becomes the server.
    json::Value entry = json::Object{
        {"command", "sh"},
        {"args", json::Array{"-c", "echo $$ > \"$0\"; exec node \"$1\"", pid_file_.string(),
                             installed_server("server-everything")}},
    };
    const ProbeSuccess success = success_of(probe_entry(entry));
    EXPECT_FALSE(read_file(pid_file_).empty());
    expect_group_gone();
    EXPECT_EQ(success.server_name, "mcp-servers/everything");
    EXPECT_TRUE(success.server_version.has_value());
    EXPECT_THAT(success.tools, ::testing::Contains("echo"));
    EXPECT_THAT(success.tools, ::testing::Contains("get-sum"));
    EXPECT_THAT(success.error_output, ::testing::HasSubstr("Starting default (STDIO) server"));
}

TEST_F(StdioProbeTest, SecondReferenceServer) {
    TempFolder memory;
    json::Value entry = json::Object{
        {"command", "node"},
        {"args", json::Array{installed_server("server-memory")}},
        {"env", json::Object{{"MEMORY_FILE_PATH", (memory / "memory.jsonl").string()}}},
    };
    const ProbeSuccess success = success_of(probe_entry(entry));
    EXPECT_EQ(success.server_name, "memory-server");
    EXPECT_THAT(success.tools, ::testing::Contains("create_entities"));
}

TEST_F(StdioProbeTest, WritesTheThreeMessagesExactly) {
    const ProbeSuccess success = success_of(probe_fake("plain"));
    EXPECT_EQ(recorded(),
              R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-11-25","capabilities":{},"clientInfo":{"name":"vantro","version":"0.1.0"}}})"
              "\n"
              R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
              "\n"
              R"({"jsonrpc":"2.0","id":2,"method":"tools/list","params":{}})"
              "\n");
    EXPECT_EQ(success.server_name, "fake-stdio");
    EXPECT_EQ(success.server_version, "1.2.3");
    EXPECT_THAT(success.tools, ElementsAre("alpha", "beta"));
}

TEST_F(StdioProbeTest, AnswerIsFoundAmongNoiseAndNearMisses) {
    const ProbeSuccess success = success_of(probe_fake("chatty"));
    EXPECT_EQ(success.server_name, "fake-stdio");
    EXPECT_THAT(success.tools, ElementsAre("alpha", "beta"));
}

TEST_F(StdioProbeTest, SuccessesWithoutToolsOrServerInfo) {
    struct Case {
        std::string_view mode;
        bool asks_for_tools;
        std::optional<std::string> name;
        std::vector<std::string> notes;
    };
    const Case cases[] = {
        {"no-tools", false, "fake-stdio", {}},
        {"null-tools", true, "fake-stdio", {}},  // a null tools capability still counts
        {"tools-silent", true, "fake-stdio", {"tools/list gave no answer: the time for the listings ran out."}},
        {"no-info", false, std::nullopt, {"The server did not say which protocol version it speaks."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        std::filesystem::remove(record_);
        ProbeLimits limits = quick_limits();
        if (c.mode == "tools-silent") limits.tools_wait = 1s;
        const ProbeSuccess success = success_of(probe_fake(c.mode, {}, limits));
        EXPECT_EQ(success.server_name, c.name);
        if (c.mode == "null-tools") EXPECT_THAT(success.tools, ElementsAre("alpha", "beta"));
        else EXPECT_THAT(success.tools, IsEmpty());
        EXPECT_EQ(recorded().find("tools/list") != std::string::npos, c.asks_for_tools);
        EXPECT_EQ(success.details.notes, c.notes);
    }
}

// Every declared listing is asked at once and read page by page, whatever
// order the answers come back in.
TEST_F(StdioProbeTest, ListsEverythingTheServerDeclares) {
    const ProbeSuccess success = success_of(probe_fake("rich"));
    expect_rich_details(success);
    std::istringstream lines(recorded());
    std::vector<std::string> sent;
    for (std::string line; std::getline(lines, line);) sent.push_back(line);
    EXPECT_THAT(sent, ElementsAre(::testing::HasSubstr("initialize"), ::testing::HasSubstr("notifications/initialized"),
                                  R"({"jsonrpc":"2.0","id":2,"method":"tools/list","params":{}})",
                                  R"({"jsonrpc":"2.0","id":3,"method":"resources/list","params":{}})",
                                  R"({"jsonrpc":"2.0","id":4,"method":"resources/templates/list","params":{}})",
                                  R"({"jsonrpc":"2.0","id":5,"method":"prompts/list","params":{}})",
                                  R"({"jsonrpc":"2.0","id":6,"method":"tools/list","params":{"cursor":"page-2"}})"));
}

TEST_F(StdioProbeTest, EndlessPagesAreCut) {
    const ProbeSuccess success = success_of(probe_fake("endless"));
    EXPECT_EQ(success.tools.size(), kMaxPagesPerListing);
    EXPECT_EQ(success.tools.back(), "tool-19");
    EXPECT_THAT(success.details.notes, ::testing::Contains("Only the first 20 pages of tools/list were read."));
}

TEST_F(StdioProbeTest, Failures) {
    struct Case {
        std::string_view mode;
        std::string_view error;
        std::string_view error_output;
    };
    const Case cases[] = {
        {"exit", "The server exited before answering. See the error output below.", "fatal: missing API key\n"},
        {"garbage", "The server exited before answering. See the error output below.", ""},
        {"silent", "No response after 1s. See the error output below.", ""},
        {"reject",
         R"(Server rejected initialize: {"code":-32602,"message":"Unsupported protocol version"})", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        // Only the silent server waits out the limit; the others get room to start on a busy machine.
        ProbeLimits limits = quick_limits();
        if (c.mode == "silent") limits.initialize_wait = 1s;
        const ProbeFailure failure = failure_of(probe_fake(c.mode, {}, limits));
        EXPECT_EQ(failure.error, c.error);
        EXPECT_EQ(failure.error_output, c.error_output);
    }
}

TEST_F(StdioProbeTest, ServerIgnoringTerminationIsKilledWithItsHelper) {
    ProbeLimits limits = quick_limits();
    limits.stop_grace = 300ms;
    const ProbeSuccess success = success_of(probe_fake("stubborn", {}, limits));
    EXPECT_EQ(success.server_name, "fake-stdio");
    std::string pids = read_file(pid_file_);
    EXPECT_NE(pids.find('\n'), std::string::npos) << "the helper was not started: " << pids;
}

// Started through a wrapper that exits on SIGTERM, the server that ignores
// it is left in the group holding the error output open; it is stopped all
// the same, and what it wrote comes back.
TEST_F(StdioProbeTest, ServerBehindAWrapperIsStoppedWithItsGroup) {
    const std::string group_file = (folder_ / "group").string();
    const auto script = folder_ / "wrapper.sh";
    write_file(script, "#!/bin/sh\necho $$ > \"$1\"\nnode \"$2\" stubborn\necho \"server ended\" >&2\n",
               std::filesystem::perms::owner_all);
    const std::pair<std::string, json::Array> wrappers[] = {
        {"sh", json::Array{"-c", "echo $$ > \"$0\"; node \"$1\" stubborn; exit $?", group_file, fake_stdio_server()}},
        {script.string(), json::Array{group_file, fake_stdio_server()}},
    };
    for (const auto& [command, args] : wrappers) {
        SCOPED_TRACE(command);
        ProbeLimits limits = quick_limits();
        limits.stop_grace = 300ms;
        const ProbeSuccess success =
            success_of(probe_entry(json::Object{{"command", command}, {"args", args}}, limits));
        EXPECT_EQ(success.server_name, "fake-stdio");
        EXPECT_EQ(success.error_output, "ignoring SIGTERM\n");
        const int group = std::stoi(read_file(group_file));
        EXPECT_TRUE(group_is_gone(group))
            << "still running in group " << group << ": " << ::testing::PrintToString(live_members_of_group(group));
    }
}

// Closing the application ends a running test at once (it would otherwise
// wait 45 seconds for the answer) and stops its server, which neither reads
// its input nor heeds SIGTERM, within the stop grace.
TEST_F(StdioProbeTest, ClosingStopsARunningTestAndItsServer) {
    Closing closing;
    ProbeLimits limits;
    limits.closing = &closing;
    limits.stop_grace = 500ms;
    const json::Value entry = json::Object{
        {"command", "sh"},
        {"args", json::Array{"-c", "echo $$ > \"$0\"; trap '' TERM; while :; do sleep 1; done", pid_file_.string()}},
    };
    auto running = std::async(std::launch::async, [&] { return probe_entry(entry, limits); });
    for (int tries = 0; tries < 200 && read_file(pid_file_).empty(); ++tries) std::this_thread::sleep_for(50ms);
    ASSERT_FALSE(read_file(pid_file_).empty()) << "the server did not start";

    const auto asked = std::chrono::steady_clock::now();
    closing.request();
    ASSERT_EQ(running.wait_for(10s), std::future_status::ready);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 2s);
    EXPECT_EQ(failure_of(running.get()).error, kStoppedForClosing);
    expect_group_gone();

    // Asked for while closing, a test starts nothing.
    std::filesystem::remove(pid_file_);
    EXPECT_EQ(failure_of(probe_entry(entry, limits)).error, kStoppedForClosing);
    EXPECT_FALSE(std::filesystem::exists(pid_file_));
}

TEST_F(StdioProbeTest, ErrorOutputKeepsItsEnd) {
    ProbeSuccess success = success_of(probe_fake("stderr", {"4001"}));
    EXPECT_EQ(success.error_output, "…" + std::string(3990, 'x') + "0123456789");
    EXPECT_EQ(success.error_output.size(), std::string("…").size() + 4000);

    success = success_of(probe_fake("stderr", {"4000"}));
    EXPECT_EQ(success.error_output, std::string(3990, 'x') + "0123456789");

    success = success_of(probe_fake("stderr", {"300000"}));
    EXPECT_EQ(success.error_output.size(), std::string("…").size() + 4000);
    EXPECT_TRUE(success.error_output.ends_with("xx0123456789"));

    success = success_of(probe_fake("bad-utf8"));
    EXPECT_EQ(success.error_output, "ok\xEF\xBF\xBD!");
}

TEST_F(StdioProbeTest, EnvironmentAndCommandLookup) {
    // The entry's PATH replaces the search path, and the command is looked
    // up there: a file without execute permission does not count.
    std::filesystem::create_directories(folder_ / "first");
    std::filesystem::create_directories(folder_ / "second");
    write_file(folder_ / "first/fake-server", "#!/bin/sh\nexit 1\n");
    write_file(folder_ / "second/fake-server",
               "#!/bin/sh\nexec node '" + fake_stdio_server() + "' env\n", std::filesystem::perms::owner_all);
    const std::string own_path = (folder_ / "first").string() + ":" + (folder_ / "second").string() + ":/usr/bin:/bin";
    json::Value entry = json::Object{
        {"command", "fake-server"},
        {"env", json::Object{{"PATH", own_path}, {"GREETING", "hello ${env:HOME}"}}},
    };
    const ProbeSuccess success = success_of(probe_entry(entry, quick_limits()));
    EXPECT_EQ(success.server_name, own_path);
    EXPECT_EQ(success.server_version, "hello " + std::string(std::getenv("HOME")));

    // Without an env PATH, the child gets the search path.
    json::Value plain = json::Object{{"command", "node"}, {"args", json::Array{fake_stdio_server(), "env"}}};
    EXPECT_EQ(success_of(probe_entry(plain, quick_limits())).server_name, tool_search_path());
}

TEST_F(StdioProbeTest, LaunchFailures) {
    write_file(folder_ / "not-executable", "#!/bin/sh\n");
    const std::string not_executable = (folder_ / "not-executable").string();
    const std::string folder = folder_.path().string();
    const std::pair<std::string, std::string> cases[] = {
        {"no-such-command-anywhere",
         "Command \"no-such-command-anywhere\" was not found. Install it (e.g. Node.js for npx, uv for uvx) or use "
         "its full path."},
        {"/nonexistent/server",
         "Command \"/nonexistent/server\" was not found. Install it (e.g. Node.js for npx, uv for uvx) or use its "
         "full path."},
        {not_executable, "Could not start \"" + not_executable + "\": Permission denied (os error 13)"},
        {folder, "Could not start \"" + folder + "\": Permission denied (os error 13)"},
    };
    for (const auto& [command, error] : cases) {
        ProbeOutcome outcome = probe_entry(json::Object{{"command", command}}, quick_limits());
        const ProbeFailure failure = failure_of(outcome);
        EXPECT_EQ(failure.error, error);
        EXPECT_EQ(failure.error_output, "");
    }
}

TEST(TailExcerpt, KeepsTheEndAtACharacterBoundary) {
    EXPECT_EQ(tail_excerpt("", 3), "");
    EXPECT_EQ(tail_excerpt("abc", 3), "abc");
    EXPECT_EQ(tail_excerpt("abcd", 3), "…bcd");
    // "é" is two bytes: a cut inside it moves forward to the next character.
    EXPECT_EQ(tail_excerpt("éé", 3), "…é");
    EXPECT_EQ(tail_excerpt("aéé", 4), "…éé");
    EXPECT_EQ(tail_excerpt("€x", 3), "…x");
}

TEST(MaskedText, UrlsAndSecrets) {
    const std::pair<std::string_view, std::string_view> urls[] = {
        {"https://host/mcp", "https://host/mcp"},
        {"https://user:pass@host:8443/mcp?key=abc&flag&empty=#part",
         "https://••••@host:8443/mcp?key=••••&••••&empty=#part"},
        {"https://host/users/@me?x=1", "https://host/users/@me?x=••••"},  // an @ in the path is no user-info
        {"host:80/path?token=t", "host:80/path?token=••••"},
    };
    for (const auto& [url, shown] : urls) EXPECT_EQ(url_for_display(url), shown) << url;

    // The longer of two overlapping secrets is masked whole; empty ones are ignored.
    EXPECT_EQ(mask_secrets("key sk-123 and sk-1234", {"sk-123", "", "sk-1234"}), "key •••• and ••••");
}

TEST(WaitForAnswer, MatchesOnlyAnIntegerIdAndReportsClosing) {
    MessageChannel messages;
    for (std::string_view text : {R"({"id":"1"})", R"({"id":1.0})", R"({"id":2})", R"([1])", R"({"id":-1})",
                                  R"({"method":"x"})", R"({"id":1,"method":"roots/list"})", R"({"id":1,"result":{}})"})
        messages.send(*json::parse(text));
    messages.close();
    auto answer = wait_for_answer(messages, 1, 1s);
    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_EQ(json::write_compact(*answer), R"({"id":1,"result":{}})");
    EXPECT_EQ(wait_for_answer(messages, 2, 1s).error(),
              "The server exited before answering. See the error output below.");

    MessageChannel quiet;
    EXPECT_EQ(wait_for_answer(quiet, 1, 1s).error(), "No response after 1s. See the error output below.");
}

}  // namespace
}  // namespace vantro::probe
