// The subcommands as a person runs them: the real binary, a throwaway home,
// every client in test mode, no terminal.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/cli_harness.h"
#include "lib/json.h"
#include "probe/probe_support.h"

namespace vantro {
namespace {

using test::VantroRun;
using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;

// Builds the command line as typed, for failure messages; words are joined by single spaces
// without quoting, so an argument containing spaces reads as several.
std::string describe(const std::vector<std::string>& args) {
    std::string out = "vantro";
    for (const auto& word : args) out += " " + word;
    return out;
}

// Fixture over the harness's throwaway home, where each client's settings file sits in files and
// runs start in work.
class Cli : public test::CliHome {
protected:
    // Runs and expects the exit status; the run for further checks.
    VantroRun expect(const std::vector<std::string>& args, int status, std::string_view input = "") {
        // Runs with no terminal, with input fed as standard input; the status is checked but the
        // run is returned even on a mismatch, so later checks still report their own failures.
        VantroRun run = vantro(args, input);
        EXPECT_EQ(run.status, status) << describe(args) << "\nout: " << run.out << "\nerr: " << run.err;
        return run;
    }
    // Most subcommands refuse a client until it is allowed, so tests grant access first through
    // the binary itself.
    void allow(const std::string& client) { expect({"allow", client}, 0); }

