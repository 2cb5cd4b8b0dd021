/*
 * Turns one configuration entry into a probe target: a local program launch, an HTTP endpoint, or
 * a refusal with a message. Entries that mention an input prompt anywhere are refused first; an
 * entry with a "command" key becomes a launch; otherwise a string "url" or "httpUrl" becomes an
 * endpoint unless "type" asks for WebSocket or SSE. Editor references such as ${env:NAME} and
 * ${userHome} are expanded through MarkedText, so text a value inserted is never expanded again;
 * the endpoint side also expands ${NAME} and ${NAME:-default} and records every inserted value and
 * header value as a secret. Local launches get a PATH built once per process from the login
 * shell's output (possibly kept on disk), fixed folders, home folders and the process's own PATH.
 */
#include "probe/prepare.h"

#include <sys/wait.h>

#include <cstdlib>

#include "config/client_files.h"
#include "lib/utf8.h"
#include "probe/kept_search_path.h"
#include "probe/text.h"

namespace vantro::probe {
namespace {

constexpr std::string_view kInputPromptRefusal =
    "This server uses a VS Code password prompt (${input:…}). VS Code asks for it when the server "
    "starts, so it can't be tested here. Start it from VS Code's MCP: List Servers.";
constexpr std::string_view kWebSocketRefusal = "Testing WebSocket servers isn't supported yet.";
constexpr std::string_view kSseRefusal =
    "Testing SSE servers isn't supported. SSE is deprecated; use \"type\": \"http\" if the server offers it.";
constexpr std::string_view kNoCommand = "No command";

// Used when $SHELL is unset or not valid UTF-8.
constexpr std::string_view kDefaultShell = "/bin/zsh";
// These come after the shell's own folders and before the home folders and this process's PATH;
// since the first copy of a folder wins, the order sets precedence.
constexpr std::string_view kFixedFolders[] = {"/opt/homebrew/bin", "/usr/local/bin", "/usr/bin",
                                              "/bin",              "/usr/sbin",      "/sbin"};
// Joined to the home folder, or to "." when there is none.
constexpr std::string_view kHomeFolders[] = {".local/bin", ".cargo/bin", ".volta/bin", ".bun/bin"};

// The variable's value when it is set and valid UTF-8.
std::optional<std::string> utf8_variable(std::string_view name) {
    // An empty name or one holding '=' or a NUL byte cannot name an environment variable: '='
    // separates name from value and a NUL would cut the C string.
    if (name.empty() || name.find_first_of(std::string_view("=\0", 2)) != std::string_view::npos)
        return std::nullopt;
    const char* value = std::getenv(std::string(name).c_str());
    // A value that is not valid UTF-8 is treated as unset.
    if (value == nullptr || !utf8::is_valid(value)) return std::nullopt;
    return std::string(value);
}

std::optional<std::string> home_text() {
    if (auto home = home_folder()) return home->string();
    return std::nullopt;
}

// Text being expanded, with a mark on every byte a reference produced.
// Produced text is never read as a reference (nor as a brace closing one),
// so each reference the entry wrote is expanded exactly once, whatever the
// values contain: a value that names itself is inserted as it is.
class MarkedText {
public:
    // One flag per byte of text, all false at first: everything starts as written text.
    explicit MarkedText(std::string_view text) : text_(text), produced_(text.size(), false) {}

    const std::string& text() const { return text_; }

    // The first occurrence of `what` at or after `from` that is all written text.
    std::size_t find_written(std::string_view what, std::size_t from) const {
        // Searching again from at + 1 also finds matches that overlap a rejected one.
        for (std::size_t at = text_.find(what, from); at != std::string::npos; at = text_.find(what, at + 1)) {
            bool written = true;
            for (std::size_t i = at; i < at + what.size() && written; ++i) written = !produced_[i];
            if (written) return at;
        }
        return std::string::npos;
    }

