#pragma once
// The window and `vantro serve`: the two transports that need the page.
namespace vantro::shell {

// Runs the window (no arguments) or `vantro serve`; returns the exit status.
int run_app(int argc, char** argv);

}  // namespace vantro::shell
