#include "platform/locations.h"

#include <cstdlib>

namespace vantro::platform {
namespace {

// An absolute XDG base folder from the environment, if one is set.
std::optional<std::filesystem::path> xdg_folder(const char* variable) {
    const char* value = std::getenv(variable);
    if (value == nullptr || value[0] != '/') return std::nullopt;
    return std::filesystem::path(value);
}

std::optional<std::filesystem::path> base_folder(Base base, const std::optional<std::filesystem::path>& home) {
    switch (base) {
        case Base::Home:
            return home;
        case Base::ConfigHome:
            if (auto folder = xdg_folder("XDG_CONFIG_HOME")) return folder;
            if (!home) return std::nullopt;
            return *home / ".config";
        case Base::DataHome:
            if (auto folder = xdg_folder("XDG_DATA_HOME")) return folder;
            if (!home) return std::nullopt;
            return *home / ".local" / "share";
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> location_path(const Location& location,
                                                   const std::optional<std::filesystem::path>& home) {
    auto folder = base_folder(location.base, home);
    if (!folder) return std::nullopt;
    // Join component by component so that an empty relative part adds nothing.
    std::string_view rest = location.relative;
    while (!rest.empty()) {
        auto slash = rest.find('/');
        *folder /= std::filesystem::path(rest.substr(0, slash));
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    return folder;
}

}  // namespace vantro::platform
