// Each Claude Desktop command once through `vantro call`, with a temporary
// home, fake system tools and real log files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/run_vantro.h"
#include "support/temp_home.h"
#include "system/fake_tools.h"

namespace vantro {
namespace {

using ::testing::ElementsAre;
using ::testing::MatchesRegex;
using vantro::testing::FakeTools;
using vantro::testing::write_file;
namespace fs = std::filesystem;

// A home of its own for every test: settings, consent, logs and backups all
// live under it.
class SystemCommands : public test::TempHome {
protected:
    void SetUp() override {
        TempHome::SetUp();
        ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    }

    test::VantroRun call(const std::string& command, const std::string& args = "{}") {
        return test::run_vantro({"call", command, args}, root / "call");
    }

    fs::path log_folder() const { return home / "config" / "Claude" / "logs"; }
};

TEST_F(SystemCommands, ConnectionStatusAnswersOneRowPerNameInOrder) {
    write_file(log_folder() / "mcp-server-a.log",
               "2025-06-20T10:11:12.345Z [info] Message from server: id=0 result {}\n");
    auto result = call("claude_connection_status", R"({"names":["a","nope","a"],"sinceMs":0})");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out,
              R"([{"name":"a","state":"connected","detail":null},{"name":"nope","state":"waiting","detail":null},)"
              R"({"name":"a","state":"connected","detail":null}])"
              "\n");
}

TEST_F(SystemCommands, ConnectionStatusRefusesATimeThatIsNotAWholeNonNegativeNumber) {
    for (const char* since : {"-1", "1.5", "\"0\""}) {
        auto result = call("claude_connection_status", std::string(R"({"names":["a"],"sinceMs":)") + since + "}");
        EXPECT_EQ(result.status, 1) << since;
        EXPECT_EQ(result.out, "");
        EXPECT_THAT(result.err, ::testing::HasSubstr("sinceMs")) << since;
    }
}

TEST_F(SystemCommands, ReadServerLog) {
    write_file(log_folder() / "mcp-server-files.log", "line one\nline two\n");
    auto shown = call("read_server_log", R"({"name":"files"})");
    EXPECT_EQ(shown.status, 0) << shown.err;
    EXPECT_EQ(shown.out, "\"line one\\nline two\\n\"\n");

    auto missing = call("read_server_log", R"({"name":"other"})");
    EXPECT_EQ(missing.status, 0);
    EXPECT_EQ(missing.out, "\"No log yet for \\\"other\\\".\\nClaude writes " + log_folder().string() +
                                  "/mcp-server-other.log after it starts this server.\"\n");

    auto invalid = call("read_server_log", R"({"name":"../settings"})");
    EXPECT_EQ(invalid.status, 1);
    EXPECT_EQ(invalid.err, "Invalid server name\n");
}

TEST_F(SystemCommands, AppPlatformNamesThisSystemForThePagesWords) {
    auto result = call("app_platform");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_THAT(result.out, MatchesRegex(R"(\{"os":"linux","cores":[1-9][0-9]*\})" "\n"));
}

TEST_F(SystemCommands, RestartClaudeWhenItIsNotRunning) {
    FakeTools tools({"pgrep", "pkill", "gtk-launch"});
    auto result = call("restart_claude", R"({"ignored":true})");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_THAT(result.out, MatchesRegex(R"(\{"sinceMs":[0-9]{13},"rewritten":false,"settingsProblem":null\})"
                                         "\n"));
    EXPECT_THAT(tools.calls(), ElementsAre("pgrep [-x] [claude-desktop]", "gtk-launch [claude-desktop]"));
}

TEST_F(SystemCommands, RestartClaudeSavesTheChangeAgainWhenClaudeWritesBackOlderSettings) {
    const fs::path config = home / "config" / "Claude" / "claude_desktop_config.json";
    const std::string claudes = R"({"mcpServers": {}, "globalShortcut": ""})";
    FakeTools tools({"pgrep", "pkill", "gtk-launch"});
    tools.claude_writes_on_quit(config, claudes);

    // Without access this application has changed nothing, so the file is Claude's alone.
    write_file(config, R"({"mcpServers": {"mine": {"command": "x"}}})");
    tools.set_running(true);
    auto untouched = call("restart_claude");
    EXPECT_EQ(untouched.status, 0) << untouched.err;
    EXPECT_THAT(untouched.out, ::testing::HasSubstr(R"("rewritten":false)"));
    EXPECT_EQ(vantro::testing::read_file(config), claudes);

    ASSERT_EQ(call("set_access", R"({"client":"claude-desktop","allowed":true})").status, 0);
    ASSERT_EQ(call("save_server", R"({"client":"claude-desktop","name":"files","entry":{"command":"npx"}})").status, 0);
    tools.set_running(true);
    auto result = call("restart_claude");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_THAT(result.out, MatchesRegex(R"(\{"sinceMs":[0-9]{13},"rewritten":true,"settingsProblem":null\})"
                                         "\n"));
    EXPECT_EQ(call("list_servers", R"({"client":"claude-desktop"})").out,
              R"([{"name":"files","enabled":true,"state":"on","entry":{"command":"npx"}}])"
              "\n");
    // One backup from the save, then Claude's version, newest first, in the
    // folder of the file's other backups.
    const std::string listed = call("list_backups", R"({"client":"claude-desktop"})").out;
    std::vector<std::string> names;
    const std::string key = R"("file_name":")";
    for (auto at = listed.find(key); at != std::string::npos; at = listed.find(key, at)) {
        at += key.size();
        names.push_back(listed.substr(at, listed.find('"', at) - at));
    }
    ASSERT_EQ(names.size(), 2u) << listed;
    std::optional<std::string> newest;
    for (const auto& entry : fs::recursive_directory_iterator(home / "data"))
        if (entry.path().filename() == names.front()) newest = vantro::testing::read_file(entry.path());
    EXPECT_EQ(newest, claudes);
}

