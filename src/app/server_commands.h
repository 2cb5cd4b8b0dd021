#pragma once
// The page's commands for a target's servers, their backups and VS Code's
// input prompts.

namespace vantro {

class CommandTable;

void register_server_commands(CommandTable& table);

}  // namespace vantro
