#include "config/document.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace vantro::config {
namespace {

namespace fs = std::filesystem;

class DocumentTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "vantro-document-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    static void write_file(const fs::path& file, std::string_view content) {
        std::ofstream(file, std::ios::binary | std::ios::trunc) << content;
    }
    static std::string read_file(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
    // Names in root that look like temporary files.
    std::vector<std::string> leftovers() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(root))
            if (entry.path().filename().string().find(".tmp-") != std::string::npos)
                names.push_back(entry.path().filename().string());
        return names;
    }

    fs::path root;
};

const json::Object kSample{{"b", 1}, {"a", json::Object{{"y", 2}, {"x", json::Array{}}}}};
constexpr std::string_view kSampleText = "{\n  \"b\": 1,\n  \"a\": {\n    \"y\": 2,\n    \"x\": []\n  }\n}";

TEST_F(DocumentTest, ReadsAMissingOrBlankFileAsAnEmptyDocument) {
    const auto missing = read_document(root / "missing.json", kConfigFileLabel);
    ASSERT_TRUE(missing.has_value());
    EXPECT_TRUE(missing->empty());
    for (const std::string_view blank : {"", "  \n\t\r\n", "\xC2\xA0\n\xE3\x80\x80"}) {
        write_file(root / "blank.json", blank);
        const auto read = read_document(root / "blank.json", kConfigFileLabel);
        ASSERT_TRUE(read.has_value()) << read.error();
        EXPECT_TRUE(read->empty());
    }
}

TEST_F(DocumentTest, RefusesWhatItCannotReadAsAnObject) {
    const struct {
        std::string content;
        std::string message;
    } cases[] = {
        {"[1,2]", "Config file must contain a JSON object at the top level"},
        {"{\"a\": 1,}",
         "Config file is not valid JSON (line 1, column 9): trailing comma at line 1 column 9. "
         "Fix it or restore a backup; nothing was changed."},
        {"{\n  \"a\": 1\n",
         "Config file is not valid JSON (line 3, column 0): EOF while parsing an object at line 3 column 0. "
         "Fix it or restore a backup; nothing was changed."},
        {"\xEF\xBB\xBF{}",
         "Config file is not valid JSON (line 1, column 1): expected value at line 1 column 1. "
         "Fix it or restore a backup; nothing was changed."},
        // Text that is not UTF-8 is a read failure, whether or not it would parse.
        {"{\"a\": \"\xFF\"}", "Config file could not be read: stream did not contain valid UTF-8"},
        {"{\"a\": \xC3\x28", "Config file could not be read: stream did not contain valid UTF-8"},
        {"{\"a\": \"\xED\xA0\x80\"}", "Config file could not be read: stream did not contain valid UTF-8"},
    };
    for (const auto& [content, message] : cases) {
        write_file(root / "config.json", content);
        const auto read = read_document(root / "config.json", kConfigFileLabel);
        ASSERT_FALSE(read.has_value()) << content;
        EXPECT_EQ(read.error(), message);
    }
    const auto folder = read_document(root, kBackupLabel);
    ASSERT_FALSE(folder.has_value());
    EXPECT_EQ(folder.error(), "Backup could not be read: Is a directory (os error 21)");
}

// Large files are given back to the system while they are read; faults
// late in them are still reported exactly.
TEST_F(DocumentTest, ReadsLargeFilesAndTheirLateFaults) {
    std::string body = "{\n";
    for (int i = 0; body.size() < 3u << 20; ++i) body += "  \"k" + std::to_string(i) + "\": \"na\xC3\xAFve \\\"text\\\"\",\n";
    const fs::path file = root / "large.json";
    write_file(file, body + "  \"end\": true\n}");
    const auto read = read_document(file, kConfigFileLabel);
    ASSERT_TRUE(read.has_value()) << read.error();
    ASSERT_TRUE(write_document(file, *read).has_value());
    EXPECT_EQ(read_file(file), body + "  \"end\": true\n}");

    const std::size_t lines = static_cast<std::size_t>(std::count(body.begin(), body.end(), '\n'));
    write_file(file, body + "  \"end\": tru\n}");
    EXPECT_EQ(read_document(file, kConfigFileLabel).error(),
              "Config file is not valid JSON (line " + std::to_string(lines + 2) + ", column 0): expected ident at line " +
                  std::to_string(lines + 2) + " column 0. Fix it or restore a backup; nothing was changed.");
    write_file(file, body + "  \"end\": \xC3}");
    EXPECT_EQ(read_document(file, kConfigFileLabel).error(), "Config file could not be read: stream did not contain valid UTF-8");
}

