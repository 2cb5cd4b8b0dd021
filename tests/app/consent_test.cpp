#include "app/consent.h"

#include <gtest/gtest.h>

#include <deque>

#include "app/commands.h"
#include "platform/folder_picker.h"
#include "support/temp_home.h"

namespace vantro {
namespace {

// Answers the folder picker from a queue; an empty queue cancels.
class ScriptedPicker final : public FolderPicker {
public:
    std::optional<std::string> choose_folder(const std::string& title) override {
        titles.push_back(title);
        if (answers.empty()) return std::nullopt;
        auto answer = answers.front();
        answers.pop_front();
        return answer;
    }
    std::deque<std::optional<std::string>> answers;
    std::vector<std::string> titles;
};

class ConsentTest : public test::TempHome {
protected:
    void SetUp() override {
        TempHome::SetUp();
        register_consent_commands(table);
    }

    // The command's compact JSON result, or "error: {text}".
    std::string call(std::string_view name, std::string_view args = "{}") {
        auto parsed = json::parse(args);
        EXPECT_TRUE(parsed) << args;
        if (!parsed) return "bad test arguments";
        auto result = table.call(name, *parsed);
        if (!result) return "error: " + result.error();
        return json::write_compact(*result);
    }

    void allow(std::string_view client) {
        ASSERT_EQ(call("set_access", R"({"client":")" + std::string(client) + R"(","allowed":true})"), "null");
    }

    path settings_file() const { return data_folder() / "settings.json"; }

    // A project folder under the test root, with files given as {relative path, content}.
    std::string make_project(const std::string& name,
                             std::vector<std::pair<std::string, std::string>> files = {}) const {
        path folder = root / "projects" / name;
        std::filesystem::create_directories(folder);
        for (const auto& [file, content] : files) write_file(folder / file, content);
        return folder.string();
    }

    ScriptedPicker picker;
    CommandTable table{Services{.folder_picker = &picker}};
};

TEST_F(ConsentTest, ConsentIsPerClientAndSurvivesInSettings) {
    const std::string project = make_project("p");
    EXPECT_EQ(call("client_status", R"({"client":"cursor"})"),
              R"({"config_path":")" + (home / ".cursor/mcp.json").string() +
                  R"(","config_exists":false,"claude_running":false,"is_override":false,"access_granted":false})");

    allow("cursor:project:" + project);
    EXPECT_EQ(call("client_status", R"({"client":"cursor"})"),
              R"({"config_path":")" + (home / ".cursor/mcp.json").string() +
                  R"(","config_exists":false,"claude_running":false,"is_override":false,"access_granted":true})");
    EXPECT_TRUE(has_access("cursor"));
    EXPECT_FALSE(has_access("gemini"));

    ASSERT_EQ(call("set_access", R"({"client":"cursor","allowed":false})"), "null");
    EXPECT_FALSE(has_access("cursor"));
    EXPECT_EQ(read_file(settings_file()), "{\n  \"access\": {\n    \"cursor\": false\n  }\n}\n");
}

TEST_F(ConsentTest, SetAccessRefusesTargetsThatDoNotResolve) {
    EXPECT_EQ(call("set_access", R"({"client":"cursor:project:/gone/for/good","allowed":true})"),
              "error: The project folder /gone/for/good doesn't exist anymore");
    EXPECT_EQ(call("set_access", R"({"client":"notepad","allowed":true})"), "error: Unknown client \"notepad\"");
    EXPECT_FALSE(std::filesystem::exists(settings_file()));
}

TEST_F(ConsentTest, OnlyTheJsonValueTrueGrantsAccess) {
    write_file(settings_file(), R"({"access": {"cursor": "yes", "vscode": 1, "gemini": true}, "theme": "dark"})");
    EXPECT_FALSE(has_access("cursor"));
    EXPECT_FALSE(has_access("vscode"));
    EXPECT_TRUE(has_access("gemini"));

    // A non-object access value is replaced whole; other keys keep their place.
    write_file(settings_file(), R"({"theme": "dark", "access": ["cursor"], "projects": {}})");
    allow("vscode");
    EXPECT_EQ(read_file(settings_file()),
              "{\n  \"theme\": \"dark\",\n  \"access\": {\n    \"vscode\": true\n  },\n  \"projects\": {}\n}");
}

