#include "config/document.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <ctime>
#include <map>
#include <optional>
#include <system_error>
#include <thread>

#include "config/text_formats.h"
#include "config/white_space.h"
#include "lib/file_io.h"
#include "lib/os_error.h"
#include "lib/utf8.h"

namespace vantro::config {
namespace {

namespace fs = std::filesystem;

std::string os_error(int code) { return os_error_text(code); }

// The message the I/O layer gives for text that is not UTF-8.
constexpr std::string_view kNotUtf8 = "stream did not contain valid UTF-8";
// Stands for "not a regular file" among errno values, which are all positive.
constexpr int kNotRegularFile = -2;
// Files the program creates may hold credentials: only their owner reads them.
constexpr mode_t kNewFileBits = 0600;

// Reads the whole file; errno-style code on failure. Only a regular file is
// read: a FIFO or a device would block or never end.
int read_file(const fs::path& path, std::string& text, struct stat* status_out = nullptr) {
    text.clear();
    UniqueFd fd = open_file(path, O_RDONLY | O_NONBLOCK);
    if (!fd.valid()) return errno;
    struct stat status{};
    if (::fstat(fd.get(), &status) != 0) return errno;
    if (S_ISDIR(status.st_mode)) return EISDIR;
    if (!S_ISREG(status.st_mode)) return kNotRegularFile;
    if (status_out != nullptr) *status_out = status;
    auto read = read_to_end(fd.get(), status.st_size);
    if (!read) return read.error();
    text = std::move(*read);
    return 0;
}

std::string read_error_text(int error) {
    return error == kNotRegularFile ? std::string("it is not a regular file") : os_error(error);
}

bool file_name_is_utf8(const fs::path& path) {
    const std::string name = path.filename().string();
    return !name.empty() && utf8::is_valid(name);
}

// mkdir -p with permission bits 0777 before the umask; an existing folder is fine.
int create_folders(const fs::path& folder) {
    if (folder.empty()) return 0;
    if (::mkdir(folder.c_str(), 0777) == 0) return 0;
    int error = errno;
    std::error_code ignored;
    if (error != ENOENT) return fs::is_directory(folder, ignored) ? 0 : error;
    const fs::path parent = folder.parent_path();
    if (parent == folder) return error;
    if (const int parent_error = create_folders(parent); parent_error != 0) return parent_error;
    if (::mkdir(folder.c_str(), 0777) == 0) return 0;
    error = errno;
    return fs::is_directory(folder, ignored) ? 0 : error;
}

// Whether the file now at path ends with a line feed; a file that cannot be
// read counts as one that does (a new file gets one).
bool wants_final_line_feed(const fs::path& path) {
    UniqueFd fd = open_file(path, O_RDONLY | O_NONBLOCK);
    if (!fd.valid()) return true;
    struct stat status{};
    if (::fstat(fd.get(), &status) != 0) return true;
    if (!S_ISREG(status.st_mode)) return true;
    if (status.st_size == 0) return false;
    char last;
    ssize_t got;
    do got = ::pread(fd.get(), &last, 1, status.st_size - 1);
    while (got < 0 && errno == EINTR);
    if (got != 1) return true;
    return last == '\n';
}

int sync_fully(int fd) {
    int result;
#if defined(__APPLE__)
    do result = ::fcntl(fd, F_FULLFSYNC);
    while (result < 0 && errno == EINTR);
#else
    do result = ::fsync(fd);
    while (result < 0 && errno == EINTR);
#endif
    return result == 0 ? 0 : errno;
}

// A quick hash of the whole text, four words at a time; only compared with
// itself, to notice a rewrite that kept the size and the timestamps. Fed in
// pieces, so that a large file need not be held to be hashed.
class ContentHash {
public:
    explicit ContentHash(std::uint64_t size) : lanes_{size, 1, 2, 3} {}

    void add(std::string_view bytes) {
        while (!bytes.empty()) {
            if (held_ == 0 && bytes.size() >= 32) {
                const std::size_t whole = bytes.size() / 32 * 32;
                for (std::size_t i = 0; i < whole; i += 32) block(bytes.data() + i);
                bytes.remove_prefix(whole);
                continue;
            }
            const std::size_t taken = std::min(bytes.size(), 32 - held_);
            std::memcpy(pending_ + held_, bytes.data(), taken);
            held_ += taken;
            bytes.remove_prefix(taken);
            if (held_ == 32) {
                block(pending_);
                held_ = 0;
            }
        }
    }