    // Reads one client settings file from files; a missing or unparsable file yields a default
    // Value instead of failing here.
    json::Value file_json(const std::string& name) {
        auto parsed = json::parse(read_file(files / name));
        return parsed ? *parsed : json::Value();
    }
};

// One sentence on standard error, nothing on standard output.
void expect_one_sentence(const VantroRun& run, const std::string& what) {
    EXPECT_EQ(run.out, "") << what;
    ASSERT_FALSE(run.err.empty()) << what;
    // Exactly one newline, and it is the last character: find returns the first newline, so any
    // earlier one makes the two positions differ.
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << what << ": " << run.err;
    // The character just before that newline must be a full stop.
    EXPECT_EQ(run.err[run.err.size() - 2], '.') << what << ": " << run.err;
}

// Every case is wrong before any file is touched: extra or missing words, unknown clients or
// shells, both --url and a command, -e without "=", a header without a colon, conflicting clash
// flags, or an unknown flag.
TEST_F(Cli, UsageErrorsExitWithTwoAndOneSentence) {
    allow("cursor");
    const std::vector<std::vector<std::string>> cases = {
        {"list", "cursor", "extra"},
        {"list", "notepad"},
        {"show"},
        {"add"},
        {"add", "x", "cursor"},
        {"add", "x", "cursor", "--url", "https://a.dev/mcp", "--", "npx", "y"},
        {"add", "x", "cursor", "-e", "NO_EQUALS", "--", "npx", "y"},
        {"add", "x", "cursor", "--header", "no colon", "--url", "https://a.dev/mcp"},
        {"add", "x", "cursor", "--bogus", "--", "npx"},
        {"add", "x", "cursor", "--"},
        {"enable", "x", "cursor", "--", "npx"},
        {"copy", "x", "--from", "cursor"},
        {"copy", "x", "--from", "cursor", "--to", "gemini", "--replace", "--skip-existing"},
        {"copy", "x", "--from", "notepad", "--to", "gemini"},
        {"test"},
        {"test", "x", "--url", "https://a.dev/mcp"},
        {"allow", "notepad"},
        {"help", "frobnicate"},
        {"completion", "tcsh"},
        {"rename", "only-one"},
    };
    // Each case must exit with status 2 and print exactly one sentence on standard error.
    for (const auto& args : cases) {
        const VantroRun run = expect(args, 2);
        expect_one_sentence(run, describe(args));
    }
    // The client was allowed first, so these fail for their form and not for access; no file may
    // appear, showing nothing was partly written.
    EXPECT_FALSE(std::filesystem::exists(files / "cursor.json")) << "a usage error writes nothing";
}

// No client is allowed here, and with no terminal there is no prompt to grant access, so each
// command naming one exits 1 with the same refusal.
TEST_F(Cli, ClientsThatWereNotAllowedAreRefusedOffATerminal) {
    const std::string refusal =
        "Vantro may not read or change Cursor's MCP settings yet: allow it first with \"vantro allow cursor\".\n";
    for (const std::vector<std::string>& args : {std::vector<std::string>{"list", "cursor"},
                                                 {"add", "x", "cursor", "--", "npx", "pkg"},
                                                 {"backups", "cursor"},
                                                 {"copy", "x", "--from", "cursor", "--to", "gemini"}}) {
        const VantroRun run = expect(args, 1);
        EXPECT_EQ(run.err, refusal) << describe(args);
    }
    EXPECT_FALSE(std::filesystem::exists(files / "cursor.json"));
    // Without a TARGET only allowed clients are read: nothing to show yet.
    EXPECT_THAT(expect({"list"}, 0).err, HasSubstr("vantro allow CLIENT"));
}

// Carries servers through add, list, show, edit, disable, enable, rename and remove in order; each
// step relies on the state the earlier ones left, so moving a step changes what the later ones
// see.
TEST_F(Cli, AServerGoesThroughEverySubcommand) {
    allow("cursor");
    // The token appears as an env value, after --token and in KEY=value arguments, so masking is
    // checked everywhere it can show.
    const std::string token = "ghp_realtoken123";
    // Each step: the words, the exit status, what standard output holds.
    struct Step {
        std::vector<std::string> args;
        std::string out_has;
    };
    // With no TARGET, a write goes to the one allowed client; listings mask values after --token,
    // KEY= parts, env and header values and the api_key query value as ****, and only --reveal
    // prints the real token.
    const Step steps[] = {
        {{"add", "github", "cursor", "-e", "GITHUB_TOKEN=" + token, "--", "npx", "-y", "server-github", "--token",
          token, "API_KEY=" + token, "two words"},
         "Added \"github\" to Cursor.\n"},
        {{"add", "docs", "--url", "https://docs.dev/mcp?api_key=k123", "--header", "Authorization: Bearer b456"},
         "Added \"docs\" to Cursor."},
        {{"list"}, "cursor  user   github  on     stdio  npx -y server-github --token **** API_KEY=**** 'two words'\n"},
        {{"list", "cursor"}, "http   https://docs.dev/mcp?api_key=****\n"},
        {{"show", "github"}, "\"GITHUB_TOKEN\": \"****\""},
        {{"show", "github", "cursor", "--reveal"}, "\"GITHUB_TOKEN\": \"" + token + "\""},
        {{"show", "docs"}, "\"Authorization\": \"****\""},
        {{"edit", "github", "-e", "EXTRA=1"}, "Changed \"github\" in Cursor."},
        {{"disable", "github"}, "Switched off \"github\" in Cursor."},
        {{"list"}, "github  off"},
        {{"enable", "github", "cursor"}, "Switched on \"github\" in Cursor."},
        {{"rename", "docs", "manual", "cursor"}, "Renamed \"docs\" to \"manual\" in Cursor."},
        {{"edit", "manual", "--url", "https://docs.dev/v2"}, "Changed \"manual\""},
        {{"remove", "manual"}, "Deleted \"manual\" from Cursor."},
        {{"list"}, "github"},
    };
    // Every step must exit 0 and keep standard error empty.
    for (const auto& step : steps) {
        const VantroRun run = expect(step.args, 0);
        EXPECT_THAT(run.out, HasSubstr(step.out_has)) << describe(step.args);
        EXPECT_EQ(run.err, "") << describe(step.args);
    }
    const json::Value cursor = file_json("cursor.json");
    const json::Value* github = cursor.find("mcpServers")->find("github");
    ASSERT_NE(github, nullptr);
    // The edit that added EXTRA kept the original token ahead of it, so -e on edit adds to env
    // rather than replacing it.
    EXPECT_EQ(json::write_compact(*github->find("env")), R"({"GITHUB_TOKEN":")" + token + R"(","EXTRA":"1"})");
    // After the rename and the remove, the server exists under neither its old nor its new name.
    EXPECT_EQ(cursor.find("mcpServers")->find("manual"), nullptr);
    EXPECT_THAT(expect({"list"}, 0).out, Not(HasSubstr("manual")));

    // --json prints the command's own result, byte for byte.
    EXPECT_EQ(expect({"list", "cursor", "--json"}, 0).out,
              expect({"call", "list_servers", R"({"client":"cursor"})"}, 0).out);
    EXPECT_EQ(expect({"backups", "cursor", "--json"}, 0).out,
              expect({"call", "list_backups", R"({"client":"cursor"})"}, 0).out);

    // Every write was backed up; the oldest backup with a server brings "docs" back.
    auto backups = json::parse(expect({"backups", "cursor", "--json"}, 0).out);
    // The steps above made eight writes; at least seven backups must be listed.
    ASSERT_TRUE(backups && backups->is_array() && backups->as_array().size() >= 7);
    EXPECT_THAT(expect({"backups"}, 0).out, HasSubstr("TARGET  FILE"));
    std::string with_docs;
    for (const auto& backup : backups->as_array()) {
        const std::string name = backup.find("file_name")->as_string();
        // Scans each backup file's text for the name; a later match overwrites an earlier one, so
        // the last backup in list order that holds it is the one restored.
        if (read_file(data_folder() / "backups" / "cursor-test" / name).find("\"docs\"") != std::string::npos)
            with_docs = name;
    }
    ASSERT_FALSE(with_docs.empty());
    // Restoring that backup puts the renamed-away server back in the file.
    EXPECT_THAT(expect({"restore", with_docs, "cursor"}, 0).out, HasSubstr("Restored Cursor"));
    EXPECT_THAT(expect({"list", "cursor"}, 0).out, HasSubstr("docs"));
    // A backup name that does not exist is a failure of status 1, not a usage error, and still
    // prints one sentence.
    expect_one_sentence(expect({"restore", "no-such-backup.json", "cursor"}, 1), "restore");
}

// Commands that parse but cannot be carried out exit 1, unlike the usage errors that exit 2.
TEST_F(Cli, FailuresOfWritesAndReadsExitWithOne) {
    allow("cursor");
    allow("gemini");
    expect({"add", "github", "cursor", "--", "npx", "server-github"}, 0);
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"add", "github", "cursor", "--", "npx", "other"},
         "Cursor already has a server named \"github\": use \"vantro edit\" or --replace, nothing was changed.\n"},
        {{"edit", "nothing", "cursor", "-e", "A=1"}, "Cursor has no server named \"nothing\".\n"},
        {{"edit", "nothing", "-e", "A=1"}, "No server named \"nothing\" was found; name the TARGET where it is.\n"},
        {{"show", "nothing"}, "No server named \"nothing\" was found.\n"},
        {{"remove", "nothing", "gemini"}, "Gemini CLI has no server named \"nothing\".\n"},
    };
    for (const auto& [args, err] : cases) {
        const VantroRun run = expect(args, 1);
        expect_one_sentence(run, describe(args));
        // An empty expected text would check only the one-sentence form; every case here gives its
        // exact message.
        if (!err.empty()) {
            EXPECT_EQ(run.err, err) << describe(args);
        }
    }
    // Two places hold "github": a write must name one.
    expect({"copy", "github", "--from", "cursor", "--to", "gemini"}, 0);
    expect_one_sentence(expect({"disable", "github"}, 2), "ambiguous");
    // --replace overwrites the one in place.
    expect({"add", "github", "cursor", "--replace", "--", "npx", "other"}, 0);
    EXPECT_EQ(json::write_compact(*file_json("cursor.json").find("mcpServers")->find("github")->find("args")),
              R"(["other"])");
    // A damaged file fails its own place only: the others are still listed.
    write_file(files / "cursor.json", "{");
    const VantroRun damaged = expect({"list"}, 1);
    EXPECT_THAT(damaged.out, HasSubstr("gemini  user   github"));
    EXPECT_THAT(damaged.err, ::testing::StartsWith("cursor: "));
    EXPECT_EQ(damaged.err.find('\n'), damaged.err.size() - 1) << damaged.err;
}

