#include "app/probe_commands.h"

#include "probe/probe.h"

namespace vantro {

void register_probe_commands(CommandTable& table) {
    table.add(Command{
        .name = "test_server",
        .args = {{"entry", ArgType::Any}},
        .gate = Gate::None,
        .run = [](const CommandArgs& args) -> Result<json::Value> { return probe::test_server(args.any("entry")); },
    });
}

}  // namespace vantro
