#pragma once
// The user's terminal, for the command line: whether a stream is one, how
// wide it is, and questions read from it with or without echo.
#include <optional>
#include <string>
#include <string_view>

namespace vantro::platform {

enum class Stream { In, Out, Err };

bool is_terminal(Stream stream);
// The width of the terminal on standard output; nothing when it is no terminal.
std::optional<int> terminal_columns();

// Writes the prompt to standard error and reads one line from standard input
// without its line break; nothing at end of input. With `hidden` the typed
// characters are not echoed (the terminal's echo is restored afterwards).
std::optional<std::string> ask_line(std::string_view prompt, bool hidden = false);

}  // namespace vantro::platform
