// Claude Desktop's per-server logs: connection states from real log files,
// the tails that are read, and the notices and errors of a single log.
#include "system/claude_logs.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>

#include "fake_tools.h"
#include "platform/claude_desktop_tools.h"

namespace vantro::system {
namespace {

using ::testing::ElementsAre;
using vantro::testing::TempFolder;
using vantro::testing::write_file;

// 2025-06-20T10:11:12.345Z
constexpr std::uint64_t kRestartMs = 1750414272345ULL;
constexpr std::string_view kAtRestart = "2025-06-20T10:11:12.345Z";
constexpr std::string_view kJustBefore = "2025-06-20T10:11:12.344Z";
constexpr std::string_view kLater = "2025-06-20T10:11:13.000Z";

// Builds one log line in the shape the parser accepts: a 24-character stamp, one space, the text
// and a newline; cases that need a broken stamp write their text by hand instead.
std::string line(std::string_view stamp, std::string_view text) {
    return std::string(stamp) + " " + std::string(text) + "\n";
}

// A reply to request id=0 that carries a protocol version; in the cases this line means connected,
// while kStarting only means a launch was tried.
const std::string kConnected = "[info] [x] Message from server: id=0 result {\"protocolVersion\":\"2025-06-18\"}";
const std::string kStarting = "[info] [x] Initializing server...";

// One row of the table: what names the case in failure messages, log is the whole file written for
// the server, and state and detail are the expected report, with detail set only for Failed.
struct StateCase {
    const char* what;
    std::string log;
    ConnectionState state;
    std::optional<std::string> detail;
};

TEST(ConnectionStatus, StatesFromLogLines) {
    // From the cases: a connection line stops the look, so later failures are ignored; a failure
    // outranks a later starting line; the latest failure gives the detail; a line stamped exactly
    // at the cutoff counts; markers are case-sensitive; a stamp whose 24th byte is not Z, or a
    // line with no stamp, is skipped; a CRLF end is left out of the detail; a last line with no
    // newline is still read.
    const std::vector<StateCase> cases = {
        {"connected after the restart", line(kLater, kStarting) + line(kLater, kConnected), ConnectionState::Connected,
         std::nullopt},
        {"only starting", line(kLater, kStarting), ConnectionState::Starting, std::nullopt},
        {"nothing since the restart", line(kJustBefore, kConnected), ConnectionState::Waiting, std::nullopt},
        {"a line stamped exactly at the restart counts", line(kAtRestart, kConnected), ConnectionState::Connected,
         std::nullopt},
        {"the Cowork and Code error says nothing about the server",
         line(kLater, kStarting) + line(kLater, "[error] Cowork and Code are unavailable"), ConnectionState::Starting,
         std::nullopt},
        {"the Cowork and Code error alone", line(kLater, "[error] Cowork and Code are unavailable"),
         ConnectionState::Waiting, std::nullopt},
        {"failed, then connected on a retry",
         line(kLater, "[error] spawn npx ENOENT") + line(kLater, kStarting) + line(kLater, kConnected),
         ConnectionState::Connected, std::nullopt},
        {"a connection ends the look; later failures do not count",
         line(kLater, kConnected) + line(kLater, "Server disconnected."), ConnectionState::Connected, std::nullopt},
        {"the latest failure gives the detail",
         line(kLater, "[info] transport closed unexpectedly") + line(kLater, "[info] Server disconnected. code 1"),
         ConnectionState::Failed, "[info] Server disconnected. code 1"},
        {"starting does not undo a failure", line(kLater, "[error] boom") + line(kLater, kStarting),
         ConnectionState::Failed, "[error] boom"},
        {"an initializing line that also fails", line(kLater, "[error] Initializing server failed"),
         ConnectionState::Failed, "[error] Initializing server failed"},
        {"markers are case-sensitive", line(kLater, "[ERROR] server disconnected"), ConnectionState::Waiting,
         std::nullopt},
        {"continuation lines without a stamp are skipped",
         line(kLater, kStarting) + "    at Object.<anonymous> [error] Server disconnected\n", ConnectionState::Starting,
         std::nullopt},
        {"the 24th byte must be Z", "2025-06-20T10:11:13.000+ [error] boom\n", ConnectionState::Waiting, std::nullopt},
        {"CRLF line ends", "2025-06-20T10:11:13.000Z [error] boom\r\n", ConnectionState::Failed, "[error] boom"},
        {"a last line still being written", line(kLater, kStarting) + std::string(kLater) + " [error] half",
         ConnectionState::Failed, "[error] half"},
    };
    // A fresh TempFolder for each case keeps one case's log from being read by the next.
    for (const auto& c : cases) {
        TempFolder folder;
        write_file(server_log_path(folder.path(), "srv"), c.log);
        auto reports = connection_status(folder.path(), {"srv"}, kRestartMs);
        // Each asked name gives exactly one report; ASSERT stops before reports[0] could index an
        // empty vector.
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].state, c.state) << c.what;
        EXPECT_EQ(reports[0].detail, c.detail) << c.what;
    }
}