TEST_F(Cli, PlaceholdersAreRefusedUnlessRealValuesAreGiven) {
    allow("cursor");
    // Both example-looking values are flagged, each with the --set flag that would supply it, and
    // no file is created.
    const VantroRun refused = expect({"add", "gh", "cursor", "-e", "GITHUB_TOKEN=YOUR_TOKEN_HERE", "-e",
                                      "DB=mydatabase", "--", "npx", "server-github"},
                                     1);
    EXPECT_EQ(refused.err,
              "The server \"gh\" still has example values where real ones are needed: Github token (--set "
              "env-GITHUB_TOKEN=VALUE), Db (--set env-DB=VALUE); give real values, nothing was changed.\n");
    EXPECT_FALSE(std::filesystem::exists(files / "cursor.json"));

    // A real value that only looks like an example ("my…") is taken when given
    // on purpose; an example address never is.
    expect({"add", "gh", "cursor", "-e", "GITHUB_TOKEN=YOUR_TOKEN_HERE", "-e", "DB=mydatabase", "--set",
            "env-GITHUB_TOKEN=ghp_real", "--set", "env-DB=mydatabase", "--", "npx", "server-github"},
           0);
    EXPECT_EQ(json::write_compact(*file_json("cursor.json").find("mcpServers")->find("gh")->find("env")),
              R"({"GITHUB_TOKEN":"ghp_real","DB":"mydatabase"})");
    // An example.com URL is refused even when passed with --set.
    const VantroRun example = expect(
        {"add", "site", "cursor", "--url", "https://example.com/mcp", "--set", "url=https://example.com/mcp"}, 1);
    EXPECT_THAT(example.err, HasSubstr("Server URL (--set url=VALUE)"));
    // --set url replaces the address given with --url.
    expect({"add", "site", "cursor", "--url", "https://example.com/mcp", "--set", "url=https://mcp.site.dev/mcp"}, 0);
    EXPECT_EQ(file_json("cursor.json").find("mcpServers")->find("site")->find("url")->as_string(),
              "https://mcp.site.dev/mcp");
    // An edit is checked the same way.
    EXPECT_THAT(expect({"edit", "gh", "cursor", "-e", "GITHUB_TOKEN=<token>"}, 1).err,
                HasSubstr("nothing was changed"));
}

