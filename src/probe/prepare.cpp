#include "probe/prepare.h"

#include <cstdlib>

#include "lib/targets.h"
#include "lib/utf8.h"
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

constexpr std::string_view kDefaultShell = "/bin/zsh";
constexpr std::string_view kFixedFolders[] = {"/opt/homebrew/bin", "/usr/local/bin", "/usr/bin",
                                              "/bin",              "/usr/sbin",      "/sbin"};
constexpr std::string_view kHomeFolders[] = {".local/bin", ".cargo/bin", ".volta/bin", ".bun/bin"};

// A value that refers to itself would expand forever; past this many
// ${env:…} replacements the rest of the text stays as it is.
constexpr int kMaxEnvReplacements = 64;

// The variable's value when it is set and valid UTF-8.
std::optional<std::string> utf8_variable(std::string_view name) {
    if (name.empty() || name.find_first_of(std::string_view("=\0", 2)) != std::string_view::npos)
        return std::nullopt;
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr || !utf8::is_valid(value)) return std::nullopt;
    return std::string(value);
}

std::optional<std::string> home_text() {
    if (auto home = home_folder()) return home->string();
    return std::nullopt;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    std::size_t position = 0;
    while ((position = text.find(from, position)) != std::string::npos) {
        text.replace(position, from.size(), to);
        position += to.size();
    }
}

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
    if (command == nullptr || !command->is_string()) return Refused{std::string(kNoCommand)};

    StdioLaunch launch;
    launch.program = expand_editor_variables(command->as_string());
    if (const json::Value* args = entry.find("args"); args != nullptr && args->is_array()) {
        for (const auto& argument : args->as_array())
            if (argument.is_string()) launch.arguments.push_back(expand_editor_variables(argument.as_string()));
    }
    launch.environment_overrides.emplace_back("PATH", tool_search_path());
    if (const json::Value* env = entry.find("env"); env != nullptr && env->is_object()) {
        for (const auto& member : env->as_object())
            if (member.value.is_string())
                launch.environment_overrides.emplace_back(member.key,
                                                          expand_editor_variables(member.value.as_string()));
    }
    return launch;
}

void append_pieces(std::vector<std::string>& candidates, std::string_view text) {
    std::size_t start = 0;
    for (;;) {
        std::size_t end = text.find(':', start);
        candidates.emplace_back(text.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) return;
        start = end + 1;
    }
}

}  // namespace

ProbeTarget prepare_probe(const json::Value& entry) {
    if (mentions_input_prompt(entry)) return Refused{std::string(kInputPromptRefusal)};
    if (entry.find("command") != nullptr) return prepare_local(entry);

    const json::Value* url = entry.find("url");
    if (url == nullptr) url = entry.find("httpUrl");
    if (url == nullptr || !url->is_string()) return prepare_local(entry);

    if (const json::Value* type = entry.find("type"); type != nullptr && type->is_string()) {
        if (type->as_string() == "ws") return Refused{std::string(kWebSocketRefusal)};
        if (type->as_string() == "sse") return Refused{std::string(kSseRefusal)};
    }
    HttpEndpoint endpoint;
    endpoint.url = expand_environment_references(url->as_string());
    if (const json::Value* headers = entry.find("headers"); headers != nullptr && headers->is_object()) {
        for (const auto& member : headers->as_object())
            if (member.value.is_string())
                endpoint.headers.emplace_back(member.key, expand_environment_references(member.value.as_string()));
    }
    return endpoint;
}

std::string expand_editor_variables(std::string_view input) {
    std::string text(input);
    if (text.find("${") == std::string::npos) return text;
    replace_all(text, "${userHome}", home_text().value_or(""));
    replace_all(text, "${pathSeparator}", "/");
    replace_all(text, "${/}", "/");

    constexpr std::string_view kEnvPrefix = "${env:";
    for (int replaced = 0; replaced < kMaxEnvReplacements; ++replaced) {
        std::size_t start = text.find(kEnvPrefix);
        if (start == std::string::npos) break;
        std::size_t close = text.find('}', start + kEnvPrefix.size());
        if (close == std::string::npos) break;
        std::string_view name = std::string_view(text).substr(start + kEnvPrefix.size(), close - start - kEnvPrefix.size());
        text.replace(start, close + 1 - start, utf8_variable(name).value_or(""));
    }
    return text;
}

std::string expand_environment_references(std::string_view input) {
    const std::string text = expand_editor_variables(input);
    std::string out;
    std::size_t position = 0;
    while (position < text.size()) {
        std::size_t start = text.find("${", position);
        if (start == std::string::npos) break;
        out.append(text, position, start - position);
        std::size_t close = text.find('}', start + 2);
        if (close == std::string::npos) {
            position = start;
            break;
        }
        std::string_view inside = std::string_view(text).substr(start + 2, close - start - 2);
        std::size_t split = inside.find(":-");
        std::string_view name = split == std::string_view::npos ? inside : inside.substr(0, split);
        std::optional<std::string> value = utf8_variable(name);
        if (value && !value->empty()) out += *value;
        else if (split != std::string_view::npos) out.append(inside.substr(split + 2));
        else out.append(text, start, close + 1 - start);
        position = close + 1;
    }
    if (position < text.size()) out.append(text, position, std::string::npos);
    return out;
}

std::string combine_search_path(std::optional<std::string_view> shell_output, std::optional<std::string> home,
                                std::optional<std::string> own_path) {
    std::vector<std::string> candidates;
    if (shell_output) append_pieces(candidates, *shell_output);
    for (std::string_view folder : kFixedFolders) candidates.emplace_back(folder);
    const std::filesystem::path base = home ? std::filesystem::path(*home) : std::filesystem::path(".");
    for (std::string_view folder : kHomeFolders) candidates.push_back((base / folder).string());
    if (own_path) append_pieces(candidates, *own_path);

    std::string joined;
    std::vector<std::string_view> taken;
    for (const auto& candidate : candidates) {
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

std::string compute_search_path() {
    platform::LaunchRequest login_shell;
    login_shell.program = utf8_variable("SHELL").value_or(std::string(kDefaultShell));
    login_shell.arguments = {"-lc", "printf %s \"$PATH\""};
    std::optional<std::string> shell_output;
    if (auto run = platform::run_to_completion(login_shell)) shell_output = utf8::replace_invalid(run->output);
    return combine_search_path(shell_output, home_text(), utf8_variable("PATH"));
}

const std::string& tool_search_path() {
    static ComputedOnce kept(compute_search_path);
    return kept.value();
}

}  // namespace vantro::probe