    std::uint64_t finish() const {
        std::uint64_t hash = lanes_[0] ^ (lanes_[1] * 3) ^ (lanes_[2] * 5) ^ (lanes_[3] * 7);
        for (std::size_t i = 0; i < held_; ++i) hash = (hash ^ static_cast<unsigned char>(pending_[i])) * kMultiplier;
        return hash ^ (hash >> 31);
    }

private:
    static constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ULL;

    void block(const char* bytes) {
        for (int lane = 0; lane < 4; ++lane) {
            std::uint64_t word;
            std::memcpy(&word, bytes + lane * 8, 8);
            lanes_[lane] = (lanes_[lane] ^ word) * kMultiplier;
            lanes_[lane] ^= lanes_[lane] >> 29;
        }
    }

    std::uint64_t lanes_[4];
    char pending_[32];
    std::size_t held_ = 0;
};

std::uint64_t content_hash(std::string_view text) {
    ContentHash hash(text.size());
    hash.add(text);
    return hash.finish();
}

std::int64_t nanoseconds(const struct timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

std::int64_t modified_ns(const struct stat& status) {
#if defined(__APPLE__)
    return nanoseconds(status.st_mtimespec);
#else
    return nanoseconds(status.st_mtim);
#endif
}

FileStamp stamp_of(const struct stat& status, std::string_view text) {
    FileStamp stamp;
    stamp.exists = true;
    stamp.device = static_cast<std::uint64_t>(status.st_dev);
    stamp.inode = static_cast<std::uint64_t>(status.st_ino);
    stamp.size = static_cast<std::uint64_t>(text.size());
    stamp.modified_ns = modified_ns(status);
    stamp.content_hash = content_hash(text);
    return stamp;
}

// Read in pieces: the file may be large.
bool still_as_read(const fs::path& path, const FileStamp& stamp) {
    UniqueFd fd = open_file(path, O_RDONLY | O_NONBLOCK);
    if (!fd.valid()) return errno == ENOENT && !stamp.exists;
    struct stat status{};
    if (!stamp.exists || ::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
    ContentHash hash(static_cast<std::uint64_t>(status.st_size));
    std::uint64_t size = 0;
    constexpr std::size_t kPiece = std::size_t{256} << 10;
    const auto piece = std::make_unique<char[]>(kPiece);
    for (;;) {
        const ssize_t got = ::read(fd.get(), piece.get(), kPiece);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) break;
        hash.add(std::string_view(piece.get(), static_cast<std::size_t>(got)));
        size += static_cast<std::uint64_t>(got);
    }
    if (size != static_cast<std::uint64_t>(status.st_size)) return false;
    return static_cast<std::uint64_t>(status.st_dev) == stamp.device &&
           static_cast<std::uint64_t>(status.st_ino) == stamp.inode && size == stamp.size &&
           modified_ns(status) == stamp.modified_ns &&
           hash.finish() == stamp.content_hash;
}

// Whether the file looks unchanged without reading it: same device, inode,
// size and modification time. Cheap enough to ask right before a swap.
bool looks_as_read(const fs::path& path, const FileStamp& stamp) {
    struct stat status{};
    if (::stat(path.c_str(), &status) != 0) return errno == ENOENT && !stamp.exists;
    if (!stamp.exists) return false;
    return static_cast<std::uint64_t>(status.st_dev) == stamp.device &&
           static_cast<std::uint64_t>(status.st_ino) == stamp.inode &&
           static_cast<std::uint64_t>(status.st_size) == stamp.size &&
           modified_ns(status) == stamp.modified_ns;
}

enum class Swap { Done, Raced, Failed, Unsupported };

// Puts the new file in place only if the one it replaces is still the one
// that was read. The check and the rename cannot be one step, so where the
// system can, the two files are exchanged atomically and the one taken out
// is checked: if another program wrote in between, its file goes back.
Swap swap_in(const fs::path& temporary, const fs::path& path, const FileStamp& expected) {
#if defined(__linux__) && defined(RENAME_EXCHANGE)
    if (!expected.exists) {
        if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) return Swap::Done;
        if (errno == EEXIST) return Swap::Raced;
        if (errno == EINVAL || errno == ENOSYS) return Swap::Unsupported;
        return Swap::Failed;
    }
    // A file another program put in place meanwhile is seen here without
    // swapping: a swap and a swap back would show this change, made on what
    // was read before, to whoever reads the file in between.
    if (!looks_as_read(path, expected)) return Swap::Raced;
    if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE) != 0) {
        if (errno == ENOENT) return Swap::Raced;  // removed meanwhile
        if (errno == EINVAL || errno == ENOSYS) return Swap::Unsupported;
        return Swap::Failed;
    }
    if (still_as_read(temporary, expected)) {
        ::unlink(temporary.c_str());
        return Swap::Done;
    }
    // Written over between the check and the exchange: the other program's
    // file goes back, and the change is made again on it.
    ::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE);
    return Swap::Raced;