// A read of a few parts of a file faults exactly as a whole read, wherever
// the fault is, and otherwise gives those parts as the whole read has them.
TEST_F(DocumentTest, ReadsSelectedPartsWithTheFaultsOfAWholeRead) {
    std::string history = "[";
    for (int i = 0; history.size() < 600u << 10; ++i) history += "{\"display\": \"caf\u00e9 \\\"q\\\" Ã© " + std::to_string(i) + "\"},";
    history.back() = ']';
    const std::string good = "{\"mcpServers\": {\"a\": {\"command\": \"x\"}},\n \"history\": " + history +
                             ",\n \"projects\": {\"/p\": {\"mcpServers\": {\"b\": {\"url\": \"u\"}}, \"n\": 1.5}}}\n";
    const std::size_t middle = good.size() / 2;
    const std::string variants[] = {
        good,
        good.substr(0, middle) + "\x01" + good.substr(middle),
        good.substr(0, middle) + "\xFF" + good.substr(middle),
        good.substr(0, good.size() - 3) + ",}}\n",
        good.substr(0, good.size() - 2),
        good + "x",
        "{\"mcpServers\": {\"a\": 1e999}}",
        "{\"mcpServers\": [1,]}",
        "// note\n{\"mcpServers\": {}}",
        "[]",
        " ",
    };
    json::Selection selection;
    selection.add({"mcpServers"}).add({"projects", "/p", "mcpServers"});
    for (const std::string& text : variants) {
        write_file(root / "config.json", text);
        FileShape commented;
        commented.comments_allowed = true;
        for (const FileShape& shape : {FileShape{}, commented}) {
            const auto whole = read_document(root / "config.json", kConfigFileLabel, shape);
            const auto selected = read_document(root / "config.json", kConfigFileLabel, shape, &selection);
            ASSERT_EQ(whole.has_value(), selected.has_value()) << text.substr(0, 40);
            if (!whole) {
                EXPECT_EQ(selected.error(), whole.error());
                continue;
            }
            for (const KeyPath& keys : {KeyPath{"mcpServers"}, KeyPath{"projects", "/p", "mcpServers"}}) {
                const auto from_selected = object_at(*selected, keys);
                const auto from_whole = object_at(*whole, keys);
                ASSERT_EQ(from_selected.has_value(), from_whole.has_value()) << text.substr(0, 40);
                if (from_whole) {
                    EXPECT_EQ(*from_selected, *from_whole) << text.substr(0, 40);
                } else {
                    EXPECT_EQ(from_selected.error(), from_whole.error());
                }
            }
        }
    }
}

// What a read kept is given again only while the file is the one it read,
// including a rewrite in place that keeps the size.
TEST_F(DocumentTest, AKeptReadNeverOutlivesAChangeOfTheFile) {
    const fs::path file = root / "config.json";
    json::Selection selection;
    selection.add({"a"});
    write_file(file, "{\"a\": 1}");
    // Left alone long enough for the read to be kept.
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(*read_document(file, kConfigFileLabel, {}, &selection), (json::Object{{"a", 1}}));
        EXPECT_EQ(read_stamped_document(file, kConfigFileLabel)->document, (json::Object{{"a", 1}}));
    }
    // Rewritten in place with the same size and its modification time put
    // back: the change time still tells.
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    write_file(file, "{\"a\": 2}");
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    EXPECT_EQ(*read_document(file, kConfigFileLabel, {}, &selection), (json::Object{{"a", 2}}));
    EXPECT_EQ(read_stamped_document(file, kConfigFileLabel)->document, (json::Object{{"a", 2}}));
    write_file(root / "other.json", "{\"a\": 3}");
    fs::rename(root / "other.json", file);
    EXPECT_EQ(*read_document(file, kConfigFileLabel, {}, &selection), (json::Object{{"a", 3}}));
    EXPECT_EQ(read_stamped_document(file, kConfigFileLabel)->document, (json::Object{{"a", 3}}));
    write_file(file, "{\"a\": [");
    EXPECT_FALSE(read_document(file, kConfigFileLabel, {}, &selection));
}

TEST_F(DocumentTest, WritesBackWhatItReadInOrderAndLayout) {
    const fs::path file = root / "config.json";
    write_file(file, R"({"b":1,"a":{"y":2,"x":[]},"n":[1e3,10,18446744073709551615,18446744073709551616]})");
    const auto read = read_document(file, kConfigFileLabel);
    ASSERT_TRUE(read.has_value()) << read.error();
    ASSERT_TRUE(write_document(file, *read).has_value());
    EXPECT_EQ(read_file(file),
              "{\n  \"b\": 1,\n  \"a\": {\n    \"y\": 2,\n    \"x\": []\n  },\n  \"n\": [\n    1000.0,\n    10,\n"
              "    18446744073709551615,\n    1.8446744073709552e19\n  ]\n}");
}