TEST_F(ConsentTest, DamagedSettingsReadAsEmptyAndAreReplacedOnTheNextWrite) {
    for (const char* damaged : {"{\"access\": {\"cursor\": true", "[1, 2]", "\"text\"", "\xff\xfe"}) {
        write_file(settings_file(), damaged);
        EXPECT_TRUE(load_settings().empty()) << damaged;
        EXPECT_FALSE(has_access("cursor")) << damaged;
        EXPECT_TRUE(load_project_list("cursor-projects").empty()) << damaged;
    }
    allow("gemini");
    // The damaged file had no final line feed, and the rewrite keeps that habit.
    EXPECT_EQ(read_file(settings_file()), "{\n  \"access\": {\n    \"gemini\": true\n  }\n}");
}

TEST_F(ConsentTest, TestModeKeepsItsOwnConsentAndReportsOverride) {
    allow("cursor");
    set_env("PLXRD_CURSOR_CONFIG", (root / "t" / "cursor.json").string());
    EXPECT_EQ(call("client_status", R"({"client":"cursor"})"),
              R"({"config_path":")" + (root / "t" / "cursor.json").string() +
                  R"(","config_exists":false,"claude_running":false,"is_override":true,"access_granted":false})");
    allow("cursor");
    EXPECT_EQ(load_settings().find("access")->as_object().size(), 2u);
    EXPECT_TRUE(has_access("cursor-test"));
}

TEST_F(ConsentTest, ConfigExistsFollowsLinks) {
    const path config = home / ".cursor" / "mcp.json";
    std::filesystem::create_directories(config.parent_path());
    auto config_exists = [&] {
        auto status = table.call("client_status", json::Object{{"client", "cursor"}});
        EXPECT_TRUE(status) << status.error();
        return status && status->find("config_exists")->as_bool();
    };
    std::filesystem::create_symlink(root / "elsewhere.json", config);
    EXPECT_FALSE(config_exists()) << "a dangling link";
    write_file(root / "elsewhere.json", "{}");
    EXPECT_TRUE(config_exists());
    std::filesystem::remove(config);
    std::filesystem::create_directories(config);
    EXPECT_TRUE(config_exists()) << "any kind of entry counts";
}

TEST_F(ConsentTest, ProjectCommandsNeedConsentFirst) {
    EXPECT_EQ(call("app_projects", R"({"appId":"claude-desktop"})"), "error: ACCESS_NOT_GRANTED");
    // Consent is checked before the client is understood.
    EXPECT_EQ(call("app_projects", R"({"appId":"notepad"})"), "error: ACCESS_NOT_GRANTED");
    EXPECT_EQ(call("add_project", R"({"appId":"cursor"})"), "error: ACCESS_NOT_GRANTED");
    EXPECT_EQ(call("claude_code_scopes"), "error: ACCESS_NOT_GRANTED");
    EXPECT_TRUE(picker.titles.empty());

    allow("claude-desktop");
    EXPECT_EQ(call("app_projects", R"({"appId":"claude-desktop"})"), "error: This app has no project files");
}

TEST_F(ConsentTest, AppProjectsDiscoversClaudeCodeProjectsWithAFileForTheApp) {
    const std::string with_cursor = make_project("with-cursor", {{".cursor/mcp.json", R"({"mcpServers": {"a": {}}})"}});
    const std::string with_vscode = make_project("with-vscode", {{".vscode/mcp.json", "{}"}});
    const std::string folder_only = make_project("folder-only");
    std::filesystem::create_directories(path(folder_only) / ".cursor" / "mcp.json");  // a folder, not a file
    write_file(home / ".claude.json", R"({"projects": {")" + with_vscode + R"(": {}, ")" + with_cursor + R"(": {}, ")" +
                                          folder_only + R"(": {}, "/gone": {}}})");
    allow("cursor");
    EXPECT_EQ(call("app_projects", R"({"appId":"cursor"})"),
              R"([{"path":")" + with_cursor + R"(","name":"with-cursor","count":1,"exists":true}])");
}

