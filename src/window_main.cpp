// The application window, started by `vantro` when it is run without a command.
#include "shell/window.h"

int main(int argc, char** argv) { return vantro::shell::run_window(argc, argv); }
