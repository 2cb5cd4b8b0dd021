#include "shell/app.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string_view>

#include "app/migrate.h"
#include "lib/os_error.h"
#include "shell/serve.h"

namespace vantro::shell {
namespace {

// The window lives in its own executable, so that `vantro call` and `vantro
// serve` never load GTK and WebKit (well over a hundred shared libraries, most
// of a command's start-up time). It sits beside this one in the build folder
// and in the libexec folder once installed.
int exec_window(char** argv) {
    std::error_code error;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        std::fprintf(stderr, "Could not start the window: %s\n", os_error_text(error).c_str());
        return 1;
    }
    std::string window = (self.parent_path() / "vantro-window").string();
#ifdef VANTRO_WINDOW_FROM_BINDIR
    if (::access(window.c_str(), X_OK) != 0)
        window = (self.parent_path() / VANTRO_WINDOW_FROM_BINDIR).lexically_normal().string();
#endif
    ::execv(window.c_str(), argv);
    std::fprintf(stderr, "Could not start the window (%s): %s\n", window.c_str(), os_error_text(errno).c_str());
    return 1;
}

}  // namespace

int run_app(int argc, char** argv) {
    std::string_view command = argc > 1 ? std::string_view(argv[1]) : std::string_view();
    if (command == "serve") {
        migrate_legacy_data_folder();
        return run_serve(argc, argv);
    }
    if (argc > 1 && !command.starts_with("--")) {  // GTK takes its own options (--display, ...)
        std::fprintf(stderr, "Unknown command \"%s\". Run vantro --help for the list.\n", argv[1]);
        return 2;
    }
    return exec_window(argv);
}

}  // namespace vantro::shell