TEST_F(ConsentTest, AppProjectsCountsServersAndSortsRememberedBeforeDiscovered) {
    const std::string beta = make_project("beta", {{".vscode/mcp.json", R"({"servers": {"a": {}, "b": {}}})"}});
    const std::string upper = make_project("x/Alpha", {{".vscode/mcp.json", R"({"mcpServers": {"a": {}}})"}});
    const std::string lower = make_project("y/alpha", {{".vscode/mcp.json", "not json"}});
    const std::string discovered = make_project("z/alpha", {{".vscode/mcp.json", R"({"servers": []})"}});
    const std::string deleted = (root / "deleted").string();
    ASSERT_TRUE(store_project_list("vscode-projects", {beta, upper, lower, deleted}));
    write_file(home / ".claude.json", R"({"projects": {")" + discovered + R"(": {}, ")" + beta + R"(": {}}})");
    allow("vscode");

    const std::string rows = std::string("[") + R"({"path":")" + upper +
                             R"(","name":"Alpha","count":0,"exists":true},)" + R"({"path":")" + lower +
                             R"(","name":"alpha","count":0,"exists":true},)" + R"({"path":")" + discovered +
                             R"(","name":"alpha","count":0,"exists":true},)" + R"({"path":")" + beta +
                             R"(","name":"beta","count":2,"exists":true},)" + R"({"path":")" + deleted +
                             R"(","name":"deleted","count":0,"exists":false}])";
    EXPECT_EQ(call("app_projects", R"({"appId":"vscode"})"), rows);
}

TEST_F(ConsentTest, AppProjectsInTestModeReadsRedirectedFilesAndCallsEveryProjectExisting) {
    set_env("PLXRD_CLAUDE_CODE_CONFIG", (root / "t" / "claude.json").string());
    write_file(root / "t" / "claude.json", R"({"projects": {"/nowhere/discovered": {}}})");
    write_file(root / "t" / "projects" / project_hash("/nowhere/discovered") / ".gemini" / "settings.json",
               R"({"mcpServers": {"s": {}}})");
    ASSERT_TRUE(store_project_list("gemini-test-projects", {"/nowhere/remembered"}));
    allow("gemini");
    EXPECT_EQ(call("app_projects", R"({"appId":"gemini"})"),
              R"([{"path":"/nowhere/discovered","name":"discovered","count":1,"exists":true},)"
              R"({"path":"/nowhere/remembered","name":"remembered","count":0,"exists":true}])");
}

TEST_F(ConsentTest, AddProjectStoresTheChosenFolderOnce) {
    allow("cursor");
    picker.answers = {"/work/app", "/work/app", std::nullopt, "/work/caf\xe9"};
    EXPECT_EQ(call("add_project", R"({"appId":"cursor"})"), R"("/work/app")");
    EXPECT_EQ(call("add_project", R"({"appId":"cursor"})"), R"("/work/app")");
    EXPECT_EQ(call("add_project", R"({"appId":"cursor"})"), "null");
    EXPECT_EQ(call("add_project", R"({"appId":"cursor"})"), "\"/work/caf\uFFFD\"");
    EXPECT_EQ(picker.titles, std::vector<std::string>(4, "Choose a project folder"));
    EXPECT_EQ(load_project_list("cursor-projects"), (std::vector<std::string>{"/work/app", "/work/caf\uFFFD"}));
}