#else
    (void)temporary;
    (void)path;
    (void)expected;
    return Swap::Unsupported;
#endif
}

void sync_folder(const fs::path& folder) {
    UniqueFd fd = open_file(folder, O_RDONLY | O_DIRECTORY);
    if (fd.valid()) sync_fully(fd.get());
}

std::string join(const KeyPath& keys) {
    std::string joined;
    for (const std::string& key : keys) {
        if (!joined.empty()) joined.push_back('.');
        joined += key;
    }
    return joined;
}

// ---------------------------------------------------------------------------
// What this process read last of each file, kept while the file stays as it
// was. A file counts as unchanged while its device, inode, size and change
// and modification times are; the change time cannot be set back by another
// program, but it is taken from a coarse clock, so a read is kept only when
// the file had been left alone a while before it: a change after the read
// then always moves the change time.

struct FileKey {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t changed_ns = 0;
    std::int64_t modified_ns = 0;
    bool operator==(const FileKey&) const = default;
};

FileKey key_of(const struct stat& status) {
#if defined(__APPLE__)
    return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
            static_cast<std::int64_t>(status.st_size), nanoseconds(status.st_ctimespec),
            nanoseconds(status.st_mtimespec)};
#else
    return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
            static_cast<std::int64_t>(status.st_size), nanoseconds(status.st_ctim), nanoseconds(status.st_mtim)};
#endif
}

std::int64_t now_ns() {
    struct timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return nanoseconds(now);
}

// How long a file must have been left alone before a read of it is kept:
// well beyond the granularity of file times.
constexpr std::int64_t kSettledNs = 100'000'000;
// Whole documents are kept only for small files, so that a long-running
// process does not hold a large one.
constexpr std::int64_t kLargestKeptWhole = std::int64_t{8} << 20;
constexpr std::size_t kMaxKept = 64;

struct Kept {
    FileKey key;
    StampedDocument read;
};

std::mutex kept_mutex;
std::map<std::pair<std::string, std::string>, Kept>& kept_reads() {
    static std::map<std::pair<std::string, std::string>, Kept> reads;
    return reads;
}

std::optional<StampedDocument> kept_read(const fs::path& path, const std::string& selection, const FileKey& key) {
    const std::lock_guard guard(kept_mutex);
    const auto found = kept_reads().find({path.string(), selection});
    if (found == kept_reads().end() || !(found->second.key == key)) return std::nullopt;
    return found->second.read;
}

void keep_read(const fs::path& path, const std::string& selection, const FileKey& key, std::int64_t read_start_ns,
               const StampedDocument& read) {
    if (read_start_ns - key.changed_ns < kSettledNs || read_start_ns - key.modified_ns < kSettledNs) return;
    const std::lock_guard guard(kept_mutex);
    auto& reads = kept_reads();
    if (reads.size() >= kMaxKept) reads.clear();
    reads.insert_or_assign({path.string(), selection}, Kept{key, read});
}

void forget_reads(const fs::path& path) {
    const std::lock_guard guard(kept_mutex);
    const std::string spelled = path.string();
    std::erase_if(kept_reads(), [&](const auto& entry) { return entry.first.first == spelled; });
}

