#pragma once
// Stand-ins for the system tools that drive Claude Desktop (pgrep, pkill,
// osascript, open, gtk-launch, claude-desktop, gdbus, xdg-open). They are
// small shell scripts in a temporary folder that becomes the whole PATH; each
// appends its name and bracketed arguments to a call log and plays Claude
// Desktop's part through a "running" marker file:
//   FAKE_QUIT   at_once | after_while | never | refuse  (what a quit request does)
//   FAKE_STATUS_<tool>   exit status of open -b / open -a / open -R / gdbus /
//                        gtk-launch (default 0)
// Like Claude Desktop, which writes the settings it holds in memory back when
// it quits, a fake Claude can be told to write its settings file on quitting
// (claude_writes_on_quit), just before it is gone.
// Tools that a case leaves out are simply missing from PATH.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/temp_folder.h"

namespace vantro::testing {

namespace fs = std::filesystem;

inline void write_file(const fs::path& file, std::string_view content) {
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

inline std::string read_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

class FakeTools {
public:
    // Writes the named fakes; the others stay missing.
    explicit FakeTools(std::initializer_list<std::string_view> tools) {
        bin_ = folder_.path() / "bin";
        state_ = folder_.path() / "state";
        fs::create_directories(bin_);
        fs::create_directories(state_);
        for (std::string_view tool : tools) write_script(tool);
        if (const char* path = std::getenv("PATH")) saved_path_ = path;
        ::setenv("PATH", bin_.c_str(), 1);
        ::setenv("FAKE_STATE", state_.c_str(), 1);
        ::setenv("FAKE_QUIT", "at_once", 1);
    }
    FakeTools(const FakeTools&) = delete;
    FakeTools& operator=(const FakeTools&) = delete;
    ~FakeTools() {
        ::setenv("PATH", saved_path_.c_str(), 1);
        for (const char* name : {"FAKE_STATE", "FAKE_QUIT", "FAKE_SETTINGS", "FAKE_STATUS_open_b", "FAKE_STATUS_open_a",
                                 "FAKE_STATUS_open_R", "FAKE_STATUS_gdbus", "FAKE_STATUS_gtk_launch"})
            ::unsetenv(name);
    }

    void set_running(bool running) const {
        if (running)
            write_file(state_ / "running", "");
        else
            fs::remove(state_ / "running");
    }
    bool running() const { return fs::exists(state_ / "running"); }

    // On quitting, Claude writes `content` over `settings` in place, or
    // removes the file when there is no content.
    void claude_writes_on_quit(const fs::path& settings, std::optional<std::string_view> content) const {
        ::setenv("FAKE_SETTINGS", settings.c_str(), 1);
        if (content)
            write_file(state_ / "on_quit", *content);
        else
            write_file(state_ / "removes_on_quit", "");
    }

    static void set(const char* variable, const char* value) { ::setenv(variable, value, 1); }

    std::vector<std::string> calls() const {
        std::vector<std::string> lines;
        std::istringstream in(read_file(state_ / "calls"));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    // Detached tools report after the caller has returned.
    std::vector<std::string> calls_once(std::size_t count) const {
        for (int i = 0; i < 250 && calls().size() < count; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return calls();
    }

    // Milliseconds since the Unix epoch that a fake noted in state/<name>.
    long long noted_time(std::string_view name) const { return std::stoll(read_file(state_ / name)); }
    std::string noted(std::string_view name) const { return read_file(state_ / name); }

    const fs::path& bin() const { return bin_; }
    const fs::path& state() const { return state_; }

private:
    void write_script(std::string_view tool) const {
        // Behaviour of a quit request, shared by pkill and osascript.
        static constexpr std::string_view kQuit =
            "  on_quit() {\n"
            "    [ -n \"$FAKE_SETTINGS\" ] || return 0\n"
            "    if [ -e \"$FAKE_STATE/removes_on_quit\" ]; then /bin/rm -f \"$FAKE_SETTINGS\"\n"
            "    elif [ -e \"$FAKE_STATE/on_quit\" ]; then /bin/cat \"$FAKE_STATE/on_quit\" > \"$FAKE_SETTINGS\"; fi\n"
            "  }\n"
            "  case \"$FAKE_QUIT\" in\n"
            "    at_once) on_quit; /bin/date +%s%3N > \"$FAKE_STATE/quit_at\"; /bin/rm -f \"$FAKE_STATE/running\";;\n"
            "    after_while) ( /bin/sleep 0.2; on_quit; /bin/rm -f \"$FAKE_STATE/running\" ) & ;;\n"
            "  esac\n";
        std::string body;
        if (tool == "pgrep") {
            body = "[ -e \"$FAKE_STATE/running\" ]\n";
        } else if (tool == "pkill") {
            // A refused AppleScript request does not stop the signal.
            body =
                "[ -e \"$FAKE_STATE/running\" ] || exit 1\n"
                "[ \"$FAKE_QUIT\" = refuse ] && FAKE_QUIT=at_once\n" +
                std::string(kQuit);
        } else if (tool == "osascript") {
            body = "[ \"$FAKE_QUIT\" = refuse ] && exit 1\n" + std::string(kQuit);
        } else if (tool == "open") {
            body =
                "case \"$1\" in\n"
                "  -b) s=${FAKE_STATUS_open_b:-0};;\n"
                "  -a) s=${FAKE_STATUS_open_a:-0};;\n"
                "  *) s=${FAKE_STATUS_open_R:-0};;\n"
                "esac\n"
                "[ \"$1\" != -R ] && [ \"$s\" = 0 ] && : > \"$FAKE_STATE/running\"\n"
                "/bin/date +%s%3N > \"$FAKE_STATE/opened_at\"\n"
                "exit $s\n";
        } else if (tool == "gtk-launch") {
            body =
                "s=${FAKE_STATUS_gtk_launch:-0}\n"
                "[ \"$s\" = 0 ] && : > \"$FAKE_STATE/running\"\n"
                "/bin/date +%s%3N > \"$FAKE_STATE/opened_at\"\n"
                "echo \"$$ $(/bin/ps -o sid= -p $$)\" > \"$FAKE_STATE/gtk_launch_session\"\n"
                "exit $s\n";
        } else if (tool == "claude-desktop") {
            body =
                ": > \"$FAKE_STATE/running\"\n"
                "echo \"$PPID\" > \"$FAKE_STATE/claude_parent\"\n";
        } else if (tool == "gdbus") {
            body = "exit ${FAKE_STATUS_gdbus:-0}\n";
        } else if (tool == "xdg-open") {
            body = "exit 3\n";
        }
        // Log first, before the tool's own part, so the order of calls is kept.
        std::string script =
            "#!/bin/sh\n"
            "{ printf '%s' \"" +
            std::string(tool) +
            "\"; for a in \"$@\"; do printf ' [%s]' \"$a\"; done; echo; }"
            " >> \"$FAKE_STATE/calls\"\n" +
            body;
        const fs::path file = bin_ / tool;
        write_file(file, script);
        fs::permissions(file, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    }

    TempFolder folder_;
    fs::path bin_;
    fs::path state_;
    std::string saved_path_;
};

}  // namespace vantro::testing
