// Changing a settings file next to other programs that write it too: the
// change is made again on what they wrote, Claude Code's lock is honoured, a
// failure leaves the backups as they were, and what is not a regular file is
// refused without blocking.
#include "config/file_change.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "config/backups.h"
#include "config/claude_code_lock.h"
#include "config/document.h"
#include "config/server_harness.h"
#include "support/temp_home.h"

namespace vantro::config {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class FileChangeTest : public test::TempHome {
protected:
    fs::path settings() const { return home / "settings.json"; }
    fs::path backups() const { return root / "backups"; }

    // Adds "ours": 1 and counts the calls.
    FileChange add_ours(int& calls, std::function<void()> meanwhile = {}) const {
        return {settings(), kConfigFileLabel, backups(), [&calls, meanwhile](json::Object& document) -> Result<bool> {
                    ++calls;
                    if (meanwhile) meanwhile();
                    if (const json::Value* ours = document.find("ours"); ours != nullptr && *ours == json::Value(1))
                        return false;
                    document.set("ours", json::Value(1));
                    return true;
                }};
    }
};

TEST_F(FileChangeTest, ARewriteBetweenReadAndReplaceIsKeptAndTheChangeMadeAgain) {
    // Another program replacing the file by rename, and one rewriting it in
    // place with the same size and modification time: both are noticed.
    const auto by_rename = [this] {
        write_file(home / "other.tmp", R"({"theirs": 2})");
        fs::rename(home / "other.tmp", settings());
    };
    const auto in_place_same_size_and_time = [this] {
        struct stat before {};
        ::stat(settings().c_str(), &before);
        write_file(settings(), R"({"theirs": 3})");
        const struct timespec times[2] = {before.st_atim, before.st_mtim};
        ::utimensat(AT_FDCWD, settings().c_str(), times, 0);
    };
    for (const auto& [name, other_program] :
         {std::pair{"rename", std::function<void()>(by_rename)}, std::pair{"in place", std::function<void()>(in_place_same_size_and_time)}}) {
        SCOPED_TRACE(name);
        write_file(settings(), R"({"theirs": 1})");
        int calls = 0;
        bool done = false;
        const auto once = [&] {
            if (!done) other_program();
            done = true;
        };
        ASSERT_TRUE(apply_change(add_ours(calls, once)));
        EXPECT_EQ(calls, 3);  // once undone, once made again, once seen in place
        auto document = read_document(settings(), kConfigFileLabel);
        ASSERT_TRUE(document);
        EXPECT_NE(document->find("theirs"), nullptr);
        EXPECT_EQ(*document->find("theirs"), json::Value(name == std::string("rename") ? 2 : 3));
        EXPECT_EQ(*document->find("ours"), json::Value(1));
    }
    // One backup per change that happened; none for the attempts that did not.
    EXPECT_EQ(testing::json_files(backups()).size(), 2u);

    // The same when only the changed part is held and the file is streamed:
    // the other program's content is what the change is written on.
    json::Selection ours;
    ours.add({"ours"});
    for (const auto& [name, other_program] :
         {std::pair{"rename", std::function<void()>(by_rename)}, std::pair{"in place", std::function<void()>(in_place_same_size_and_time)}}) {
        SCOPED_TRACE(std::string("streamed, ") + name);
        write_file(settings(), R"({"theirs": 1})");
        int calls = 0;
        bool done = false;
        FileChange change = add_ours(calls, [&] {
            if (!done) other_program();
            done = true;
        });
        change.parts = &ours;
        ASSERT_TRUE(apply_change(change));
        auto document = read_document(settings(), kConfigFileLabel);
        ASSERT_TRUE(document);
        EXPECT_EQ(json::write_compact(*document),
                  std::string(R"({"theirs":)") + (name == std::string("rename") ? "2" : "3") + R"(,"ours":1})");
    }
}

// A change told which parts of the file it is about is written while the
// file is read again; the file comes out byte for byte as when the whole
// document is read and written, whatever the file holds.
TEST_F(FileChangeTest, AChangeOfSomePartsWritesTheFileAsAChangeOfTheWhole) {
    const std::string texts[] = {
        R"({"a": [1.50, -0, 1E2, 123456789012345678901], "s": "\/\u00e9\"", "e": {}, "mcpServers": {"x": {}}})",
        "{\n\t\"mcpServers\": {\"x\": {\"command\": \"a\"}, \"x\": {\"command\": \"b\"}},\r\n \"z\": []\n}\n",
        R"({"z": 1, "z": 2, "mcpServers": {}})",             // repeated outside the parts
        R"({"mcpServers": {}, "k": tru})",                     // a fault
        "// comment\n{\"mcpServers\": {}}",                   // comments, where the shape allows them
        R"({"mcpServers": [], "projects": {"/p": {"mcpServers": {"y": 1}}}})",
        "",
    };
    json::Selection parts;
    parts.add({"mcpServers"}).add({"projects", "/p", "mcpServers"});
    const auto change = [](json::Object& document) -> Result<bool> {
        json::Object servers = VANTRO_TRY(object_at(document, {"mcpServers"}));
        json::Object local = VANTRO_TRY(object_at(document, {"projects", "/p", "mcpServers"}));
        servers.set("new", json::Object{{"command", "npx"}});
        local.erase("y");
        VANTRO_CHECK(put_at(document, {"mcpServers"}, std::move(servers)));
        VANTRO_CHECK(put_at(document, {"projects", "/p", "mcpServers"}, std::move(local)));
        return true;
    };
    FileShape commented;
    commented.comments_allowed = true;
    for (const std::string& text : texts) {
        std::optional<std::string> results[2];
        std::optional<std::string> errors[2];
        for (int streamed = 0; streamed < 2; ++streamed) {
            write_file(settings(), text);
            const auto status = apply_change(
                {settings(), kConfigFileLabel, backups(), change, commented, streamed != 0 ? &parts : nullptr});
            if (status) results[streamed] = read_file(settings());
            else errors[streamed] = status.error();
        }
        EXPECT_EQ(results[1], results[0]) << text;
        EXPECT_EQ(errors[1], errors[0]) << text;
    }
}

