#include <cstdio>
#include <filesystem>
#include <iostream>
#include <mutex>

#include "platform/folder_picker.h"

namespace vantro {

std::optional<std::string> StdinFolderPicker::choose_folder(const std::string& title) {
    static std::mutex stdin_mutex;  // one prompt at a time
    std::lock_guard lock(stdin_mutex);
    std::fprintf(stderr, "%s (type a folder path, or an empty line to cancel):\n", title.c_str());
    std::string line;
    if (!std::getline(std::cin, line)) return std::nullopt;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) return std::nullopt;
    // A window's picker always answers an absolute path; a typed relative one
    // would later be refused as a project path, so anchor it here.
    std::error_code error;
    std::filesystem::path chosen = std::filesystem::absolute(line, error);
    if (error) return std::nullopt;
    return chosen.lexically_normal().string();
}

}  // namespace vantro