TEST_F(DocumentTest, KeepsTheFinalLineFeedHabitOfTheReplacedFile) {
    const struct {
        const char* name;
        std::optional<std::string> before;
        bool line_feed;
    } cases[] = {
        {"new file", std::nullopt, true},
        {"ends with a line feed", "{}\n", true},
        {"ends without one", "{}", false},
        {"empty", "", false},
    };
    for (const auto& [name, before, line_feed] : cases) {
        const fs::path file = root / "habit.json";
        fs::remove(file);
        if (before) write_file(file, *before);
        ASSERT_TRUE(write_document(file, kSample).has_value()) << name;
        EXPECT_EQ(read_file(file), std::string(kSampleText) + (line_feed ? "\n" : "")) << name;
    }
}

TEST_F(DocumentTest, KeepsPermissionBitsAndMakesNewFilesPrivate) {
    const fs::path file = root / "private.json";
    write_file(file, "{}");
    ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
    ASSERT_TRUE(write_document(file, kSample).has_value());
    struct stat status{};
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);

    // A new file may receive credentials: its owner alone reads it, whatever the umask.
    const mode_t old_umask = ::umask(0);
    const auto written = write_document(root / "new.json", kSample);
    ::umask(old_umask);
    ASSERT_TRUE(written.has_value());
    ASSERT_EQ(::stat((root / "new.json").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
}

TEST_F(DocumentTest, ReplacesASymbolicLinkWithARegularFile) {
    const fs::path target = root / "target.json";
    const fs::path link = root / "link.json";
    write_file(target, "{\"old\": true}\n");
    fs::create_symlink(target, link);
    ASSERT_TRUE(write_document(link, kSample).has_value());
    EXPECT_FALSE(fs::is_symlink(link));
    EXPECT_EQ(read_file(link), std::string(kSampleText) + "\n");
    EXPECT_EQ(read_file(target), "{\"old\": true}\n");
}

TEST_F(DocumentTest, CreatesMissingFoldersAndLeavesNothingBehindOnFailure) {
    const fs::path nested = root / "a" / "b" / "config.json";
    ASSERT_TRUE(write_document(nested, kSample).has_value());
    EXPECT_EQ(read_file(nested), std::string(kSampleText) + "\n");

    // A regular file where a folder should be.
    write_file(root / "file", "x");
    const auto blocked = write_document(root / "file" / "sub" / "config.json", kSample);
    ASSERT_FALSE(blocked.has_value());
    EXPECT_EQ(blocked.error(), "Cannot create folder " + (root / "file" / "sub").string() + ": Not a directory (os error 20)");

    // The rename fails when a folder with content stands at the target path.
    fs::create_directories(root / "taken.json" / "inside");
    const auto refused = write_document(root / "taken.json", kSample);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "Could not write " + (root / "taken.json").string() + ": Is a directory (os error 21)");
    EXPECT_TRUE(fs::is_directory(root / "taken.json" / "inside"));
    EXPECT_EQ(leftovers(), std::vector<std::string>{});

    EXPECT_EQ(write_document("/", kSample).error(), "Config path has no parent folder");
}

TEST_F(DocumentTest, NamesTheTemporaryFileAfterTheTargetAndTheProcess) {
    // A folder occupying the temporary name makes the write fail before the target is touched.
    const fs::path file = root / "claude_desktop_config.json";
    write_file(file, "{\"keep\": 1}");
    fs::create_directory(root / (".claude_desktop_config.json.tmp-" + std::to_string(::getpid())));
    const auto written = write_document(file, kSample);
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error(), "Could not write " + file.string() + ": Is a directory (os error 21)");
    EXPECT_EQ(read_file(file), "{\"keep\": 1}");
}

TEST(DocumentPaths, ObjectAtReadsWithoutChangingTheDocument) {
    const json::Object document = json::parse(R"({
        "mcpServers": {"a": {"command": "x"}},
        "nothing": null,
        "text": "t",
        "projects": {"/p": {"mcpServers": "oops"}, "/q": {"mcpServers": {"s": {}}}},
        "flat": "string"
    })")->as_object();
    const json::Object before = document;
    EXPECT_EQ(object_at(document, {}).value(), json::Object{});
    EXPECT_EQ(object_at(document, {"mcpServers"}).value(), (json::Object{{"a", json::Object{{"command", "x"}}}}));
    EXPECT_EQ(object_at(document, {"missing"}).value(), json::Object{});
    EXPECT_EQ(object_at(document, {"nothing"}).value(), json::Object{});
    EXPECT_EQ(object_at(document, {"flat", "/p", "mcpServers"}).value(), json::Object{});
    EXPECT_EQ(object_at(document, {"projects", "/missing", "mcpServers"}).value(), json::Object{});
    EXPECT_EQ(object_at(document, {"projects", "/q", "mcpServers"}).value(), (json::Object{{"s", json::Object{}}}));
    EXPECT_EQ(object_at(document, {"text"}).error(), "\"text\" in the config file is not an object");
    EXPECT_EQ(object_at(document, {"projects", "/p", "mcpServers"}).error(),
              "\"projects./p.mcpServers\" in the config file is not an object");
    EXPECT_EQ(document, before);
}

