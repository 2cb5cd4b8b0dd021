#pragma once
// The folder picker opened by `add_project`. The window shows a native
// dialog; the command line and `vantro serve` read one line from standard input.
#include <optional>
#include <string>

namespace vantro {

class FolderPicker {
public:
    virtual ~FolderPicker() = default;
    // Blocks until the user chooses (the folder's path) or cancels (nullopt).
    virtual std::optional<std::string> choose_folder(const std::string& title) = 0;
};

// Reads one line from standard input; an empty line or end of input cancels.
class StdinFolderPicker final : public FolderPicker {
public:
    std::optional<std::string> choose_folder(const std::string& title) override;
};

}  // namespace vantro
