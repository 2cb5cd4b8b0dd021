// The subcommands on a terminal: the consent question, hidden credential
// input, the y/N confirmation and colours, through a pseudo-terminal.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/cli_harness.h"

namespace vantro {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;

class Terminal : public test::CliHome {
protected:
    test::TerminalRun on_terminal(const std::vector<std::string>& args,
                                  const std::vector<std::pair<std::string, std::string>>& answers,
                                  const std::vector<std::string>& extra_env = {}, unsigned short columns = 100) {
        return test::run_on_terminal(args, environment(extra_env), work, answers, columns);
    }
};

TEST_F(Terminal, ConsentIsAskedOnceAndTheEntryConfirmedBeforeWriting) {
    const std::vector<std::string> add = {"add", "web", "cursor", "--url", "https://r.dev/mcp"};
    const auto refused = on_terminal(add, {{"Allow it now? [y/N] ", "n"}});
    EXPECT_EQ(refused.status, 1);
    EXPECT_THAT(refused.screen, HasSubstr("allow it first with \"vantro allow cursor\"."));
    EXPECT_FALSE(std::filesystem::exists(files / "cursor.json"));

    const auto declined = on_terminal(add, {{"Allow it now? [y/N] ", "y"}, {"Write it? [y/N] ", ""}});
    EXPECT_EQ(declined.status, 1);
    EXPECT_THAT(declined.screen, AllOf(HasSubstr("\"url\": \"https://r.dev/mcp\""), HasSubstr("Nothing was changed.")));
    EXPECT_FALSE(std::filesystem::exists(files / "cursor.json"));

    // Allowed now: only the entry is confirmed.
    const auto written = on_terminal(add, {{"Write it? [y/N] ", "y"}});
    EXPECT_EQ(written.status, 0) << written.screen;
    EXPECT_THAT(written.screen, Not(HasSubstr("Allow it now")));
    EXPECT_THAT(read_file(files / "cursor.json"), HasSubstr("https://r.dev/mcp"));

    const auto kept = on_terminal({"remove", "web", "cursor"}, {{"Delete \"web\" from Cursor? [y/N] ", "no"}});
    EXPECT_EQ(kept.status, 1);
    EXPECT_THAT(read_file(files / "cursor.json"), HasSubstr("web"));
    EXPECT_EQ(on_terminal({"remove", "web", "cursor", "--yes"}, {}).status, 0);
    EXPECT_THAT(read_file(files / "cursor.json"), Not(HasSubstr("web")));
}

TEST_F(Terminal, CredentialsAreAskedWithHiddenInputAndNeverShown) {
    ASSERT_EQ(vantro({"allow", "cursor"}).status, 0);
    const std::string secret = "ghp_hidden_secret_42";
    const std::vector<std::string> add = {"add", "gh",           "cursor", "-e",  "GITHUB_TOKEN=YOUR_TOKEN",
                                          "-e",  "DB_NAME=mydb", "--",     "npx", "server-github"};
    const auto run = on_terminal(add, {{"Github token: ", secret},
                                       {"Db name: ", "mydb"},
                                       {"\"mydb\" looks like an example value. Use it as typed? [y/N] ", "y"},
                                       {"Write it? [y/N] ", "y"}});
    EXPECT_EQ(run.status, 0) << run.screen;
    EXPECT_THAT(run.screen, AllOf(Not(HasSubstr(secret)), HasSubstr("\"GITHUB_TOKEN\": \"****\"")));
    EXPECT_THAT(read_file(files / "cursor.json"),
                AllOf(HasSubstr("\"GITHUB_TOKEN\": \"" + secret + "\""), HasSubstr("\"DB_NAME\": \"mydb\"")));
}

TEST_F(Terminal, ColoursOnlyOnATerminalAndNeverWithNoColor) {
    ASSERT_EQ(vantro({"allow", "cursor"}).status, 0);
    ASSERT_EQ(vantro({"add", "a-server-with-a-long-name", "cursor", "--", "npx", "-y",
                      "@example-scope/a-package-with-a-very-long-name", "--flag", "value"})
                  .status,
              0);
    EXPECT_THAT(on_terminal({"list"}, {}).screen, HasSubstr("\x1b[32mon\x1b[0m"));
    EXPECT_THAT(on_terminal({"list"}, {}, {"NO_COLOR=1"}).screen, Not(HasSubstr("\x1b[")));
    EXPECT_THAT(vantro({"list"}).out, Not(HasSubstr("\x1b[")));
    // Texts are escaped before they are painted, so the colours stay colours.
    EXPECT_THAT(on_terminal({"show", "a-server-with-a-long-name"}, {}).screen,
                AllOf(HasSubstr("\x1b[1mCursor\x1b[0m"), Not(HasSubstr("\\x1B"))));
    EXPECT_THAT(on_terminal({"test", "--", "node", "-e", "process.exit(3)"}, {}).screen,
                AllOf(HasSubstr("\x1b[31mDoes not work\x1b[0m"), Not(HasSubstr("\\x1B"))));

    // Forty columns: every line fits, the command is cut with "…".
    const auto narrow = on_terminal({"list"}, {}, {"NO_COLOR=1"}, 40);
    EXPECT_THAT(narrow.screen, HasSubstr("…"));
    std::size_t start = 0;
    while (start < narrow.screen.size()) {
        auto end = narrow.screen.find("\r\n", start);
        if (end == std::string::npos) end = narrow.screen.size();
        const std::string line = narrow.screen.substr(start, end - start);
        std::size_t cells = 0;
        for (unsigned char c : line) cells += (c & 0xC0) != 0x80;
        EXPECT_LE(cells, 40u) << line;
        start = end + 2;
    }
}

}  // namespace
}  // namespace vantro