// The key of the file now, if it is a regular file.
std::optional<FileKey> current_key(int fd) {
    struct stat status{};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    return key_of(status);
}

// Marks a whole read in the selection slot of the cache.
const std::string kWholeDocument = std::string(1, '\0');

Result<StampedDocument> read_exactly(const fs::path& path, std::string_view label, const FileShape& shape);

}  // namespace

std::optional<json::Object> read_selected(const fs::path& path, const json::Selection& only) {
    UniqueFd fd = open_file(path, O_RDONLY | O_NONBLOCK);
    if (!fd.valid()) return std::nullopt;
    const auto key = current_key(fd.get());
    if (!key) return std::nullopt;
    if (auto kept = kept_read(path, only.fingerprint(), *key)) return std::move(kept->document);
    const std::int64_t started = now_ns();
    auto selected = json::read_selected(fd.get(), only);
    if (!selected) return std::nullopt;
    // A file rewritten while it was read is not kept.
    if (current_key(fd.get()) == key) {
        StampedDocument read;
        read.document = *selected;
        keep_read(path, only.fingerprint(), *key, started, read);
    }
    return selected;
}

Result<json::Object> read_document(const fs::path& path, std::string_view label, const FileShape& shape,
                                   const json::Selection* only) {
    if (only != nullptr && shape.format == FileFormat::Json) {
        if (auto selected = read_selected(path, *only)) return std::move(*selected);
    }
    StampedDocument read = VANTRO_TRY(read_stamped_document(path, label, shape));
    return std::move(read.document);
}

Result<StampedDocument> read_stamped_document(const fs::path& path, std::string_view label, const FileShape& shape) {
    std::optional<FileKey> key;
    if (shape.format == FileFormat::Json) {
        UniqueFd fd = open_file(path, O_RDONLY | O_NONBLOCK);
        if (!fd.valid() && errno == ENOENT) return StampedDocument{};  // a missing file reads as empty
        if (fd.valid()) key = current_key(fd.get());
        if (key && key->size <= kLargestKeptWhole) {
            if (auto kept = kept_read(path, kWholeDocument, *key)) return std::move(*kept);
        }
    }
    const std::int64_t started = now_ns();
    StampedDocument read = VANTRO_TRY(read_exactly(path, label, shape));
    // Only what was read from the file the key describes is kept.
    if (key && key->size <= kLargestKeptWhole && !read.edit_in_place && read.stamp.exists &&
        read.stamp.device == key->device && read.stamp.inode == key->inode &&
        read.stamp.size == static_cast<std::uint64_t>(key->size) && read.stamp.modified_ns == key->modified_ns)
        keep_read(path, kWholeDocument, *key, started, read);
    return read;
}

namespace {

Result<StampedDocument> read_exactly(const fs::path& path, std::string_view label, const FileShape& shape) {
    StampedDocument out;
    std::string text;
    struct stat status{};
    if (const int error = read_file(path, text, &status); error != 0) {
        if (error == ENOENT) return out;
        return fail(std::string(label) + " could not be read: " + read_error_text(error));
    }
    out.stamp = stamp_of(status, text);
    if (shape.format != FileFormat::Json) {
        if (!utf8::is_valid(text)) return fail(std::string(label) + " could not be read: " + std::string(kNotUtf8));
        auto view = read_text_format(text, shape);
        if (!view) return fail(std::string(label) + " " + view.error());
        out.document = std::move(*view);
        out.text = std::move(text);
        out.edit_in_place = true;
        return out;
    }
    // Kept for a second reading should the file turn out to hold comments.
    std::string copy;
    if (shape.comments_allowed) copy = text;
    // Text before `read` has been read successfully, and with a large file it
    // is given back to the system as the reader goes, so that the file and
    // its document are not both held whole.
    const char* read = text.data();
    const json::Release release = [&](const char* upto) {
#if defined(__linux__)
        const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
        const auto from = (reinterpret_cast<std::uintptr_t>(read) + page - 1) / page * page;
        const auto to = reinterpret_cast<std::uintptr_t>(upto) / page * page;
        if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
#endif
        read = upto;
    };
    auto parsed = json::parse(text, release);
    if (!parsed) {
        // The reader checks the UTF-8 of every string it reads, so only what
        // it did not get through needs checking.
        const std::string_view rest(read, static_cast<std::size_t>(text.data() + text.size() - read));
        if (!utf8::is_valid(rest)) return fail(std::string(label) + " could not be read: " + std::string(kNotUtf8));
        if (read == text.data() && !has_visible_text(text)) return out;
        if (shape.comments_allowed) {
            FileShape commented_shape;
            commented_shape.format = FileFormat::Jsonc;
            if (auto commented = read_text_format(copy, commented_shape)) {
                out.document = std::move(*commented);
                out.text = std::move(copy);
                out.edit_in_place = true;
                return out;
            }
        }
        const json::ParseError& error = parsed.error();
        return fail(std::string(label) + " is not valid JSON (line " + std::to_string(error.line) + ", column " +
                    std::to_string(error.column) + "): " + error.detail() +
                    ". Fix it or restore a backup; nothing was changed.");
    }
    if (!parsed->is_object()) return fail(std::string(label) + " must contain a JSON object at the top level");
    out.document = std::move(parsed->as_object());
    return out;
}

}  // namespace