TEST_F(ConsentTest, ForgetProjectAlwaysWritesWhatRemains) {
    EXPECT_EQ(call("forget_project", R"({"appId":"cursor","path":"/never/added"})"), "null");
    EXPECT_EQ(read_file(settings_file()), "{\n  \"projects\": {\n    \"cursor-projects\": []\n  }\n}\n");

    // Entries that are not strings are dropped along the way; every copy of the path goes.
    write_file(settings_file(), R"({"projects": {"cursor-projects": ["/a", 7, "/b", "/a"], "x": ["/a"]}})");
    EXPECT_EQ(call("forget_project", R"({"appId":"cursor","path":"/a"})"), "null");
    EXPECT_EQ(load_project_list("cursor-projects"), std::vector<std::string>{"/b"});
    EXPECT_EQ(load_project_list("x"), std::vector<std::string>{"/a"});
}

TEST_F(ConsentTest, StoreProjectListReplacesANonObjectProjectsValue) {
    write_file(settings_file(), R"({"projects": "broken", "access": {"cursor": true}})");
    ASSERT_TRUE(store_project_list("cursor-projects", {"/p"}));
    EXPECT_EQ(read_file(settings_file()),
              "{\n  \"projects\": {\n    \"cursor-projects\": [\n      \"/p\"\n    ]\n  },\n"
              "  \"access\": {\n    \"cursor\": true\n  }\n}");
}

TEST_F(ConsentTest, ClaudeCodeScopesCountsEveryScope) {
    const std::string shop = make_project("shop", {{".mcp.json", R"({"mcpServers": {"a": {}, "b": {}}})"}});
    const std::string blog = make_project("Blog", {{".mcp.json", "{"}});
    write_file(home / ".claude.json", R"({"mcpServers": {"u1": {}, "u2": {}, "u3": {}}, "projects": {)"
                                      R"(")" +
                                          shop +
                                          R"(": {"mcpServers": {"l": {}}},)"
                                          R"("/gone/api": {"mcpServers": []},)"
                                          R"(")" +
                                          blog + R"(": {"mcpServers": {"x": {}, "y": {}}}}})");
    allow("claude-code");
    EXPECT_EQ(call("claude_code_scopes", R"({"ignored": 1})"),
              R"({"user_count":3,"projects":[)"
              R"({"path":"/gone/api","name":"api","local_count":0,"shared_count":0,"exists":false},)"
              R"({"path":")" +
                  blog +
                  R"(","name":"Blog","local_count":2,"shared_count":0,"exists":true},)"
                  R"({"path":")" +
                  shop + R"(","name":"shop","local_count":1,"shared_count":2,"exists":true}]})");
}

TEST_F(ConsentTest, ClaudeCodeScopesReadsUnusableFilesAsEmptyButRefusesBrokenJson) {
    allow("claude-code");
    const std::string empty = R"({"user_count":0,"projects":[]})";
    EXPECT_EQ(call("claude_code_scopes"), empty);  // missing
    for (const char* content : {"[1, 2]", "\"text\"", "{\"projects\": 5, \"mcpServers\": []}", "\xff{"}) {
        write_file(home / ".claude.json", content);
        EXPECT_EQ(call("claude_code_scopes"), empty) << content;
    }
    write_file(home / ".claude.json", "{");
    EXPECT_EQ(call("claude_code_scopes"),
              "error: ~/.claude.json is not valid JSON: EOF while parsing an object at line 1 column 1");
    // The message names ~/.claude.json even when an override points elsewhere.
    set_env("PLXRD_CLAUDE_CODE_CONFIG", (root / "claude.json").string());
    write_file(root / "claude.json", "{\"a\": 1,}");
    allow("claude-code");
    EXPECT_EQ(call("claude_code_scopes"), "error: ~/.claude.json is not valid JSON: trailing comma at line 1 column 9");
}

TEST(FolderName, IsTheLastNormalComponent) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"/a/b", "b"}, {"/a/b/", "b"}, {"/a/b/.", "b"}, {"/", "/"}, {"/a/..", "/a/.."}, {"", ""}, {"x", "x"},
    };
    for (const auto& [project, name] : cases) EXPECT_EQ(folder_name(project), name) << project;
}

}  // namespace
}  // namespace vantro