TEST_F(SystemCommands, RevealConfigNeedsNoConsentAndShowsTheFolderOfAMissingFile) {
    FakeTools tools({"gdbus"});
    auto result = call("reveal_config", R"({"client":"claude-desktop"})");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "null\n");
    const auto calls = tools.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_THAT(calls[0],
                ::testing::HasSubstr("[['file://" + (home / "config" / "Claude").string() + "']] []"));

    auto unknown = call("reveal_config", R"({"client":"notepad"})");
    EXPECT_EQ(unknown.status, 1);
    EXPECT_EQ(tools.calls().size(), 1u);
}

TEST_F(SystemCommands, RevealBackupsNeedsConsentThenCreatesTheFolder) {
    FakeTools tools({"gdbus"});
    auto refused = call("reveal_backups", R"({"client":"cursor"})");
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "ACCESS_NOT_GRANTED\n");
    EXPECT_TRUE(tools.calls().empty());

    ASSERT_EQ(call("set_access", R"({"client":"cursor","allowed":true})").status, 0);
    auto result = call("reveal_backups", R"({"client":"cursor"})");
    EXPECT_EQ(result.status, 0) << result.err;
    const auto calls = tools.calls();
    ASSERT_EQ(calls.size(), 1u);
    const std::string prefix = "[['file://";
    const auto start = calls[0].find(prefix);
    ASSERT_NE(start, std::string::npos);
    const auto end = calls[0].find("']]", start);
    const fs::path revealed = calls[0].substr(start + prefix.size(), end - start - prefix.size());
    EXPECT_TRUE(fs::is_directory(revealed)) << revealed;
    EXPECT_EQ(revealed.filename(), "cursor");
    EXPECT_EQ(revealed.string().rfind((home / "data").string(), 0), 0u) << revealed;
}

}  // namespace
}  // namespace vantro
