// The server commands as a user meets them: the real binary through
// `vantro call`, for every client and scope, with the clients' real file
// locations under a temporary home and with the test-mode override variables.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "config/server_harness.h"
#include "support/run_vantro.h"

namespace vantro::config {
namespace {

namespace fs = std::filesystem;

// Runs `vantro call command args` with this process's environment.
test::VantroRun vantro_call(const fs::path& scratch, const std::string& command, const std::string& args) {
    return test::run_vantro({"call", command, args}, scratch);
}

struct Target {
    std::string client;       // {project} stands for the project folder
    std::string normal_file;  // where the servers are written outside test mode
    std::string test_file;    // and in test mode ({root} is the test root)
    std::string backups;      // the backup folder, without the "-test" of test mode
};

const Target kTargets[] = {
    {"claude-desktop", "~/.config/Claude/claude_desktop_config.json", "{root}/desktop.json", "claude-desktop"},
    {"claude-code", "~/.claude.json", "{root}/claude.json", "claude-code"},
    {"claude-code:local:{project}", "~/.claude.json", "{root}/claude.json", "claude-code"},
    {"claude-code:project:{project}", "{project}/.mcp.json", "{root}/projects/{hash}/.mcp.json",
     "claude-code-project-{hash}"},
    {"cursor", "~/.cursor/mcp.json", "{root}/cursor.json", "cursor"},
    {"cursor:project:{project}", "{project}/.cursor/mcp.json", "{root}/projects/{hash}/.cursor/mcp.json",
     "cursor-project-{hash}"},
    {"vscode", "~/.config/Code/User/mcp.json", "{root}/vscode.json", "vscode"},
    {"vscode:project:{project}", "{project}/.vscode/mcp.json", "{root}/projects/{hash}/.vscode/mcp.json",
     "vscode-project-{hash}"},
    {"gemini", "~/.gemini/settings.json", "{root}/gemini.json", "gemini"},
    {"gemini:project:{project}", "{project}/.gemini/settings.json", "{root}/projects/{hash}/.gemini/settings.json",
     "gemini-project-{hash}"},
};

enum class Mode { Normal, Test };
void PrintTo(Mode mode, std::ostream* out) { *out << (mode == Mode::Normal ? "normal mode" : "test mode"); }

class ServerCommandsCli : public testing::ServerHarness, public ::testing::WithParamInterface<Mode> {
protected:
    void SetUp() override {
        testing::ServerHarness::SetUp();
        if (GetParam() == Mode::Test) {
            test_root_ = root / "overrides";
            set_env("PLXRD_CLAUDE_DESKTOP_CONFIG", (test_root_ / "desktop.json").string());
            set_env("PLXRD_CLAUDE_CODE_CONFIG", (test_root_ / "claude.json").string());
            set_env("PLXRD_CURSOR_CONFIG", (test_root_ / "cursor.json").string());
            set_env("PLXRD_VSCODE_CONFIG", (test_root_ / "vscode.json").string());
            set_env("PLXRD_GEMINI_CONFIG", (test_root_ / "gemini.json").string());
        }
    }

    // The project folder exists in normal mode; test mode needs none.
    std::string project_path() const {
        return GetParam() == Mode::Test ? "/nowhere/vantro-project" : project().string();
    }

    std::string resolve(std::string text) const {
        for (std::size_t at; (at = text.find("{root}")) != std::string::npos;)
            text.replace(at, 6, test_root_.string());
        const std::string project_text = project_path();
        for (std::size_t at; (at = text.find("{project}")) != std::string::npos;)
            text.replace(at, 9, project_text);
        for (std::size_t at; (at = text.find("{hash}")) != std::string::npos;)
            text.replace(at, 6, project_hash(project_text));
        return text;
    }

    fs::path resolve_file(const std::string& name) const {
        const std::string text = resolve(name);
        return text.starts_with("~/") ? home / text.substr(2) : fs::path(text);
    }

    std::string run(const std::string& command, const std::string& args) {
        const test::VantroRun result = vantro_call(root / "call", command, resolve(args));
        if (result.status == 0) return result.out;
        return "exit " + std::to_string(result.status) + ": " + result.err;
    }

