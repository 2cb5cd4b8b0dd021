#pragma once
// Reading and writing whole settings files without disturbing what the
// program does not touch: key order survives, a file is replaced only by
// rename after its new content is on disk, and a broken file is never written.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/client_files.h"
#include "lib/json.h"
#include "lib/json_select.h"
#include "lib/result.h"

namespace vantro::config {

using KeyPath = std::vector<std::string>;

// Labels that name a file in read errors.
inline constexpr std::string_view kConfigFileLabel = "Config file";
inline constexpr std::string_view kBackupLabel = "Backup";
inline constexpr std::string_view kDisabledStoreLabel = "Disabled-servers store";
inline constexpr std::string_view kSettingsFileLabel = "Settings file";

// What a file was when it was read, to tell later whether another program has
// replaced or rewritten it since.
struct FileStamp {
    bool exists = false;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modified_ns = 0;
    std::uint64_t content_hash = 0;
};

struct StampedDocument {
    json::Object document;
    FileStamp stamp;  // exists is false for a missing file
    // The file's bytes when they are edited in place rather than written
    // whole (edit_in_place); empty for plain JSON.
    std::string text;
    bool edit_in_place = false;
};

// A missing file or one holding only white space reads as an empty object.
// Anything but a regular file is refused, so that a FIFO or a device never
// blocks or floods the reader.
// A file in another format reads as the document its servers make (see
// FileShape).
// With `only`, a plain JSON file may come back with just the selected parts
// built (see json::Selection); its faults read exactly as without.
// A file that has not changed since this process last read it the same way
// (same device, inode, size, change and modification times) is not read
// again.
Result<json::Object> read_document(const std::filesystem::path& path, std::string_view label,
                                   const FileShape& shape = {}, const json::Selection* only = nullptr);
Result<StampedDocument> read_stamped_document(const std::filesystem::path& path, std::string_view label,
                                              const FileShape& shape = {});

// The selected parts of a plain JSON file by the fast pass alone, or nothing
// when it cannot vouch for them (any fault, a missing file): for callers with
// rules of their own for damaged files, which then read it the exact way.
std::optional<json::Object> read_selected(const std::filesystem::path& path, const json::Selection& only);

// Temporary file beside the target, full sync, the old permission bits (0600
// for a new file), one rename, and the folder synchronised.
Status write_document(const std::filesystem::path& path, const json::Object& document);

// The same for text kept exactly as given: a file in a format that is edited
// in place, put back whole from a backup.
Status write_text(const std::filesystem::path& path, std::string_view text);

// A file edited in place: its shape, and the bytes and document it was read as.
struct EditedText {
    const FileShape& shape;
    std::string_view text;
    const json::Object& before;
};

enum class Replaced { No, Yes };
// The same, but only when the file is still the one `expected` describes
// (device, inode, size, modification time and content), checked just before
// the rename; Replaced::No leaves the file and its folder as they were. With
// `edited`, the file's old bytes are changed where `document` differs from
// what they were read as, and nothing else of them moves.
Result<Replaced> write_document_if(const std::filesystem::path& path, const json::Object& document,
                                   const FileStamp* expected, const EditedText* edited = nullptr);

// The change of a plain JSON file made while it is read again, with only its
// selected parts in memory: `before` as they were read, `after` as the
// change left them (see json::rewrite_selected). The same file comes out as
// write_document_if would write, under the same checks before the rename.
// Nothing when the file cannot be streamed so (a fault, a repeated key, the
// file no longer what `before` was read from): then nothing has changed.
std::optional<Result<Replaced>> stream_document_if(const std::filesystem::path& path, const json::Selection& parts,
                                                   const json::Object& before, const json::Object& after);

// A copy of the object at keys; missing or null gives an empty object.
Result<json::Object> object_at(const json::Object& document, const KeyPath& keys);
Status put_at(json::Object& document, const KeyPath& keys, json::Value value);
Result<std::vector<std::string>> string_list_at(const json::Object& document, const KeyPath& keys);

// How long a command waits for another command's locks on the same files.
inline constexpr std::chrono::seconds kLockWait{30};

// One lock per file path inside the process, held by a command from its first
// read of a file to its last write, so that two commands never lose each
// other's change or share a temporary file.
//
// How a command uses it:
//   auto locks = VANTRO_TRY(FileLocks::take({target.config_path, store_path}));
//   ... read_document, change in memory, back up, write_document ...
//   // released when `locks` goes out of scope
// - Take one FileLocks at the start of the command, naming every file the
//   command may read or write; the paths are locked in sorted order, so two
//   commands naming the same files in other orders cannot deadlock.
// - Never take a second FileLocks while one is held (not in helpers
//   either): the locks are not reentrant, and a second set taken later could
//   deadlock against another command.
// - Paths are compared after resolving symbolic links of the existing part,
//   so a link and its target share one lock.
// - Waiting is bounded: a command that cannot have its locks in time fails
//   with a message rather than hanging behind one that never ends.
// - Reads that change nothing need no lock: files are replaced by rename, so
//   a reader never sees half a file.
class FileLocks {
public:
    static Result<FileLocks> take(std::vector<std::filesystem::path> paths, std::chrono::milliseconds wait = kLockWait);
    FileLocks(FileLocks&&) noexcept = default;
    FileLocks& operator=(FileLocks&&) = delete;
    FileLocks(const FileLocks&) = delete;
    FileLocks& operator=(const FileLocks&) = delete;
    ~FileLocks();

private:
    FileLocks() = default;
    std::vector<std::shared_ptr<std::mutex>> held_;
};

// The message for locks that were not had in time.
std::string still_being_changed(const std::filesystem::path& file);

// Removes the temporary files this program left in `folder` when a process
// of it was stopped mid-write (their process is gone).
void remove_abandoned_temporaries(const std::filesystem::path& folder);

}  // namespace vantro::config
