// Each Claude Desktop command once through `vantro call`, with a temporary
// home, fake system tools and real log files.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include "fake_tools.h"

// The spawned binary gets this process's whole environment, so the HOME, XDG and PATH values a
// test sets reach it.
extern char** environ;

namespace vantro {
namespace {

using ::testing::ElementsAre;
using ::testing::MatchesRegex;
using vantro::testing::FakeTools;
using vantro::testing::read_file;
using vantro::testing::TempFolder;
using vantro::testing::write_file;
namespace fs = std::filesystem;

// exit_status stays -1 if the spawn fails or the child does not exit normally.
struct CallResult {
    int exit_status = -1;
    std::string output;
    std::string error_output;
};

// A home of its own for every test: settings, consent, logs and backups all
// live under it.
class SystemCommands : public ::testing::Test {
protected:
    // Saves the four variables, recording unset ones as nullopt, then points HOME and the XDG
    // folders into the temporary home and unsets PLXRD_CLAUDE_DESKTOP_CONFIG, so the binary looks
    // for its files there.
    void SetUp() override {
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "PLXRD_CLAUDE_DESKTOP_CONFIG"}) {
            const char* value = std::getenv(name);
            saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
        ::setenv("HOME", home_.path().c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home_.path() / "config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home_.path() / "data").c_str(), 1);
        ::unsetenv("PLXRD_CLAUDE_DESKTOP_CONFIG");
    }
    // Puts back each saved value and unsets those that were absent before, so later tests see the
    // environment they started with.
    void TearDown() override {
        for (const auto& [name, value] : saved_) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

    // Runs "vantro call <command> <args>" with stdin from /dev/null and stdout and stderr in files
    // under the home, waits for it, then reads both files; opening with O_TRUNC clears the last
    // call's output.
    CallResult call(const std::string& command, const std::string& args = "{}") {
        const fs::path out = home_.path() / "out", err = home_.path() / "err";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::vector<std::string> argv = {VANTRO_BINARY, "call", command, args};
        std::vector<char*> pointers;
        for (auto& argument : argv) pointers.push_back(argument.data());
        pointers.push_back(nullptr);
        CallResult result;
        pid_t pid = 0;
        if (posix_spawn(&pid, VANTRO_BINARY, &actions, nullptr, pointers.data(), environ) == 0) {
            int status = 0;
            waitpid(pid, &status, 0);
            // A child ended by a signal keeps exit_status at -1.
            result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        result.output = read_file(out);
        result.error_output = read_file(err);
        return result;
    }

    // Where the logs are found on Linux once SetUp has set XDG_CONFIG_HOME.
    fs::path log_folder() const { return home_.path() / "config" / "Claude" / "logs"; }

    TempFolder home_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(SystemCommands, ConnectionStatusAnswersOneRowPerNameInOrder) {
    write_file(log_folder() / "mcp-server-a.log",
               "2025-06-20T10:11:12.345Z [info] Message from server: id=0 result {}\n");
    // sinceMs 0 lets every stamped line count; the answer is one JSON array on one line, one row
    // per name in order, the duplicate included.
    auto result = call("claude_connection_status", R"({"names":["a","nope","a"],"sinceMs":0})");
    EXPECT_EQ(result.exit_status, 0) << result.error_output;
    EXPECT_EQ(result.output,
              R"([{"name":"a","state":"connected","detail":null},{"name":"nope","state":"waiting","detail":null},)"
              R"({"name":"a","state":"connected","detail":null}])"
              "\n");
}

TEST_F(SystemCommands, ConnectionStatusRefusesATimeThatIsNotAWholeNonNegativeNumber) {
    // A negative number, a fraction and a quoted number are each refused with status 1, nothing on
    // stdout and an error that names sinceMs.
    for (const char* since : {"-1", "1.5", "\"0\""}) {
        auto result = call("claude_connection_status", std::string(R"({"names":["a"],"sinceMs":)") + since + "}");
        EXPECT_EQ(result.exit_status, 1) << since;
        EXPECT_EQ(result.output, "");
        EXPECT_THAT(result.error_output, ::testing::HasSubstr("sinceMs")) << since;
    }
}

TEST_F(SystemCommands, ReadServerLog) {
    write_file(log_folder() / "mcp-server-files.log", "line one\nline two\n");
    // The output is the log text as one JSON string; a missing log gives the notice with status 0,
    // while a name with a path part exits 1 with the error on stderr.
    auto shown = call("read_server_log", R"({"name":"files"})");
    EXPECT_EQ(shown.exit_status, 0) << shown.error_output;
    EXPECT_EQ(shown.output, "\"line one\\nline two\\n\"\n");

    auto missing = call("read_server_log", R"({"name":"other"})");
    EXPECT_EQ(missing.exit_status, 0);
    EXPECT_EQ(missing.output, "\"No log yet for \\\"other\\\".\\nClaude writes " + log_folder().string() +
                                  "/mcp-server-other.log after it starts this server.\"\n");

    auto invalid = call("read_server_log", R"({"name":"../settings"})");
    EXPECT_EQ(invalid.exit_status, 1);
    EXPECT_EQ(invalid.error_output, "Invalid server name\n");
}

TEST_F(SystemCommands, RestartClaudeWhenItIsNotRunning) {
    FakeTools tools({"pgrep", "pkill", "gtk-launch"});
    // No running marker, so pgrep fails, no quit is asked and only gtk-launch is called; the
    // command prints a 13-digit number and ignores unknown arguments.
    auto result = call("restart_claude", R"({"ignored":true})");
    EXPECT_EQ(result.exit_status, 0) << result.error_output;
    EXPECT_THAT(result.output, MatchesRegex("[0-9]{13}\n"));
    EXPECT_THAT(tools.calls(), ElementsAre("pgrep [-x] [claude-desktop]", "gtk-launch [claude-desktop]"));
}

TEST_F(SystemCommands, RevealConfigNeedsNoConsentAndShowsTheFolderOfAMissingFile) {
    FakeTools tools({"gdbus"});
    // reveal_config needs no set_access; the settings file does not exist, so gdbus is given its
    // folder, config/Claude, as a file URI.
    auto result = call("reveal_config", R"({"client":"claude-desktop"})");
    EXPECT_EQ(result.exit_status, 0) << result.error_output;
    EXPECT_EQ(result.output, "null\n");
    const auto calls = tools.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_THAT(calls[0],
                ::testing::HasSubstr("[['file://" + (home_.path() / "config" / "Claude").string() + "']] []"));

    // An unknown client exits 1 and makes no further tool call.
    auto unknown = call("reveal_config", R"({"client":"notepad"})");
    EXPECT_EQ(unknown.exit_status, 1);
    EXPECT_EQ(tools.calls().size(), 1u);
}

TEST_F(SystemCommands, RevealBackupsNeedsConsentThenCreatesTheFolder) {
    FakeTools tools({"gdbus"});
    // Before set_access allows the client, reveal_backups exits 1 with ACCESS_NOT_GRANTED and runs
    // no tool.
    auto refused = call("reveal_backups", R"({"client":"cursor"})");
    EXPECT_EQ(refused.exit_status, 1);
    EXPECT_EQ(refused.error_output, "ACCESS_NOT_GRANTED\n");
    EXPECT_TRUE(tools.calls().empty());

    ASSERT_EQ(call("set_access", R"({"client":"cursor","allowed":true})").exit_status, 0);
    auto result = call("reveal_backups", R"({"client":"cursor"})");
    EXPECT_EQ(result.exit_status, 0) << result.error_output;
    const auto calls = tools.calls();
    ASSERT_EQ(calls.size(), 1u);
    const std::string prefix = "[['file://";
    const auto start = calls[0].find(prefix);
    ASSERT_NE(start, std::string::npos);
    const auto end = calls[0].find("']]", start);
    const fs::path revealed = calls[0].substr(start + prefix.size(), end - start - prefix.size());
    // The folder now exists and is named after the client.
    EXPECT_TRUE(fs::is_directory(revealed)) << revealed;
    EXPECT_EQ(revealed.filename(), "cursor");
    // rfind from position 0 matches only at the start, so this checks the folder lies under the
    // data home.
    EXPECT_EQ(revealed.string().rfind((home_.path() / "data").string(), 0), 0u) << revealed;
}

}  // namespace
}  // namespace vantro
