// Entry point: the window (no arguments), `vantro serve`, `vantro call`.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <string_view>

#include "app/commands.h"
#include "lib/json.h"
#include "lib/utf8.h"
#include "platform/folder_picker.h"
#ifdef VANTRO_HAVE_SERVE
#include "shell/app.h"
#endif

namespace {

constexpr std::string_view kUsage =
    "Usage:\n"
    "  vantro                          open the window\n"
    "  vantro serve [--port N]         serve the interface to a browser on 127.0.0.1\n"
    "  vantro call COMMAND [ARGS_JSON] run one command and print its JSON result\n"
    "  vantro --version                print the version\n";

// Error texts may carry what a server or a file said: write all of it, NUL
// bytes included, with control characters shown as escapes so that none
// reaches the terminal raw. Line breaks and tabs stay as they are.
std::string visible_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        vantro::utf8::Decoded decoded = vantro::utf8::decode(text, at);
        char32_t c = decoded.code_point;
        if (!decoded.valid) {
            for (std::size_t i = 0; i < decoded.length; ++i) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned char>(text[at + i]));
                out.append(escape);
            }
        } else if (c == '\n' || c == '\t' || (c >= 0x20 && c < 0x7F) || c > 0x9F) {
            out.append(text.substr(at, decoded.length));
        } else {
            char escape[8];
            std::snprintf(escape, sizeof escape, c < 0x80 ? "\\x%02X" : "\\u%04X", static_cast<unsigned>(c));
            out.append(escape);
        }
        at += decoded.length;
    }
    return out;
}

void print_error_line(std::string_view text) {
    std::string line = visible_text(text);
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stderr);
}

int run_call(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::fputs("vantro call needs a command name and at most one JSON object of arguments.\n", stderr);
        return 2;
    }
    std::string_view name = argv[2];
    std::string_view args_text = argc == 4 ? std::string_view(argv[3]) : std::string_view("{}");

    vantro::StdinFolderPicker picker;
    vantro::CommandTable table(vantro::Services{.folder_picker = &picker});
    vantro::register_all_commands(table);
    if (!table.contains(name)) {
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
        print_error_line("The arguments must be one JSON object" + (args ? "" : ": " + args.error().detail()) + ".");
        return 2;
    }
    auto result = table.call(name, *args);
    if (!result) {
        print_error_line(result.error());
        return 1;
    }
    std::string out = vantro::json::write_compact(*result);
    out.push_back('\n');
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string_view first = argc > 1 ? std::string_view(argv[1]) : std::string_view();
    if (first == "--version") {
        std::puts("Vantro " VANTRO_VERSION);
        return 0;
    }
    if (first == "call") return run_call(argc, argv);
    if (first == "--help" || first == "-h") {
        std::fputs(kUsage.data(), stdout);
        return 0;
    }
#ifdef VANTRO_HAVE_SERVE
    return vantro::shell::run_app(argc, argv);
#else
    std::fputs(kUsage.data(), stderr);
    return 2;
#endif
}