// Reports follow the order of the asked names, duplicates repeated; a missing log, the name "../a"
// and a directory in place of a log all report waiting with a null detail instead of failing the
// whole call.
TEST(ConnectionStatus, RowsFollowTheNamesDuplicatesIncluded) {
    TempFolder folder;
    write_file(server_log_path(folder.path(), "a"), line(kLater, kConnected));
    write_file(server_log_path(folder.path(), "b"), line(kLater, "[error] bad"));
    // The path a log would have is made a directory, so reading it as a file fails.
    std::filesystem::create_directories(server_log_path(folder.path(), "dir"));  // unreadable as a file
    auto reports = connection_status(folder.path(), {"b", "a", "missing", "a", "../a", "dir"}, kRestartMs);
    std::vector<std::string> rows;
    // to_json gives name, the state in lower case and detail (null when absent); write_compact
    // makes each report one string so the whole rows can be matched.
    for (const auto& report : reports) rows.push_back(json::write_compact(report.to_json()));
    EXPECT_THAT(rows, ElementsAre(R"({"name":"b","state":"failed","detail":"[error] bad"})",
                                  R"({"name":"a","state":"connected","detail":null})",
                                  R"({"name":"missing","state":"waiting","detail":null})",
                                  R"({"name":"a","state":"connected","detail":null})",
                                  R"({"name":"../a","state":"waiting","detail":null})",
                                  R"({"name":"dir","state":"waiting","detail":null})"));
}

TEST(ConnectionStatus, AMissingLogIsWaitingWhateverItsNameLooksLike) {
    // The notice for a missing log names the server and its path; neither may
    // be read as log lines.
    TempFolder folder;
    // The name holds a character at the 24th position and a failure marker, so text built from it
    // would look like a stamped failure line if it were ever parsed.
    const std::string name = "abcdefgZ [error] Server disconnected";
    // A cutoff of 0 lets every stamped line count, so only the absence of any parsed line keeps
    // the state Waiting.
    auto reports = connection_status(folder.path(), {name}, 0);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].state, ConnectionState::Waiting);
}

// log_timestamp turns milliseconds since the Unix epoch into the 24-character stamp that log lines
// begin with.
TEST(ConnectionStatus, CutoffTimestamps) {
    EXPECT_EQ(log_timestamp(0), "1970-01-01T00:00:00.000Z");
    EXPECT_EQ(log_timestamp(kRestartMs), kAtRestart);
    // Checks the leap day of a century year that is a leap year.
    EXPECT_EQ(log_timestamp(951782400000ULL), "2000-02-29T00:00:00.000Z");
    EXPECT_EQ(log_timestamp(253402300799999ULL), "9999-12-31T23:59:59.999Z");
    // The last millisecond of year 9999 still has a stamp; from the next millisecond on,
    // UINT64_MAX included, the result is empty.
    EXPECT_EQ(log_timestamp(253402300800000ULL), "");
    EXPECT_EQ(log_timestamp(UINT64_MAX), "");

    // Beyond the stampable years every stamped line counts.
    TempFolder folder;
    write_file(server_log_path(folder.path(), "s"), line(kJustBefore, kStarting));
    // Here the cutoff is UINT64_MAX, whose stamp is empty, and the kJustBefore line, which the
    // cutoff kRestartMs rejects above, still counts.
    EXPECT_EQ(connection_status(folder.path(), {"s"}, UINT64_MAX)[0].state, ConnectionState::Starting);
}

