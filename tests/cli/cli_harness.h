#pragma once
// Runs the built `vantro` subcommands in a throwaway home with every client in
// test mode: through files (no terminal), or on a pseudo-terminal that the
// test answers prompt by prompt.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/run_vantro.h"
#include "support/temp_home.h"

namespace vantro::test {

class CliHome : public TempHome {
protected:
    void SetUp() override {
        TempHome::SetUp();
        files = root / "t";
        work = root / "work";
        std::filesystem::create_directories(files);
        std::filesystem::create_directories(work);
    }

    // HOME, PATH (for node) and the five first clients' files under `files`,
    // then `extra`.
    std::vector<std::string> environment(const std::vector<std::string>& extra = {}) const {
        const char* path_now = std::getenv("PATH");
        std::vector<std::string> env = {
            "HOME=" + home.string(),
            "PATH=" + std::string(path_now ? path_now : "/usr/bin:/bin"),
            "PLXRD_CLAUDE_DESKTOP_CONFIG=" + (files / "desktop.json").string(),
            "PLXRD_CLAUDE_CODE_CONFIG=" + (files / "claude.json").string(),
            "PLXRD_CURSOR_CONFIG=" + (files / "cursor.json").string(),
            "PLXRD_VSCODE_CONFIG=" + (files / "vscode.json").string(),
            "PLXRD_GEMINI_CONFIG=" + (files / "gemini.json").string(),
        };
        // A variable given again replaces the one above.
        for (const auto& variable : extra) {
            const std::string key = variable.substr(0, variable.find('=') + 1);
            std::erase_if(env, [&](const std::string& known) { return known.starts_with(key); });
            env.push_back(variable);
        }
        return env;
    }

    // No terminal: standard input from `input`, run in `cwd` (the work folder).
    VantroRun vantro(std::vector<std::string> args, std::string_view input = "",
                     const std::vector<std::string>& extra_env = {}, std::filesystem::path cwd = {}) {
        if (cwd.empty()) cwd = work;
        const path in = root / "stdin";
        write_file(in, input);
        std::vector<std::string> env = environment(extra_env);
        std::vector<char*> envp;
        for (auto& text : env) envp.push_back(text.data());
        envp.push_back(nullptr);
        // run_vantro starts in this process's folder: change it around the start.
        const auto here = std::filesystem::current_path();
        std::filesystem::current_path(cwd);
        VantroRun run = run_vantro(std::move(args), root / "run", envp.data(), in);
        std::filesystem::current_path(here);
        return run;
    }

    path files, work;
};

// One run on a pseudo-terminal: answers are written when the output so far
// ends with their prompt.
struct TerminalRun {
    int status = -1;
    std::string screen;  // everything the terminal showed
};

inline TerminalRun run_on_terminal(const std::vector<std::string>& args, const std::vector<std::string>& env,
                                   const std::filesystem::path& cwd,
                                   const std::vector<std::pair<std::string, std::string>>& answers,
                                   unsigned short columns = 100) {
    winsize size{};
    size.ws_row = 40;
    size.ws_col = columns;
    int controller = -1;
    std::vector<std::string> argv_text = args;
    argv_text.insert(argv_text.begin(), VANTRO_BINARY);
    std::vector<char*> argv;
    for (auto& word : argv_text) argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_text = env;
    env_text.push_back("TERM=xterm");
    std::vector<char*> envp;
    for (auto& text : env_text) envp.push_back(text.data());
    envp.push_back(nullptr);

    const pid_t pid = ::forkpty(&controller, nullptr, nullptr, &size);
    if (pid == 0) {
        if (::chdir(cwd.c_str()) != 0) ::_exit(127);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    TerminalRun run;
    if (pid < 0) {
        ADD_FAILURE() << "forkpty failed";
        return run;
    }
    std::size_t next = 0, seen = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd poll_fd{controller, POLLIN, 0};
        if (::poll(&poll_fd, 1, 100) > 0) {
            char buffer[4096];
            const ssize_t got = ::read(controller, buffer, sizeof buffer);
            if (got <= 0) break;  // the child is gone and the terminal closed
            run.screen.append(buffer, static_cast<std::size_t>(got));
        }
        if (next < answers.size()) {
            const auto at = run.screen.find(answers[next].first, seen);
            if (at != std::string::npos) {
                seen = at + answers[next].first.size();
                const std::string line = answers[next].second + "\n";
                if (::write(controller, line.data(), line.size()) < 0) break;
                ++next;
            }
        }
    }
    int status = 0;
    // The terminal closes as the child ends; give it a moment to be reaped.
    pid_t reaped = 0;
    for (int wait = 0; wait < 100 && (reaped = ::waitpid(pid, &status, WNOHANG)) == 0; ++wait) ::usleep(20000);
    if (reaped == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        ADD_FAILURE() << "vantro did not finish; the terminal showed:\n" << run.screen;
    }
    ::close(controller);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    EXPECT_EQ(next, answers.size()) << "not every prompt came; the terminal showed:\n" << run.screen;
    return run;
}

}  // namespace vantro::test
