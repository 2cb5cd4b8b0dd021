// Backup names, pruning to the newest 30, listing, and restoring, including
// the restore of ~/.claude.json that brings back only its server settings.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "config/backups.h"
#include "config/server_harness.h"

namespace vantro::config {
namespace {

namespace fs = std::filesystem;
using testing::Files;
using testing::outcome;

std::chrono::system_clock::time_point utc(int year, int month, int day, int hour, int minute, int second,
                                          int millis) {
    using namespace std::chrono;
    const sys_days date = year_month_day{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                                         std::chrono::day(static_cast<unsigned>(day))};
    return date + hours(hour) + minutes(minute) + seconds(second) + milliseconds(millis);
}

// Sets TZ for one test and puts the old value back.
class TimeZone {
public:
    TimeZone() {
        if (const char* old = std::getenv("TZ")) saved_ = old;
    }
    ~TimeZone() {
        if (saved_) ::setenv("TZ", saved_->c_str(), 1);
        else ::unsetenv("TZ");
        ::tzset();
    }
    void set(const std::string& zone) { ::setenv("TZ", zone.c_str(), 1); }

private:
    std::optional<std::string> saved_;
};

TEST(BackupName, StemAndLocalTimeToTheMillisecond) {
    TimeZone zone;
    const auto when = utc(2025, 3, 5, 14, 7, 9, 123);
    struct Case {
        std::string timezone;
        fs::path file;
        std::string expected;
    } cases[] = {
        {"UTC", "/x/claude_desktop_config.json", "claude_desktop_config.20250305-140709.123.json"},
        {"UTC", "/home/ann/.claude.json", "claude.20250305-140709.123.json"},
        {"UTC", "/p/.mcp.json", "mcp.20250305-140709.123.json"},
        {"UTC", "/p/.gemini/settings.json", "settings.20250305-140709.123.json"},
        {"UTC", "/p/archive.tar.gz", "archive.tar.20250305-140709.123.json"},
        {"UTC", "/p/noext", "noext.20250305-140709.123.json"},
        {"UTC", "/p/", "config.20250305-140709.123.json"},
        {"UTC", "/p/...json", "config.20250305-140709.123.json"},
        {"UTC", "/p/bad\xff.json", "config.20250305-140709.123.json"},
        {"Asia/Kolkata", "/x/mcp.json", "mcp.20250305-193709.123.json"},
        {"America/New_York", "/x/mcp.json", "mcp.20250305-090709.123.json"},
    };
    for (const auto& c : cases) {
        zone.set(c.timezone);
        EXPECT_EQ(backup_name(c.file, when), c.expected) << c.file << " " << c.timezone;
    }
    zone.set("UTC");
    EXPECT_EQ(backup_name("/x/a.json", utc(1999, 12, 31, 23, 59, 59, 5)), "a.19991231-235959.005.json");
}

class Backups : public testing::ServerHarness {};

TEST_F(Backups, NothingToBackUpWhenTheFileIsMissing) {
    ASSERT_TRUE(backup_file(file("~/missing.json"), file("@/backups/x")));
    EXPECT_FALSE(fs::exists(file("@/backups")));
}

TEST_F(Backups, KeepsTheNewestThirtyAndNeverOverwritesOne) {
    const fs::path settings = file("~/.gemini/settings.json");
    const fs::path folder = file("@/backups/gemini");
    write_file(settings, "{\"n\":0}");
    ::chmod(settings.c_str(), 0640);
    // 31 backups in a row, most of them within the same millisecond: each keeps its own name.
    for (int i = 1; i <= 31; ++i) {
        ASSERT_TRUE(backup_file(settings, folder));
        write_file(settings, "{\"n\":" + std::to_string(i) + "}");
    }
    const auto names = testing::json_files(folder);
    ASSERT_EQ(names.size(), 30u);
    std::set<std::string> contents;
    for (const auto& name : names) {
        EXPECT_TRUE(name.starts_with("settings.")) << name;
        contents.insert(read_file(folder / name));
        struct stat status {};
        ::stat((folder / name).c_str(), &status);
        EXPECT_EQ(status.st_mode & 0777, 0600u) << name;  // private whatever the file's own bits
    }
    EXPECT_EQ(contents.size(), 30u);
    EXPECT_FALSE(contents.contains("{\"n\":0}"));  // the oldest went
    EXPECT_TRUE(contents.contains("{\"n\":1}"));
    EXPECT_TRUE(contents.contains("{\"n\":30}"));
    // No temporary file is left beside them.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 30);
}

TEST_F(Backups, ListsJsonEntriesByNameGreatestFirst) {
    const fs::path folder = file("@/backups/cursor");
    for (const char* name : {"a.json", "b.JSON", ".json", "c.txt", "settings.20250101-000000.000.json",
                             "claude.20250102-000000.000.json"})
        write_file(folder / name, "{}");
    fs::create_directories(folder / "x.json");
    fs::create_symlink("/nowhere", folder / "link.json");
    allow("cursor");
    auto listed = call("list_backups", R"({"client":"cursor"})");
    ASSERT_TRUE(listed) << listed.error();
    std::vector<std::string> names;
    for (const auto& row : listed->as_array()) {
        names.push_back(row.find("file_name")->as_string());
        EXPECT_EQ(row.as_object().members()[1].key, "size");
        EXPECT_EQ(row.as_object().members()[2].key, "modified_ms");
    }
    EXPECT_EQ(names, (std::vector<std::string>{"x.json", "settings.20250101-000000.000.json", "link.json",
                                               "claude.20250102-000000.000.json", "a.json"}));
    const auto& first_file = listed->as_array()[1].as_object();
    EXPECT_EQ(first_file.find("size")->as_unsigned(), 2u);
    const auto now_ms = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                       std::chrono::system_clock::now().time_since_epoch())
                                                       .count());
    EXPECT_LE(first_file.find("modified_ms")->as_unsigned(), now_ms);
    EXPECT_GT(first_file.find("modified_ms")->as_unsigned(), now_ms - 60'000);

    EXPECT_EQ(outcome(call("list_backups", R"({"client":"gemini"})")), "error: ACCESS_NOT_GRANTED");
    allow("gemini");
    EXPECT_EQ(outcome(call("list_backups", R"({"client":"gemini"})")), "ok: []");
    EXPECT_FALSE(fs::exists(file("@/backups/gemini")));

    put({{"@/backups/vscode", "a file where the folder should be"}});
    allow("vscode");
    EXPECT_EQ(outcome(call("list_backups", R"({"client":"vscode"})")), "error: Not a directory (os error 20)");
}

TEST_F(Backups, RestoreRefusesNamesOutsideTheFolder) {
    put({{"@/backups/cursor/real.json", R"({"mcpServers":{}})"},
         {"@/backups/cursor/dir.json", "<dir>"},
         {"@/backups/x.json", "{}"},
         {"~/.cursor/mcp.json", R"({"mcpServers":{"keep":{"command":"k"}}})"}});
    allow("cursor");
    struct Case {
        std::string name;
        std::string expected;
    } cases[] = {
        {"../x.json", "error: Invalid backup name"},   {"sub/x.json", "error: Invalid backup name"},
        {"a\\\\b.json", "error: Invalid backup name"}, {".hidden.json", "error: Invalid backup name"},
        {"..", "error: Invalid backup name"},          {"real.json\\u0000", "error: Invalid backup name"},
        {"", "error: Backup not found"},               {"nothere.json", "error: Backup not found"},
        {"dir.json", "error: Backup not found"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(outcome(call("restore_backup", R"({"client":"cursor","fileName":")" + c.name + "\"}")), c.expected)
            << c.name;
    EXPECT_EQ(compact("~/.cursor/mcp.json"), R"({"mcpServers":{"keep":{"command":"k"}}})");
    EXPECT_EQ(backups("cursor"), 2u);  // real.json and dir.json only
}

TEST_F(Backups, RestoreReplacesTheFileAndBacksUpTheCurrentOneFirst) {
    const std::string desktop = "~/.config/Claude/claude_desktop_config.json";
    put({{desktop, R"({"mcpServers":{"v0":{"command":"v"}},"theme":"x"})"}});
    allow("claude-desktop");
    // 30 changes make 30 backups of the states v0..v29.
    for (int i = 1; i <= 30; ++i) {
        auto saved = call("save_server", R"({"client":"claude-desktop","originalName":"v)" + std::to_string(i - 1) +
                                             R"(","name":"v)" + std::to_string(i) + R"(","entry":{"command":"v"}})");
        ASSERT_TRUE(saved) << saved.error();
    }
    auto names = testing::json_files(file("@/backups/claude-desktop"));
    ASSERT_EQ(names.size(), 30u);
    const std::string oldest = names.front();
    EXPECT_EQ(compact("@/backups/claude-desktop/" + oldest), R"({"mcpServers":{"v0":{"command":"v"}},"theme":"x"})");

