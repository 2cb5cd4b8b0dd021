// Preparation: which entries are refused, how variables expand, and the
// search path for local servers.
#include "probe/prepare.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "probe/kept_search_path.h"
#include "probe_support.h"

namespace vantro::probe {
namespace {

using namespace probe_test;
using ::testing::ElementsAre;
using ::testing::Pair;
using ::testing::StartsWith;

// A parse failure is recorded along with the text, and a default Value is returned, so the case
// still runs and fails visibly.
json::Value entry_from(std::string_view text) {
    auto parsed = json::parse(text);
    EXPECT_TRUE(parsed.has_value()) << text;
    return parsed ? *parsed : json::Value();
}

// Base classes are built before members, so IsolatedEnvironment sets HOME and SHELL before home_
// and the other members override them.
class PrepareTest : public ::testing::Test, private IsolatedEnvironment {
protected:
    ScopedVariable home_{"HOME", "/home/tester"};
    ScopedVariable api_token_{"API_TOKEN", "s3cret"};
    // NOT_SET is removed outright, so a value in the tester's own environment cannot leak into the
    // expected results.
    ScopedVariable unset_{"NOT_SET", std::nullopt};
};

constexpr std::string_view kInputRefusal =
    "This server uses a VS Code password prompt (${input:…}). VS Code asks for it when the server starts, so it "
    "can't be tested here. Start it from VS Code's MCP: List Servers.";

TEST_F(PrepareTest, RefusalsAndTheChoiceOfTest) {
    struct Case {
        std::string_view entry;
        std::string_view refusal;  // empty: not refused
        std::string_view kind;     // "stdio" or "http" when not refused
    };
    // An ${input:…} reference is refused wherever it appears, even in a description or as a key in
    // a nested array. Only lower-case "sse" is refused; "SSE" and an unknown type with httpUrl are
    // probed over HTTP. A command wins over url and type. A non-string url with an httpUrl, an
    // array command, a bare type and a non-object entry all give "No command".
    const Case cases[] = {
        {R"({"command":"npx","description":"asks ${input:token}"})", kInputRefusal, ""},
        {R"({"url":"https://x","headers":{"Authorization":"Bearer ${input:token}"}})", kInputRefusal, ""},
        {R"({"command":"x","nested":[{"${input:key}":1}]})", kInputRefusal, ""},
        {R"({"url":"wss://x","type":"ws"})", "Testing WebSocket servers isn't supported yet.", ""},
        {R"({"url":"https://x/sse","type":"sse"})",
         "Testing SSE servers isn't supported. SSE is deprecated; use \"type\": \"http\" if the server offers it.", ""},
        {R"({"url":"https://x/sse","type":"SSE"})", "", "http"},
        {R"({"httpUrl":"https://x/mcp","type":"ws2"})", "", "http"},
        {R"({"command":"node","url":"https://x","type":"sse"})", "", "stdio"},
        {R"({"url":42,"httpUrl":"https://x/mcp"})", "No command", ""},
        {R"({"command":["node"]})", "No command", ""},
        {R"({"type":"stdio"})", "No command", ""},
        {R"("just text")", "No command", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        ProbeTarget target = prepare_probe(entry_from(c.entry));
        // A non-empty refusal is checked first; otherwise kind decides between the HTTP and stdio
        // targets.
        if (!c.refusal.empty()) {
            ASSERT_TRUE(std::holds_alternative<Refused>(target));
            EXPECT_EQ(std::get<Refused>(target).message, c.refusal);
        } else if (c.kind == "http") {
            EXPECT_TRUE(std::holds_alternative<HttpEndpoint>(target));
        } else {
            EXPECT_TRUE(std::holds_alternative<StdioLaunch>(target));
        }
    }
}

TEST_F(PrepareTest, LocalServerValues) {
    // The numeric 5 and the null in args, and PORT's number in env, are left out. A plain
    // ${NOT_SET} stays literal, while ${env:NOT_SET} becomes empty. Because command is present,
    // url is ignored.
    ProbeTarget target = prepare_probe(entry_from(R"({
        "command": "${userHome}/bin/server",
        "args": ["-y", 5, "some-package", null, "--root=${env:API_TOKEN}", "${NOT_SET}", "${env:NOT_SET}"],
        "env": {"TOKEN": "${env:API_TOKEN}", "PORT": 8080, "PATH": "/custom/bin", "EMPTY": ""},
        "url": "ignored"
    })"));
    ASSERT_TRUE(std::holds_alternative<StdioLaunch>(target));
    const auto& launch = std::get<StdioLaunch>(target);
    EXPECT_EQ(launch.program, "/home/tester/bin/server");
    EXPECT_THAT(launch.arguments, ElementsAre("-y", "some-package", "--root=s3cret", "${NOT_SET}", ""));
    // The computed search path comes first as PATH, ahead of the entry's variables in their
    // written order, so the entry's own PATH appears after it.
    EXPECT_THAT(launch.environment_overrides,
                ElementsAre(Pair("PATH", tool_search_path()), Pair("TOKEN", "s3cret"), Pair("PATH", "/custom/bin"),
                            Pair("EMPTY", "")));
}

TEST_F(PrepareTest, RemoteServerValues) {
    // An empty API_HOST counts as unset for the ":-" form, so the default host is used.
    ScopedVariable empty_host("API_HOST", "");
    ProbeTarget target = prepare_probe(entry_from(R"({
        "url": "https://${API_HOST:-localhost:8080}/mcp",
        "httpUrl": "https://other",
        "type": "http",
        "headers": {"Authorization": "Bearer ${API_TOKEN}", "X-Count": 3, "X-Missing": "${NOT_SET}"}
    })"));
    ASSERT_TRUE(std::holds_alternative<HttpEndpoint>(target));
    const auto& endpoint = std::get<HttpEndpoint>(target);
    EXPECT_EQ(endpoint.url, "https://localhost:8080/mcp");
    // url is taken over httpUrl. The numeric X-Count is dropped, and an unset ${NOT_SET} is kept
    // literally in the header.
    EXPECT_THAT(endpoint.headers, ElementsAre(Pair("Authorization", "Bearer s3cret"), Pair("X-Missing", "${NOT_SET}")));
}

TEST_F(PrepareTest, EditorVariables) {
    ScopedVariable nested("NESTED", "<${env:API_TOKEN}>");
    ScopedVariable itself("ITSELF", "a${env:ITSELF}");
    ScopedVariable home_reference("HOME_REFERENCE", "${userHome}");
    std::string many_references;
    std::string many_values;
    // Seventy copies show that a long run of references is expanded in full, with no cap on their
    // number.
    for (int i = 0; i < 70; ++i) {
        many_references += "${env:API_TOKEN},";
        many_values += "s3cret,";
    }
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"plain text", "plain text"},
        {"${userHome}/bin:${userHome}", "/home/tester/bin:/home/tester"},
        {"a${pathSeparator}b${/}c", "a/b/c"},
        {"${env:API_TOKEN}-${env:API_TOKEN}", "s3cret-s3cret"},
        {"[${env:NOT_SET}]", "[]"},
        {"[${env:}]", "[]"},
        // Each reference is expanded once, however many there are, and what
        // a value contains is never expanded: not even a value naming itself.
        {many_references, many_values},
        {"${env:NESTED}", "<${env:API_TOKEN}>"},
        {"${env:ITSELF}/${env:ITSELF}", "a${env:ITSELF}/a${env:ITSELF}"},
        {"${env:HOME_REFERENCE}", "${userHome}"},
        {"${env:API_TOKEN", "${env:API_TOKEN"},
        {"${workspaceFolder}/x ${HOME} ${NOT_SET}", "${workspaceFolder}/x ${HOME} ${NOT_SET}"},
    };
    for (const auto& [input, expected] : cases) EXPECT_EQ(expand_editor_variables(input), expected) << input;
}

TEST_F(PrepareTest, EnvironmentReferences) {
    ScopedVariable host("API_HOST", "api.example.test");
    ScopedVariable empty("EMPTY_VALUE", "");
    ScopedVariable reference("REFERENCE", "${API_TOKEN}");
    // With ${NAME}, an empty or unset variable leaves the reference as written, and ${} does too.
    // ${NAME:-default} uses the default for both. A default holding ${env:…} is expanded; one
    // holding ${NAME} is not. Editor variables are expanded in the same pass.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"https://${API_HOST:-localhost:8080}/mcp", "https://api.example.test/mcp"},
        {"https://${NOT_SET:-localhost:8080}/mcp", "https://localhost:8080/mcp"},
        {"https://${EMPTY_VALUE:-fallback}/", "https://fallback/"},
        {"${EMPTY_VALUE}|${NOT_SET}|${}", "${EMPTY_VALUE}|${NOT_SET}|${}"},
        {"Bearer ${API_TOKEN}", "Bearer s3cret"},
        {"x ${REFERENCE} y", "x ${API_TOKEN} y"},  // inserted values are not expanded again
        {"${NOT_SET:-${API_TOKEN}}", "${API_TOKEN}"},
        {"https://host/${A", "https://host/${A"},
        {"${API_TOKEN}${A", "s3cret${A"},
        {"${userHome}/${env:API_TOKEN}/${API_TOKEN}", "/home/tester/s3cret/s3cret"},
        // A value from ${env:…} is not read again as a ${NAME} reference;
        // one in a default is expanded before the default is used.
        {"x ${env:REFERENCE} y", "x ${API_TOKEN} y"},
        {"${NOT_SET:-${env:API_TOKEN}}", "s3cret"},
    };
    for (const auto& [input, expected] : cases) EXPECT_EQ(expand_environment_references(input), expected) << input;
}

TEST(SearchPath, CombinesShellFixedHomeAndOwnFolders) {
    // Folders from the shell come first, then the fixed folders not yet present, in their fixed
    // order, then the home folders, then own PATH entries not yet present. Here the shell supplies
    // /opt/homebrew/bin, /usr/bin and /bin, so the fixed list adds only /usr/local/bin, /usr/sbin
    // and /sbin, and PATH adds nothing new.
    EXPECT_EQ(combine_search_path("/opt/homebrew/bin:/usr/bin:/bin", "/Users/me", "/usr/bin:/bin:/usr/sbin:/sbin"),
              "/opt/homebrew/bin:/usr/bin:/bin:/usr/local/bin:/usr/sbin:/sbin:/Users/me/.local/bin:"
              "/Users/me/.cargo/bin:/Users/me/.volta/bin:/Users/me/.bun/bin");
    // Without a home, the home folders are relative to ".". In "::/tools:/tools:/usr/bin:" the
    // empty entries, the repeated /tools and the already present /usr/bin fall away, leaving one
    // /tools.
    EXPECT_EQ(combine_search_path(std::nullopt, std::nullopt, "::/tools:/tools:/usr/bin:"),
              "/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin:./.local/bin:./.cargo/bin:"
              "./.volta/bin:./.bun/bin:/tools");
    // Empty shell output is treated like no output.
    EXPECT_EQ(combine_search_path("", "/h", std::nullopt),
              "/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin:/h/.local/bin:/h/.cargo/bin:"
              "/h/.volta/bin:/h/.bun/bin");
}

// The login shell runs once, however many tests ask at the same time, and its
// output is used as it stands.
TEST(SearchPath, LoginShellRunsOnceForConcurrentCallers) {
    TempFolder folder;
    const auto shell = folder / "fake-login-shell";
    const auto count = folder / "count";
    // The fake shell logs each run and exits 9 unless its first argument is -lc. It sleeps so that
    // both threads overlap, prints output that contains an empty entry, and writes noise to
    // standard error that must not reach the result.
    write_file(shell,
               "#!/bin/sh\n"
               "echo run >> '" + count.string() + "'\n"
               "[ \"$1\" = -lc ] || exit 9\n"
               "sleep 0.3\n"
               "printf '/from/shell::/usr/bin'\n"
               "echo 'profile noise' >&2\n",
               std::filesystem::perms::owner_all);
    ScopedVariable shell_variable("SHELL", shell.string());
    ScopedVariable home("HOME", "/home/tester");
    ScopedVariable path("PATH", "/usr/bin:/bin:/own/bin");

    // Both threads call value() at nearly the same time, and the third call comes after both have
    // finished.
    ComputedOnce kept([] { return compute_search_path(); });
    std::string first;
    std::string second;
    std::jthread one([&] { first = kept.value(); });
    std::jthread two([&] { second = kept.value(); });
    one.join();
    two.join();
    EXPECT_EQ(kept.value(), first);
    EXPECT_EQ(first, second);
    // The empty entry in "/from/shell::/usr/bin" is dropped, and /own/bin, the only PATH entry not
    // already present, comes last.
    EXPECT_EQ(first,
              "/from/shell:/usr/bin:/opt/homebrew/bin:/usr/local/bin:/bin:/usr/sbin:/sbin:/home/tester/.local/bin:"
              "/home/tester/.cargo/bin:/home/tester/.volta/bin:/home/tester/.bun/bin:/own/bin");
    // A single line in the count file proves that the shell ran only once.
    EXPECT_EQ(read_file(count), "run\n");
}

TEST(SearchPath, ShellThatCannotStartOnlyShortensThePath) {
    ScopedVariable shell("SHELL", "/nonexistent/shell");
    ScopedVariable home("HOME", "/h");
    ScopedVariable path("PATH", "/p");
    // When the shell cannot start, the result is what combine_search_path gives with no shell
    // output, the "/h" home and PATH "/p".
    EXPECT_EQ(compute_search_path(),
              "/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin:/h/.local/bin:/h/.cargo/bin:"
              "/h/.volta/bin:/h/.bun/bin:/p");
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    // The search resumes after the inserted text, so a replacement that itself contains from is
    // not replaced again.
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) text.replace(at, from.size(), to);
}

// The login shell's output is kept in a file between runs, and used while
// the shell and its start-up files are unchanged.
class KeptSearchPathTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The shell exits with the status written in the status file, or 0 when that file is
        // missing, so each test can choose whether a run fails.
        write_file(shell_,
                   "#!/bin/sh\n"
                   "echo run >> '" + (folder_ / "count").string() + "'\n"
                   "printf '/from/shell'\n"
                   "exit \"$(cat '" + (folder_ / "status").string() + "' 2>/dev/null || echo 0)\"\n",
                   std::filesystem::perms::owner_all);
        std::filesystem::create_directory(home_);
        // The profile gives the start-up file list, and so the key, something to include.
        write_file(home_ / ".profile", "export A=1\n");
    }

    // Runs of the shell so far.
    std::size_t runs() {
        // A missing count file reads as empty, which counts as zero runs.
        const std::string count = read_file(folder_ / "count");
        return static_cast<std::size_t>(std::count(count.begin(), count.end(), '\n'));
    }

    // The search path is computed with kept_ as the file where shell output is stored between
    // runs.
    std::string compute() { return compute_search_path(kept_); }

    // Members are built in declaration order: the folder first, then the paths that use it, then
    // the variables that read those paths.
    TempFolder folder_;
    std::filesystem::path shell_ = folder_ / "login-shell";
    std::filesystem::path home_ = folder_ / "home";
    std::filesystem::path kept_ = folder_ / "data" / "search-path.json";
    ScopedVariable shell_variable_{"SHELL", shell_.string()};
    ScopedVariable home_variable_{"HOME", home_.string()};
    ScopedVariable zdotdir_{"ZDOTDIR", std::nullopt};
};

TEST_F(KeptSearchPathTest, ReusedUntilAStartUpFileChanges) {
    const std::string first = compute();
    EXPECT_THAT(first, StartsWith("/from/shell:"));
    EXPECT_EQ(compute(), first);
    EXPECT_EQ(runs(), 1u);

    // An edited profile, and a start-up file that appears, each call for a new run.
    std::filesystem::last_write_time(home_ / ".profile",
                                     std::filesystem::last_write_time(home_ / ".profile") + std::chrono::seconds(5));
    EXPECT_EQ(compute(), first);
    EXPECT_EQ(runs(), 2u);
    // A new .zshrc counts as a changed start-up file. It causes one new run, and the call after it
    // reuses the stored result.
    write_file(home_ / ".zshrc", "");
    compute();
    compute();
    EXPECT_EQ(runs(), 3u);
    // Only the kept file may remain in its folder; any other file there fails the check.
    for (const auto& entry : std::filesystem::directory_iterator(kept_.parent_path()))
        EXPECT_EQ(entry.path(), kept_) << "a temporary file was left behind";
}

TEST_F(KeptSearchPathTest, AShellThatFailsIsNotKept) {
    // A non-zero exit, here 3, means the output is used for this call but never stored, so the
    // second call runs the shell again.
    write_file(folder_ / "status", "3");
    EXPECT_THAT(compute(), StartsWith("/from/shell:"));  // its output still counts for this run
    compute();
    EXPECT_EQ(runs(), 2u);
    EXPECT_FALSE(std::filesystem::exists(kept_));
}

TEST_F(KeptSearchPathTest, KeptForADayAtMost) {
    const std::string key = shell_key(shell_.string(), shell_startup_files(home_));
    const auto now = std::chrono::system_clock::now();
    keep_shell_output(kept_, key, "/kept", now);
    // After 23 hours the stored output is still read, after 25 hours it is not, and a time before
    // the stored one is also rejected. A different key never matches.
    EXPECT_EQ(read_kept_shell_output(kept_, key, now + std::chrono::hours(23)), "/kept");
    EXPECT_EQ(read_kept_shell_output(kept_, key, now + std::chrono::hours(25)), std::nullopt);
    EXPECT_EQ(read_kept_shell_output(kept_, key, now - std::chrono::hours(1)), std::nullopt);  // clock set back
    EXPECT_EQ(read_kept_shell_output(kept_, key + "x", now), std::nullopt);
    EXPECT_EQ(read_kept_shell_output(kept_, key, now), "/kept");
}

// A kept file that cannot be understood is ignored and replaced.
TEST_F(KeptSearchPathTest, CorruptFileIsIgnored) {
    const std::string key = shell_key(shell_.string(), shell_startup_files(home_));
    // The cases are: an empty file, truncated JSON, an array, a few raw bytes, a different format
    // number, computed_at as a string, and a numeric shell_output. KEY and NOW are filled with
    // real values first, so only the named flaw makes each file unusable.
    const std::string contents[] = {
        "",
        "{\"format\":1,\"key\":",
        "[]",
        "\xff\xfe",
        R"({"format":2,"key":"KEY","computed_at":NOW,"shell_output":"/kept"})",
        R"({"format":1,"key":"KEY","computed_at":"NOW","shell_output":"/kept"})",
        R"({"format":1,"key":"KEY","computed_at":NOW,"shell_output":7})",
    };
    const std::string now = std::to_string(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
    std::filesystem::create_directories(kept_.parent_path());
    for (std::string content : contents) {
        SCOPED_TRACE(content);
        // write_compact quotes the key as a JSON string, so characters in it that JSON must escape
        // can't break the file.
        replace_all(content, "\"KEY\"", json::write_compact(json::Value(key)));
        replace_all(content, "NOW", now);
        write_file(kept_, content);
        const std::size_t before = runs();
        EXPECT_THAT(compute(), StartsWith("/from/shell:"));
        EXPECT_EQ(runs(), before + 1);
        // After the new run, the kept file holds the fresh output in place of the unusable
        // content.
        EXPECT_EQ(read_kept_shell_output(kept_, key, std::chrono::system_clock::now()), "/from/shell");
    }
}

}  // namespace
}  // namespace vantro::probe
