#pragma once
// Turns a server entry into what a test uses: a refusal, a local program to
// launch, or a remote endpoint to call. Variable references of the clients'
// settings files are expanded here, and the search path for local servers is
// learned from the user's login shell, kept between runs.
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "lib/json.h"
#include "platform/child_process.h"

namespace vantro::probe {

struct Refused {
    std::string message;
};

struct StdioLaunch {
    std::string program;
    std::vector<std::string> arguments;
    // PATH first, then the entry's env pairs; a later pair wins.
    platform::EnvironmentPairs environment_overrides;
};

using HeaderPairs = std::vector<std::pair<std::string, std::string>>;

struct HttpEndpoint {
    std::string url;
    HeaderPairs headers;
    // Texts that came from variables or header values: masked wherever a
    // message would show them.
    std::vector<std::string> secrets{};
};

using ProbeTarget = std::variant<Refused, StdioLaunch, HttpEndpoint>;

// Reads the environment, and for a local server the kept search path.
ProbeTarget prepare_probe(const json::Value& entry);

// ${userHome}, ${pathSeparator}, ${/} and ${env:NAME}; other references stay.
// Each reference is expanded once; what a value contains is never expanded.
std::string expand_editor_variables(std::string_view text);

// expand_editor_variables, then ${NAME} and ${NAME:-default}. The variables'
// non-empty values that were inserted are added to `inserted_values`.
std::string expand_environment_references(std::string_view text, std::vector<std::string>* inserted_values = nullptr);

// The folders in which local servers' commands are looked up, joined with
// ":". Learned on first use and kept until the application quits; the login
// shell's part is kept in the data folder between runs.
const std::string& tool_search_path();

// The search path from its parts: the login shell's output (nothing when it
// could not be started), the home folder and this process's own PATH.
std::string combine_search_path(std::optional<std::string_view> shell_output, std::optional<std::string> home,
                                std::optional<std::string> own_path);

// Combines the login shell's PATH with the fixed folders. The shell's PATH
// is read from `kept_file` when it holds one for this shell and its current
// start-up files, else the shell is run and, when it exits normally, what it
// printed is kept there.
std::string compute_search_path(const std::optional<std::filesystem::path>& kept_file = std::nullopt);

// search-path.json in the application's data folder.
std::optional<std::filesystem::path> kept_search_path_file();

// Computes a value the first time it is asked for; callers that arrive while
// it is being computed wait for the same value.
class ComputedOnce {
public:
    explicit ComputedOnce(std::function<std::string()> compute) : compute_(std::move(compute)) {}
    const std::string& value() {
        std::call_once(once_, [this] { value_ = compute_(); });
        return value_;
    }

private:
    std::once_flag once_;
    std::function<std::string()> compute_;
    std::string value_;
};

}  // namespace vantro::probe