    EXPECT_EQ(outcome(call("restore_backup", R"({"client":"claude-desktop","fileName":")" + oldest + "\"}")),
              "ok: null");
    EXPECT_EQ(compact(desktop), R"({"mcpServers":{"v0":{"command":"v"}},"theme":"x"})");
    names = testing::json_files(file("@/backups/claude-desktop"));
    EXPECT_EQ(names.size(), 30u);
    EXPECT_EQ(std::count(names.begin(), names.end(), oldest), 0);  // pruned by the restore's own backup
    EXPECT_EQ(compact("@/backups/claude-desktop/" + names.back()),
              R"({"mcpServers":{"v30":{"command":"v"}},"theme":"x"})");
}

TEST_F(Backups, RestoreWritesNothingWhenTheContentIsTheSame) {
    put({{"~/.cursor/mcp.json", "{\"mcpServers\": {\"a\": {\"command\": \"a\"}}}"},
         {"@/backups/cursor/mcp.20250101-000000.000.json", R"({"mcpServers":{"a":{"command":"a"}}})"}});
    allow("cursor");
    EXPECT_EQ(outcome(call("restore_backup", R"({"client":"cursor","fileName":"mcp.20250101-000000.000.json"})")),
              "ok: null");
    EXPECT_EQ(read_file(file("~/.cursor/mcp.json")), "{\"mcpServers\": {\"a\": {\"command\": \"a\"}}}");
    EXPECT_EQ(backups("cursor"), 1u);
}