TEST_F(Cli, PastedConfigurationsAreAdded) {
    allow("claude-code");
    allow("vscode");
    struct Case {
        std::vector<std::string> args;
        std::string input;
        int status;
        std::vector<std::string> names;  // now in Claude Code's user servers
    };
    // Each row runs against the state left by the ones before: a pasted add command line, a JSON
    // block with a trailing comma, a bare server given a name, a bare server with no name (usage
    // error 2), text that is no configuration (status 1), and an inline --json block.
    const Case cases[] = {
        {{"add", "--paste", "claude-code"}, "claude mcp add fetch -- uvx mcp-server-fetch", 0, {"fetch"}},
        {{"add", "--paste", "claude-code"},
         R"({"mcpServers":{"a":{"command":"uvx","args":["a"]},"b":{"url":"https://b.dev/mcp",}}})",
         0,
         {"a", "b", "fetch"}},
        {{"add", "one", "claude-code", "--paste"},
         R"({"command":"uvx","args":["one"]})",
         0,
         {"a", "b", "fetch", "one"}},
        {{"add", "--paste", "claude-code"}, R"({"command":"uvx","args":["nameless"]})", 2, {"a", "b", "fetch", "one"}},
        {{"add", "--paste", "claude-code"}, "not a configuration", 1, {"a", "b", "fetch", "one"}},
        {{"add", "j", "claude-code", "--json", R"({"command":"uvx","args":["j"]})"},
         "",
         0,
         {"a", "b", "fetch", "j", "one"}},
    };
    for (const auto& c : cases) {
        const VantroRun run = expect(c.args, c.status, c.input);
        // Only failures are checked for the one-sentence form; the pasted input serves as the
        // case's label.
        if (c.status != 0) {
            expect_one_sentence(run, c.input);
        }
        std::vector<std::string> names;
        const json::Value claude = file_json("claude.json");
        // Without an mcpServers object the list stays empty; names are sorted so the comparison
        // ignores file order.
        if (const json::Value* servers = claude.find("mcpServers"))
            for (const auto& member : servers->as_object()) names.push_back(member.key);
        std::ranges::sort(names);
        EXPECT_EQ(names, c.names) << c.input;
    }
    // VS Code's input prompts come along with a pasted VS Code block.
    expect({"add", "--paste", "vscode"}, 0,
           R"({"inputs":[{"type":"promptString","id":"tok","password":true}],)"
           R"("servers":{"v":{"command":"uvx","args":["v"],"env":{"TOKEN":"${input:tok}"}}}})");
    const json::Value vscode = file_json("vscode.json");
    EXPECT_NE(vscode.find("servers")->find("v"), nullptr);
    ASSERT_NE(vscode.find("inputs"), nullptr);
    EXPECT_EQ(vscode.find("inputs")->as_array().size(), 1u);
}