TEST(DocumentPaths, PutAtCreatesParentsAtTheEndAndReplacesInPlace) {
    json::Object document = json::parse(R"({"first": 1, "last": {"keep": true}})")->as_object();
    ASSERT_TRUE(put_at(document, {"projects", "/p", "mcpServers"}, json::Object{{"s", 1}}).has_value());
    ASSERT_TRUE(put_at(document, {"first"}, "replaced").has_value());
    EXPECT_EQ(json::write_compact(json::Value(document)),
              R"({"first":"replaced","last":{"keep":true},"projects":{"/p":{"mcpServers":{"s":1}}}})");

    EXPECT_EQ(put_at(document, {}, 1).error(), "Empty JSON path");
    EXPECT_EQ(put_at(document, {"last", "keep", "x"}, 1).error(),
              "\"keep\" in the config file is not an object; nothing was changed");
}

TEST(DocumentPaths, StringListAtKeepsOnlyStrings) {
    const json::Object document =
        json::parse(R"({"a": {"list": ["x", 1, null, "y"], "none": null, "text": "t"}, "s": "str"})")->as_object();
    EXPECT_EQ(string_list_at(document, {"a", "list"}).value(), (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(string_list_at(document, {"a", "none"}).value(), std::vector<std::string>{});
    EXPECT_EQ(string_list_at(document, {"a", "missing"}).value(), std::vector<std::string>{});
    EXPECT_EQ(string_list_at(document, {"s", "list"}).value(), std::vector<std::string>{});
    EXPECT_EQ(string_list_at(document, {"a", "text"}).error(), "\"a.text\" is not a list");
}

TEST_F(DocumentTest, FileLocksSerialiseOnePathUnderAnySpelling) {
    fs::create_directories(root / "sub");
    const fs::path file = root / "config.json";
    std::atomic<bool> second_holds{false};
    std::thread second;
    {
        const auto first = FileLocks::take({file, root / "other.json"});
        ASSERT_TRUE(first);
        second = std::thread([&] {
            const auto again = FileLocks::take({root / "sub" / ".." / "config.json"});
            second_holds = again.has_value();
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(second_holds.load());
    }
    second.join();
    EXPECT_TRUE(second_holds.load());

    // Paths given in opposite orders are taken in one order: no deadlock.
    const auto churn = [&](fs::path a, fs::path b) {
        for (int i = 0; i < 2000; ++i) EXPECT_TRUE(FileLocks::take({a, b}));
    };
    std::thread forward(churn, root / "a.json", root / "b.json");
    std::thread backward(churn, root / "b.json", root / "a.json");
    forward.join();
    backward.join();
}

TEST_F(DocumentTest, WaitingForLocksIsBounded) {
    const fs::path file = root / "config.json";
    const auto held = FileLocks::take({file});
    ASSERT_TRUE(held);
    std::thread other([&] {
        const auto late = FileLocks::take({file}, std::chrono::milliseconds(100));
        ASSERT_FALSE(late);
        EXPECT_EQ(late.error(), "Vantro is still changing " + file.string() +
                                    " in another window or command. Try again in a moment; nothing was changed.");
    });
    other.join();
}

TEST_F(DocumentTest, TemporaryFilesOfStoppedProcessesGoWithTheNextWrite) {
    // A pid that is surely gone: a child that has exited and been reaped.
    const pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    int status = 0;
    ::waitpid(gone, &status, 0);
    const std::string dead = std::to_string(gone);
    const std::string alive = std::to_string(::getppid());
    for (const std::string& name : {".config.json.tmp-" + dead, ".backup.tmp-" + dead + "-3", ".config.json.tmp-" + alive,
                                   std::string(".claude.json.tmp.123.abc"), "notes.tmp-" + dead})
        write_file(root / name, "x");
    ASSERT_TRUE(write_document(root / "config.json", kSample));
    EXPECT_FALSE(fs::exists(root / (".config.json.tmp-" + dead)));
    EXPECT_FALSE(fs::exists(root / (".backup.tmp-" + dead + "-3")));
    // Another living process's, another program's and a user's own file stay.
    EXPECT_TRUE(fs::exists(root / (".config.json.tmp-" + alive)));
    EXPECT_TRUE(fs::exists(root / ".claude.json.tmp.123.abc"));
    EXPECT_TRUE(fs::exists(root / ("notes.tmp-" + dead)));
}

}  // namespace
}  // namespace vantro::config