// sanitize_failure_line drops the stamp and the space after it, replaces the credential after a
// Bearer or Basic word, in any case, with four bullets, and cuts text over 400 bytes to 400 with
// an ellipsis.
TEST(SanitizeFailureLine, MasksCredentialsAndCutsLongText) {
    const std::string stamp = std::string(kLater) + " ";
    struct Case {
        std::string line;
        std::string detail;
    };
    // Four bullet characters stand in for the credential whatever its length.
    const std::string bullets = "\u2022\u2022\u2022\u2022";
    // The scheme word must stand alone (unbearer, Basically and "bearer:" stay); a second Bearer
    // is itself taken as the credential; spaces and tabs after the word are kept; the word with
    // nothing after it, even trailing spaces, is untouched; the mask runs up to whitespace, a
    // quote or a backslash, so "sk-1,next" goes whole.
    const std::vector<Case> cases = {
        {stamp + "[error] 401 with Authorization: Bearer sk-abc123 sent",
         "[error] 401 with Authorization: Bearer " + bullets + " sent"},
        {stamp + "header BASIC dXNlcjpwYXNz and bearer: x", "header BASIC " + bullets + " and bearer: x"},
        {stamp + "{\"Authorization\": \"Bearer tok\"}", "{\"Authorization\": \"Bearer " + bullets + "\"}"},
        {stamp + "{\"Authorization\":\"Bearer sk-live-1\"}", "{\"Authorization\":\"Bearer " + bullets + "\"}"},
        {stamp + "{\\\"authorization\\\":\\\"bEaReR sk-1\\\"}",
         "{\\\"authorization\\\":\\\"bEaReR " + bullets + "\\\"}"},
        {stamp + "headers={Authorization:'Basic dXNl'}", "headers={Authorization:'Basic " + bullets + "'}"},
        {stamp + "a masked word masks nothing: Bearer Bearer tok",
         "a masked word masks nothing: Bearer " + bullets + " tok"},
        {stamp + "spaces  kept: bearer  sk-1 x", "spaces  kept: bearer  " + bullets + " x"},
        {stamp + "tab: Bearer\tsk-1", "tab: Bearer\t" + bullets},
        {stamp + "Authorization=Bearer \t sk-1,next", "Authorization=Bearer \t " + bullets},
        {stamp + "ends with Bearer", "ends with Bearer"},
        {stamp + "ends with Bearer  ", "ends with Bearer  "},
        {stamp + "inside words: unbearer x, Basically y, bearer: z",
         "inside words: unbearer x, Basically y, bearer: z"},
        {stamp + std::string(500, 'e'), std::string(400, 'e') + "\u2026"},
        {stamp + std::string(399, 'e') + "\u00e9tail", std::string(399, 'e') + "\u2026"},
        {stamp + std::string(400, 'e'), std::string(400, 'e')},
        {std::string(kLater), std::string(kLater)},
        {std::string(kLater) + "\u00e9rror", "rror"},
    };
    // The cut never splits a character: 399 bytes followed by a two-byte character stop at 399. A
    // bare stamp comes back whole, and a character right after the stamp loses its first byte and
    // then its orphaned rest, leaving "rror".
    for (const auto& c : cases) EXPECT_EQ(sanitize_failure_line(c.line), c.detail) << c.line;
}

