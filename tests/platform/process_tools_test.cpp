#include "platform/process_tools.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/tool_runner.h"
#include "support/temp_folder.h"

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

// A started tool runs on after the call; a program that cannot run is
// reported through the exec report pipe rather than passing as started.
TEST(StartDetached, StartsOrSaysWhyNot) {
    const testing::TempFolder folder;
    const auto marker = folder / "started";
    ASSERT_TRUE(start_detached({"sh", "-c", "echo here > \"$0\"", marker.string()}));
    for (int i = 0; i < 200 && !std::filesystem::exists(marker); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(std::filesystem::exists(marker));

    const auto not_executable = folder / "plain.txt";
    std::ofstream(not_executable) << "text";
    const auto refused = start_detached({not_executable.string()});
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("os error 13"), std::string::npos) << refused.error();
    EXPECT_FALSE(start_detached({"vantro-no-such-tool"}));
}

TEST(ClaudeProcess, NamesPerSystem) {
    EXPECT_EQ(claude_process_for(Os::MacOs).process_name, "Claude");
    EXPECT_EQ(claude_process_for(Os::Linux).process_name, "claude-desktop");
}

}  // namespace
}  // namespace vantro::platform
