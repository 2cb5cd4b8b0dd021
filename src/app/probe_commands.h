#pragma once
// The server test commands.
#include "app/commands.h"

namespace vantro {

// test_server: { entry: any JSON, run?: text } → the test's result record.
// stop_tests: { run } → null; stops the tests of that run, its servers with them.
void register_probe_commands(CommandTable& table);

}  // namespace vantro
