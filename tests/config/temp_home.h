#pragma once
// A throw-away home folder for tests that touch settings files: HOME and the
// XDG folders point into it, the test-mode variables are cleared, and
// everything is removed and restored afterwards.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "lib/json.h"

namespace vantro::testing {

inline constexpr const char* kTestModeVariables[] = {
    "PLXRD_CLAUDE_DESKTOP_CONFIG", "PLXRD_CLAUDE_CODE_CONFIG", "PLXRD_CURSOR_CONFIG",
    "PLXRD_VSCODE_CONFIG",         "PLXRD_GEMINI_CONFIG",
};

class TempHome {
public:
    TempHome() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vantro-home-XXXXXX").string();
        root_ = ::mkdtemp(pattern.data());
        root_ = std::filesystem::canonical(root_);
        set("HOME", root_.string());
        set("XDG_CONFIG_HOME", (root_ / ".config").string());
        set("XDG_DATA_HOME", (root_ / ".local" / "share").string());
        for (const char* variable : kTestModeVariables) set(variable, std::nullopt);
    }
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;
    ~TempHome() {
        for (const auto& [name, value] : saved_) {
            if (value) ::setenv(name.c_str(), value->c_str(), 1);
            else ::unsetenv(name.c_str());
        }
        std::error_code ignored;
        std::filesystem::permissions(root_, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(root_, ignored);
    }

    const std::filesystem::path& path() const { return root_; }
    std::filesystem::path data() const { return root_ / ".local/share/com.vantro.desktop"; }

    // Sets (or with nullopt clears) a variable until the home is removed.
    void set(const std::string& name, std::optional<std::string> value) {
        if (!saved_.contains(name)) {
            const char* old = std::getenv(name.c_str());
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value) ::setenv(name.c_str(), value->c_str(), 1);
        else ::unsetenv(name.c_str());
    }

private:
    std::filesystem::path root_;
    std::map<std::string, std::optional<std::string>> saved_;
};

inline void write_file(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

inline std::string read_file(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The file parsed; a test failure shows up as an empty object.
inline json::Object read_json(const std::filesystem::path& file) {
    auto value = json::parse(read_file(file));
    if (!value || !value->is_object()) return {};
    return value->as_object();
}

inline json::Value parse_json(std::string_view text) {
    auto value = json::parse(text);
    return value ? *value : json::Value();
}

// The `.json` files of a folder, sorted by name.
inline std::vector<std::string> json_files(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        if (entry.path().extension() == ".json") names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace vantro::testing
