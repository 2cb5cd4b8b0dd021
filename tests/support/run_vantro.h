#pragma once
// Runs the built `vantro` as a user does: a process of its own, standard input
// from a file, standard output and standard error captured through files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

namespace vantro::test {

struct VantroRun {
    int status = -1;  // the exit status; -1 when it did not start or did not exit
    std::string out;
    std::string err;
};

// The outputs go through `scratch`.out and `scratch`.err; the environment is
// this process's unless `envp` is given.
inline VantroRun run_vantro(std::vector<std::string> args, const std::filesystem::path& scratch,
                            char* const* envp = environ, const std::filesystem::path& input = "/dev/null") {
    const std::filesystem::path out = scratch.string() + ".out", err = scratch.string() + ".err";
    args.insert(args.begin(), VANTRO_BINARY);
    std::vector<char*> argv;
    for (auto& word : args) argv.push_back(word.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp);
    posix_spawn_file_actions_destroy(&actions);
    VantroRun run;
    if (spawned != 0) {
        ADD_FAILURE() << "could not start " << VANTRO_BINARY;
        return run;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    auto whole = [](const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    run.out = whole(out);
    run.err = whole(err);
    return run;
}

}  // namespace vantro::test
