// The overview answers every allowed client and scope at once, and for each
// it says exactly what that client's own list says.
#include "app/overview_commands.h"

#include <gtest/gtest.h>

#include "app/commands.h"
#include "app/consent.h"
#include "support/temp_home.h"

namespace vantro {
namespace {

class OverviewTest : public test::TempHome {
protected:
    void SetUp() override {
        TempHome::SetUp();
        register_all_commands(table);
        project = (root / "app").string();
        std::filesystem::create_directories(project);
    }

    json::Value call(std::string_view name, const json::Value& args) {
        auto result = table.call(name, args);
        EXPECT_TRUE(result) << name << ": " << (result ? "" : result.error());
        return result ? std::move(*result) : json::Value(nullptr);
    }
    void allow(std::string_view client) { call("set_access", json::Object{{"client", std::string(client)}, {"allowed", true}}); }
    void switch_off(const std::string& target, const std::string& name) {
        call("set_enabled", json::Object{{"client", target}, {"name", name}, {"enabled", false}});
    }

    CommandTable table;
    std::string project;
};

// The rows of one client's scope without the neutral form the overview adds.
json::Value without_generic(json::Value rows, bool keep) {
    if (keep) return rows;
    for (json::Value& row : rows.as_array()) {
        json::Object kept;
        for (const auto& member : row.as_object())
            if (member.key != "generic") kept.set(member.key, member.value);
        row = std::move(kept);
    }
    return rows;
}

TEST_F(OverviewTest, StatesEqualEachClientsOwnListInEveryScope) {
    const std::string stdio = R"({"command":"npx","args":["-y","pkg"],"env":{"TOKEN":"abc"}})";
    write_file(home / ".config/Claude/claude_desktop_config.json",
               R"({"mcpServers":{"one":)" + stdio + R"(,"two":{"command":"uvx","args":["x"]}}})");
    write_file(home / ".claude.json", R"({"mcpServers":{"one":)" + stdio + R"(},"projects":{")" + project +
                                          R"(":{"hasTrustDialogAccepted":true,"mcpServers":{"local-one":)" + stdio +
                                          R"(}}}})");
    write_file(std::filesystem::path(project) / ".mcp.json",
               R"({"mcpServers":{"shared-waiting":{"url":"https://a.test/mcp","type":"http"},"shared-off":)" + stdio + "}}");
    write_file(std::filesystem::path(project) / ".claude/settings.local.json",
               R"({"disabledMcpjsonServers":["shared-off"]})");
    write_file(home / ".cursor/mcp.json", R"({"mcpServers":{"one":)" + stdio + R"(,"remote":{"url":"https://a.test/mcp"}}})");
    write_file(std::filesystem::path(project) / ".cursor/mcp.json", R"({"mcpServers":{"in-project":)" + stdio + "}}");
    write_file(home / ".config/Code/User/mcp.json",
               R"({"inputs":[{"id":"key","type":"promptString","password":true}],"servers":{"one":{"type":"stdio","command":"npx"}}})");
    write_file(home / ".gemini/settings.json", R"({"mcpServers":{"one":)" + stdio +
                                                   R"(,"web":{"httpUrl":"https://a.test/mcp"}},"mcp":{"excluded":["web"]}})");
    write_file(home / ".codex/config.toml", "[mcp_servers.never]\ncommand = \"npx\"\n");
    for (std::string_view client : {"claude-desktop", "claude-code", "cursor", "vscode", "gemini"}) allow(client);
    ASSERT_TRUE(store_project_list(project_list_key("cursor"), {project}));
    switch_off("claude-desktop", "two");
    switch_off("claude-code:local:" + project, "local-one");
    switch_off("cursor", "remote");
    switch_off("vscode", "one");

    const json::Value overview = call("servers_overview", json::Object{});
    std::size_t compared = 0;
    std::vector<std::string> states;
    for (const json::Value& client : overview.find("clients")->as_array()) {
        const std::string& id = client.find("client")->as_string();
        const bool access = client.find("access")->as_bool();
        EXPECT_EQ(access, id == "claude-desktop" || id == "claude-code" || id == "cursor" || id == "vscode" || id == "gemini")
            << id;
        if (!access) {
            EXPECT_EQ(client.find("scopes"), nullptr) << id;
            continue;
        }
        for (const json::Value& scope : client.find("scopes")->as_array()) {
            const std::string& target = scope.find("target")->as_string();
            ASSERT_NE(scope.find("rows"), nullptr) << target;
            // The later clients' lists carry the neutral form themselves.
            const json::Value listed = call("list_servers", json::Object{{"client", target}});
            EXPECT_EQ(json::write_compact(without_generic(*scope.find("rows"), false)),
                      json::write_compact(without_generic(listed, false)))
                << target;
            for (const json::Value& row : scope.find("rows")->as_array()) {
                states.push_back(target.substr(0, target.find(':')) + "/" + scope.find("scope")->as_string() + "/" +
                                 row.find("name")->as_string() + "=" + row.find("state")->as_string());
                EXPECT_TRUE(row.find("generic")->is_object()) << target;
            }
            // VS Code's prompts come along for copies; no other scope has any.
            EXPECT_EQ(scope.find("inputs") != nullptr, target == "vscode") << target;
            ++compared;
        }
    }
    // user scopes of five clients, Claude Code's two project scopes, Cursor's project.
    EXPECT_EQ(compared, 8u);
    EXPECT_EQ(states, (std::vector<std::string>{
                          "claude-desktop/user/one=on", "claude-desktop/user/two=off", "claude-code/user/one=on",
                          "claude-code/local/local-one=off", "claude-code/project/shared-off=off",
                          "claude-code/project/shared-waiting=pending", "cursor/user/one=on", "cursor/user/remote=off",
                          "cursor/project/in-project=on", "vscode/user/one=off", "gemini/user/one=on",
                          "gemini/user/web=off"}));
}

TEST_F(OverviewTest, ADamagedFileIsReportedForItsScopeAlone) {
    write_file(home / ".cursor/mcp.json", "{not json");
    write_file(home / ".gemini/settings.json", R"({"mcpServers":{"web":{"httpUrl":"https://a.test/mcp"}}})");
    allow("cursor");
    allow("gemini");
    const json::Value overview = call("servers_overview", json::Object{});
    const json::Array& clients = overview.find("clients")->as_array();
    ASSERT_EQ(clients.size(), all_clients().size());
    for (const json::Value& client : clients) {
        const std::string& id = client.find("client")->as_string();
        if (id == "cursor") {
            const json::Value& user = client.find("scopes")->as_array().at(0);
            EXPECT_EQ(user.find("rows"), nullptr);
            EXPECT_FALSE(user.find("error")->as_string().empty());
        } else if (id == "gemini") {
            // The neutral form of Gemini's httpUrl is a URL with the HTTP type.
            const json::Value& row = client.find("scopes")->as_array().at(0).find("rows")->as_array().at(0);
            EXPECT_EQ(json::write_compact(*row.find("generic")), R"({"url":"https://a.test/mcp","type":"http"})");
        }
    }
}

}  // namespace
}  // namespace vantro
