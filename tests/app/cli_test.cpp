// `vantro call` as a user runs it: the real binary, a temporary home.
#include <gtest/gtest.h>

#include "support/run_vantro.h"
#include "support/temp_home.h"

namespace vantro {
namespace {

using Outcome = test::VantroRun;

// Each test gets its own temporary home, so files written by one run stay visible to the later
// runs of the same test.
class CommandLineTest : public test::TempHome {
protected:
    // Runs build/vantro with only HOME, PATH and `extra_env` in its environment.
    Outcome vantro(const std::vector<std::string>& args, std::string_view input = "",
                   const std::vector<std::string>& extra_env = {}) {
        // Standard input is written to a file for each run; an empty input gives an empty file.
        const path in = root / "stdin";
        write_file(in, input);
        // The environment is built from scratch, so the caller's XDG or override variables cannot
        // change the results. extra_env is appended last.
        std::vector<std::string> env_text = {"HOME=" + home.string(), "PATH=/usr/local/bin:/usr/bin:/bin"};
        env_text.insert(env_text.end(), extra_env.begin(), extra_env.end());
        std::vector<char*> envp;
        // The pointers point into env_text, which outlives the run_vantro call.
        for (auto& text : env_text) envp.push_back(text.data());
        envp.push_back(nullptr);
        return test::run_vantro(args, root / "run", envp.data(), in);
    }
};

// An untouched home gives exit 0 and a single JSON line with default values, without asking for
// any access.
TEST_F(CommandLineTest, ClientStatusOfAFreshHome) {
    Outcome run = vantro({"call", "client_status", R"({"client":"cursor"})"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, R"({"config_path":")" + home.string() +
                           R"(/.cursor/mcp.json","config_exists":false,"claude_running":false,)"
                           R"("is_override":false,"access_granted":false})"
                           "\n");
    EXPECT_EQ(run.err, "");
    EXPECT_FALSE(std::filesystem::exists(home / ".local")) << "asking for a status writes nothing";
}

// Access is checked before the file is read. Only after consent does the broken file surface, as a
// command failure with exit 1 and its parse position.
TEST_F(CommandLineTest, BrokenClaudeJsonFailsAfterConsent) {
    EXPECT_EQ(vantro({"call", "claude_code_scopes"}).err, "ACCESS_NOT_GRANTED\n");
    Outcome allow = vantro({"call", "set_access", R"({"client":"claude-code","allowed":true})"});
    EXPECT_EQ(allow.status, 0) << allow.err;
    EXPECT_EQ(allow.out, "null\n");

    write_file(home / ".claude.json", "{");
    Outcome run = vantro({"call", "claude_code_scopes"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "~/.claude.json is not valid JSON: EOF while parsing an object at line 1 column 1\n");
}

// A bad command name, arguments that are not a JSON object, or a missing command all count as
// usage errors.
TEST_F(CommandLineTest, UsageErrorsExitWithTwo) {
    const std::vector<std::vector<std::string>> cases = {
        {"call", "no_such_command"},
        {"call", "client_status", "[]"},
        {"call", "client_status", "{\"client\":"},
        {"call", "client_status", "\"cursor\""},
        {"call"},
    };
    for (const auto& args : cases) {
        Outcome run = vantro(args);
        EXPECT_EQ(run.status, 2) << args.back();
        EXPECT_EQ(run.out, "") << args.back();
        EXPECT_NE(run.err, "") << args.back();
    }
    // A command's own argument error is a command failure, not a usage error.
    EXPECT_EQ(vantro({"call", "client_status", "{}"}).status, 1);
}

TEST_F(CommandLineTest, ErrorTextsArePrintedWholeWithControlCharactersVisible) {
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"call", "client_status", R"({"client":"cur\u0000sor\u001b[31m\u009b\u0007 \u00e9\t"})"},
         "Unknown client \"cur\\x00sor\\x1B[31m\\u009B\\x07 \u00e9\t\"\n"},
        {{"call", "no\x1b]0;title\x07such"}, "Unknown command \"no\\x1B]0;title\\x07such\". Known commands: "},
    };
    for (const auto& [args, start] : cases) {
        Outcome run = vantro(args);
        EXPECT_TRUE(run.err.starts_with(start)) << run.err;
        // None of ESC, BEL, CR or NUL may reach stderr; the explicit length keeps the NUL in the
        // search set.
        EXPECT_EQ(run.err.find_first_of(std::string("\x1b\x07\r\0", 4)), std::string::npos) << run.err;
    }
}

TEST_F(CommandLineTest, AddProjectReadsTheFolderFromStandardInput) {
    vantro({"call", "set_access", R"({"client":"cursor","allowed":true})"});
    const std::string project = (root / "my app").string();
    std::filesystem::create_directories(project);

    // The folder path with its trailing newline is read from stdin; the answer is the path without
    // the newline.
    Outcome added = vantro({"call", "add_project", R"({"appId":"cursor"})"}, project + "\n");
    EXPECT_EQ(added.status, 0) << added.err;
    EXPECT_EQ(added.out, "\"" + project + "\"\n");

    // Both a blank line and no input at all cancel: exit 0 with null.
    for (std::string_view cancel : {"\n", ""}) {
        Outcome cancelled = vantro({"call", "add_project", R"({"appId":"cursor"})"}, cancel);
        EXPECT_EQ(cancelled.status, 0) << cancelled.err;
        EXPECT_EQ(cancelled.out, "null\n");
    }

    // The listing shows the folder name and a count of 0 for the newly added project.
    Outcome listed = vantro({"call", "app_projects", R"({"appId":"cursor"})"});
    EXPECT_EQ(listed.out, R"([{"path":")" + project +
                              R"(","name":"my app","count":0,"exists":true}])"
                              "\n");
}

// XDG_CONFIG_HOME moves the config path; an override variable sets is_override; XDG_DATA_HOME
// moves the application's own settings file.
TEST_F(CommandLineTest, EnvironmentActsAsInTheApp) {
    Outcome xdg = vantro({"call", "client_status", R"({"client":"claude-desktop"})"}, "",
                         {"XDG_CONFIG_HOME=" + (root / "config").string()});
    EXPECT_EQ(xdg.status, 0) << xdg.err;
    EXPECT_NE(xdg.out.find(R"("config_path":")" + (root / "config" / "Claude" / "claude_desktop_config.json").string()),
              std::string::npos)
        << xdg.out;

    Outcome test_mode = vantro({"call", "client_status", R"({"client":"vscode"})"}, "",
                               {"PLXRD_VSCODE_CONFIG=" + (root / "t" / "mcp.json").string()});
    EXPECT_EQ(test_mode.out, R"({"config_path":")" + (root / "t" / "mcp.json").string() +
                                 R"(","config_exists":false,"claude_running":false,"is_override":true,)"
                                 R"("access_granted":false})"
                                 "\n");

    Outcome data = vantro({"call", "set_access", R"({"client":"gemini","allowed":true})"}, "",
                          {"XDG_DATA_HOME=" + (root / "data").string()});
    EXPECT_EQ(data.status, 0) << data.err;
    EXPECT_TRUE(std::filesystem::exists(root / "data" / "com.vantro.desktop" / "settings.json"));
}

TEST_F(CommandLineTest, PrintsTheVersion) {
    Outcome run = vantro({"--version"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "Vantro 0.1.0\n");
}

}  // namespace
}  // namespace vantro
