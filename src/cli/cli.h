#pragma once
// The command line for people: `vantro list`, `vantro add` and the rest, over
// the same command table as the window.
#include <string_view>

namespace vantro::cli {

// Whether `word`, the first argument, starts a subcommand of this command line
// (or asks for its help).
bool is_subcommand(std::string_view word);

// Parses, asks, runs and prints; the exit status.
int run(int argc, char** argv);

}  // namespace vantro::cli