TEST_F(Backups, RestoreRepairsABrokenFileAndKeepsItsBytes) {
    put({{"~/.cursor/mcp.json", R"({"mcpServers":{"a":)"},
         {"@/backups/cursor/mcp.20250101-000000.000.json", R"({"mcpServers":{"a":{"command":"a"}}})"}});
    allow("cursor");
    EXPECT_EQ(outcome(call("restore_backup", R"({"client":"cursor","fileName":"mcp.20250101-000000.000.json"})")),
              "ok: null");
    EXPECT_EQ(compact("~/.cursor/mcp.json"), R"({"mcpServers":{"a":{"command":"a"}}})");
    std::set<std::string> contents;
    for (const auto& name : testing::json_files(file("@/backups/cursor")))
        contents.insert(read_file(file("@/backups/cursor/" + name)));
    EXPECT_TRUE(contents.contains(R"({"mcpServers":{"a":)"));
}

TEST_F(Backups, RestoreOfABackupThatIsNotAnObjectChangesNothing) {
    put({{"~/.gemini/settings.json", R"({"mcpServers":{}})"}, {"@/backups/gemini/settings.1.json", "[]"}});
    allow("gemini");
    EXPECT_EQ(outcome(call("restore_backup", R"({"client":"gemini","fileName":"settings.1.json"})")),
              "error: Backup must contain a JSON object at the top level");
    EXPECT_EQ(compact("~/.gemini/settings.json"), R"({"mcpServers":{}})");
    EXPECT_EQ(backups("gemini"), 1u);
}