    fs::path test_root_;
};

TEST_P(ServerCommandsCli, EveryClientAndScope) {
    for (const Target& target : kTargets) {
        SCOPED_TRACE(target.client);
        // A server of a project's shared file waits for the user's approval in
        // Claude Code, which an untrusted folder keeps waiting.
        const bool waits = target.client.starts_with("claude-code:project");
        const std::string on = waits ? R"("enabled":false,"state":"pending")" : R"("enabled":true,"state":"on")";
        const std::string alpha_on = R"({"name":"alpha",)" + on + R"(,"entry":{"command":"node","args":["a.js"]}})";
        const std::string alpha_off = R"({"name":"alpha","enabled":false,"state":"off","entry":{"command":"node","args":["a.js"]}})";
        const std::string beta_on = R"({"name":"beta",)" + on + R"(,"entry":{"url":"https://b.test/mcp"}})";
        const std::string gamma_on = R"({"name":"gamma",)" + on + R"(,"entry":{"url":"https://g.test/mcp"}})";
        const std::string client = R"({"client":")" + target.client + "\"";
        // Consent is per client: the first scope of each client asks for it.
        if (target.client.find(':') == std::string::npos) {
            EXPECT_EQ(run("list_servers", client + "}"), "exit 1: ACCESS_NOT_GRANTED\n");
        }
        EXPECT_EQ(run("set_access", client + R"(,"allowed":true})"), "null\n");
        EXPECT_EQ(run("list_servers", client + "}"), "[]\n");
        EXPECT_EQ(run("save_server", client + R"(,"name":" alpha ","entry":{"command":"node","args":["a.js"]}})"),
                  "null\n");
        EXPECT_EQ(run("import_servers",
                      client + R"(,"servers":{"beta":{"url":"https://b.test/mcp"},"alpha":{"command":"x"}}})"),
                  R"([{"name":"beta","ok":true,"error":null},)"
                  R"({"name":"alpha","ok":false,"error":"A server named \"alpha\" already exists"}])"
                  "\n");
        EXPECT_EQ(run("set_enabled", client + R"(,"name":"alpha","enabled":false})"), "null\n");
        EXPECT_EQ(run("list_servers", client + "}"), "[" + alpha_off + "," + beta_on + "]\n");
        EXPECT_EQ(run("save_server",
                      client + R"(,"originalName":"beta","name":"gamma","entry":{"url":"https://g.test/mcp"}})"),
                  "null\n");
        EXPECT_EQ(run("set_enabled", client + R"(,"name":"alpha","enabled":true})"), "null\n");
        EXPECT_EQ(run("delete_server", client + R"(,"name":"gamma"})"), "null\n");
        EXPECT_EQ(run("delete_server", client + R"(,"name":"gamma"})"), "exit 1: Server \"gamma\" not found\n");
        EXPECT_EQ(run("list_servers", client + "}"), "[" + alpha_on + "]\n");

        // The newest backup holds the state before the delete.
        auto listed = json::parse(run("list_backups", client + "}"));
        ASSERT_TRUE(listed && listed->is_array() && !listed->as_array().empty());
        const std::string suffix = GetParam() == Mode::Test ? "-test" : "";
        std::string folder = resolve(target.backups);
        folder.insert(folder.find("-project") == std::string::npos ? folder.size() : folder.find("-project"), suffix);
        EXPECT_EQ(testing::json_files(data_folder() / "backups" / folder).size(), listed->as_array().size());
        const std::string newest = listed->as_array().front().find("file_name")->as_string();
        EXPECT_EQ(run("restore_backup", client + R"(,"fileName":")" + newest + "\"}"), "null\n");
        EXPECT_EQ(run("list_servers", client + "}"), "[" + alpha_on + "," + gamma_on + "]\n");
        EXPECT_EQ(run("restore_backup", client + R"(,"fileName":"../x.json"})"), "exit 1: Invalid backup name\n");

        const bool vscode = target.client.starts_with("vscode");
        EXPECT_EQ(run("add_vscode_inputs", client + R"(,"inputs":[{"id":"token","type":"promptString"}]})"),
                  vscode ? "1\n" : "0\n");

        const fs::path written = resolve_file(GetParam() == Mode::Test ? target.test_file : target.normal_file);
        const std::string content = read_file(written);
        EXPECT_NE(content.find("\"alpha\""), std::string::npos) << written;
        EXPECT_NE(content.find("\"gamma\""), std::string::npos) << written;
        EXPECT_EQ(content.find("\"token\"") != std::string::npos, vscode) << written;
    }
    if (GetParam() == Mode::Test) {
        // Nothing of the clients' real files was touched.
        for (const char* real : {".claude.json", ".cursor", ".gemini", ".config"})
            EXPECT_FALSE(fs::exists(home / real)) << real;
        EXPECT_FALSE(fs::exists(project_path()));
    }
}

// Two processes change one file at the same moment: each waits for the
// other's change, so none is lost.
TEST_P(ServerCommandsCli, ConcurrentProcessesLoseNoChange) {
    const std::string client = GetParam() == Mode::Test ? "cursor" : "claude-code:local:{project}";
    EXPECT_EQ(run("set_access", R"({"client":")" + client + R"(","allowed":true})"), "null\n");
    constexpr int kPerProcess = 15;
    auto add_servers = [&](const std::string& prefix) {
        for (int i = 0; i < kPerProcess; ++i) {
            const test::VantroRun result = vantro_call(root / prefix, "save_server",
                                           resolve(R"({"client":")" + client + R"(","name":")" + prefix +
                                                   std::to_string(i) + R"(","entry":{"command":"c"}})"));
            EXPECT_EQ(result.status, 0) << result.err;
        }
    };
    std::thread first(add_servers, "p");
    std::thread second(add_servers, "q");
    first.join();
    second.join();
    auto listed = json::parse(run("list_servers", R"({"client":")" + client + "\"}"));
    ASSERT_TRUE(listed && listed->is_array());
    EXPECT_EQ(listed->as_array().size(), 2u * kPerProcess);
}

INSTANTIATE_TEST_SUITE_P(Modes, ServerCommandsCli, ::testing::Values(Mode::Normal, Mode::Test),
                         [](const auto& mode) { return mode.param == Mode::Normal ? "Normal" : "TestMode"; });

}  // namespace
}  // namespace vantro::config
