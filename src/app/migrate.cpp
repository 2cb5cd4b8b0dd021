#include "app/migrate.h"

#include <system_error>

#include "app/targets.h"
#include "lib/os_error.h"

namespace vantro {
namespace {

Status failure(std::string_view what, const std::filesystem::path& where, const std::error_code& error) {
    return fail(std::string(what) + " " + where.string() + ": " + os_error_text(error));
}

}  // namespace

void migrate_legacy_data_folder() {
    auto data = app_data_folder();
    if (data) migrate_legacy_data_folder(*data);
}

void migrate_legacy_data_folder(const std::filesystem::path& app_data_folder) {
    if (!app_data_folder.has_parent_path()) return;
    const std::filesystem::path legacy = app_data_folder.parent_path() / std::string(kLegacyDataFolderName);
    std::error_code error;
    if (!std::filesystem::is_directory(legacy, error)) return;
    // Any entry counts, even a broken link: the current folder is already in use.
    if (std::filesystem::exists(std::filesystem::symlink_status(app_data_folder / "settings.json", error))) return;
    (void)copy_folder_tree(legacy, app_data_folder);
}

Status copy_folder_tree(const std::filesystem::path& source, const std::filesystem::path& destination) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::create_directories(destination, error);
    if (error) return failure("Cannot create folder", destination, error);

    fs::directory_iterator entries(source, error);
    if (error) return failure("Cannot read folder", source, error);
    for (; entries != fs::directory_iterator(); entries.increment(error)) {
        const fs::directory_entry& entry = *entries;
        const fs::path target = destination / entry.path().filename();
        // The listing's own file type where it gives one; links are not followed.
        std::error_code examine_error;
        const fs::file_type type = entry.symlink_status(examine_error).type();
        if (examine_error) return failure("Cannot examine", entry.path(), examine_error);
        if (type == fs::file_type::directory) {
            VANTRO_CHECK(copy_folder_tree(entry.path(), target));
            continue;
        }
        std::error_code ignored;
        if (fs::exists(fs::symlink_status(target, ignored))) continue;
        // Follows a link at the source: the copy holds the linked file's content.
        std::error_code copy_error;
        fs::copy_file(entry.path(), target, fs::copy_options::none, copy_error);
        if (copy_error) return failure("Cannot copy", entry.path(), copy_error);
    }
    if (error) return failure("Cannot read folder", source, error);
    return {};
}

}  // namespace vantro
