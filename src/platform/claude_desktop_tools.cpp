/*
 * Builds the per-system tool rows once, as function-local statics, and returns the requested one
 * by reference. The reveal helpers turn a ToolStep into an argv: reveal_arguments resolves the
 * path to an absolute one, derives its file URI and containing folder, and substitutes them for
 * the placeholders in the step's arguments. file_uri percent-encodes byte by byte.
 * claude_log_folder resolves the current system's log Location against the home folder.
 */
#include "platform/claude_desktop_tools.h"

#include <string_view>
#include <utility>

#include "platform/process_tools.h"

namespace vantro::platform {
namespace {

// Used both by the AppleScript quit request and by the first open step.
constexpr std::string_view kBundleId = "com.anthropic.claudefordesktop";

ClaudeDesktopTools make_macos() {
    const std::string process(claude_process_for(Os::MacOs).process_name);
    return {
        .running_check = {"pgrep", "-x", process},
        .quit_request = {"osascript", "-e", "tell application id \"" + std::string(kBundleId) + "\" to quit"},
        // AppleScript can be refused (automation not allowed); a signal is the
        // other way to ask an application to quit.
        .undelivered_quit_fallback = std::vector<std::string>{"pkill", "-TERM", "-x", process},
        .open_steps =
            {
                {.argv = {"open", "-b", std::string(kBundleId)}},
                {.argv = {"open", "-a", "Claude"}},
            },
        .reveal_steps = {{.argv = {"open", "-R", "{path}"}, .exit_status = ExitStatus::Ignored}},
        .log_folder = {Base::Home, "Library/Logs/Claude"},
        .os = Os::MacOs,
    };
}

ClaudeDesktopTools make_linux() {
    const std::string process(claude_process_for(Os::Linux).process_name);
    return {
        .running_check = {"pgrep", "-x", process},
        // Electron applications quit cleanly on SIGTERM, so the polite request
        // is the signal itself and nothing harsher ever follows it.
        .quit_request = {"pkill", "-TERM", "-x", process},
        .undelivered_quit_fallback = std::nullopt,
        .open_steps =
            {
                {.argv = {"gtk-launch", process},
                 .launch = Launch::WaitInNewSession,
                 .start_failure = StartFailure::TryNext},
                {.argv = {process}, .launch = Launch::Detach, .start_failure = StartFailure::TryNext},
            },
        .reveal_steps =
            {
                {.argv = {"gdbus", "call", "--session", "--dest", "org.freedesktop.FileManager1", "--object-path",
                          "/org/freedesktop/FileManager1", "--method", "org.freedesktop.FileManager1.ShowItems",
                          "['{uri}']", ""},
                 .start_failure = StartFailure::TryNext},
                // Some openers stay until the file manager they started exits;
                // never wait for that.
                {.argv = {"xdg-open", "{folder}"}, .launch = Launch::Detach, .exit_status = ExitStatus::Ignored},
            },
        .log_folder = {Base::ConfigHome, "Claude/logs"},
        .os = Os::Linux,
    };
}

// The unreserved characters of RFC 3986: letters, digits and "-._~".
bool is_unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

}  // namespace

const ClaudeDesktopTools& claude_desktop_tools(Os os) {
    static const ClaudeDesktopTools macos = make_macos();
    static const ClaudeDesktopTools linux_row = make_linux();
    // Both rows are built on the first call; any os other than MacOs gets the Linux row.
    return os == Os::MacOs ? macos : linux_row;
}

std::string file_uri(const std::filesystem::path& absolute_path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (unsigned char c : absolute_path.native()) {
        if (is_unreserved(c) || c == '/') {
            uri.push_back(static_cast<char>(c));
        } else {
            uri.push_back('%');
            // High nibble, then low: a space, 0x20, gives '2' and '0', hence "%20".
            uri.push_back(kHex[c >> 4]);
            uri.push_back(kHex[c & 0xF]);
        }
    }
    return uri;
}

std::vector<std::string> reveal_arguments(const ToolStep& step, const std::filesystem::path& path) {
    std::error_code ignored;
    // On failure absolute() gives an empty path and the caller's path is used as it was.
    std::filesystem::path absolute = std::filesystem::absolute(path, ignored);
    if (absolute.empty()) absolute = path;
    std::filesystem::path folder = absolute.parent_path();
    // A path with no parent, such as a bare relative name when absolute() failed, is its own
    // folder.
    if (folder.empty()) folder = absolute;

    const std::pair<std::string_view, std::string> values[] = {
        {"{path}", absolute.string()},
        {"{uri}", file_uri(absolute)},
        {"{folder}", folder.string()},
    };
    std::vector<std::string> out;
    out.reserve(step.argv.size());
    for (const std::string& argument : step.argv) {
        std::string expanded;
        std::size_t at = 0;
        while (at < argument.size()) {
            bool replaced = false;
            for (const auto& [name, value] : values) {
                if (std::string_view(argument).substr(at).starts_with(name)) {
                    expanded += value;
                    at += name.size();
                    replaced = true;
                    break;
                }
            }
            // Text that starts no placeholder is copied one byte at a time.
            if (!replaced) expanded.push_back(argument[at++]);
        }
        out.push_back(std::move(expanded));
    }
    return out;
}

std::filesystem::path claude_log_folder() {
    // With a home folder given, only an unknown base could give nothing.
    return location_path(claude_desktop_tools(kCurrentOs).log_folder, home_or_dot()).value_or(".");
}

}  // namespace vantro::platform
