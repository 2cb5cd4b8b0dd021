#pragma once
// Every allowed client's servers in every scope Vantro knows, in one answer.
#include <string>
#include <vector>

#include "config/client_files.h"
#include "lib/json.h"

namespace vantro {

class CommandTable;

// One place whose servers the overview lists: a client's user scope, or one
// of its project scopes.
struct OverviewScope {
    std::string target;        // the `client` argument of the per-client commands
    std::string scope;         // "user", "local" or "project"
    std::string project_path;  // empty for the user scope
};

// The scopes of one client that the overview reads, user scope first, given
// the projects Claude Code knows.
std::vector<OverviewScope> overview_scopes(ClientId id, const std::vector<std::string>& claude_code_projects);

// The answer of servers_overview: per client in the usual order, either its
// scopes with the rows list_servers gives for each, or that it was not allowed.
json::Value servers_overview();

void register_overview_commands(CommandTable& table);

}  // namespace vantro
