// Restarting Claude Desktop and revealing files, run against fake system
// tools: the Linux row as this system's implementation, the macOS row through
// the same steps (its tools faked too) and as data.
#include "system/claude_control.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "config/backups.h"
#include "fake_tools.h"
#include "support/temp_home.h"

namespace vantro::system {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using vantro::testing::FakeTools;
using vantro::testing::read_file;
using vantro::testing::TempFolder;
using vantro::testing::write_file;
using namespace std::chrono_literals;

const platform::ClaudeDesktopTools& linux_row() {
    return platform::claude_desktop_tools(platform::Os::Linux);
}
const platform::ClaudeDesktopTools& macos_row() {
    return platform::claude_desktop_tools(platform::Os::MacOs);
}

constexpr RestartTimings kShort{.first_wait = 600ms, .second_wait = 300ms, .poll_interval = 20ms, .settle = 100ms};

const std::string kPgrepLinux = "pgrep [-x] [claude-desktop]";
const std::string kPkillLinux = "pkill [-TERM] [-x] [claude-desktop]";
const std::string kGtkLaunch = "gtk-launch [claude-desktop]";
const std::string kPgrepMac = "pgrep [-x] [Claude]";
const std::string kOsascript = "osascript [-e] [tell application id \"com.anthropic.claudefordesktop\" to quit]";
const std::string kPkillMac = "pkill [-TERM] [-x] [Claude]";
const std::string kOpenBundle = "open [-b] [com.anthropic.claudefordesktop]";
const std::string kOpenApp = "open [-a] [Claude]";

// Consecutive identical calls folded into one, as the waits repeat the
// running check a number of times that depends on the machine.
std::vector<std::string> folded(const std::vector<std::string>& calls) {
    std::vector<std::string> out;
    for (const auto& call : calls)
        if (out.empty() || out.back() != call) out.push_back(call);
    return out;
}

long long now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

TEST(RestartClaude, NotRunningOnlyOpensAndReturnsTheTime) {
    FakeTools tools({"pgrep", "pkill", "gtk-launch"});
    const long long before = now_ms();
    auto since = restart_claude(linux_row(), kShort);
    ASSERT_TRUE(since.has_value()) << since.error();
    EXPECT_THAT(tools.calls(), ElementsAre(kPgrepLinux, kGtkLaunch));
    EXPECT_GE(static_cast<long long>(since->opened_at), before);
    EXPECT_LE(static_cast<long long>(since->opened_at), tools.noted_time("opened_at"));
    EXPECT_TRUE(tools.running());
}

TEST(RestartClaude, QuitsAtOnceThenPausesBeforeTakingTheTimeAndOpening) {
    FakeTools tools({"pgrep", "pkill", "gtk-launch"});
    tools.set_running(true);
    auto since = restart_claude(linux_row(), kShort);
    ASSERT_TRUE(since.has_value()) << since.error();
    EXPECT_THAT(tools.calls(), ElementsAre(kPgrepLinux, kPkillLinux, kPgrepLinux, kGtkLaunch));
    // The time is taken after the pause that follows the quit, and before opening.
    EXPECT_GE(static_cast<long long>(since->opened_at), tools.noted_time("quit_at") + kShort.settle.count());
    EXPECT_LE(static_cast<long long>(since->opened_at), tools.noted_time("opened_at"));
    // gtk-launch runs in a session of its own, so what it starts does not
    // belong to this program's terminal.
    std::istringstream session(tools.noted("gtk_launch_session"));
    pid_t launcher = 0, session_id = 0;
    session >> launcher >> session_id;
    EXPECT_EQ(launcher, session_id);
}

TEST(RestartClaude, WaitsWhileItTakesAWhileToQuit) {
    FakeTools tools({"pgrep", "pkill", "gtk-launch"});
    tools.set_running(true);
    FakeTools::set("FAKE_QUIT", "after_while");
    auto since = restart_claude(linux_row(), kShort);
    ASSERT_TRUE(since.has_value()) << since.error();
    const auto calls = tools.calls();
    EXPECT_THAT(folded(calls), ElementsAre(kPgrepLinux, kPkillLinux, kPgrepLinux, kGtkLaunch));
    EXPECT_GE(std::count(calls.begin(), calls.end(), kPgrepLinux), 3);
}

TEST(RestartClaude, LinuxNeverQuittingIsLeftRunningAfterBothWaitsWithoutAnotherSignal) {
    FakeTools tools({"pgrep", "pkill", "gtk-launch"});
    tools.set_running(true);
    FakeTools::set("FAKE_QUIT", "never");
    const auto started = std::chrono::steady_clock::now();
    auto since = restart_claude(linux_row(), kShort);
    const auto waited = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(since.has_value());
    EXPECT_EQ(since.error(),
              "Claude didn't quit. It may be asking you something; check its window, or quit it with Ctrl+Q.");
    // The SIGTERM was the request itself: exactly one, then both waits.
    EXPECT_THAT(folded(tools.calls()), ElementsAre(kPgrepLinux, kPkillLinux, kPgrepLinux));
    EXPECT_GE(waited, kShort.first_wait + kShort.second_wait);
    EXPECT_TRUE(tools.running());
}

TEST(RestartClaude, MacRefusedQuitRequestIsFollowedBySigtermAfterTheFirstWait) {
    FakeTools tools({"pgrep", "pkill", "osascript", "open"});
    tools.set_running(true);
    FakeTools::set("FAKE_QUIT", "refuse");
    const long long asked = now_ms();
    auto since = restart_claude(macos_row(), kShort);
    ASSERT_TRUE(since.has_value()) << since.error();
    EXPECT_THAT(folded(tools.calls()),
                ElementsAre(kPgrepMac, kOsascript, kPgrepMac, kPkillMac, kPgrepMac, kOpenBundle));
    // The signal only came once the first wait had run out.
    EXPECT_GE(tools.noted_time("quit_at") - asked, kShort.first_wait.count());
}

TEST(RestartClaude, MacDeliveredQuitRequestIsNeverFollowedByASignal) {
    // Claude Desktop shows a question and the user does not answer.
    FakeTools tools({"pgrep", "pkill", "osascript", "open"});
    tools.set_running(true);
    FakeTools::set("FAKE_QUIT", "never");
    auto since = restart_claude(macos_row(), kShort);
    ASSERT_FALSE(since.has_value());
    EXPECT_EQ(since.error(),
              "Claude didn't quit. It may be asking you something; check its window, or quit it with Cmd+Q.");
    EXPECT_THAT(folded(tools.calls()), ElementsAre(kPgrepMac, kOsascript, kPgrepMac));
    EXPECT_TRUE(tools.running());
}

TEST(RestartClaude, MacOpensByApplicationNameWhenTheBundleIsNotFound) {
    struct Case {
        const char* bundle_status;
        const char* name_status;
        bool opened;
    };
    for (const Case& c : {Case{"1", "0", true}, Case{"1", "1", false}}) {
        FakeTools tools({"pgrep", "open"});
        FakeTools::set("FAKE_STATUS_open_b", c.bundle_status);
        FakeTools::set("FAKE_STATUS_open_a", c.name_status);
        auto since = restart_claude(macos_row(), kShort);
        EXPECT_THAT(tools.calls(), ElementsAre(kPgrepMac, kOpenBundle, kOpenApp));
        if (c.opened) {
            EXPECT_TRUE(since.has_value());
        } else {
            ASSERT_FALSE(since.has_value());
            EXPECT_EQ(since.error(), "Couldn't open Claude. Is the Claude desktop app installed?");
        }
    }
}

TEST(RestartClaude, LinuxFallsBackToTheCommandDetachedAndReportsWhenNeitherExists) {
    {
        // No desktop entry: gtk-launch fails, the command on PATH is started
        // on its own, not as a child of this program.
        FakeTools tools({"pgrep", "gtk-launch", "claude-desktop"});
        FakeTools::set("FAKE_STATUS_gtk_launch", "1");
        auto since = restart_claude(linux_row(), kShort);
        ASSERT_TRUE(since.has_value()) << since.error();
        EXPECT_THAT(tools.calls_once(3), ElementsAre(kPgrepLinux, kGtkLaunch, "claude-desktop"));
        for (int i = 0; i < 250 && !std::filesystem::exists(tools.state() / "claude_parent"); ++i)
            std::this_thread::sleep_for(20ms);
        EXPECT_NE(std::stoi(tools.noted("claude_parent")), ::getpid());
    }
    {
        // No gtk-launch at all.
        FakeTools tools({"pgrep", "claude-desktop"});
        EXPECT_TRUE(restart_claude(linux_row(), kShort).has_value());
        EXPECT_THAT(tools.calls_once(2), ElementsAre(kPgrepLinux, "claude-desktop"));
    }
    {
        // Not installed.
        FakeTools tools({"pgrep", "gtk-launch"});
        FakeTools::set("FAKE_STATUS_gtk_launch", "1");
        auto since = restart_claude(linux_row(), kShort);
        ASSERT_FALSE(since.has_value());
        EXPECT_EQ(since.error(), kClaudeDidNotOpen);
    }
}

TEST(RestartClaude, ToolsThatCannotBeStarted) {
    {
        // Without pgrep Claude Desktop counts as not running; it is only opened.
        FakeTools tools({"open"});
        EXPECT_TRUE(restart_claude(macos_row(), kShort).has_value());
        EXPECT_THAT(tools.calls(), ElementsAre(kOpenBundle));
    }
    {
        FakeTools tools({"pgrep"});
        tools.set_running(true);
        auto since = restart_claude(macos_row(), kShort);
        ASSERT_FALSE(since.has_value());
        EXPECT_EQ(since.error(), "No such file or directory (os error 2)");  // osascript
    }
    {
        FakeTools tools({"pgrep"});
        auto since = restart_claude(macos_row(), kShort);
        ASSERT_FALSE(since.has_value());
        EXPECT_EQ(since.error(), "No such file or directory (os error 2)");  // open
    }
    {
        FakeTools tools({"pgrep", "gtk-launch"});
        tools.set_running(true);
        auto since = restart_claude(linux_row(), kShort);
        ASSERT_FALSE(since.has_value());
        EXPECT_EQ(since.error(), "No such file or directory (os error 2)");  // pkill
    }
}

// Claude Desktop writing back, on quitting, the settings it loaded before a
// change. A home of its own keeps the change locks out of the real one.
class SettingsAcrossRestart : public test::TempHome {
protected:
    DesktopSettings settings() const {
        return {home / "Claude" / "claude_desktop_config.json", home / "backups", {"mcpServers"}};
    }
    static json::Value parsed(std::string_view text) { return *json::parse(text); }
};

TEST_F(SettingsAcrossRestart, AnOlderServerMapIsReplacedByTheChangeAfterBackingUpClaudesVersion) {
    const DesktopSettings file = settings();
    write_file(file.config_path,
               R"({"globalShortcut": "Alt+Space", "mcpServers": {"a": {"command": "a"}, "b": {"command": "b"}}})");
    // Claude changed a setting of its own while it ran, and still holds the map without "b".
    const std::string claudes =
        R"({"mcpServers": {"a": {"command": "a"}}, "globalShortcut": "Ctrl+Space", "isUsingBuiltInNodeForMcp": true})";
    FakeTools tools({"pgrep", "pkill", "gtk-launch"});
    tools.set_running(true);
    FakeTools::set("FAKE_QUIT", "after_while");
    tools.claude_writes_on_quit(file.config_path, claudes);

    auto outcome = restart_claude(linux_row(), kShort, file);
    ASSERT_TRUE(outcome.has_value()) << outcome.error();
    EXPECT_TRUE(outcome->rewritten);
    EXPECT_EQ(outcome->settings_problem, std::nullopt);
    EXPECT_EQ(parsed(read_file(file.config_path)),
              parsed(R"({"mcpServers": {"a": {"command": "a"}, "b": {"command": "b"}}, "globalShortcut": "Ctrl+Space",)"
                     R"( "isUsingBuiltInNodeForMcp": true})"));
    auto backups = config::list_backup_files(file.backup_dir);
    ASSERT_TRUE(backups.has_value());
    ASSERT_EQ(backups->size(), 1u);
    EXPECT_EQ(read_file(file.backup_dir / backups->front().file_name), claudes);
    EXPECT_EQ(folded(tools.calls()).back(), kGtkLaunch);
    EXPECT_EQ(outcome->to_json(), parsed(R"({"sinceMs": )" + std::to_string(outcome->opened_at) +
                                         R"(, "rewritten": true, "settingsProblem": null})"));
}

TEST_F(SettingsAcrossRestart, WhatClaudeLeftIsKeptWhenThereIsNothingToPutBackOrItCannotBeRead) {
    struct Case {
        const char* what;
        std::optional<std::string> before;   // none: no file before the restart
        std::optional<std::string> on_quit;  // none: Claude removes the file
        const char* problem;                 // empty: none
    };
    const std::string servers = R"({"mcpServers": {"a": {"command": "a"}}})";
    const Case cases[] = {
        {"same servers, Claude's own key changed", servers, R"({"mcpServers": {"a": {"command": "a"}}, "x": 1})", ""},
        {"no file before", std::nullopt, servers, ""},
        {"file removed", servers, std::nullopt,
         "Vantro couldn't check that Claude Desktop kept your change when it quit: its settings file was gone; "
         "nothing was changed."},
        {"broken file", servers, R"({"mcpServers": {)",
         "Vantro couldn't check that Claude Desktop kept your change when it quit: Config file is not valid JSON"},
        {"map not an object", servers, R"({"mcpServers": 3})",
         "Vantro couldn't check that Claude Desktop kept your change when it quit: \"mcpServers\" in the config "
         "file is not an object; nothing was changed."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const DesktopSettings file = settings();
        std::filesystem::remove_all(file.config_path.parent_path());
        std::filesystem::create_directories(file.config_path.parent_path());
        if (c.before) write_file(file.config_path, *c.before);
        FakeTools tools({"pgrep", "pkill", "gtk-launch"});
        tools.set_running(true);
        tools.claude_writes_on_quit(file.config_path, c.on_quit);

        auto outcome = restart_claude(linux_row(), kShort, file);
        ASSERT_TRUE(outcome.has_value()) << outcome.error();
        EXPECT_FALSE(outcome->rewritten);
        if (*c.problem == '\0') {
            EXPECT_EQ(outcome->settings_problem, std::nullopt);
        } else {
            ASSERT_TRUE(outcome->settings_problem.has_value());
            EXPECT_THAT(*outcome->settings_problem, ::testing::StartsWith(c.problem));
            EXPECT_THAT(*outcome->settings_problem, ::testing::EndsWith("nothing was changed."));
        }
        if (c.on_quit)
            EXPECT_EQ(read_file(file.config_path), *c.on_quit);
        else
            EXPECT_FALSE(std::filesystem::exists(file.config_path));
        EXPECT_FALSE(std::filesystem::exists(file.backup_dir));
        // Claude is opened again all the same.
        EXPECT_TRUE(tools.running());
    }
}

TEST(RevealInFileManager, LinuxAsksTheFileManagerOverDbus) {
    TempFolder folder;
    const auto file = folder.path() / "my 'odd' file.json";
    FakeTools tools({"gdbus", "xdg-open"});
    ASSERT_TRUE(reveal_in_file_manager(linux_row(), file).has_value());
    const std::string uri = "file://" + folder.path().string() + "/my%20%27odd%27%20file.json";
    EXPECT_THAT(tools.calls(),
                ElementsAre("gdbus [call] [--session] [--dest] [org.freedesktop.FileManager1] [--object-path] "
                            "[/org/freedesktop/FileManager1] [--method] [org.freedesktop.FileManager1.ShowItems] "
                            "[['" +
                            uri + "']] []"));
}

TEST(RevealInFileManager, LinuxOpensTheContainingFolderWhenNoFileManagerAnswers) {
    TempFolder folder;
    const auto file = folder.path() / "a" / "mcp.json";
    {
        FakeTools tools({"gdbus", "xdg-open"});
        FakeTools::set("FAKE_STATUS_gdbus", "1");
        EXPECT_TRUE(reveal_in_file_manager(linux_row(), file).has_value());
        auto calls = tools.calls_once(2);
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_EQ(calls[1], "xdg-open [" + (folder.path() / "a").string() + "]");
    }
    {
        FakeTools tools({"xdg-open"});
        EXPECT_TRUE(reveal_in_file_manager(linux_row(), file).has_value());
        EXPECT_THAT(tools.calls_once(1), ElementsAre("xdg-open [" + (folder.path() / "a").string() + "]"));
    }
    {
        FakeTools tools({});
        auto revealed = reveal_in_file_manager(linux_row(), file);
        ASSERT_FALSE(revealed.has_value());
        EXPECT_EQ(revealed.error(), "No such file or directory (os error 2)");
    }
}

TEST(RevealInFileManager, MacIgnoresTheExitStatusOfOpen) {
    TempFolder folder;
    {
        FakeTools tools({"open"});
        FakeTools::set("FAKE_STATUS_open_R", "1");
        EXPECT_TRUE(reveal_in_file_manager(macos_row(), folder.path() / "missing").has_value());
        EXPECT_THAT(tools.calls(), ElementsAre("open [-R] [" + (folder.path() / "missing").string() + "]"));
    }
    {
        FakeTools tools({});
        auto revealed = reveal_in_file_manager(macos_row(), folder.path());
        ASSERT_FALSE(revealed.has_value());
        EXPECT_EQ(revealed.error(), "No such file or directory (os error 2)");
    }
}

TEST(RevealCommands, ConfigShowsTheFileOrTheFolderThatWouldHoldIt) {
    TempFolder folder;
    ResolvedTarget target;
    target.config_path = folder.path() / "Claude" / "claude_desktop_config.json";
    {
        FakeTools tools({"open"});
        EXPECT_TRUE(reveal_config(macos_row(), target).has_value());
        EXPECT_THAT(tools.calls(), ElementsAre("open [-R] [" + (folder.path() / "Claude").string() + "]"));
    }
    write_file(target.config_path, "{}");
    {
        FakeTools tools({"open"});
        EXPECT_TRUE(reveal_config(macos_row(), target).has_value());
        EXPECT_THAT(tools.calls(), ElementsAre("open [-R] [" + target.config_path.string() + "]"));
    }
}

TEST(RevealCommands, BackupsCreatesTheFolderFirst) {
    TempFolder folder;
    ResolvedTarget target;
    target.backup_dir = folder.path() / "backups" / "cursor";
    {
        FakeTools tools({"open"});
        EXPECT_TRUE(reveal_backups(macos_row(), target).has_value());
        EXPECT_TRUE(std::filesystem::is_directory(target.backup_dir));
        EXPECT_THAT(tools.calls(), ElementsAre("open [-R] [" + target.backup_dir.string() + "]"));
    }
    {
        // A file where a parent folder should be.
        write_file(folder.path() / "blocked", "");
        target.backup_dir = folder.path() / "blocked" / "cursor";
        FakeTools tools({"open"});
        auto revealed = reveal_backups(macos_row(), target);
        ASSERT_FALSE(revealed.has_value());
        EXPECT_THAT(revealed.error(), HasSubstr("(os error "));
        EXPECT_TRUE(tools.calls().empty());
    }
}

TEST(ClaudeDesktopTools, RowsAsData) {
    const auto& mac = macos_row();
    EXPECT_THAT(mac.running_check, ElementsAre("pgrep", "-x", "Claude"));
    EXPECT_THAT(mac.quit_request,
                ElementsAre("osascript", "-e", "tell application id \"com.anthropic.claudefordesktop\" to quit"));
    ASSERT_TRUE(mac.undelivered_quit_fallback.has_value());
    EXPECT_THAT(*mac.undelivered_quit_fallback, ElementsAre("pkill", "-TERM", "-x", "Claude"));
    ASSERT_EQ(mac.open_steps.size(), 2u);
    EXPECT_THAT(mac.open_steps[0].argv, ElementsAre("open", "-b", "com.anthropic.claudefordesktop"));
    EXPECT_THAT(mac.open_steps[1].argv, ElementsAre("open", "-a", "Claude"));
    for (const auto& step : mac.open_steps) {
        EXPECT_EQ(step.launch, platform::Launch::Wait);
        EXPECT_EQ(step.start_failure, platform::StartFailure::IsError);
    }
    ASSERT_EQ(mac.reveal_steps.size(), 1u);
    EXPECT_THAT(platform::reveal_arguments(mac.reveal_steps[0], "/Users/a/x y.json"),
                ElementsAre("open", "-R", "/Users/a/x y.json"));
    EXPECT_EQ(mac.reveal_steps[0].exit_status, platform::ExitStatus::Ignored);
    EXPECT_EQ(mac.log_folder.base, platform::Base::Home);
    EXPECT_EQ(mac.log_folder.relative, "Library/Logs/Claude");

    const auto& lin = linux_row();
    EXPECT_THAT(lin.running_check, ElementsAre("pgrep", "-x", "claude-desktop"));
    EXPECT_THAT(lin.quit_request, ElementsAre("pkill", "-TERM", "-x", "claude-desktop"));
    EXPECT_FALSE(lin.undelivered_quit_fallback.has_value());
    EXPECT_EQ(lin.log_folder.base, platform::Base::ConfigHome);
    EXPECT_EQ(lin.log_folder.relative, "Claude/logs");
}

TEST(ClaudeDesktopTools, RevealArgumentsNeverExpandWhatWasPutIn) {
    const platform::ToolStep step{.argv = {"tool", "{path}", "['{uri}']", "{folder}"}};
    EXPECT_THAT(
        platform::reveal_arguments(step, "/tmp/{uri}/ä'\\.json"),
        ElementsAre("tool", "/tmp/{uri}/ä'\\.json", "['file:///tmp/%7Buri%7D/%C3%A4%27%5C.json']", "/tmp/{uri}"));
}

}  // namespace
}  // namespace vantro::system
