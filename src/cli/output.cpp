/*
 * Prepares text for the terminal and masks secrets before they are shown. visible_text escapes
 * control characters and broken UTF-8, and display_width counts one cell per code point; cut_to
 * and format_table use both to fit table columns to the terminal. Style decides once whether
 * stdout gets ANSI colour, and paint applies it. masked_args, masked_url and masked_entry replace
 * values under keys that config::is_secret_key accepts with a fixed mask, with masked_entry
 * passing nested maps, string arrays and URL fields to the others. shell_words quotes words so a
 * command can be pasted into a shell.
 */
#include "cli/output.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <numeric>

#include "config/credentials.h"
#include "lib/utf8.h"
#include "platform/terminal.h"

namespace vantro::cli {
namespace {

// Shown in place of every masked value, whatever the value's length.
constexpr std::string_view kMask = "****";

// ANSI SGR codes; the final return covers a value outside the enum.
std::string_view colour_code(Colour colour) {
    switch (colour) {
        case Colour::None:
            return "";
        case Colour::Bold:
            return "\x1b[1m";
        case Colour::Dim:
            return "\x1b[2m";
        case Colour::Green:
            return "\x1b[32m";
        case Colour::Yellow:
            return "\x1b[33m";
        case Colour::Red:
            return "\x1b[31m";
    }
    return "";
}

// The longest prefix of whole code points that fits `width` cells, with "…"
// in the last cell when anything was cut.
std::string cut_to(std::string_view text, std::size_t width) {
    if (display_width(text) <= width) return std::string(text);
    // With zero cells there is no room even for the ellipsis.
    if (width == 0) return {};
    std::string out;
    std::size_t cells = 0;
    // Stops one cell short so the ellipsis fits: "abcdefgh" at width 5 copies "abcd" and returns
    // "abcd…", five cells.
    for (std::size_t at = 0; at < text.size() && cells + 1 < width;) {
        const auto decoded = utf8::decode(text, at);
        out.append(text.substr(at, decoded.length));
        at += decoded.length;
        ++cells;
    }
    return out + "…";
}

// The whole word, dashes included, goes to is_secret_key.
bool secret_flag(std::string_view word) {
    return word.starts_with("-") && config::is_secret_key(word);
}

// "Authorization: Bearer x" and "API_KEY=x" with their value masked.
std::optional<std::string> masked_pair(std::string_view word) {
    // ": " is tried before "=". The first separator with a space-free key before it decides the
    // result, so a key that isn't secret returns nullopt without trying "=". "--api-key=x" is
    // checked as "api-key".
    for (std::string_view separator : {std::string_view(": "), std::string_view("=")}) {
        const auto at = word.find(separator);
        if (at == std::string_view::npos || at == 0) continue;
        const std::string_view key = word.substr(0, at);
        if (key.find(' ') != std::string_view::npos) continue;
        if (config::is_secret_key(key.starts_with("--") ? key.substr(2) : key))
            return std::string(word.substr(0, at + separator.size())) + std::string(kMask);
        return std::nullopt;
    }
    return std::nullopt;
}

// Only string values under secret keys are masked; numbers, arrays and nested objects are kept as
// they are.
json::Object masked_map(const json::Object& map) {
    json::Object out;
    for (const auto& [key, value] : map)
        out.set(key, value.is_string() && config::is_secret_key(key) ? json::Value(kMask) : value);
    return out;
}

}  // namespace

std::string visible_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        utf8::Decoded decoded = utf8::decode(text, at);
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

// Trims trailing newlines and spaces, then adds a full stop unless ".", "!" or "?" already ends
// the text: "failed\n" becomes "failed.". Empty input stays empty.
std::string sentence(std::string_view text) {
    std::string out(text);
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    if (!out.empty() && out.back() != '.' && out.back() != '!' && out.back() != '?') out.push_back('.');
    return out;
}

void print_out(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
}

// Colour is used only when stdout is a terminal, NO_COLOR is unset or empty, and TERM isn't
// "dumb". columns may be unset, and then format_table never shrinks columns.
Style Style::of_stdout() {
    Style style;
    style.columns = platform::terminal_columns();
    const char* no_colour = std::getenv("NO_COLOR");
    const char* term = std::getenv("TERM");
    style.colour = platform::is_terminal(platform::Stream::Out) && (no_colour == nullptr || *no_colour == '\0') &&
                   !(term != nullptr && std::string_view(term) == "dumb");
    return style;
}

std::string Style::paint(std::string_view text, Colour colour_wanted) const {
    // Empty text gets no codes; otherwise every painted piece ends with its own reset.
    if (!colour || colour_wanted == Colour::None || text.empty()) return std::string(text);
    return std::string(colour_code(colour_wanted)) + std::string(text) + "\x1b[0m";
}

// Each decoded code point counts as one cell, whatever its real width on screen.
std::size_t display_width(std::string_view text) {
    std::size_t cells = 0;
    for (std::size_t at = 0; at < text.size();) {
        at += utf8::decode(text, at).length;
        ++cells;
    }
    return cells;
}

// Widths are measured on escaped cell text, the same text that is printed. A short row is padded
// with empty cells, and cells past the headings are ignored.
std::string format_table(const std::vector<std::string>& headings, const std::vector<std::vector<Cell>>& rows,
                         const Style& style) {
    const std::size_t count = headings.size();
    constexpr std::size_t kGap = 2, kNarrowest = 4;
    std::vector<std::size_t> widths(count);
    for (std::size_t i = 0; i < count; ++i) widths[i] = display_width(headings[i]);
    for (const auto& row : rows)
        for (std::size_t i = 0; i < count && i < row.size(); ++i)
            widths[i] = std::max(widths[i], display_width(visible_text(row[i].text)));

    if (style.columns) {
        // The widest column gives a cell at a time, so that long commands and
        // names are cut before short columns lose anything.
        const std::size_t available = static_cast<std::size_t>(std::max(*style.columns, 20));
        std::size_t total = std::accumulate(widths.begin(), widths.end(), std::size_t{0}) + kGap * (count - 1);
        // Example: 30 columns with widths 10 and 25 gives a total of 37, so the second column
        // loses 7 cells and ends at 18. On a tie the later column shrinks. The loop stops early
        // once every column is at 4 cells or fewer, even if the table is still too wide.
        while (total > available) {
            std::size_t widest = count;
            for (std::size_t i = 0; i < count; ++i)
                if (widths[i] > kNarrowest && (widest == count || widths[i] >= widths[widest])) widest = i;
            if (widest == count) break;
            --widths[widest];
            --total;
        }
    }

    std::string out;
    auto add_line = [&](const std::vector<Cell>& cells) {
        std::string line;
        for (std::size_t i = 0; i < count; ++i) {
            const std::string text = cut_to(i < cells.size() ? visible_text(cells[i].text) : "", widths[i]);
            line += style.paint(text, i < cells.size() ? cells[i].colour : Colour::None);
            // Pads by the width of the cut text. The last column gets no padding, and trailing
            // spaces are trimmed below.
            if (i + 1 < count) line.append(widths[i] - display_width(text) + kGap, ' ');
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out += line + "\n";
    };
    std::vector<Cell> heading_cells;
    // Headings are always bold.
    for (const auto& heading : headings) heading_cells.push_back({heading, Colour::Bold});
    add_line(heading_cells);
    for (const auto& row : rows) add_line(row);
    return out;
}

std::string home_short(std::string_view path) {
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') return std::string(path);
    std::string_view prefix = home;
    // Matches only at a path component boundary: with HOME=/home/a, "/home/a/x" becomes "~/x" but
    // "/home/ab" is kept.
    if (path.starts_with(prefix) && (path.size() == prefix.size() || path[prefix.size()] == '/'))
        return "~" + std::string(path.substr(prefix.size()));
    return std::string(path);
}

std::vector<std::string> masked_args(const std::vector<std::string>& args) {
    std::vector<std::string> out;
    out.reserve(args.size());
    bool after_secret_flag = false;
    for (const auto& arg : args) {
        // A secret flag without "=" masks the next word: ["--token", "abc"] becomes ["--token",
        // "****"]. If that next word starts with "-", it is handled as a flag instead.
        if (after_secret_flag && !arg.starts_with("-")) {
            out.emplace_back(kMask);
            after_secret_flag = false;
            continue;
        }
        // Recomputed for every word that isn't masked, so only the word right after the flag
        // counts as its value.
        after_secret_flag = secret_flag(arg) && arg.find('=') == std::string::npos;
        if (arg.starts_with("http://") || arg.starts_with("https://")) {
            out.push_back(masked_url(arg));
        } else if (auto masked = masked_pair(arg)) {
            out.push_back(std::move(*masked));
        } else {
            out.push_back(arg);
        }
    }
    return out;
}

// Only the query string is examined. Each "&"-separated pair whose key is secret keeps its key and
// gets the mask as its value; order and empty pairs are preserved. A URL with no "?" is returned
// unchanged.
std::string masked_url(std::string_view url) {
    const auto query = url.find('?');
    if (query == std::string_view::npos) return std::string(url);
    std::string out(url.substr(0, query + 1));
    std::string_view rest = url.substr(query + 1);
    bool first = true;
    while (true) {
        const auto amp = rest.find('&');
        std::string_view pair = rest.substr(0, amp);
        if (!first) out.push_back('&');
        first = false;
        const auto equals = pair.find('=');
        if (equals != std::string_view::npos && config::is_secret_key(pair.substr(0, equals)))
            out += std::string(pair.substr(0, equals + 1)) + std::string(kMask);
        else
            out += pair;
        if (amp == std::string_view::npos) break;
        rest.remove_prefix(amp + 1);
    }
    return out;
}

json::Value masked_entry(const json::Value& entry) {
    if (!entry.is_object()) return entry;
    json::Object out;
    for (const auto& [key, value] : entry.as_object()) {
        // Nested objects such as env or headers are masked as maps, except under "args", which is
        // copied as is. Arrays made only of strings are masked as argument lists.
        if (value.is_object() && key != "args") {
            out.set(key, masked_map(value.as_object()));
        } else if (value.is_array() && std::ranges::all_of(value.as_array(), &json::Value::is_string)) {
            std::vector<std::string> words;
            for (const auto& word : value.as_array()) words.push_back(word.as_string());
            json::Array masked;
            for (auto& word : masked_args(words)) masked.emplace_back(std::move(word));
            out.set(key, std::move(masked));
        } else if (value.is_string() && (key == "url" || key == "serverUrl" || key == "httpUrl")) {
            out.set(key, masked_url(value.as_string()));
        } else if (value.is_string() && config::is_secret_key(key)) {
            out.set(key, kMask);
        } else {
            out.set(key, value);
        }
    }
    return out;
}

std::string shell_words(const std::vector<std::string>& words) {
    std::string out;
    for (const auto& word : words) {
        if (!out.empty()) out.push_back(' ');
        // Words without shell-special characters stay bare. An empty word is always quoted and
        // becomes ''.
        const bool plain = !word.empty() && word.find_first_of(" \t\n'\"\\$`*?[]{}()<>|&;#~!") == std::string::npos;
        if (plain) {
            out += word;
            continue;
        }
        out.push_back('\'');
        for (char c : word) {
            // A quote closes the quoted string, adds an escaped quote, and reopens: it's becomes
            // 'it'\''s'.
            if (c == '\'')
                out += "'\\''";
            else
                out.push_back(c);
        }
        out.push_back('\'');
    }
    return out;
}

}  // namespace vantro::cli