TEST_F(FileChangeTest, AFileThatKeepsChangingIsLeftAsTheOtherProgramWroteIt) {
    write_file(settings(), R"({"n": 0})");
    int calls = 0;
    int rewrites = 0;
    const auto result = apply_change(add_ours(calls, [&] { write_file(settings(), R"({"n": )" + std::to_string(++rewrites) + "}"); }));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Another program kept changing " + settings().string() +
                                  " while Vantro was saving it. Try again in a moment; nothing was changed.");
    EXPECT_EQ(calls, kChangeAttempts);
    EXPECT_EQ(read_file(settings()), R"({"n": )" + std::to_string(kChangeAttempts) + "}");
    EXPECT_TRUE(testing::json_files(backups()).empty());
}

TEST_F(FileChangeTest, AFailedWriteLeavesTheBackupHistoryAsItWas) {
    write_file(settings(), R"({"a": 1})");
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(backup_file(settings(), backups()));
    const auto history = testing::json_files(backups());
    ASSERT_EQ(history.size(), 3u);
    // The temporary file's name taken by a folder: every write fails.
    fs::create_directories(home / (".settings.json.tmp-" + std::to_string(::getpid())));
    int calls = 0;
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(apply_change(add_ours(calls)));
    EXPECT_EQ(testing::json_files(backups()), history);
    EXPECT_EQ(read_file(settings()), R"({"a": 1})");
}

TEST_F(FileChangeTest, WhatIsNotARegularFileIsRefusedWithoutBlocking) {
    const fs::path fifo = home / "fifo.json";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path zero = home / "zero.json";
    fs::create_symlink("/dev/zero", zero);
    for (const fs::path& file : {fifo, zero}) {
        SCOPED_TRACE(file.string());
        const auto started = std::chrono::steady_clock::now();
        auto read = read_document(file, kConfigFileLabel);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error(), "Config file could not be read: it is not a regular file");
        auto backup = backup_file(file, backups());
        ASSERT_FALSE(backup);
        EXPECT_EQ(backup.error(), "Backup failed, nothing was changed: it is not a regular file");
        int calls = 0;
        FileChange change = add_ours(calls);
        change.file = file;
        EXPECT_FALSE(apply_change(change));
        EXPECT_EQ(calls, 0);
        EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
    }
}

class ClaudeCodeLockTest : public test::TempHome {
protected:
    void SetUp() override {
        test::TempHome::SetUp();
        claude_json = home / ".claude.json";
        write_file(claude_json, R"({"numStartups": 1})");
        lock = claude_json.string() + ".lock";
    }
    void age_lock(std::chrono::seconds age) const {
        const auto when = std::chrono::system_clock::now() - age;
        const auto seconds = std::chrono::time_point_cast<std::chrono::seconds>(when);
        const struct timespec time{seconds.time_since_epoch().count(), 0};
        const struct timespec times[2] = {time, time};
        ::utimensat(AT_FDCWD, lock.c_str(), times, 0);
    }
    fs::path claude_json;
    fs::path lock;
};

TEST_F(ClaudeCodeLockTest, HeldWhileChangingAndGoneAfter) {
    bool held_during_change = false;
    ASSERT_TRUE(apply_change({claude_json, kConfigFileLabel, {}, [&](json::Object& document) -> Result<bool> {
                                  held_during_change = fs::is_directory(lock);
                                  document.set("ours", json::Value(true));
                                  return true;
                              }}));
    EXPECT_TRUE(held_during_change);
    EXPECT_FALSE(fs::exists(lock));
}

TEST_F(ClaudeCodeLockTest, AFreshLockIsWaitedForWithinItsBound) {
    fs::create_directory(lock);
    const auto started = std::chrono::steady_clock::now();
    auto taken = ClaudeCodeLock::acquire(claude_json, 300ms);
    ASSERT_FALSE(taken);
    EXPECT_EQ(taken.error(), "Claude Code is writing ~/.claude.json right now. Try again in a moment; nothing was changed.");
    EXPECT_GE(std::chrono::steady_clock::now() - started, 300ms);
    EXPECT_TRUE(fs::is_directory(lock));  // never taken from its holder

    // Released by its holder meanwhile: taken then.
    std::thread holder([this] {
        std::this_thread::sleep_for(200ms);
        fs::remove(lock);
    });
    EXPECT_TRUE(ClaudeCodeLock::acquire(claude_json, 2s));
    holder.join();
    EXPECT_FALSE(fs::exists(lock));
}

TEST_F(ClaudeCodeLockTest, AStaleLockIsTakenOverAtOnce) {
    fs::create_directory(lock);
    age_lock(11s);
    const auto started = std::chrono::steady_clock::now();
    {
        auto taken = ClaudeCodeLock::acquire(claude_json, 5s);
        ASSERT_TRUE(taken) << taken.error();
        EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
        EXPECT_TRUE(fs::is_directory(lock));
    }
    EXPECT_FALSE(fs::exists(lock));
}

TEST_F(ClaudeCodeLockTest, TheLockFollowsTheFilesRealPath) {
    const fs::path real = root / "dotfiles" / "claude.json";
    write_file(real, "{}");
    fs::remove(claude_json);
    fs::create_symlink(real, claude_json);
    EXPECT_EQ(ClaudeCodeLock::lock_path(claude_json), fs::path(real.string() + ".lock"));
}

}  // namespace
}  // namespace vantro::config
