// Name and entry checks, and where each target's servers and their on/off
// state are read from when listing.
#include <gtest/gtest.h>

#include <string>

#include "config/server_harness.h"
#include "config/server_map.h"

namespace vantro::config {
namespace {

using testing::Files;
using testing::outcome;

// Each row pairs an input with the name it should store or the full error text. The rows show that
// trimming removes Unicode spaces such as no-break and ideographic ones, that a name left empty
// after trimming gets its own message, and that case and inner spaces are kept.
TEST(CheckServerName, TrimsAndRefuses) {
    // This is the shared tail of the refusal message. The full text starts with the name in double
    // quotes after trimming, so " a\\b " is reported as "a\\b".
    const std::string invalid = " is not a valid server name (no slashes or control characters, max 100)";
    struct Case {
        std::string name;
        std::string expected;  // the stored name, or the error text
    } cases[] = {
        {"  github  ", "github"},
        {"\u00a0\u3000tab\u2003", "tab"},
        {"Mixed Case name", "Mixed Case name"},
        {"", "Server name cannot be empty"},
        {" \t\u2028 ", "Server name cannot be empty"},
        {"a/b", "\"a/b\"" + invalid},
        {" a\\b ", "\"a\\b\"" + invalid},
        {"bell\x07", "\"bell\x07\"" + invalid},
        {"del\x7f", "\"del\x7f\"" + invalid},
        {"c1\u0085x", "\"c1\u0085x\"" + invalid},  // NEL inside the name, not at its ends
        {std::string(100, 'x'), std::string(100, 'x')},
        {std::string(101, 'x'), "\"" + std::string(101, 'x') + "\"" + invalid},
        {"  " + std::string(100, 'y') + "  ", std::string(100, 'y')},  // the limit applies after trimming
    };
    for (const auto& c : cases) {
        auto checked = check_server_name(c.name);
        // One string holds either the stored name or the error, so a single expected column covers
        // both outcomes. Streaming c.name labels a failing row.
        EXPECT_EQ(checked ? *checked : checked.error(), c.expected) << c.name;
    }
    // 33 three-byte characters are 99 bytes; 34 are too many.
    std::string euros;
    for (int i = 0; i < 33; ++i) euros += "€";
    // 99 bytes is within the limit of 100.
    EXPECT_TRUE(check_server_name(euros));
    // One more euro sign makes 102 bytes in only 34 characters, so this row shows the limit counts
    // UTF-8 bytes, not characters.
    EXPECT_FALSE(check_server_name(euros + "€"));
}

// Only command, url (or httpUrl and serverUrl), args and env are checked. Other keys such as cwd,
// inputs, type or headers pass with any value, and a command or url holding only whitespace counts
// as absent.
TEST(CheckServerEntry, LooksOnlyAtCommandUrlArgsAndEnv) {
    // This error comes when no key gives a non-blank string command or url. A numeric command
    // together with an ideographic-space url gets it too.
    const std::string needs = "Server entry needs a \"command\" (local server) or a \"url\" (remote server)";
    struct Case {
        std::string entry;
        std::string expected;  // "" when the entry passes
    } cases[] = {
        {R"({"command":"npx","args":["-y","pkg"],"env":{"A":"1"}})", ""},
        {R"({"url":"https://example.test/mcp","type":"http","headers":{"X":1}})", ""},
        {R"({"httpUrl":"https://example.test"})", ""},
        {R"({"serverUrl":"https://example.test"})", ""},
        {R"({"command":"npx","args":[],"cwd":5,"inputs":null})", ""},
        {R"({"command":"   "})", needs},
        {R"({"command":5,"url":"\u3000"})", needs},
        {R"({"type":"stdio"})", needs},
        {R"(["command"])", "Server entry must be a JSON object"},
        {R"("npx")", "Server entry must be a JSON object"},
        {R"({"command":"npx","args":null})", "\"args\" must be a list of strings"},
        {R"({"command":"npx","args":["a",1]})", "\"args\" must be a list of strings"},
        {R"({"url":"https://x.test","env":{"A":1}})", "\"env\" must map names to string values"},
        {R"({"url":"https://x.test","env":["A"]})", "\"env\" must map names to string values"},
        {R"({"args":null})", needs},  // the command check comes first
    };
    // The object check comes before the command check, which comes before args. So ["command"]
    // fails as a non-object, and {"args":null} fails on the missing command rather than on its
    // null args.
    for (const auto& c : cases) {
        // parse_json turns unparsable text into a default Value. Every row here is valid JSON, so
        // each reaches check_server_entry as written.
        auto checked = check_server_entry(testing::parse_json(c.entry));
        EXPECT_EQ(checked ? "" : checked.error(), c.expected) << c.entry;
    }
}

// An empty fixture, so the listing tests get the harness's temporary home, project folder and
// registered command table.
class ListServers : public testing::ServerHarness {};

// Listing joins a target's own server map with the disabled-servers store in the data folder. Map
// entries are on and store entries off, rows sort by lower-cased name, and a map entry hides a
// store entry of the same name. Claude Code project servers can also be pending until approved.
TEST_F(ListServers, ReadsOnAndOffFromWhereEachTargetKeepsThem) {
    // claude-desktop's switched-off servers live here in the data folder, apart from its own
    // config file.
    const std::string store = "@/disabled/claude-desktop.json";
    const std::string desktop = "~/.config/Claude/claude_desktop_config.json";
    // For Gemini the store is not read: the z server in its store gives no row. Off comes instead
    // from mcp.excluded in settings and from mcp-server-enablement.json, matched after trimming
    // and ignoring case.
    const std::string gemini = "~/.gemini/settings.json";
    // Rejections under another project path (/other) do not apply, so p stays pending. Local scope
    // lists only the project's mcpServers in ~/.claude.json, not the top-level ones, and VS Code
    // entries keep every key, type included.
    struct Case {
        std::string title;
        std::string client;
        Files files;
        std::string expected;
    } cases[] = {
        {"map first, then the store, sorted without regard to case",
         "claude-desktop",
         {{desktop, R"({"mcpServers":{"b":{"command":"b"},"A":{"command":"a"}}})"},
          {store, R"({"version":1,"disabled":{"c":{"command":"c"}}})"}},
         R"(ok: [{"name":"A","enabled":true,"state":"on","entry":{"command":"a"}},{"name":"b","enabled":true,"state":"on","entry":{"command":"b"}},)"
         R"({"name":"c","enabled":false,"state":"off","entry":{"command":"c"}}])"},
        {"a name in both places is listed once, as on",
         "claude-desktop",
         {{desktop, R"({"mcpServers":{"x":{"command":"new"}}})"},
          {store, R"({"disabled":{"x":{"command":"old"}}})"}},
         R"(ok: [{"name":"x","enabled":true,"state":"on","entry":{"command":"new"}}])"},
        {"equal lower-cased names keep map order before store order",
         "claude-desktop",
         {{desktop, R"({"mcpServers":{"b":{"url":"u"},"B":{"url":"u"}}})"},
          {store, R"({"disabled":{"a":{"url":"u"},"A":{"url":"u"}}})"}},
         R"(ok: [{"name":"a","enabled":false,"state":"off","entry":{"url":"u"}},{"name":"A","enabled":false,"state":"off","entry":{"url":"u"}},)"
         R"({"name":"b","enabled":true,"state":"on","entry":{"url":"u"}},{"name":"B","enabled":true,"state":"on","entry":{"url":"u"}}])"},
        {"no files at all", "cursor", {}, "ok: []"},
        {"a store without disabled is empty",
         "claude-desktop",
         {{desktop, R"({"mcpServers":{"x":{"command":"x"}}})"}, {store, R"({"version":1})"}},
         R"(ok: [{"name":"x","enabled":true,"state":"on","entry":{"command":"x"}}])"},
        {"a store whose disabled is null is corrupted",
         "claude-desktop",
         {{store, R"({"version":1,"disabled":null})"}},
         R"(error: Disabled-servers store is corrupted ("disabled" is not an object))"},
        {"a store that is not JSON",
         "claude-desktop",
         {{store, "{\"disabled\":"}},
         "error: Disabled-servers store is not valid JSON (line 1, column 12): EOF while parsing a value at line 1 "
         "column 12. Fix it or restore a backup; nothing was changed."},
        {"Gemini: listed names are off; unknown names and non-strings give no row",
         "gemini",
         {{gemini, R"({"mcpServers":{"y":{"command":"y"},"x":{"command":"x"}},"mcp":{"excluded":["y","zzz",3]}})"},
          {"@/disabled/gemini.json", R"({"disabled":{"z":{"command":"z"}}})"}},
         R"(ok: [{"name":"x","enabled":true,"state":"on","entry":{"command":"x"}},{"name":"y","enabled":false,"state":"off","entry":{"command":"y"}}])"},
        {"Gemini: mcp holding a string means every server is on",
         "gemini",
         {{gemini, R"({"mcpServers":{"x":{"command":"x"}},"mcp":"off"})"}},
         R"(ok: [{"name":"x","enabled":true,"state":"on","entry":{"command":"x"}}])"},
        {"Gemini: excluded holding a string is not a list",
         "gemini",
         {{gemini, R"({"mcpServers":{"x":{"command":"x"}},"mcp":{"excluded":"x"}})"}},
         R"(error: "mcp.excluded" is not a list)"},
        {"a server map that is not an object",
         "cursor",
         {{"~/.cursor/mcp.json", R"({"mcpServers":[]})"}},
         R"(error: "mcpServers" in the config file is not an object)"},
        // Claude Code's approvals: a rejection anywhere wins; the user's own
        // settings approve always, the project's only once the folder is trusted.
        {"Claude Code project: waiting until approved, off where rejected in the older place",
         "claude-code:project:{project}",
         {{"{project}/.mcp.json", R"({"mcpServers":{"p":{"command":"p"},"q":{"command":"q"}}})"},
          {"~/.claude.json", R"({"projects":{"{project}":{"disabledMcpjsonServers":["q"]},"/other":{"disabledMcpjsonServers":["p"]}}})"}},
         R"(ok: [{"name":"p","enabled":false,"state":"pending","entry":{"command":"p"}},{"name":"q","enabled":false,"state":"off","entry":{"command":"q"}}])"},
        {"Claude Code project without ~/.claude.json: waiting for approval",
         "claude-code:project:{project}",
         {{"{project}/.mcp.json", R"({"mcpServers":{"p":{"command":"p"}}})"}},
         R"(ok: [{"name":"p","enabled":false,"state":"pending","entry":{"command":"p"}}])"},
        {"Claude Code project: the project's approvals count once the folder is trusted",
         "claude-code:project:{project}",
         {{"{project}/.mcp.json", R"({"mcpServers":{"a":{"command":"a"},"b":{"command":"b"},"c":{"command":"c"},"d":{"command":"d"}}})"},
          {"{project}/.claude/settings.local.json", R"({"enabledMcpjsonServers":["a","d"],"disabledMcpjsonServers":["d"]})"},
          {"{project}/.claude/settings.json", R"({"enabledMcpjsonServers":["b"]})"},
          {"~/.claude.json", R"({"projects":{"{project}":{"hasTrustDialogAccepted":true,"enabledMcpjsonServers":["c"]}}})"}},
         R"(ok: [{"name":"a","enabled":true,"state":"on","entry":{"command":"a"}},{"name":"b","enabled":true,"state":"on","entry":{"command":"b"}},{"name":"c","enabled":true,"state":"on","entry":{"command":"c"}},{"name":"d","enabled":false,"state":"off","entry":{"command":"d"}}])"},
        {"Claude Code project: an untrusted folder's approvals wait, the user's own settings count",
         "claude-code:project:{project}",
         {{"{project}/.mcp.json", R"({"mcpServers":{"a":{"command":"a"},"u":{"command":"u"}}})"},
          {"{project}/.claude/settings.local.json", R"({"enabledMcpjsonServers":["a"]})"},
          {"~/.claude/settings.json", R"({"enabledMcpjsonServers":["u"]})"}},
         R"(ok: [{"name":"a","enabled":false,"state":"pending","entry":{"command":"a"}},{"name":"u","enabled":true,"state":"on","entry":{"command":"u"}}])"},
        {"Claude Code project: approving all, unless the project's own setting says no",
         "claude-code:project:{project}",
         {{"{project}/.mcp.json", R"({"mcpServers":{"a":{"command":"a"}}})"},
          {"{project}/.claude/settings.local.json", R"({"enableAllProjectMcpServers":false})"},
          {"~/.claude/settings.json", R"({"enableAllProjectMcpServers":true})"},
          {"~/.claude.json", R"({"projects":{"{project}":{"hasTrustDialogAccepted":true}}})"}},
         R"(ok: [{"name":"a","enabled":false,"state":"pending","entry":{"command":"a"}}])"},
        // Gemini CLI matches its exclusion list loosely and has a second switch.
        {"Gemini: off through mcp.excluded in any case, or through the enablement file",
         "gemini",
         {{"~/.gemini/settings.json", R"({"mcpServers":{"GitHub":{"command":"g"},"Files":{"command":"f"},"on":{"command":"o"}},"mcp":{"excluded":[" github "]}})"},
          {"~/.gemini/mcp-server-enablement.json", R"({"files":{"enabled":false},"on":{"enabled":true}})"}},
         R"(ok: [{"name":"Files","enabled":false,"state":"off","entry":{"command":"f"}},{"name":"GitHub","enabled":false,"state":"off","entry":{"command":"g"}},{"name":"on","enabled":true,"state":"on","entry":{"command":"o"}}])"},
        {"Claude Code local scope: the project's own servers in ~/.claude.json",
         "claude-code:local:{project}",
         {{"~/.claude.json", R"({"mcpServers":{"u":{"command":"u"}},"projects":{"{project}":{"mcpServers":{"l":{"command":"l"}}}}})"}},
         R"(ok: [{"name":"l","enabled":true,"state":"on","entry":{"command":"l"}}])"},
        {"VS Code keeps its servers under servers",
         "vscode:project:{project}",
         {{"{project}/.vscode/mcp.json", R"({"servers":{"v":{"type":"stdio","command":"v"}},"inputs":[]})"}},
         R"(ok: [{"name":"v","enabled":true,"state":"on","entry":{"type":"stdio","command":"v"}}])"},
    };
    // All cases share one temporary home, so each starts by deleting what earlier cases wrote in
    // these places.
    for (const auto& c : cases) {
        std::filesystem::remove_all(home / ".config");
        std::filesystem::remove_all(data_folder() / "disabled");
        // Names are relative to the temporary home, and work/app is the project folder. This drops
        // the project's .mcp.json and .vscode folder but leaves the rest of it.
        for (const char* gone : {".gemini", ".cursor", ".claude.json", "work/app/.mcp.json", "work/app/.vscode"})
            std::filesystem::remove_all(home / gone);
        // File names and texts are expanded, so {project} in a name or in ~/.claude.json's project
        // keys becomes the real project path.
        put(c.files);
        // Consent is granted per client before listing. A failed ASSERT inside allow ends only
        // that helper, so the listing still runs and any mismatch is reported under the case
        // title.
        allow(c.client);
        // call expands the client too, which gives the command the same project path the files
        // were written under.
        EXPECT_EQ(outcome(call("list_servers", R"({"client":")" + c.client + R"("})")), expand(c.expected))
            << c.title;
    }
}

// Listing must refuse a client the user has not allowed, and once the client is allowed it must
// only read.
TEST_F(ListServers, NeedsConsentAndNeverWrites) {
    // The trailing space after the JSON makes any rewrite, even one with equal content, show up in
    // the byte comparison below.
    put({{"~/.cursor/mcp.json", R"({"mcpServers":{"x":{"command":"x"}}} )"}});
    // The refusal comes back as the bare code ACCESS_NOT_GRANTED in the error text.
    EXPECT_EQ(outcome(call("list_servers", R"({"client":"cursor"})")), "error: ACCESS_NOT_GRANTED");
    allow("cursor");
    EXPECT_TRUE(call("list_servers", R"({"client":"cursor"})"));
    // The file must be byte-for-byte equal, trailing space included.
    EXPECT_EQ(read_file(file("~/.cursor/mcp.json")), R"({"mcpServers":{"x":{"command":"x"}}} )");
    // Listing makes no backup and no disabled-servers store in the data folder.
    EXPECT_FALSE(std::filesystem::exists(data_folder() / "backups"));
    EXPECT_FALSE(std::filesystem::exists(data_folder() / "disabled"));
}

}  // namespace
}  // namespace vantro::config