    // Replaces `length` bytes at `start` by `value`; returns the position after it.
    std::size_t replace(std::size_t start, std::size_t length, std::string_view value) {
        text_.replace(start, length, value);
        const auto first = produced_.begin() + static_cast<std::ptrdiff_t>(start);
        // The flags of the replaced bytes are erased and one true flag per inserted byte is added,
        // keeping produced_ as long as text_; for example, replace(1, 4, "VV") on "a${x}b" gives
        // "aVVb" with flags false, true, true, false.
        produced_.insert(produced_.erase(first, first + static_cast<std::ptrdiff_t>(length)), value.size(), true);
        // Callers continue from here, so the scan never re-reads what was just inserted.
        return start + value.size();
    }

private:
    std::string text_;
    std::vector<bool> produced_;
};

void replace_all(MarkedText& text, std::string_view from, std::string_view to) {
    std::size_t position = 0;
    while ((position = text.find_written(from, position)) != std::string::npos)
        position = text.replace(position, from.size(), to);
}

void note_value(std::vector<std::string>* inserted_values, const std::string& value) {
    // Empty values are skipped, so they never enter the secrets list.
    if (inserted_values != nullptr && !value.empty()) inserted_values->push_back(value);
}

void expand_editor_references(MarkedText& text, std::vector<std::string>* inserted_values) {
    // No "${" at all means there is nothing to expand.
    if (text.text().find("${") == std::string::npos) return;
    // Without a home folder the reference is removed.
    replace_all(text, "${userHome}", home_text().value_or(""));
    replace_all(text, "${pathSeparator}", "/");
    replace_all(text, "${/}", "/");

    constexpr std::string_view kEnvPrefix = "${env:";
    std::size_t position = 0;
    for (;;) {
        const std::size_t start = text.find_written(kEnvPrefix, position);
        if (start == std::string::npos) break;
        // A "}" inside inserted text is ignored, so only a brace the entry wrote closes the
        // reference.
        const std::size_t close = text.find_written("}", start + kEnvPrefix.size());
        if (close == std::string::npos) break;
        // An unset or unusable variable becomes empty text. For example, with A set to "${env:B}",
        // "${env:A}${env:B}" inserts A's value as literal text and then expands the written
        // ${env:B} once.
        const std::string value =
            utf8_variable(
                std::string_view(text.text()).substr(start + kEnvPrefix.size(), close - start - kEnvPrefix.size()))
                .value_or("");
        note_value(inserted_values, value);
        position = text.replace(start, close + 1 - start, value);
    }
}

// What a header value reveals: the whole value, and the credentials after
// a scheme word such as "Bearer" on their own.
void note_header_value(std::vector<std::string>& secrets, std::string_view value) {
    // For example, "Bearer abc" records both "Bearer abc" and "abc"; "abc" alone records only
    // itself.
    constexpr std::string_view kSpace = " \t";
    if (value.empty()) return;
    secrets.emplace_back(value);
    const std::size_t gap = value.find_first_of(kSpace);
    if (gap == std::string_view::npos) return;
    const std::size_t credentials = value.find_first_not_of(kSpace, gap);
    // A value that ends in its first blanks adds no second entry.
    if (credentials != std::string_view::npos) secrets.emplace_back(value.substr(credentials));
}

// Walks arrays and objects recursively, checking object keys as well as values.
bool mentions_input_prompt(const json::Value& value) {
    constexpr std::string_view kMarker = "${input:";
    switch (value.kind()) {
        case json::Kind::String: return value.as_string().find(kMarker) != std::string::npos;
        case json::Kind::Array:
            for (const auto& element : value.as_array())
                if (mentions_input_prompt(element)) return true;
            return false;
        case json::Kind::Object:
            for (const auto& member : value.as_object())
                if (member.key.find(kMarker) != std::string::npos || mentions_input_prompt(member.value)) return true;
            return false;
        default: return false;
    }
}

ProbeTarget prepare_local(const json::Value& entry) {
    const json::Value* command = entry.find("command");
    // A missing or non-string command gives the "No command" refusal.
    if (command == nullptr || !command->is_string()) return Refused{std::string(kNoCommand)};

    StdioLaunch launch;
    // Only editor references are expanded in the command, arguments and environment values; the
    // ${NAME} forms stay as written.
    launch.program = expand_editor_variables(command->as_string());
    if (const json::Value* args = entry.find("args"); args != nullptr && args->is_array()) {
        for (const auto& argument : args->as_array())
            if (argument.is_string()) launch.arguments.push_back(expand_editor_variables(argument.as_string()));
    }
    // The computed PATH is pushed before the entry's own environment pairs.
    launch.environment_overrides.emplace_back("PATH", tool_search_path());
    if (const json::Value* env = entry.find("env"); env != nullptr && env->is_object()) {
        for (const auto& member : env->as_object())
            if (member.value.is_string())
                launch.environment_overrides.emplace_back(member.key,
                                                          expand_editor_variables(member.value.as_string()));
    }
    return launch;
}

// Splits on ':' keeping empty pieces, so "a::b" gives "a", "", "b"; combine_search_path drops the
// empty ones.
void append_pieces(std::vector<std::string>& candidates, std::string_view text) {
    std::size_t start = 0;
    for (;;) {
        std::size_t end = text.find(':', start);
        // With no colon left, npos as the length takes the rest of the text.
        candidates.emplace_back(text.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) return;
        start = end + 1;
    }
}

}  // namespace

ProbeTarget prepare_probe(const json::Value& entry) {
    // Checked before anything else, so such an entry is refused whether it is local or remote.
    if (mentions_input_prompt(entry)) return Refused{std::string(kInputPromptRefusal)};
    // A "command" key of any type makes the entry local, even when it also has a URL.
    if (entry.find("command") != nullptr) return prepare_local(entry);

    const json::Value* url = entry.find("url");
    // "url" is preferred; "httpUrl" is read only when "url" is absent.
    if (url == nullptr) url = entry.find("httpUrl");
    // Without a string URL the entry goes to prepare_local, which refuses it when no string
    // command exists.
    if (url == nullptr || !url->is_string()) return prepare_local(entry);

    if (const json::Value* type = entry.find("type"); type != nullptr && type->is_string()) {
        // Any other type, or none, is probed over HTTP.
        if (type->as_string() == "ws") return Refused{std::string(kWebSocketRefusal)};
        if (type->as_string() == "sse") return Refused{std::string(kSseRefusal)};
    }
    HttpEndpoint endpoint;
    // Values inserted into the URL are recorded as secrets so failure texts can mask them.
    endpoint.url = expand_environment_references(url->as_string(), &endpoint.secrets);
    if (const json::Value* headers = entry.find("headers"); headers != nullptr && headers->is_object()) {
        for (const auto& member : headers->as_object()) {
            if (!member.value.is_string()) continue;
            std::string value = expand_environment_references(member.value.as_string(), &endpoint.secrets);
            // The expanded header value is recorded after any values inserted into it.
            note_header_value(endpoint.secrets, value);
            endpoint.headers.emplace_back(member.key, std::move(value));
        }
    }
    return endpoint;
}

std::string expand_editor_variables(std::string_view input) {
    MarkedText text(input);
    // No list is passed, so inserted values are not recorded.
    expand_editor_references(text, nullptr);
    return text.text();
}

std::string expand_environment_references(std::string_view input, std::vector<std::string>* inserted_values) {
    MarkedText marked(input);
    expand_editor_references(marked, inserted_values);
    const std::string& text = marked.text();
    std::string out;
    std::size_t position = 0;
    while (position < text.size()) {
        std::size_t start = marked.find_written("${", position);
        if (start == std::string::npos) break;
        // Text before the reference is copied unchanged.
        out.append(text, position, start - position);
        std::size_t close = marked.find_written("}", start + 2);
        if (close == std::string::npos) {
            // An unclosed "${" and everything after it are copied verbatim by the append after the
            // loop.
            position = start;
            break;
        }
        std::size_t split = marked.find_written(":-", start + 2);
        // A ":-" beyond the closing brace belongs to later text, not to this reference.
        if (split > close) split = std::string::npos;
        std::string_view name =
            std::string_view(text).substr(start + 2, (split == std::string::npos ? close : split) - start - 2);
        std::optional<std::string> value = utf8_variable(name);
        // An empty value counts as unset: "${TOKEN:-none}" with TOKEN empty or unset gives "none",
        // while "${TOKEN}" unset stays "${TOKEN}".
        if (value && !value->empty()) {
            note_value(inserted_values, *value);
            out += *value;
        } else if (split != std::string::npos) {
            out.append(text, split + 2, close - split - 2);
        } else {
            out.append(text, start, close + 1 - start);
        }
        position = close + 1;
    }
    // Copies what follows the last reference, or the unclosed remainder.
    if (position < text.size()) out.append(text, position, std::string::npos);
    return out;
}

std::string combine_search_path(std::optional<std::string_view> shell_output, std::optional<std::string> home,
                                std::optional<std::string> own_path) {
    // For example, shell output "/a:/usr/bin" and own PATH "/usr/bin:/b" give "/a:/usr/bin", then
    // the other fixed folders and home folders, and "/b" last.
    std::vector<std::string> candidates;
    if (shell_output) append_pieces(candidates, *shell_output);
    for (std::string_view folder : kFixedFolders) candidates.emplace_back(folder);
    const std::filesystem::path base = home ? std::filesystem::path(*home) : std::filesystem::path(".");
    for (std::string_view folder : kHomeFolders) candidates.push_back((base / folder).string());
    if (own_path) append_pieces(candidates, *own_path);

    std::string joined;
    std::vector<std::string_view> taken;
    for (const auto& candidate : candidates) {
        // Empty pieces are skipped, and a folder seen earlier is not added twice, so its first
        // position wins.
        if (candidate.empty()) continue;
        bool seen = false;
        for (std::string_view earlier : taken) seen = seen || earlier == candidate;
        if (seen) continue;
        taken.push_back(candidate);
        if (!joined.empty()) joined.push_back(':');
        joined += candidate;
    }
    return joined;
}

std::string compute_search_path(const std::optional<std::filesystem::path>& kept_file) {
    platform::LaunchRequest login_shell;
    login_shell.program = utf8_variable("SHELL").value_or(std::string(kDefaultShell));
    // "-l" makes it a login shell that reads its profile; printf %s prints PATH without a trailing
    // newline.
    login_shell.arguments = {"-lc", "printf %s \"$PATH\""};
    const auto now = std::chrono::system_clock::now();
    std::string key;
    std::optional<std::string> shell_output;
    if (kept_file) {
        // The key is built only when there is somewhere to keep the output.
        key = shell_key(login_shell.program, shell_startup_files(home_folder()));
        shell_output = read_kept_shell_output(*kept_file, key, now);
    }
    if (!shell_output) {
        // When the shell cannot be run, shell_output stays empty and the path comes from the other
        // sources only.
        if (auto run = platform::run_to_completion(login_shell)) {
            shell_output = utf8::replace_invalid(run->output);
            // A shell that failed may have printed only part of its PATH.
            if (kept_file && WIFEXITED(run->wait_status) && WEXITSTATUS(run->wait_status) == 0)
                keep_shell_output(*kept_file, key, *shell_output, now);
        }
    }
    // This process's own PATH comes last, after every other source.
    return combine_search_path(shell_output, home_text(), utf8_variable("PATH"));
}

std::optional<std::filesystem::path> kept_search_path_file() {
    auto data = app_data_folder();
    // Without an app data folder nothing is kept and the shell runs once per process.
    if (!data) return std::nullopt;
    return *data / "search-path.json";
}

const std::string& tool_search_path() {
    // Computed on the first call and reused for the rest of the process.
    static ComputedOnce kept([] { return compute_search_path(kept_search_path_file()); });
    return kept.value();
}

}  // namespace vantro::probe