Status write_document(const fs::path& path, const json::Object& document) {
    auto written = write_document_if(path, document, nullptr);
    if (!written) return fail(std::move(written).error());
    return {};
}

namespace {

using WritePiece = std::function<bool(std::string_view)>;
// Writes the file's new content piece by piece; false when a piece failed.
using Render = std::function<bool(const WritePiece&)>;

// The safe write itself: a temporary file beside the target, full sync, the
// old permission bits, and one rename (only over the file `expected`
// describes, when given).
Result<Replaced> write_file_if(const fs::path& path, const FileStamp* expected, const Render& render,
                               bool final_line_feed);

}  // namespace

Result<Replaced> write_document_if(const fs::path& path, const json::Object& document, const FileStamp* expected,
                                   const EditedText* edited) {
    if (edited != nullptr) {
        const std::string patched =
            VANTRO_TRY(patch_text_format(edited->text, edited->shape, edited->before, document));
        return write_file_if(path, expected, [&](const WritePiece& write) { return write(patched); }, false);
    }
    return write_file_if(
        path, expected, [&](const WritePiece& write) { return json::write_pretty(document, write); },
        wants_final_line_feed(path));
}

std::optional<Result<Replaced>> stream_document_if(const fs::path& path, const json::Selection& parts,
                                                   const json::Object& before, const json::Object& after) {
    UniqueFd fd = open_file(path, O_RDONLY | O_NONBLOCK);
    if (!fd.valid()) return std::nullopt;
    struct stat status{};
    if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    // What the file is, for the checks before the rename; its hash is made
    // as it is read.
    FileStamp stamp;
    stamp.exists = true;
    stamp.device = static_cast<std::uint64_t>(status.st_dev);
    stamp.inode = static_cast<std::uint64_t>(status.st_ino);
    stamp.size = static_cast<std::uint64_t>(status.st_size);
    stamp.modified_ns = key_of(status).modified_ns;
    ContentHash hash(stamp.size);
    std::uint64_t read = 0;
    bool declined = false;
    const Render render = [&](const WritePiece& write) {
        bool refused = false;
        const bool done = json::rewrite_selected(
            fd.get(), parts, before, after,
            [&](std::string_view piece) {
                refused = !write(piece);
                return !refused;
            },
            [&](std::string_view bytes) {
                hash.add(bytes);
                read += bytes.size();
            });
        if (!done) {
            declined = !refused;
            return false;
        }
        // Rewritten in place while it was read: the whole reading decides.
        struct stat now{};
        if (::fstat(fd.get(), &now) != 0 || !(key_of(now) == key_of(status)) || read != stamp.size) {
            declined = true;
            return false;
        }
        stamp.content_hash = hash.finish();
        return true;
    };
    auto written = write_file_if(path, &stamp, render, wants_final_line_feed(path));
    if (declined) return std::nullopt;
    return written;
}

Status write_text(const fs::path& path, std::string_view text) {
    auto written = write_file_if(path, nullptr, [&](const WritePiece& write) { return write(text); }, false);
    if (!written) return fail(std::move(written).error());
    return {};
}

