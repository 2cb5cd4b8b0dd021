// VS Code input prompts merged into mcp.json by id.
#include <gtest/gtest.h>

#include <string>

#include "config/server_harness.h"

namespace vantro::config {
namespace {

using testing::Files;
using testing::outcome;

constexpr const char* kUserFile = "~/.config/Code/User/mcp.json";

class VscodeInputs : public testing::ServerHarness {};

TEST_F(VscodeInputs, MergesPromptsById) {
    struct Case {
        std::string title;
        std::string before;  // the file, or "" when there is none
        std::string inputs;
        std::string expected;
        std::string after;
        std::size_t backups;
    } cases[] = {
        {"a file without inputs gains them at its end", R"({"servers":{}})",
         R"([{"id":"a","type":"promptString"},{"id":"b","password":true}])", "ok: 2",
         R"({"servers":{},"inputs":[{"id":"a","type":"promptString"},{"id":"b","password":true}]})", 1},
        {"known ids are left out and the file is not touched",
         R"({"inputs":[{"id":"a","description":"old"}],"servers":{}})", R"([{"id":"a","description":"new"}])",
         "ok: 0", R"({"inputs":[{"id":"a","description":"old"}],"servers":{}})", 0},
        {"the first of two new prompts with one id wins", R"({"inputs":[]})",
         R"([{"id":"k","n":1},{"id":"k","n":2},{"id":"K","n":3}])", "ok: 2",
         R"({"inputs":[{"id":"k","n":1},{"id":"K","n":3}]})", 1},
        {"prompts without a string id are never added", R"({"inputs":[{"x":1}]})",
         R"([{"description":"no id"},{"id":7},"text",null,{"id":"ok"}])", "ok: 1",
         R"({"inputs":[{"x":1},{"id":"ok"}]})", 1},
        {"inputs that are not a list", R"({"inputs":{"id":"a"}})", R"([{"id":"b"}])",
         R"(error: "inputs" in the config file is not a list; nothing was changed)", R"({"inputs":{"id":"a"}})", 0},
        {"inputs that are null", R"({"inputs":null})", R"([{"id":"b"}])",
         R"(error: "inputs" in the config file is not a list; nothing was changed)", R"({"inputs":null})", 0},
        {"a missing file is created holding only the prompts", "", R"([{"id":"a"}])", "ok: 1",
         R"({"inputs":[{"id":"a"}]})", 0},
        {"a missing file with nothing to add stays missing", "", R"([{"id":1}])", "ok: 0", "missing", 0},
    };
    allow("vscode");
    for (const auto& c : cases) {
        std::filesystem::remove_all(file("~/.config"));
        std::filesystem::remove_all(file("@/backups"));
        if (!c.before.empty()) put({{kUserFile, c.before}});
        EXPECT_EQ(outcome(call("add_vscode_inputs", R"({"client":"vscode","inputs":)" + c.inputs + "}")), c.expected)
            << c.title;
        EXPECT_EQ(compact(kUserFile), c.after) << c.title;
        EXPECT_EQ(backups("vscode"), c.backups) << c.title;
    }
}

TEST_F(VscodeInputs, OtherClientsAnswerZeroWithoutConsentOrFiles) {
    put({{"~/.cursor/mcp.json", "not json"}});
    for (const char* client : {"cursor", "claude-code:project:/nowhere", "unknown", ""})
        EXPECT_EQ(outcome(call("add_vscode_inputs", std::string(R"({"client":")") + client +
                                                        R"(","inputs":[{"id":"a"}]})")),
                  "ok: 0")
            << client;
    EXPECT_EQ(outcome(call("add_vscode_inputs", R"({"client":"vscode","inputs":[{"id":"a"}]})")),
              "error: ACCESS_NOT_GRANTED");
    EXPECT_EQ(outcome(call("add_vscode_inputs", R"({"client":"vscodex","inputs":[]})")),
              "error: ACCESS_NOT_GRANTED");
    allow("vscode");
    put({{"{project}/.vscode/mcp.json", R"({"servers":{"s":{"command":"s"}}})"}});
    EXPECT_EQ(outcome(call("add_vscode_inputs", R"({"client":"vscode:project:{project}","inputs":[{"id":"p"}]})")),
              "ok: 1");
    EXPECT_EQ(compact("{project}/.vscode/mcp.json"), R"({"servers":{"s":{"command":"s"}},"inputs":[{"id":"p"}]})");
    EXPECT_EQ(backups("vscode-project-{hash}"), 1u);
}

}  // namespace
}  // namespace vantro::config
