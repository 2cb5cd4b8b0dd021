#pragma once
// The one table of commands that the page may call. Each module registers
// its own commands; the three transports (web view bridge, loopback HTTP
// bridge, `vantro call`) only hand over a name and a JSON argument object.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/targets.h"
#include "lib/json.h"
#include "lib/result.h"

namespace vantro {

class FolderPicker;

enum class ArgType { String, Bool, OptionalString, Unsigned, StringArray, Array, Object, Any };

struct ArgSpec {
    std::string_view key;
    ArgType type;
};

// What is done with the client argument before the work starts.
enum class Gate {
    None,           // no client involved, or the command checks itself
    RequireAccess,  // consent, then target resolution
    ResolveTarget,  // target resolution only
};

// Facilities that differ between the window, `vantro serve` and `vantro call`.
struct Services {
    FolderPicker* folder_picker = nullptr;
};

// Arguments after checking against the command's ArgSpecs: the typed getters
// cannot fail for a declared key.
class CommandArgs {
public:
    CommandArgs(const json::Object& args, const Services& services, std::optional<ResolvedTarget> target)
        : args_(args), services_(services), target_(std::move(target)) {}

    const std::string& string(std::string_view key) const;
    bool boolean(std::string_view key) const;
    std::optional<std::string> optional_string(std::string_view key) const;
    std::uint64_t unsigned_integer(std::string_view key) const;
    std::vector<std::string> string_array(std::string_view key) const;
    const json::Array& array(std::string_view key) const;
    const json::Object& object(std::string_view key) const;
    const json::Value& any(std::string_view key) const;

    // The gate's result; present exactly when the command's gate is not None.
    const ResolvedTarget& target() const { return *target_; }
    const Services& services() const { return services_; }

private:
    const json::Object& args_;
    const Services& services_;
    std::optional<ResolvedTarget> target_;
};

using CommandFunction = std::function<Result<json::Value>(const CommandArgs&)>;

struct Command {
    std::string name;
    std::vector<ArgSpec> args;
    Gate gate = Gate::None;
    // The argument that names the client for the gate ("client" or "appId").
    std::string_view gate_key = "client";
    CommandFunction run;
};

class CommandTable {
public:
    explicit CommandTable(Services services = {}) : services_(services) {}

    void add(Command command);
    bool contains(std::string_view name) const;
    std::vector<std::string> names() const;

    // Decodes the arguments, runs the gate and the work, and turns any escaped
    // exception into an error text. Blocks the calling thread; transports call
    // it from a worker thread (see WorkerPool) so a slow command delays no other.
    Result<json::Value> call(std::string_view name, const json::Value& args) const;

    Services& services() { return services_; }

private:
    std::map<std::string, Command, std::less<>> commands_;
    Services services_;
};

// Every command of the application, registered by the modules that own them.
void register_all_commands(CommandTable& table);

// "Unknown command \"{name}\"" — shared by the transports.
std::string unknown_command_message(std::string_view name);

}  // namespace vantro