TEST_F(Backups, RestoreOfClaudeCodesFileBringsBackOnlyServerSettings) {
    const std::string claude = "~/.claude.json";
    put({{claude,
          R"({"numStartups":9,"mcpServers":{"now":{"command":"n"}},"projects":{"{project}":{"history":["new"],"mcpServers":{"l2":{"command":"l"}},"disabledMcpjsonServers":["x"]},"/fresh":{"allowedTools":["t"],"enabledMcpjsonServers":["e"]}},"tips":1})"},
         {"@/backups/claude-code/claude.1.json",
          R"({"numStartups":1,"mcpServers":{"then":{"command":"t"}},"projects":{"{project}":{"history":["old"],"mcpServers":{"l1":{"command":"l"}}},"/gone":{"mcpServers":{"g":{"command":"g"}},"history":["x"]}},"oldKey":true})"}});
    allow("claude-code");
    EXPECT_EQ(outcome(call("restore_backup", R"({"client":"claude-code","fileName":"claude.1.json"})")), "ok: null");
    EXPECT_EQ(compact(claude),
              expand(R"({"numStartups":9,"mcpServers":{"then":{"command":"t"}},"projects":{"{project}":{"history":["new"],"mcpServers":{"l1":{"command":"l"}}},"/fresh":{"allowedTools":["t"]},"/gone":{"mcpServers":{"g":{"command":"g"}}}},"tips":1})"));
    EXPECT_EQ(backups("claude-code"), 2u);
}

TEST(MergeClaudeCodeServers, Cases) {
    struct Case {
        std::string title;
        std::string current;
        std::string backup;
        std::string expected;
        bool changed;
    } cases[] = {
        {"top-level servers replaced in place", R"({"a":1,"mcpServers":{"x":1},"b":2})",
         R"({"b":3,"mcpServers":{"y":1}})", R"({"a":1,"mcpServers":{"y":1},"b":2})", true},
        {"top-level servers removed when the backup has none", R"({"mcpServers":{"x":1},"b":2})", R"({"b":2})",
         R"({"b":2})", true},
        {"a backup without projects clears the three keys of every project",
         R"({"projects":{"/p":{"mcpServers":{},"enabledMcpjsonServers":[],"disabledMcpjsonServers":["a"],"keep":1}}})",
         R"({})", R"({"projects":{"/p":{"keep":1}}})", true},
        {"projects only in the backup come back with only the keys it has", R"({"x":0})",
         R"({"projects":{"/b":{"history":[],"enabledMcpjsonServers":["e"]},"/c":{"history":[]}}})",
         R"({"x":0,"projects":{"/b":{"enabledMcpjsonServers":["e"]},"/c":{}}})", true},
        {"projects that are not objects are passed over",
         R"({"projects":{"/p":"text","/q":{"mcpServers":{}}}})",
         R"({"projects":{"/p":{"mcpServers":{"a":1}},"/q":{"mcpServers":{"b":1}}}})",
         R"({"projects":{"/p":"text","/q":{"mcpServers":{"b":1}}}})", true},
        {"current projects that are not an object stop the project merge",
         R"({"projects":[1],"mcpServers":{}})", R"({"projects":{"/p":{"mcpServers":{}}},"mcpServers":{"a":1}})",
         R"({"projects":[1],"mcpServers":{"a":1}})", true},
        {"the same server settings change nothing",
         R"({"mcpServers":{"a":1},"other":2,"projects":{"/p":{"mcpServers":{},"history":["n"]}}})",
         R"({"mcpServers":{"a":1},"projects":{"/p":{"mcpServers":{},"history":["o"]}}})",
         R"({"mcpServers":{"a":1},"other":2,"projects":{"/p":{"mcpServers":{},"history":["n"]}}})", false},
    };
    for (const auto& c : cases) {
        json::Object current = testing::parse_json(c.current).as_object();
        const bool changed = merge_claude_code_servers(current, testing::parse_json(c.backup).as_object());
        EXPECT_EQ(json::write_compact(current), c.expected) << c.title;
        EXPECT_EQ(changed, c.changed) << c.title;
    }
}

}  // namespace
}  // namespace vantro::config
