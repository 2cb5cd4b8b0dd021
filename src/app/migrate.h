#pragma once
// Carries the data folder of earlier versions over into the current one at
// start-up.
#include <filesystem>

#include "lib/result.h"

namespace vantro {

// The folder name that earlier versions used, beside the current data folder.
inline constexpr std::string_view kLegacyDataFolderName = "com.plexorand.app";

// The start-up hook: copies the earlier data folder into the current one
// unless the current one already holds settings.json. Never fails; a copy
// that stops half way leaves what it copied, and the next start fills in the
// rest.
void migrate_legacy_data_folder();
// The same, for a given data folder.
void migrate_legacy_data_folder(const std::filesystem::path& app_data_folder);

// Copies the tree under `source` into `destination`, creating folders as
// needed and never replacing a file that exists. Stops at the first error.
Status copy_folder_tree(const std::filesystem::path& source, const std::filesystem::path& destination);

}  // namespace vantro
