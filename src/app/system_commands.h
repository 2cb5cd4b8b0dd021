#pragma once
// Commands for Claude Desktop (restart, logs, connection status) and for
// showing a client's files in the file manager.

namespace vantro {

class CommandTable;

void register_system_commands(CommandTable& table);

}  // namespace vantro