namespace {

Result<Replaced> write_file_if(const fs::path& path, const FileStamp* expected, const Render& render,
                               bool final_line_feed) {
    if (!path.has_filename()) return fail("Config path has no parent folder");
    const fs::path folder = path.parent_path();
    if (const int error = create_folders(folder); error != 0)
        return fail("Cannot create folder " + folder.string() + ": " + os_error(error));

    remove_abandoned_temporaries(folder);

    const std::string name = file_name_is_utf8(path) ? path.filename().string() : std::string("config.json");
    const fs::path temporary = folder / ("." + name + ".tmp-" + std::to_string(::getpid()));

    // The old permission bits are applied from the start, so that content
    // meant for a private file is never readable by others meanwhile.
    struct stat old{};
    const bool replacing = ::stat(path.c_str(), &old) == 0;
    const mode_t bits = replacing ? (old.st_mode & 07777) : kNewFileBits;

    const auto failed = [&](int error, UniqueFd& fd) -> Result<Replaced> {
        fd.close();
        ::unlink(temporary.c_str());
        return fail("Could not write " + path.string() + ": " + os_error(error));
    };

    UniqueFd fd = open_file(temporary, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, bits);
    if (!fd.valid()) return failed(errno, fd);
    if (::fchmod(fd.get(), bits) != 0) return failed(errno, fd);
    // Rendered straight into the file piece by piece: a large document is
    // never held twice in memory.
    int write_error = 0;
    off_t written = 0;
    const auto write_piece = [&](std::string_view piece) {
        write_error = write_all(fd.get(), piece);
        if (write_error != 0) return false;
#if defined(__linux__)
        // Start writing this piece to disk now, so that the full
        // synchronisation at the end has little left to wait for.
        ::sync_file_range(fd.get(), written, static_cast<off_t>(piece.size()), SYNC_FILE_RANGE_WRITE);
#endif
        written += static_cast<off_t>(piece.size());
        return true;
    };
    if (!render(write_piece)) return failed(write_error, fd);
    if (final_line_feed) {
        if (const int error = write_all(fd.get(), "\n"); error != 0) return failed(error, fd);
    }
    if (const int error = sync_fully(fd.get()); error != 0) return failed(error, fd);
    // Another program may have replaced or rewritten the file since it was
    // read; renaming now would throw its change away.
    if (expected != nullptr) {
        Swap swapped = swap_in(temporary, path, *expected);
        if (swapped == Swap::Unsupported) {
            swapped = still_as_read(path, *expected) ? Swap::Done : Swap::Raced;
            if (swapped == Swap::Done && ::rename(temporary.c_str(), path.c_str()) != 0) swapped = Swap::Failed;
        }
        if (swapped == Swap::Failed) return failed(errno, fd);
        if (swapped == Swap::Raced) {
            // What was kept of the file is no guide to what is there now.
            forget_reads(path);
            fd.close();
            ::unlink(temporary.c_str());
            return Replaced::No;
        }
    } else if (::rename(temporary.c_str(), path.c_str()) != 0) {
        return failed(errno, fd);
    }
    fd.close();
    // The rename lives in the folder: until the folder is on disk too, a
    // power loss could bring the old file back after the change was reported.
    sync_folder(folder);
    return Replaced::Yes;
}

}  // namespace

Result<json::Object> object_at(const json::Object& document, const KeyPath& keys) {
    if (keys.empty()) return json::Object{};
    const json::Object* current = &document;
    for (std::size_t i = 0; i + 1 < keys.size(); ++i) {
        const json::Value* next = current->find(keys[i]);
        if (next == nullptr || !next->is_object()) return json::Object{};
        current = &next->as_object();
    }
    const json::Value* last = current->find(keys.back());
    if (last == nullptr || last->is_null()) return json::Object{};
    if (!last->is_object()) return fail("\"" + join(keys) + "\" in the config file is not an object");
    return last->as_object();
}

