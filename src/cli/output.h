#pragma once
// How the command line prints: texts made safe for a terminal, colour only
// where it is wanted, tables that fit the terminal, entries with their
// secrets masked.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/json.h"

namespace vantro::cli {

// Control characters shown as escapes so that none reaches the terminal raw;
// line breaks and tabs stay, invalid UTF-8 is shown byte by byte.
std::string visible_text(std::string_view text);
// The text and a line break on standard error.
void print_error_line(std::string_view text);
// A command's error text as one sentence: "ACCESS_NOT_GRANTED" never reaches
// the user, and a final full stop is added where it lacks one.
std::string sentence(std::string_view text);

void print_out(std::string_view text);

enum class Colour { None, Bold, Dim, Green, Yellow, Red };

struct Style {
    bool colour = false;
    std::optional<int> columns;  // the terminal's width; nothing: never cut

    // Standard output's own: colour on a terminal unless NO_COLOR is set (or
    // TERM is "dumb").
    static Style of_stdout();
    std::string paint(std::string_view text, Colour colour) const;
};

struct Cell {
    std::string text;
    Colour colour = Colour::None;
};

// Left-aligned columns two spaces apart, with a bold heading row. When the
// terminal is narrower than the table, the widest columns are cut (with "…"),
// none below a few characters.
std::string format_table(const std::vector<std::string>& headings, const std::vector<std::vector<Cell>>& rows,
                         const Style& style);

// The number of terminal cells a UTF-8 text takes, counting every code point
// as one.
std::size_t display_width(std::string_view text);

// The home folder written as "~".
std::string home_short(std::string_view path);

// "****" for values of secret-looking keys of env, headers and the like, for
// the argument after a secret-looking option, for KEY=VALUE and "Name: value"
// arguments with a secret-looking key, and for such query parameters of a URL.
json::Value masked_entry(const json::Value& entry);
std::string masked_url(std::string_view url);
std::vector<std::string> masked_args(const std::vector<std::string>& args);

// Words joined by spaces, quoted where the shell would split or expand them.
std::string shell_words(const std::vector<std::string>& words);

}  // namespace vantro::cli