TEST_F(Cli, CopyWritesEachClientsOwnWordsAndFollowsTheClashFlags) {
    for (auto client : {"cursor", "vscode", "claude-desktop", "gemini"}) allow(client);
    expect({"add", "remote", "cursor", "--url", "https://r.dev/mcp", "--header", "Authorization: Bearer t0k3n"}, 0);
    expect({"copy", "remote", "--from", "cursor", "--to", "vscode", "--to", "claude-desktop"}, 0);
    // Copies are rewritten in each target's own form: the vscode client gets a "type":"http"
    // field, and the desktop client gets an npx command carrying the URL and header as arguments.
    EXPECT_EQ(json::write_compact(*file_json("vscode.json").find("servers")->find("remote")),
              R"({"url":"https://r.dev/mcp","headers":{"Authorization":"Bearer t0k3n"},"type":"http"})");
    EXPECT_EQ(
        json::write_compact(*file_json("desktop.json").find("mcpServers")->find("remote")),
        R"({"command":"npx","args":["-y","mcp-remote","https://r.dev/mcp","--header","Authorization: Bearer t0k3n"]})");

    expect({"add", "remote", "gemini", "--", "uvx", "theirs"}, 0);
    const std::string before = read_file(files / "gemini.json");
    // A name clash in the target exits 1 and names the three ways out; the target file is left
    // alone.
    const VantroRun clash = expect({"copy", "remote", "--from", "cursor", "--to", "gemini"}, 1);
    EXPECT_EQ(clash.err,
              "Gemini CLI already has a server named \"remote\": add --replace, --rename NEW or --skip-existing, "
              "nothing was changed there.\n");
    EXPECT_THAT(expect({"copy", "remote", "--from", "cursor", "--to", "gemini", "--skip-existing"}, 0).out,
                HasSubstr("Skipped Gemini CLI"));
    // --skip-existing leaves the target file byte-for-byte as it was.
    EXPECT_EQ(read_file(files / "gemini.json"), before);
    // --rename keeps the target's own server and adds the copy under the new name, written with an
    // httpUrl key.
    expect({"copy", "remote", "--from", "cursor", "--to", "gemini", "--rename", "remote-2"}, 0);
    EXPECT_EQ(file_json("gemini.json").find("mcpServers")->find("remote")->find("command")->as_string(), "uvx");
    EXPECT_EQ(file_json("gemini.json").find("mcpServers")->find("remote-2")->find("httpUrl")->as_string(),
              "https://r.dev/mcp");
    // --replace swaps the target's command entry for the URL form, so command disappears.
    expect({"copy", "remote", "--from", "cursor", "--to", "gemini", "--replace"}, 0);
    EXPECT_EQ(file_json("gemini.json").find("mcpServers")->find("remote")->find("command"), nullptr);
}

TEST_F(Cli, ProjectScopesComeFromTheCurrentFolder) {
    allow("cursor");
    allow("claude-code");
    // "." in a project TARGET resolves to the current folder, which is work for these runs.
    expect({"add", "shared", "cursor:project:.", "--", "uvx", "shared"}, 0);
    expect({"add", "mine", "claude-code:local", "--", "uvx", "mine"}, 0);
    const std::string folder = work.string();
    // The local scope is stored in the user file under projects, keyed by the folder's full path.
    EXPECT_NE(file_json("claude.json").find("projects")->find(folder)->find("mcpServers")->find("mine"), nullptr);

    const VantroRun here = expect({"list"}, 0);
    EXPECT_THAT(here.out, AllOf(HasSubstr("cursor       project " + folder + "  shared"),
                                HasSubstr("claude-code  local " + folder + "    mine")));
    // Run from root instead, project and local servers of work are not listed unless --all is
    // given or the project is named, here by a path relative to root.
    const VantroRun elsewhere = vantro({"list"}, "", {}, root);
    EXPECT_THAT(elsewhere.out, AllOf(Not(HasSubstr("shared")), Not(HasSubstr("mine"))));
    EXPECT_THAT(vantro({"list", "--all"}, "", {}, root).out, HasSubstr("mine"));
    EXPECT_THAT(vantro({"list", "cursor:project:work"}, "", {}, root).out, HasSubstr("shared"));
    // A server of the project's .mcp.json waits for the user's approval in Claude Code.
    expect({"add", "team", "claude-code:project:.", "--", "uvx", "team"}, 0);
    // A server written to the project's shared file is listed as awaiting approval rather than as
    // on or off.
    EXPECT_THAT(expect({"list"}, 0).out, HasSubstr("team    awaiting approval  stdio"));
    // The shared scope of a project must not get a secret typed in.
    EXPECT_THAT(expect({"add", "s2", "cursor:project:.", "-e", "API_KEY=your-api-key", "--", "uvx", "s"}, 1).err,
                HasSubstr("nothing was changed"));
}

TEST_F(Cli, TestReportsWhetherAServerWorks) {
    allow("cursor");
    const std::string server = probe_test::fake_stdio_server();
    expect({"add", "fake", "cursor", "--", "node", server, "plain"}, 0);
    const VantroRun works = expect({"test", "fake"}, 0);
    // Lists the probe may add later are printed too, so only the tools' names are pinned.
    EXPECT_THAT(works.out, AllOf(HasSubstr("Works: fake-stdio 1.2.3"), HasSubstr("Tools ("), HasSubstr(" alpha"),
                                 HasSubstr(" beta")));
    // A node script that prints to standard error and exits 3 counts as a server that does not
    // work: the report shows its error output and the command exits 1.
    const VantroRun broken = expect({"test", "--", "node", "-e", "console.error('no such key'); process.exit(3)"}, 1);
    EXPECT_THAT(broken.out, AllOf(HasSubstr("Does not work"), HasSubstr("Error output:\nno such key")));
    // --json prints the probe's result object itself, so its ok field can be read directly.
    auto result = json::parse(expect({"test", "--json", "--", "node", server, "plain"}, 0).out);
    ASSERT_TRUE(result && result->is_object());
    EXPECT_TRUE(result->find("ok")->as_bool());
    EXPECT_EQ(expect({"test", "missing"}, 1).err, "No server named \"missing\" was found.\n");
}

TEST_F(Cli, StatusHelpCompletionsAndManual) {
    allow("gemini");
    const VantroRun status = expect({"status"}, 0);
    EXPECT_THAT(status.out,
                AllOf(HasSubstr("CLIENT          SCOPE  ACCESS       EXISTS  FILE\n"),
                      HasSubstr("gemini          user   allowed      no      " + (files / "gemini.json").string()),
                      Not(HasSubstr("project")), HasSubstr("Claude Desktop is not running.\n")));
    auto status_json = json::parse(expect({"status", "--json"}, 0).out);
    ASSERT_TRUE(status_json && status_json->is_array());
    // Before any project file exists in the current folder, status --json has 16 entries.
    EXPECT_EQ(status_json->as_array().size(), 16u);
    // The current folder's own files, where it is a project of a client.
    expect({"add", "here", "gemini:project:.", "--", "uvx", "here"}, 0);
    EXPECT_THAT(expect({"status"}, 0).out, HasSubstr("gemini          project  allowed      yes     "));
    // Once the current folder has a project file of a client, status gains one entry for it, 17 in
    // all.
    EXPECT_EQ(json::parse(expect({"status", "--json"}, 0).out)->as_array().size(), 17u);

    EXPECT_THAT(expect({"--help"}, 0).out, AllOf(HasSubstr("Subcommands:"), HasSubstr("vantro call COMMAND")));
    // help, -h and --help on a subcommand print the same text for the same topic.
    EXPECT_EQ(expect({"help"}, 0).out, expect({"-h"}, 0).out);
    EXPECT_EQ(expect({"help", "copy"}, 0).out, expect({"copy", "--help"}, 0).out);
    EXPECT_THAT(expect({"help", "copy"}, 0).out, HasSubstr("--skip-existing"));
    // Claude Desktop's log of one server, as the log drawer shows it.
    EXPECT_THAT(expect({"logs", "github"}, 0).out, HasSubstr("No log yet for \"github\"."));
    write_file(home / ".config" / "Claude" / "logs" / "mcp-server-github.log", "2026-12-13T05:00:00.000Z started\n");
    // The log is printed exactly as the file under the home's log folder holds it.
    EXPECT_EQ(expect({"logs", "github"}, 0).out, "2026-12-13T05:00:00.000Z started\n");
    EXPECT_EQ(expect({"logs", "github", "--json"}, 0).out,
              expect({"call", "read_server_log", R"({"name":"github"})"}, 0).out);
    EXPECT_EQ(expect({"revoke", "gemini"}, 0).out, "Vantro may no longer read or change Gemini CLI's MCP settings.\n");

    for (const std::string shell : {"bash", "zsh", "fish"}) {
        const VantroRun script = expect({"completion", shell}, 0);
        EXPECT_THAT(script.out, AllOf(HasSubstr("vantro"), HasSubstr("skip-existing"), HasSubstr("claude-code")));
    }
    // Each shell reads its script without a syntax error.
    for (const std::string shell : {"bash", "zsh", "fish"}) {
        const path script = root / ("vantro." + shell);
        write_file(script, expect({"completion", shell}, 0).out);
        // A shell's -n mode reads the script without running it; std::system returns 0 only when
        // the shell exits 0, meaning no syntax error.
        EXPECT_EQ(std::system((shell + " -n " + script.string()).c_str()), 0) << shell;
    }
    const VantroRun manual = expect({"manual"}, 0);
    EXPECT_THAT(manual.out, AllOf(HasSubstr(".TH VANTRO 1"), HasSubstr("\\-\\-skip\\-existing")));
    const path page = root / "vantro.1";
    write_file(page, manual.out);
    const std::string warnings = root.string() + "/groff.err";
    // groff with -ww turns on all warnings and -z discards the output; warnings go to a file that
    // must stay empty.
    EXPECT_EQ(std::system(("groff -man -Tutf8 -ww -z " + page.string() + " 2>" + warnings).c_str()), 0);
    EXPECT_EQ(read_file(warnings), "");
}

TEST_F(Cli, RestartOpensClaudeDesktop) {
    // Stand-ins for the system's tools: Claude does not run, and opening it is recorded.
    const path tools = root / "tools";
    // A pgrep that exits 1 finds no process, so restart goes straight to opening; the gtk-launch
    // script appends its arguments to "opened" in its own folder.
    write_file(tools / "pgrep", "#!/bin/sh\nexit 1\n");
    write_file(tools / "gtk-launch", "#!/bin/sh\necho \"$@\" >> \"$(dirname \"$0\")/opened\"\n");
    for (auto tool : {"pgrep", "gtk-launch"})
        std::filesystem::permissions(tools / tool, std::filesystem::perms::owner_all);
    // The scripts' folder comes first in PATH, so they are found before any system tools with the
    // same names.
    const VantroRun run = vantro({"restart"}, "", {"PATH=" + tools.string() + ":/usr/bin:/bin"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "Claude Desktop was opened again.\n");
    EXPECT_EQ(read_file(tools / "opened"), "claude-desktop\n");
}

TEST_F(Cli, CallAndVersionAreUnchanged) {
    // An unknown client through call exits 1 with its own message, which has no full stop.
    EXPECT_EQ(expect({"call", "client_status", R"({"client":"nobody"})"}, 1).err, "Unknown client \"nobody\"\n");
    EXPECT_EQ(expect({"--version"}, 0).out, "Vantro " VANTRO_VERSION "\n");
    // An unknown subcommand is a usage error of status 2 that points to --help.
    EXPECT_EQ(expect({"frobnicate"}, 2).err, "Unknown command \"frobnicate\". Run vantro --help for the list.\n");
}

}  // namespace
}  // namespace vantro