Status put_at(json::Object& document, const KeyPath& keys, json::Value value) {
    if (keys.empty()) return fail("Empty JSON path");
    json::Object* current = &document;
    for (std::size_t i = 0; i + 1 < keys.size(); ++i) {
        json::Value* next = current->find(keys[i]);
        if (next == nullptr) next = &current->set(keys[i], json::Object{});
        if (!next->is_object()) return fail("\"" + keys[i] + "\" in the config file is not an object; nothing was changed");
        current = &next->as_object();
    }
    current->set(keys.back(), std::move(value));
    return {};
}

Result<std::vector<std::string>> string_list_at(const json::Object& document, const KeyPath& keys) {
    std::vector<std::string> list;
    if (keys.empty()) return list;
    const json::Object* current = &document;
    for (std::size_t i = 0; i + 1 < keys.size(); ++i) {
        const json::Value* next = current->find(keys[i]);
        if (next == nullptr || !next->is_object()) return list;
        current = &next->as_object();
    }
    const json::Value* last = current->find(keys.back());
    if (last == nullptr || last->is_null()) return list;
    if (!last->is_array()) return fail("\"" + join(keys) + "\" is not a list");
    for (const json::Value& element : last->as_array())
        if (element.is_string()) list.push_back(element.as_string());
    return list;
}

// ---------------------------------------------------------------------------
// FileLocks

namespace {

std::mutex registry_mutex;
// A mutex lives as long as some FileLocks holds or waits for it.
std::map<std::string, std::weak_ptr<std::mutex>>& registry() {
    static std::map<std::string, std::weak_ptr<std::mutex>> locks;
    return locks;
}

}  // namespace

std::string still_being_changed(const fs::path& file) {
    return "Vantro is still changing " + file.string() + " in another window or command. Try again in a moment; nothing was changed.";
}

Result<FileLocks> FileLocks::take(std::vector<fs::path> paths, std::chrono::milliseconds wait) {
    std::vector<std::pair<std::string, fs::path>> keys;
    keys.reserve(paths.size());
    for (fs::path& path : paths) keys.emplace_back(canonical_spelling(path), std::move(path));
    std::ranges::sort(keys, {}, &std::pair<std::string, fs::path>::first);
    keys.erase(std::unique(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
               keys.end());
    FileLocks locks;
    std::vector<std::shared_ptr<std::mutex>> wanted;
    {
        const std::lock_guard guard(registry_mutex);
        auto& registered = registry();
        std::erase_if(registered, [](const auto& entry) { return entry.second.expired(); });
        for (const auto& [key, path] : keys) {
            std::shared_ptr<std::mutex> lock = registered[key].lock();
            if (!lock) {
                lock = std::make_shared<std::mutex>();
                registered[key] = lock;
            }
            wanted.push_back(std::move(lock));
        }
    }
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        // Polled rather than a timed lock: commands hold these briefly, and
        // the plain calls are the ones every checking tool understands.
        while (!wanted[i]->try_lock()) {
            if (std::chrono::steady_clock::now() >= deadline) return fail(still_being_changed(keys[i].second));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        locks.held_.push_back(std::move(wanted[i]));
    }
    return locks;
}

FileLocks::~FileLocks() {
    for (auto it = held_.rbegin(); it != held_.rend(); ++it) (*it)->unlock();
}

void remove_abandoned_temporaries(const fs::path& folder) {
    DIR* directory = ::opendir(folder.c_str());
    if (directory == nullptr) return;
    const pid_t own = ::getpid();
    while (const dirent* entry = ::readdir(directory)) {
        const std::string_view name = entry->d_name;
        const std::size_t marker = name.rfind(".tmp-");
        if (!name.starts_with('.') || marker == std::string_view::npos) continue;
        // ".{file}.tmp-{pid}" beside a file, ".backup.tmp-{pid}-{serial}" among backups.
        std::string_view digits = name.substr(marker + 5);
        digits = digits.substr(0, digits.find('-'));
        if (digits.empty() || digits.size() > 9 || !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        const pid_t pid = static_cast<pid_t>(std::stol(std::string(digits)));
        if (pid == own || pid <= 0 || ::kill(pid, 0) == 0 || errno != ESRCH) continue;
        ::unlinkat(::dirfd(directory), entry->d_name, 0);
    }
    ::closedir(directory);
}

}  // namespace vantro::config
