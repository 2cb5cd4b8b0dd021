#pragma once
// What every subcommand shares: the command table, the consent question,
// the y/N confirmation, and the places (targets) that servers are read from.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/commands.h"
#include "cli/output.h"
#include "lib/json.h"
#include "lib/result.h"

namespace vantro::cli {

// The exit statuses of the command line.
inline constexpr int kSuccess = 0, kFailure = 1, kUsage = 2;

// A failure with its exit status; the text is one sentence for the user.
struct Problem {
    int status = kFailure;
    std::string text;
};

// A client target in full: "cursor", "claude-code:local:/home/ann/app".
struct Place {
    std::string target;
    std::string client;
    std::string scope;    // "user", "local" or "project"
    std::string project;  // empty for "user"

    // "user", "local ~/app", "project ~/app"
    std::string scope_text() const;
};

Place place_of(std::string_view target);
// A target as the user typed it, in full: the scope "user" dropped, a missing
// project folder taken to be the current one and a relative one made absolute
// from there.
std::string full_target(std::string_view typed);
bool is_shared(const Place& place);

std::string current_folder();
// The client keeps a settings file of its own in the folder.
bool is_project_of(std::string_view client, const std::string& folder);

std::string_view client_label(std::string_view client);
// "Cursor" or "Claude Code (local, ~/app)".
std::string place_label(const Place& place);

// The one refusal when a client was not allowed.
std::string not_allowed_message(std::string_view client);

class Session {
public:
    Session();

    // The command's result; a client that was not allowed is asked about on
    // a terminal (once) and refused otherwise.
    Result<json::Value> call(std::string_view name, json::Object args);
    // Without the consent question, for reads that only look.
    Result<json::Value> call_quietly(std::string_view name, json::Object args) const;

    // Standard input and standard error are a terminal: questions can be asked.
    bool interactive() const { return interactive_; }
    // On a terminal, asks and answers whether the user said yes; elsewhere,
    // or with `assume_yes`, yes.
    bool confirm(std::string_view question, bool assume_yes) const;

    // Every allowed client's user scope, then the project scopes of the
    // current folder where it is a project (every remembered project with
    // `all`).
    std::vector<Place> default_places(bool all);
    std::vector<std::string> allowed_clients();

    // The rows of list_servers for a place.
    Result<json::Array> servers(const Place& place);
    // The row of `name` in the place, if it is there.
    Result<std::optional<json::Object>> find_server(const Place& place, std::string_view name);
    // The entry of a row in the generic form.
    json::Object generic_entry(const Place& place, const json::Object& row) const;

    const Style& style() const { return style_; }

private:
    CommandTable table_;
    bool interactive_ = false;
    Style style_;
    std::vector<std::string> asked_;  // clients already asked about in this run
};

}  // namespace vantro::cli
