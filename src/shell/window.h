#pragma once
// The application window: the embedded page in a web view, with the command
// bridge, the clipboard, the folder picker and the link opener.
namespace vantro::shell {

// Runs until the window is closed; returns the exit status.
int run_window(int argc, char** argv);

}  // namespace vantro::shell
