#include "app/commands.h"

#include <exception>

#include "app/consent.h"

namespace vantro {
namespace {

std::string_view type_name(ArgType type) {
    switch (type) {
        case ArgType::String: return "a string";
        case ArgType::Bool: return "true or false";
        case ArgType::OptionalString: return "a string or null";
        case ArgType::Unsigned: return "a non-negative whole number";
        case ArgType::StringArray: return "an array of strings";
        case ArgType::Array: return "an array";
        case ArgType::Object: return "an object";
        case ArgType::Any: return "a JSON value";
    }
    return "a JSON value";
}

bool accepts(ArgType type, const json::Value& value) {
    switch (type) {
        case ArgType::String: return value.is_string();
        case ArgType::Bool: return value.is_bool();
        case ArgType::OptionalString: return value.is_string() || value.is_null();
        case ArgType::Unsigned: return value.kind() == json::Kind::Unsigned;
        case ArgType::StringArray: {
            if (!value.is_array()) return false;
            for (const auto& element : value.as_array())
                if (!element.is_string()) return false;
            return true;
        }
        case ArgType::Array: return value.is_array();
        case ArgType::Object: return value.is_object();
        case ArgType::Any: return true;
    }
    return false;
}

Status check_arguments(const Command& command, const json::Object& args) {
    for (const auto& declared : command.args) {
        const json::Value* value = args.find(declared.key);
        if (value == nullptr) {
            if (declared.type == ArgType::OptionalString) continue;
            return fail("Command " + command.name + " is missing the argument \"" + std::string(declared.key) + "\".");
        }
        if (!accepts(declared.type, *value))
            return fail("Command " + command.name + " received an invalid argument \"" + std::string(declared.key) +
                        "\": expected " + std::string(type_name(declared.type)) + ".");
    }
    return {};
}

const json::Value kNull;

}  // namespace

std::string unknown_command_message(std::string_view name) {
    return "Unknown command \"" + std::string(name) + "\"";
}

const std::string& CommandArgs::string(std::string_view key) const { return args_.find(key)->as_string(); }
bool CommandArgs::boolean(std::string_view key) const { return args_.find(key)->as_bool(); }
std::optional<std::string> CommandArgs::optional_string(std::string_view key) const {
    const json::Value* value = args_.find(key);
    if (value == nullptr || value->is_null()) return std::nullopt;
    return value->as_string();
}
std::uint64_t CommandArgs::unsigned_integer(std::string_view key) const { return args_.find(key)->as_unsigned(); }
std::vector<std::string> CommandArgs::string_array(std::string_view key) const {
    std::vector<std::string> out;
    for (const auto& element : args_.find(key)->as_array()) out.push_back(element.as_string());
    return out;
}
const json::Array& CommandArgs::array(std::string_view key) const { return args_.find(key)->as_array(); }
const json::Object& CommandArgs::object(std::string_view key) const { return args_.find(key)->as_object(); }
const json::Value& CommandArgs::any(std::string_view key) const {
    const json::Value* value = args_.find(key);
    return value ? *value : kNull;
}

void CommandTable::add(Command command) {
    std::string name = command.name;
    commands_.insert_or_assign(std::move(name), std::move(command));
}

bool CommandTable::contains(std::string_view name) const { return commands_.find(name) != commands_.end(); }

std::vector<std::string> CommandTable::names() const {
    std::vector<std::string> out;
    for (const auto& [name, command] : commands_) out.push_back(name);
    return out;
}

Result<json::Value> CommandTable::call(std::string_view name, const json::Value& args) const {
    auto found = commands_.find(name);
    if (found == commands_.end()) return fail(unknown_command_message(name));
    const Command& command = found->second;
    if (!args.is_object()) return fail("Command " + command.name + " needs a JSON object of arguments.");
    try {
        const json::Object& object = args.as_object();
        VANTRO_CHECK(check_arguments(command, object));
        std::optional<ResolvedTarget> target;
        if (command.gate != Gate::None) {
            const json::Value* client = object.find(command.gate_key);
            if (client == nullptr || !client->is_string())
                return fail("Command " + command.name + " is missing the argument \"" + std::string(command.gate_key) + "\".");
            if (command.gate == Gate::RequireAccess)
                target = VANTRO_TRY(require_access(client->as_string()));
            else
                target = VANTRO_TRY(resolve_target(client->as_string()));
        }
        return command.run(CommandArgs(object, services_, std::move(target)));
    } catch (const std::exception& error) {
        return fail("The background task for " + command.name + " failed unexpectedly: " + error.what());
    } catch (...) {
        return fail("The background task for " + command.name + " failed unexpectedly.");
    }
}

}  // namespace vantro
