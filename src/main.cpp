// Entry point: the window (no arguments), `vantro serve`, `vantro call`, and
// the subcommands of the command line for people.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <string_view>

#include "app/commands.h"
#include "cli/cli.h"
#include "cli/output.h"
#include "lib/json.h"
#include "platform/folder_picker.h"
#ifdef VANTRO_HAVE_SERVE
#include "shell/app.h"
#endif

namespace {

using vantro::cli::print_error_line;

// Printed to standard error, with exit status 2, by builds without the window shell.
constexpr std::string_view kUsage =
    "Usage:\n"
    "  vantro                          open the window\n"
    "  vantro serve [--port N]         serve the interface to a browser on 127.0.0.1\n"
    "  vantro call COMMAND [ARGS_JSON] run one command and print its JSON result\n"
    "  vantro --version                print the version\n"
    "  vantro --help                   the subcommands for managing servers from a terminal\n";

// argv[2] is the command name and argv[3] the optional arguments. Usage errors exit with 2, a
// failing command with 1, and success with 0 after the result is printed.
int run_call(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::fputs("vantro call needs a command name and at most one JSON object of arguments.\n", stderr);
        return 2;
    }
    std::string_view name = argv[2];
    // Without an arguments argument the command gets an empty object.
    std::string_view args_text = argc == 4 ? std::string_view(argv[3]) : std::string_view("{}");

    // A command that asks for a folder reads the answer from standard input here.
    vantro::StdinFolderPicker picker;
    vantro::CommandTable table(vantro::Services{.folder_picker = &picker});
    vantro::register_all_commands(table);
    if (!table.contains(name)) {
        // The error lists every registered name, comma-separated, so a typo can be corrected from
        // the message alone.
        std::string message = vantro::unknown_command_message(name) + ". Known commands: ";
        bool first = true;
        for (const auto& known : table.names()) {
            message += first ? "" : ", ";
            message += known;
            first = false;
        }
        print_error_line(message + ".");
        return 2;
    }
    auto args = vantro::json::parse(args_text);
    if (!args || !args->is_object()) {
        // Valid JSON that is not an object has no parse detail, so only the bare sentence is
        // printed.
        print_error_line("The arguments must be one JSON object" + (args ? "" : ": " + args.error().detail()) + ".");
        return 2;
    }
    auto result = table.call(name, *args);
    if (!result) {
        print_error_line(result.error());
        return 1;
    }
    // The result is written compactly as a single line, followed by a newline.
    std::string out = vantro::json::write_compact(*result);
    out.push_back('\n');
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // An empty view when no argument was given.
    std::string_view first = argc > 1 ? std::string_view(argv[1]) : std::string_view();
    if (first == "--version") {
        std::puts("Vantro " VANTRO_VERSION);
        return 0;
    }
    if (first == "call") return run_call(argc, argv);
    if (vantro::cli::is_subcommand(first)) return vantro::cli::run(argc, argv);
#ifdef VANTRO_HAVE_SERVE
    // Any first argument not handled above goes to the shell, which receives argc and argv
    // unchanged.
    return vantro::shell::run_app(argc, argv);
#else
    std::fputs(kUsage.data(), stderr);
    return 2;
#endif
}
