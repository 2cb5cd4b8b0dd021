// The whole command table in one place: every module that owns commands
// registers them here.
#include "app/commands.h"
#include "app/consent.h"
#include "app/entry_commands.h"
#include "app/overview_commands.h"
#include "app/probe_commands.h"
#include "app/server_commands.h"
#include "app/system_commands.h"

namespace vantro {

void register_all_commands(CommandTable& table) {
    register_consent_commands(table);
    register_server_commands(table);
    register_probe_commands(table);
    register_system_commands(table);
    register_entry_commands(table);
    register_overview_commands(table);
}

}  // namespace vantro
