#pragma once
// Where the clients keep their user settings files and where the application
// keeps its data, one row per operating system.
#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/os.h"

namespace vantro::platform {

// The folder a location is relative to.
enum class Base {
    Home,        // the home folder
    ConfigHome,  // $XDG_CONFIG_HOME when usable, else home/.config
    DataHome,    // $XDG_DATA_HOME when usable, else home/.local/share
};

struct Location {
    Base base;
    std::string_view relative;  // components separated by "/"; may be empty
};

struct Locations {
    Location claude_desktop_config;
    Location claude_code_config;
    Location cursor_config;
    Location vscode_config;
    Location gemini_config;
    // The folder that receives the application's data folder (named after the
    // bundle identifier).
    Location app_data_parent;
};

constexpr Locations locations_for(Os os) {
    switch (os) {
        case Os::MacOs:
            return {
                .claude_desktop_config = {Base::Home, "Library/Application Support/Claude/claude_desktop_config.json"},
                .claude_code_config = {Base::Home, ".claude.json"},
                .cursor_config = {Base::Home, ".cursor/mcp.json"},
                .vscode_config = {Base::Home, "Library/Application Support/Code/User/mcp.json"},
                .gemini_config = {Base::Home, ".gemini/settings.json"},
                .app_data_parent = {Base::Home, "Library/Application Support"},
            };
        case Os::Linux:
            break;
    }
    return {
        .claude_desktop_config = {Base::ConfigHome, "Claude/claude_desktop_config.json"},
        .claude_code_config = {Base::Home, ".claude.json"},
        .cursor_config = {Base::Home, ".cursor/mcp.json"},
        .vscode_config = {Base::ConfigHome, "Code/User/mcp.json"},
        .gemini_config = {Base::Home, ".gemini/settings.json"},
        .app_data_parent = {Base::DataHome, ""},
    };
}

// HOME when set and not empty, else the user database's home folder.
std::optional<std::filesystem::path> home_folder();
// The home folder, or "." when there is none.
std::filesystem::path home_or_dot();

// The location as a path, reading the XDG variables from the environment.
// An XDG variable that is unset, empty or relative is ignored, as the XDG base
// directory rules say. Nothing when the location needs the home folder and
// `home` has none.
std::optional<std::filesystem::path> location_path(const Location& location,
                                                   const std::optional<std::filesystem::path>& home);

}  // namespace vantro::platform