TEST(ReadLogTail, NoticeForALogNotYetWritten) {
    TempFolder folder;
    // A log that is not there yet is not an error: the text names the server in quotes and the
    // path the log will have, folder plus mcp-server-<name>.log, the space kept as it is.
    auto text = read_log_tail(folder.path(), "my server", kDisplayTailBytes);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, "No log yet for \"my server\".\nClaude writes " + folder.path().string() +
                         "/mcp-server-my server.log after it starts this server.");
}

TEST(ReadLogTail, NamesThatCouldLeaveTheFolderAreRefused) {
    TempFolder folder;
    // A slash, a backslash, a leading point, "..", or an absolute path is refused with the same
    // message before any file is read.
    for (const char* name : {"a/b", "a\\b", ".hidden", "..", "/etc/passwd"}) {
        auto text = read_log_tail(folder.path(), name, kDisplayTailBytes);
        ASSERT_FALSE(text.has_value()) << name;
        EXPECT_EQ(text.error(), "Invalid server name");
    }
    // These files give the accepted names something to read: an empty name and a point inside a
    // name map straight to mcp-server-<name>.log.
    write_file(folder.path() / "mcp-server-.log", "empty name");
    write_file(folder.path() / "mcp-server-a.b.log", "inner point");
    EXPECT_EQ(read_log_tail(folder.path(), "", kDisplayTailBytes).value(), "empty name");
    EXPECT_EQ(read_log_tail(folder.path(), "a.b", kDisplayTailBytes).value(), "inner point");
}

TEST(ReadLogTail, ALogThatCannotBeReadIsAnError) {
    TempFolder folder;
    std::filesystem::create_directories(server_log_path(folder.path(), "dir"));
    auto text = read_log_tail(folder.path(), "dir", kDisplayTailBytes);
    ASSERT_FALSE(text.has_value());
    // The error is the operating system's message with its error number in parentheses.
    EXPECT_EQ(text.error(), "Is a directory (os error 21)");
}

TEST(ReadLogTail, RefusesWhatIsNotARegularFileWithoutWaiting) {
    TempFolder folder;
    // A FIFO with no writer would block an open or a read, and /dev/zero never ends; both must be
    // turned away within a second.
    ASSERT_EQ(::mkfifo(server_log_path(folder.path(), "fifo").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", server_log_path(folder.path(), "zero"));
    write_file(folder.path() / "real.txt", line(kLater, "[error] through a link"));
    // A link inside the folder to a regular file, which must be read like the file itself.
    std::filesystem::create_symlink(folder.path() / "real.txt", server_log_path(folder.path(), "link"));

    for (const char* name : {"fifo", "zero"}) {
        auto started = std::chrono::steady_clock::now();
        auto text = read_log_tail(folder.path(), name, kDisplayTailBytes);
        auto reports = connection_status(folder.path(), {name}, kRestartMs);
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1)) << name;
        ASSERT_FALSE(text.has_value()) << name;
        EXPECT_EQ(text.error(), "Not a regular file, so it was not read.");
        // connection_status shows the refused file as Waiting rather than an error.
        EXPECT_EQ(reports[0].state, ConnectionState::Waiting) << name;
    }
    // A link to a regular file is read like the file.
    EXPECT_EQ(read_log_tail(folder.path(), "link", kDisplayTailBytes).value(), line(kLater, "[error] through a link"));
    EXPECT_EQ(connection_status(folder.path(), {"link"}, kRestartMs)[0].state, ConnectionState::Failed);
}

