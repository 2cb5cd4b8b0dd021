#include "app/server_commands.h"

#include <string_view>

#include "app/commands.h"
#include "app/consent.h"
#include "config/backups.h"
#include "config/server_changes.h"
#include "config/server_map.h"
#include "config/vscode_inputs.h"

namespace vantro {
namespace {

Result<json::Value> nothing(Status status) {
    if (!status) return fail(std::move(status).error());
    return json::Value(nullptr);
}

Result<json::Value> list_servers(const CommandArgs& args) {
    json::Array rows = VANTRO_TRY(config::list_servers(args.target()));
    return json::Value(std::move(rows));
}

Result<json::Value> set_enabled(const CommandArgs& args) {
    return nothing(config::set_enabled(args.target(), args.string("name"), args.boolean("enabled")));
}

Result<json::Value> save_server(const CommandArgs& args) {
    return nothing(config::save_server(args.target(), args.optional_string("originalName"), args.string("name"),
                                       args.any("entry")));
}

Result<json::Value> import_servers(const CommandArgs& args) {
    json::Array outcomes = VANTRO_TRY(config::import_servers(args.target(), args.object("servers")));
    return json::Value(std::move(outcomes));
}

Result<json::Value> delete_server(const CommandArgs& args) {
    return nothing(config::delete_server(args.target(), args.string("name")));
}

Result<json::Value> list_backups(const CommandArgs& args) {
    const auto backups = VANTRO_TRY(config::list_backup_files(args.target().backup_dir));
    json::Array rows;
    rows.reserve(backups.size());
    for (const auto& backup : backups) rows.push_back(config::to_json(backup));
    return json::Value(std::move(rows));
}

Result<json::Value> restore_backup(const CommandArgs& args) {
    return nothing(config::restore_backup(args.target(), args.string("fileName")));
}

// Only VS Code has input prompts: any other target answers 0 without asking
// for consent or looking at a file, so the page may call it for every paste.
Result<json::Value> add_vscode_inputs(const CommandArgs& args) {
    const std::string& client = args.string("client");
    if (!client.starts_with("vscode")) return json::Value(0);
    const ResolvedTarget target = VANTRO_TRY(require_access(client));
    const std::uint64_t added = VANTRO_TRY(config::add_vscode_inputs(target, args.array("inputs")));
    return json::Value(added);
}

}  // namespace

void register_server_commands(CommandTable& table) {
    constexpr ArgSpec client{"client", ArgType::String};
    table.add({.name = "list_servers", .args = {client}, .gate = Gate::RequireAccess, .run = list_servers});
    table.add({.name = "set_enabled",
               .args = {client, {"name", ArgType::String}, {"enabled", ArgType::Bool}},
               .gate = Gate::RequireAccess,
               .run = set_enabled});
    table.add({.name = "save_server",
               .args = {client,
                        {"originalName", ArgType::OptionalString},
                        {"name", ArgType::String},
                        {"entry", ArgType::Any}},
               .gate = Gate::RequireAccess,
               .run = save_server});
    table.add({.name = "import_servers",
               .args = {client, {"servers", ArgType::Object}},
               .gate = Gate::RequireAccess,
               .run = import_servers});
    table.add({.name = "delete_server",
               .args = {client, {"name", ArgType::String}},
               .gate = Gate::RequireAccess,
               .run = delete_server});
    table.add({.name = "list_backups", .args = {client}, .gate = Gate::RequireAccess, .run = list_backups});
    table.add({.name = "restore_backup",
               .args = {client, {"fileName", ArgType::String}},
               .gate = Gate::RequireAccess,
               .run = restore_backup});
    // Gated inside: only targets that begin with "vscode" need consent.
    table.add({.name = "add_vscode_inputs",
               .args = {client, {"inputs", ArgType::Array}},
               .gate = Gate::None,
               .run = add_vscode_inputs});
}

}  // namespace vantro
