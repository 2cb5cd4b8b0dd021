// The whole command table in one place: every module that owns commands
// registers them here.
#include "lib/commands.h"
#include "lib/consent.h"

namespace vantro {

void register_all_commands(CommandTable& table) {
    register_consent_commands(table);
}

}  // namespace vantro
