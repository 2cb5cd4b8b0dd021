#pragma once
// The server test command.
#include "app/commands.h"

namespace vantro {

// test_server: { entry: any JSON } → the test's result record.
void register_probe_commands(CommandTable& table);

}  // namespace vantro
