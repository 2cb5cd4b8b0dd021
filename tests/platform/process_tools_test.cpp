#include "platform/process_tools.h"

#include <gtest/gtest.h>

#include "platform/tool_runner.h"

namespace vantro::platform {
namespace {

TEST(RunToolToExit, GivesTheExitStatus) {
    struct Case {
        std::vector<std::string> argv;
        std::optional<int> status;
    };
    const Case cases[] = {
        {{"true"}, 0},
        {{"false"}, 1},
        {{"sh", "-c", "exit 7"}, 7},
        // Arguments are passed as they are, never through a shell.
        {{"test", "a b", "=", "a b"}, 0},
        // Standard input is /dev/null, so a reader sees end of input at once.
        {{"sh", "-c", "read line; exit $?"}, 1},
        {{"sh", "-c", "kill -TERM $$"}, 128 + 15},
        {{"vantro-no-such-tool"}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& c : cases) {
        std::string description;
        for (const auto& argument : c.argv) description += argument + " ";
        auto status = run_tool_to_exit(c.argv);
        EXPECT_EQ(status ? std::optional<int>(*status) : std::nullopt, c.status) << description;
    }
}

TEST(ClaudeProcess, NamesPerSystem) {
    EXPECT_EQ(claude_process_for(Os::MacOs).process_name, "Claude");
    EXPECT_EQ(claude_process_for(Os::Linux).process_name, "claude-desktop");
}

}  // namespace
}  // namespace vantro::platform
