#include "config/file_change.h"

#include <optional>
#include <system_error>
#include <thread>

#include "config/backups.h"
#include "config/claude_code_lock.h"
#include "config/client_files.h"
#include "config/document.h"
#include "lib/file_io.h"

namespace vantro::config {
namespace {

namespace fs = std::filesystem;

constexpr std::chrono::milliseconds kSettle{40};

}  // namespace

bool is_claude_code_file(const fs::path& file) {
    return canonical_spelling(file) == canonical_spelling(user_config_path(ClientId::ClaudeCode));
}

Status apply_change(const FileChange& change) {
    const bool claude_code_file = is_claude_code_file(change.file);
    if (change.parts != nullptr) {
        // Errors and real changes are left to the whole document below, in
        // the order they always came in.
        if (auto parts = read_document(change.file, change.label, change.shape, change.parts)) {
            if (auto changed = change.change(*parts); changed && !*changed) return {};
        }
    }
    for (int attempt = 0; attempt < kChangeAttempts; ++attempt) {
        std::optional<ClaudeCodeLock> lock;
        if (claude_code_file) lock.emplace(VANTRO_TRY(ClaudeCodeLock::acquire(change.file)));

        std::optional<fs::path> backup;
        const auto back_up = [&]() -> Status {
            if (!change.backup_dir.empty()) backup = VANTRO_TRY(make_backup(change.file, change.backup_dir));
            return {};
        };
        const auto drop_backup = [&] {
            // The folder keeps the history it had: a backup of a change that
            // did not happen would push an older one out.
            if (backup) {
                std::error_code ignored;
                fs::remove(*backup, ignored);
                backup.reset();
            }
        };
        std::optional<Result<Replaced>> replaced;
        // A plain JSON file is rewritten as it is read, with only the parts
        // the change is about held in memory; whatever that cannot vouch for
        // (a fault, a repeated key) is done on the whole document below.
        if (change.parts != nullptr && change.shape.format == FileFormat::Json) {
            if (auto before = read_selected(change.file, *change.parts)) {
                json::Object after = *before;
                if (!VANTRO_TRY(change.change(after))) return {};
                VANTRO_CHECK(back_up());
                replaced = stream_document_if(change.file, *change.parts, *before, after);
                if (!replaced) drop_backup();
            }
        }
        if (!replaced) {
            StampedDocument read = VANTRO_TRY(read_stamped_document(change.file, change.label, change.shape));
            const bool in_place = read.edit_in_place || change.shape.format != FileFormat::Json;
            // What the file's bytes stand for, to tell the in-place edit what changed.
            const json::Object before = in_place ? read.document : json::Object{};
            if (!VANTRO_TRY(change.change(read.document))) return {};
            VANTRO_CHECK(back_up());
            const EditedText edited{change.shape, read.text, before};
            replaced = write_document_if(change.file, read.document, &read.stamp, in_place ? &edited : nullptr);
        }
        if (!*replaced || **replaced == Replaced::No) {
            drop_backup();
            if (!*replaced) return fail(std::move(*replaced).error());
            continue;
        }
        // Claude Code gets its lock back before the look below.
        lock.reset();
        if (!change.backup_dir.empty()) {
            // A program that takes no lock may have read the file before this
            // change and write its copy back just after it, silently undoing
            // it. A short look afterwards notices that, and the change is
            // made again on what that program wrote.
            std::this_thread::sleep_for(kSettle);
            if (auto now = read_document(change.file, change.label, change.shape, change.parts)) {
                auto again = change.change(*now);
                if (again && *again) continue;
            }
            prune_backups(change.backup_dir);
        }
        return {};
    }
    return fail("Another program kept changing " + change.file.string() +
                " while Vantro was saving it. Try again in a moment; nothing was changed.");
}

}  // namespace vantro::config
