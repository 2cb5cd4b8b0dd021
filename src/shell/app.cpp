#include "shell/app.h"

#include <cstdio>
#include <string_view>

#include "lib/migrate.h"
#include "shell/serve.h"
#include "shell/window.h"

namespace vantro::shell {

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
    return run_window(argc, argv);
}

}  // namespace vantro::shell
