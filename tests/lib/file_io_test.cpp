#include "lib/file_io.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <thread>

#include "support/temp_folder.h"

namespace vantro {
namespace {

namespace fs = std::filesystem;

bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

TEST(UniqueFd, OwnsOneDescriptorAtATime) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    UniqueFd first(ends[0]);
    UniqueFd second(ends[1]);

    UniqueFd moved(std::move(first));
    EXPECT_FALSE(first);
    EXPECT_EQ(moved.get(), ends[0]);
    moved = std::move(second);  // the read end is closed, the write end is now held
    EXPECT_FALSE(is_open(ends[0]));
    EXPECT_TRUE(is_open(ends[1]));

    const int released = moved.release();
    EXPECT_FALSE(moved.valid());
    EXPECT_TRUE(is_open(released));
    UniqueFd again(released);
    EXPECT_EQ(again.close(), 0);
    EXPECT_FALSE(is_open(released));
    EXPECT_EQ(again.close(), 0);  // closing an empty handle succeeds
}

TEST(FileIo, ReadsWholeFilesAndReportsWhyNot) {
    const testing::TempFolder folder;
    // Larger than one read of the size the file reports, and one with no size at all.
    const std::string large(300 * 1024, 'x');
    {
        const UniqueFd out = open_file(folder / "large", O_WRONLY | O_CREAT, 0600);
        ASSERT_EQ(write_all(out.get(), large), 0);
    }
    EXPECT_EQ(read_whole_file(folder / "large"), large);
    const auto status = read_whole_file("/proc/self/status");
    ASSERT_TRUE(status);
    EXPECT_NE(status->find("Name:"), std::string::npos);

    EXPECT_EQ(read_whole_file(folder / "missing"), std::unexpected(ENOENT));
    EXPECT_EQ(read_whole_file(folder.path()), std::unexpected(EISDIR));
    // A FIFO without a writer reads as empty instead of blocking.
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
    EXPECT_EQ(read_whole_file(folder / "fifo"), std::string());
}

TEST(FileIo, WriteAllSurvivesAGoneReader) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    UniqueFd read_end(ends[0]);
    UniqueFd write_end(ends[1]);

    // More than a pipe holds, so that the writer must wait for the reader.
    const std::string bytes(1 << 20, 'a');
    std::string received;
    std::thread reader([&] {
        char buffer[4096];
        ssize_t got;
        while ((got = ::read(read_end.get(), buffer, sizeof buffer)) > 0) received.append(buffer, got);
    });
    EXPECT_EQ(write_all(write_end.get(), bytes), 0);
    write_end.reset();
    reader.join();
    EXPECT_EQ(received, bytes);

    ASSERT_EQ(::pipe(ends), 0);
    read_end.reset(ends[0]);
    write_end.reset(ends[1]);
    read_end.reset();
    EXPECT_EQ(write_all(write_end.get(), "lost"), EPIPE);  // and this process is still here
    sigset_t pending;
    ::sigpending(&pending);
    EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);

    EXPECT_EQ(write_all(-1, "x"), EBADF);
}

TEST(FileIo, SpellsALinkAndItsTargetAlike) {
    const testing::TempFolder folder;
    fs::create_directory(folder / "real");
    fs::create_directory_symlink(folder / "real", folder / "link");
    const std::string expected = (fs::canonical(folder.path()) / "real" / "file.json").string();
    EXPECT_EQ(canonical_spelling(folder / "link" / "file.json"), expected);
    EXPECT_EQ(canonical_spelling(folder / "link" / "." / ".." / "real" / "file.json"), expected);
    // A path that does not exist yet keeps its missing part, made absolute.
    EXPECT_EQ(canonical_spelling("not-there/x.json"),
              (fs::canonical(fs::current_path()) / "not-there/x.json").string());
}

}  // namespace
}  // namespace vantro