TEST(ReadLogTail, KeepsTheLastBytesAndRepairsACharacterCutAtTheStart) {
    TempFolder folder;
    // "€" is three bytes; the display tail starts after its first byte.
    const std::string tail_body(kDisplayTailBytes - 2, 'a');
    write_file(server_log_path(folder.path(), "s"), "head\u20ac" + tail_body);
    auto text = read_log_tail(folder.path(), "s", kDisplayTailBytes);
    ASSERT_TRUE(text.has_value());
    // Each of the two leftover bytes becomes its own U+FFFD, so the text is four bytes longer than
    // the tail read.
    EXPECT_EQ(*text, "\uFFFD\uFFFD" + tail_body);

    write_file(server_log_path(folder.path(), "short"), "ok \xff end");
    // Invalid bytes anywhere are replaced, not just at the cut: the lone 0xFF becomes one U+FFFD.
    EXPECT_EQ(read_log_tail(folder.path(), "short", kDisplayTailBytes).value(), "ok \uFFFD end");
}

TEST(ConnectionStatus, OnlyTheLast512KiBCount) {
    TempFolder folder;
    // The status tail starts one byte into a failure line: cut, it is no
    // longer stamped and must be skipped, like the connection before it.
    const std::string cut_line = line(kLater, "[error] cut at the start");
    std::string filler;
    while (filler.size() + cut_line.size() - 1 < kStatusTailBytes) filler += line(kLater, "[info] heartbeat");
    const std::string tail_part = cut_line.substr(1) + filler.substr(0, kStatusTailBytes - (cut_line.size() - 1));
    ASSERT_EQ(tail_part.size(), kStatusTailBytes);
    // The file is the connection line, the first byte of the failure line, then tail_part, so the
    // status window begins one byte into the failure line.
    write_file(server_log_path(folder.path(), "s"), line(kLater, kConnected) + cut_line.substr(0, 1) + tail_part);
    // Waiting shows the connection before the window was not read, the cut failure line was
    // skipped, and heartbeat lines mark nothing.
    EXPECT_EQ(connection_status(folder.path(), {"s"}, kRestartMs)[0].state, ConnectionState::Waiting);
}

TEST(ConnectionStatus, ABigLogIsReadByItsTail) {
    // Tens of megabytes written over a long run: an old failure at the start,
    // the restart's lines at the end.
    TempFolder folder;
    const auto file = server_log_path(folder.path(), "big");
    {
        std::string chunk;
        while (chunk.size() < (1 << 20)) chunk += line(kJustBefore, "[info] ping from an older run of the server");
        // The stream closes at the end of the block, so the whole file is on disk before its size
        // is checked.
        std::ofstream out(file, std::ios::binary);
        out << line(kLater, "[error] very old failure");
        for (int i = 0; i < 40; ++i) out << chunk;
        out << line(kLater, kStarting);
    }
    ASSERT_GT(std::filesystem::file_size(file), 40u << 20);
    // Starting, not Failed: the failure at the start of the file was never read.
    EXPECT_EQ(connection_status(folder.path(), {"big"}, kRestartMs)[0].state, ConnectionState::Starting);
    auto shown = read_log_tail(folder.path(), "big", kDisplayTailBytes);
    ASSERT_TRUE(shown.has_value());
    // The tail falls in ASCII text, where no repair changes its length, so exactly
    // kDisplayTailBytes come back.
    EXPECT_EQ(shown->size(), kDisplayTailBytes);
    EXPECT_TRUE(shown->ends_with(line(kLater, kStarting)));
}

TEST(ClaudeLogFolder, FollowsTheConfigHomeOnLinux) {
    if (platform::kCurrentOs != platform::Os::Linux) GTEST_SKIP();
    TempFolder folder;
    // HOME is saved so it can be restored at the end; an unset HOME is put back as an empty value.
    const char* saved_home = std::getenv("HOME");
    const std::string home = saved_home ? saved_home : "";
    ::setenv("HOME", folder.path().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (folder.path() / "cfg").c_str(), 1);
    // With XDG_CONFIG_HOME set the folder is under it; once unset, under HOME/.config.
    EXPECT_EQ(platform::claude_log_folder(), folder.path() / "cfg" / "Claude" / "logs");
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(platform::claude_log_folder(), folder.path() / ".config" / "Claude" / "logs");
    ::setenv("HOME", home.c_str(), 1);
}

}  // namespace
}  // namespace vantro::system
