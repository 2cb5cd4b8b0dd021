#include "cli/cli.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <expected>
#include <iostream>
#include <iterator>

#include "cli/definition.h"
#include "cli/output.h"
#include "cli/session.h"
#include "config/client_files.h"
#include "platform/terminal.h"

namespace vantro::cli {
namespace {

using Named = std::pair<std::string, json::Object>;
template <class T>
using Outcome = std::expected<T, Problem>;

std::unexpected<Problem> usage(std::string text) {
    return std::unexpected(Problem{kUsage, std::move(text)});
}
std::unexpected<Problem> failure(std::string text) {
    return std::unexpected(Problem{kFailure, std::move(text)});
}

int report(const Problem& problem) {
    print_error_line(sentence(problem.text));
    return problem.status;
}

std::string in_quotes(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

void print_json(const json::Value& value) {
    print_out(json::write_compact(value) + "\n");
}

std::string string_at(const json::Value& value, std::string_view key) {
    const json::Value* found = value.find(key);
    return found != nullptr && found->is_string() ? found->as_string() : std::string();
}

std::string string_at(const json::Object& object, std::string_view key) {
    const json::Value* found = object.find(key);
    return found != nullptr && found->is_string() ? found->as_string() : std::string();
}

bool bool_at(const json::Value& value, std::string_view key) {
    const json::Value* found = value.find(key);
    return found != nullptr && found->is_bool() && found->as_bool();
}

bool is_target_word(std::string_view word) {
    return parse_client_id(word.substr(0, word.find(':'))).has_value();
}

// The place the user named; an unknown client is a usage error.
Outcome<Place> typed_place(std::string_view typed) {
    if (!is_target_word(typed))
        return usage("Unknown client " + in_quotes(typed.substr(0, typed.find(':'))) +
                     ": the client ids are listed by \"vantro status\"");
    return place_of(full_target(typed));
}

// ---- entries from flags ----

Outcome<std::pair<std::string, std::string>> split_pair(std::string_view text, char separator, std::string_view flag,
                                                        std::string_view form) {
    const auto at = text.find(separator);
    if (at == std::string_view::npos || at == 0)
        return usage(std::string(flag) + " needs " + std::string(form) + ", not " + in_quotes(text));
    std::string_view value = text.substr(at + 1);
    if (separator == ':') value.remove_prefix(std::min(value.find_first_not_of(' '), value.size()));
    return std::pair{std::string(text.substr(0, at)), std::string(value)};
}

// The command, address, variables and headers of the flags written over `entry`.
Outcome<void> apply_flags(json::Object& entry, const Options& options) {
    if (options.has_command) {
        if (options.command.empty()) return usage("The server's command is missing after \"--\"");
        for (auto key : {"url", "type", "headers"}) entry.erase(key);
        entry.set("command", options.command.front());
        json::Array args;
        for (auto word = options.command.begin() + 1; word != options.command.end(); ++word) args.emplace_back(*word);
        entry.set("args", std::move(args));
    }
    if (!options.url.empty()) {
        for (auto key : {"command", "args"}) entry.erase(key);
        const bool sse = string_at(entry, "type") == "sse";
        entry.set("type", sse ? "sse" : "http");
        entry.set("url", options.url);
    }
    for (const auto& text : options.env) {
        auto pair = split_pair(text, '=', "-e", "KEY=VALUE");
        if (!pair) return std::unexpected(pair.error());
        json::Value& env = entry["env"];
        if (!env.is_object()) env = json::Object();
        env.as_object().set(pair->first, pair->second);
    }
    for (const auto& text : options.headers) {
        auto pair = split_pair(text, ':', "--header", "'Name: value'");
        if (!pair) return std::unexpected(pair.error());
        json::Value& headers = entry["headers"];
        if (!headers.is_object()) headers = json::Object();
        headers.as_object().set(pair->first, pair->second);
    }
    return {};
}

// The servers of a pasted text, as parse_pasted reads them.
Outcome<std::pair<std::vector<Named>, json::Value>> pasted_servers(Session& session, const std::string& text,
                                                                   const std::string& name) {
    auto parsed = session.call_quietly("parse_pasted", json::Object{{"text", text}});
    if (!parsed) return failure(parsed.error());
    if (const json::Value* error = parsed->find("error")) return failure(error->is_string() ? error->as_string() : "");
    std::vector<Named> servers;
    if (const json::Value* single = parsed->find("single"); single != nullptr && single->is_object()) {
        if (name.empty()) return usage("The pasted entry has no name: give it one, as in \"vantro add NAME --paste\"");
        servers.emplace_back(name, single->as_object());
    } else if (const json::Value* map = parsed->find("servers"); map != nullptr && map->is_object()) {
        for (const auto& [key, entry] : map->as_object()) {
            if (!name.empty() && key != name && map->as_object().size() > 1) continue;
            if (!entry.is_object()) return failure("The pasted server " + in_quotes(key) + " is not an object");
            servers.emplace_back(name.empty() ? key : name, entry.as_object());
        }
        if (servers.empty() && !name.empty())
            return failure("The pasted configuration has no server named " + in_quotes(name));
    }
    if (servers.empty()) return failure("The pasted configuration holds no server");
    const json::Value* inputs = parsed->find("inputs");
    return std::pair{std::move(servers), inputs != nullptr ? *inputs : json::Value(nullptr)};
}

// ---- placeholders and credentials ----

std::optional<std::string> set_value(const Options& options, std::string_view id) {
    for (const auto& text : options.sets) {
        const auto at = text.find('=');
        if (at != std::string::npos && std::string_view(text).substr(0, at) == id) return text.substr(at + 1);
    }
    return std::nullopt;
}

// Fills an input from --set, or asks on a terminal. Basic logins take
// "USER:PASSWORD".
void fill_input(Session& session, const Options& options, json::Object& input, bool ask) {
    const std::string id = string_at(input, "id");
    const bool basic = string_at(input, "kind") == "basic";
    if (auto given = set_value(options, id)) {
        if (basic) {
            const auto at = given->find(':');
            input.set("username", given->substr(0, at));
            input.set("value", at == std::string::npos ? std::string() : given->substr(at + 1));
        } else {
            input.set("value", *given);
            input.set("acceptedValue", *given);
        }
        return;
    }
    if (!ask || !session.interactive()) return;
    const std::string label = string_at(input, "label");
    const std::string hint = string_at(input, "hint");
    if (!hint.empty()) print_error_line(hint);
    if (basic) {
        if (auto user = platform::ask_line(label + " username: ")) input.set("username", *user);
        if (auto password = platform::ask_line(label + " password: ", true)) input.set("value", *password);
        return;
    }
    const json::Value* secret_flag = input.find("secret");
    const bool secret = secret_flag != nullptr && secret_flag->is_bool() && secret_flag->as_bool();
    if (auto answer = platform::ask_line(label + ": ", secret)) input.set("value", *answer);
}

// The entry in the client's dialect with every placeholder replaced, or the
// refusal that names what is missing.
Outcome<json::Object> entry_to_write(Session& session, const Options& options, const Place& place,
                                     const std::string& name, const json::Object& generic) {
    auto found =
        session.call_quietly("find_credentials", json::Object{{"entry", generic}, {"shared", is_shared(place)}});
    if (!found) return failure(found.error());
    json::Array inputs = found->is_array() ? found->as_array() : json::Array{};
    for (auto& input : inputs)
        if (input.is_object()) fill_input(session, options, input.as_object(), true);

    json::Value applied;
    for (int round = 0; round < 2; ++round) {
        auto result = session.call_quietly(
            "apply_credentials", json::Object{{"client", place.client}, {"entry", generic}, {"inputs", inputs}});
        if (!result) return failure(result.error());
        applied = std::move(*result);
        const json::Value* checks = applied.find("checks");
        std::vector<std::size_t> missing;
        for (std::size_t i = 0; checks != nullptr && checks->is_array() && i < checks->as_array().size(); ++i) {
            const json::Value& check = checks->as_array()[i];
            if (!bool_at(check, "filled") && !bool_at(check, "acceptedAsTyped")) missing.push_back(i);
        }
        if (missing.empty()) break;
        if (round == 0 && session.interactive()) {
            for (std::size_t i : missing) {
                json::Object& input = inputs[i].as_object();
                const json::Value& check = checks->as_array()[i];
                const std::string value = string_at(input, "value");
                if (bool_at(check, "canUseAsTyped") &&
                    session.confirm(in_quotes(value) + " looks like an example value. Use it as typed?", false)) {
                    input.set("acceptedValue", value);
                } else {
                    print_error_line(string_at(input, "label") + " needs a real value.");
                    fill_input(session, Options{}, input, true);
                }
            }
            continue;
        }
        std::string list;
        for (std::size_t i : missing) {
            const json::Value& input = inputs[i];
            if (!list.empty()) list += ", ";
            list += string_at(input, "label") + " (--set " + string_at(input, "id") + "=" +
                    (string_at(input, "kind") == "basic" ? "USER:PASSWORD" : "VALUE") + ")";
        }
        return failure("The server " + in_quotes(name) + " still has example values where real ones are needed: " +
                       list + "; give real values, nothing was changed");
    }
    // The entry with the answers written in, in the target client's own words.
    const json::Value* filled = applied.find("applied");
    auto adapted = session.call_quietly(
        "adapt_entry",
        json::Object{{"client", place.client},
                     {"entry", filled != nullptr && filled->is_object() ? *filled : json::Value(generic)},
                     {"direction", "to_client"}});
    if (!adapted) return failure(adapted.error());
    return adapted->is_object() ? adapted->as_object() : generic;
}

std::string config_path_of(Session& session, const Place& place) {
    auto status = session.call_quietly("client_status", json::Object{{"client", place.target}});
    return status ? home_short(string_at(*status, "config_path")) : std::string();
}

// Shows the entry as it will be stored and asks; writes it when agreed.
Outcome<void> write_server(Session& session, const Options& options, const Place& place, const std::string& name,
                           const json::Object& generic, const std::optional<std::string>& original,
                           std::string_view verb) {
    auto written = entry_to_write(session, options, place, name, generic);
    if (!written) return std::unexpected(written.error());
    if (session.interactive() && !options.yes) {
        const std::string shown = json::write_pretty(json::Value(json::Object{{name, masked_entry(*written)}}));
        print_error_line(std::string(verb) + " " + place_label(place) + " (" + config_path_of(session, place) + "):\n" +
                         shown);
        if (!session.confirm("Write it?", false)) return failure("Nothing was changed");
    }
    auto saved =
        session.call("save_server", json::Object{{"client", place.target},
                                                 {"originalName", original ? json::Value(*original) : json::Value()},
                                                 {"name", name},
                                                 {"entry", *written}});
    if (!saved) return failure(saved.error());
    return {};
}

// ---- where ----

// The place of a write: the TARGET given; else where the server is, when it
// is in exactly one place; else the one allowed client.
Outcome<Place> write_place(Session& session, const Options& options, const std::string& name, bool must_exist) {
    if (!options.target.empty()) return typed_place(options.target);
    if (must_exist) {
        std::vector<Place> found;
        for (const Place& place : session.default_places(false)) {
            auto row = session.find_server(place, name);
            if (row && *row) found.push_back(place);
        }
        if (found.size() == 1) return found.front();
        if (found.size() > 1) {
            std::string list;
            for (const auto& place : found) list += (list.empty() ? "" : ", ") + place.target;
            return usage(in_quotes(name) + " is in several places (" + list + "): name the TARGET");
        }
        return failure("No server named " + in_quotes(name) + " was found; name the TARGET where it is");
    }
    const auto allowed = session.allowed_clients();
    if (allowed.size() == 1) return place_of(allowed.front());
    return usage("Name the TARGET, for example \"cursor\" or \"claude-code:local:.\"");
}

Outcome<json::Object> existing_row(Session& session, const Place& place, const std::string& name) {
    auto row = session.find_server(place, name);
    if (!row) return failure(row.error());
    if (!*row) return failure(place_label(place) + " has no server named " + in_quotes(name));
    return **row;
}

// ---- reading ----

struct Described {
    std::string kind, detail;
};

Described describe(const json::Object& entry) {
    const std::string url = string_at(entry, "url");
    if (!url.empty() && string_at(entry, "command").empty()) {
        const std::string type = string_at(entry, "type");
        return {type == "sse" ? "sse" : "http", masked_url(url)};
    }
    std::vector<std::string> words{string_at(entry, "command")};
    if (const json::Value* args = entry.find("args"); args != nullptr && args->is_array())
        for (const auto& arg : args->as_array())
            if (arg.is_string()) words.push_back(arg.as_string());
    const std::vector<std::string> args(words.begin() + 1, words.end());
    const std::vector<std::string> masked = masked_args(args);
    // Quoted as the shell needs the real words; a masked word is shown as is.
    std::string line = shell_words({words.front()});
    for (std::size_t i = 0; i < args.size(); ++i)
        line += " " + (masked[i] == args[i] ? shell_words({args[i]}) : masked[i]);
    return {"stdio", line};
}

Cell state_cell(const json::Value& row) {
    const std::string state = string_at(row, "state");
    if (state == "pending") return {"awaiting approval", Colour::Yellow};
    if (state == "off" || (state.empty() && !bool_at(row, "enabled"))) return {"off", Colour::Dim};
    return {"on", Colour::Green};
}

Outcome<std::vector<Place>> read_places(Session& session, const Options& options) {
    if (options.target.empty()) return session.default_places(options.all);
    auto place = typed_place(options.target);
    if (!place) return std::unexpected(place.error());
    return std::vector<Place>{*place};
}

// The error of one place among several names the place.
std::string in_place(const Options& options, const Place& place, std::string_view error) {
    return options.target.empty() ? place.target + ": " + sentence(error) : std::string(error);
}

int run_list(Session& session, const Options& options) {
    const auto found_places = read_places(session, options);
    if (!found_places) return report(found_places.error());
    const std::vector<Place>& places = *found_places;
    int status = kSuccess;
    json::Object all_json;
    std::vector<std::vector<Cell>> rows;
    for (const Place& place : places) {
        auto servers = session.servers(place);
        if (!servers) {
            status = report({kFailure, in_place(options, place, servers.error())});
            continue;
        }
        if (options.json) {
            if (!options.target.empty()) print_json(json::Value(*servers));
            all_json.set(place.target, json::Value(*servers));
            continue;
        }
        for (const auto& row : *servers) {
            if (!row.is_object()) continue;
            const Described described = describe(session.generic_entry(place, row.as_object()));
            rows.push_back({{place.client},
                            {place.scope_text()},
                            {string_at(row, "name")},
                            state_cell(row),
                            {described.kind},
                            {described.detail}});
        }
    }
    if (options.json) {
        if (options.target.empty()) print_json(json::Value(std::move(all_json)));
        return status;
    }
    if (places.empty()) {
        print_error_line("No app is allowed yet: allow one with \"vantro allow CLIENT\" (see \"vantro status\").");
        return status;
    }
    if (rows.empty()) {
        if (status == kSuccess) print_out("No servers.\n");
        return status;
    }
    print_out(format_table({"CLIENT", "SCOPE", "NAME", "STATE", "KIND", "COMMAND OR URL"}, rows, session.style()));
    return status;
}

int run_show(Session& session, const Options& options) {
    const auto found_places = read_places(session, options);
    if (!found_places) return report(found_places.error());
    const std::vector<Place>& places = *found_places;
    json::Array found_json;
    std::string text;
    int status = kSuccess;
    for (const Place& place : places) {
        auto row = session.find_server(place, options.name);
        if (!row) {
            status = report({kFailure, in_place(options, place, row.error())});
            continue;
        }
        if (!*row) continue;
        const json::Value row_value(**row);
        found_json.push_back(json::Object{{"target", place.target}, {"server", row_value}});
        const json::Value* entry = row_value.find("entry");
        const json::Value shown =
            options.reveal || entry == nullptr ? (entry ? *entry : json::Value()) : masked_entry(*entry);
        const Cell state = state_cell(row_value);
        // Escaped before painting, so that only the colours reach the terminal raw.
        text += session.style().paint(visible_text(place_label(place)), Colour::Bold) + "  " +
                session.style().paint(state.text, state.colour) + "  " + visible_text(config_path_of(session, place)) +
                "\n" + visible_text(json::write_pretty(json::Value(json::Object{{options.name, shown}}))) + "\n\n";
    }
    if (found_json.empty()) {
        if (status != kSuccess) return status;
        return report({kFailure, "No server named " + in_quotes(options.name) + " was found" +
                                     (options.target.empty() ? std::string() : " in " + place_label(places.front()))});
    }
    if (options.json) {
        print_json(json::Value(std::move(found_json)));
    } else {
        text.pop_back();
        print_out(text);
    }
    return status;
}

// ---- writing ----

int run_add(Session& session, Options& options) {
    const bool from_text = options.paste || !options.entry_json.empty();
    const int sources =
        int(options.paste) + int(!options.entry_json.empty()) + int(options.has_command) + int(!options.url.empty());
    if (sources != 1)
        return report({kUsage, sources == 0 ? "Give the server's command after \"--\", or --url, --json or --paste"
                                            : "Give only one of a command after \"--\", --url, --json and --paste"});
    // "vantro add --paste gemini": the one word is where, not a name.
    if (from_text && options.target.empty() && is_target_word(options.name) && options.paste) {
        options.target = options.name;
        options.name.clear();
    }
    if (!from_text && options.name.empty()) return report({kUsage, "The server's name is missing"});

    std::vector<Named> servers;
    json::Value inputs;
    if (from_text) {
        std::string text = options.entry_json;
        if (options.paste) text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
        auto pasted = pasted_servers(session, text, options.name);
        if (!pasted) return report(pasted.error());
        servers = std::move(pasted->first);
        inputs = std::move(pasted->second);
    } else {
        servers.emplace_back(options.name, json::Object{});
    }
    for (auto& [name, entry] : servers)
        if (auto applied = apply_flags(entry, options); !applied) return report(applied.error());

    auto place = write_place(session, options, servers.front().first, false);
    if (!place) return report(place.error());
    auto existing = session.servers(*place);
    if (!existing) return report({kFailure, existing.error()});

    int status = kSuccess;
    for (const auto& [name, entry] : servers) {
        const bool clash =
            std::ranges::any_of(*existing, [&](const json::Value& row) { return string_at(row, "name") == name; });
        if (clash && !options.replace) {
            status = report({kFailure, place_label(*place) + " already has a server named " + in_quotes(name) +
                                           ": use \"vantro edit\" or --replace, nothing was changed"});
            continue;
        }
        auto written = write_server(session, options, *place, name, entry,
                                    clash ? std::optional<std::string>(name) : std::nullopt, "Adding to");
        if (!written) {
            status = report(written.error());
            continue;
        }
        print_out((clash ? "Replaced " : "Added ") + in_quotes(name) + " to " + place_label(*place) + ".\n");
    }
    if (inputs.is_array() && !inputs.as_array().empty() && status == kSuccess) {
        auto added = session.call("add_vscode_inputs", json::Object{{"client", place->target}, {"inputs", inputs}});
        if (!added) status = report({kFailure, added.error()});
    }
    return status;
}

int run_edit(Session& session, const Options& options) {
    auto place = write_place(session, options, options.name, true);
    if (!place) return report(place.error());
    auto row = existing_row(session, *place, options.name);
    if (!row) return report(row.error());
    json::Object entry = session.generic_entry(*place, *row);
    if (!options.entry_json.empty()) {
        auto pasted = pasted_servers(session, options.entry_json, options.name);
        if (!pasted) return report(pasted.error());
        if (pasted->first.size() != 1) return report({kUsage, "--json must hold one server"});
        entry = pasted->first.front().second;
    }
    if (options.has_command && !options.url.empty())
        return report({kUsage, "Give either a command after \"--\" or --url, not both"});
    if (auto applied = apply_flags(entry, options); !applied) return report(applied.error());
    auto written = write_server(session, options, *place, options.name, entry, options.name, "Changing in");
    if (!written) return report(written.error());
    print_out("Changed " + in_quotes(options.name) + " in " + place_label(*place) + ".\n");
    return kSuccess;
}

int run_rename(Session& session, const Options& options) {
    auto place = write_place(session, options, options.name, true);
    if (!place) return report(place.error());
    auto row = existing_row(session, *place, options.name);
    if (!row) return report(row.error());
    if (options.second.empty()) return report({kUsage, "The new name is empty"});
    auto clash = session.find_server(*place, options.second);
    if (clash && *clash)
        return report({kFailure, place_label(*place) + " already has a server named " + in_quotes(options.second) +
                                     ", nothing was changed"});
    const json::Value* entry = row->find("entry");
    auto saved = session.call("save_server", json::Object{{"client", place->target},
                                                          {"originalName", options.name},
                                                          {"name", options.second},
                                                          {"entry", entry ? *entry : json::Value(json::Object{})}});
    if (!saved) return report({kFailure, saved.error()});
    print_out("Renamed " + in_quotes(options.name) + " to " + in_quotes(options.second) + " in " + place_label(*place) +
              ".\n");
    return kSuccess;
}

int run_switch(Session& session, const Options& options, bool enabled) {
    auto place = write_place(session, options, options.name, true);
    if (!place) return report(place.error());
    if (auto row = existing_row(session, *place, options.name); !row) return report(row.error());
    auto done = session.call("set_enabled",
                             json::Object{{"client", place->target}, {"name", options.name}, {"enabled", enabled}});
    if (!done) return report({kFailure, done.error()});
    print_out(std::string(enabled ? "Switched on " : "Switched off ") + in_quotes(options.name) + " in " +
              place_label(*place) + ".\n");
    return kSuccess;
}

int run_remove(Session& session, const Options& options) {
    auto place = write_place(session, options, options.name, true);
    if (!place) return report(place.error());
    if (auto row = existing_row(session, *place, options.name); !row) return report(row.error());
    if (!session.confirm("Delete " + in_quotes(options.name) + " from " + place_label(*place) + "?", options.yes))
        return report({kFailure, "Nothing was changed"});
    auto done = session.call("delete_server", json::Object{{"client", place->target}, {"name", options.name}});
    if (!done) return report({kFailure, done.error()});
    print_out("Deleted " + in_quotes(options.name) + " from " + place_label(*place) + ".\n");
    return kSuccess;
}

int run_copy(Session& session, const Options& options) {
    const auto from_place = typed_place(options.from);
    if (!from_place) return report(from_place.error());
    const Place& from = *from_place;
    for (const auto& typed : options.to)
        if (auto to = typed_place(typed); !to) return report(to.error());
    auto row = existing_row(session, from, options.name);
    if (!row) return report(row.error());
    const json::Object generic = session.generic_entry(from, *row);
    int status = kSuccess;
    for (const auto& typed : options.to) {
        const Place to = place_of(full_target(typed));
        auto existing = session.find_server(to, options.name);
        if (!existing) {
            status = report({kFailure, existing.error()});
            continue;
        }
        std::string name = options.name;
        std::optional<std::string> original;
        if (*existing) {
            if (options.skip_existing) {
                print_out("Skipped " + place_label(to) + ": it has a server named " + in_quotes(name) + " already.\n");
                continue;
            }
            if (options.replace) {
                original = name;
            } else if (!options.rename_to.empty()) {
                name = options.rename_to;
                auto renamed = session.find_server(to, name);
                if (renamed && *renamed) {
                    status = report({kFailure, place_label(to) + " already has a server named " + in_quotes(name) +
                                                   ", nothing was changed there"});
                    continue;
                }
            } else {
                status = report({kFailure, place_label(to) + " already has a server named " + in_quotes(name) +
                                               ": add --replace, --rename NEW or --skip-existing, nothing was "
                                               "changed there"});
                continue;
            }
        }
        auto written = write_server(session, options, to, name, generic, original, "Copying to");
        if (!written) {
            status = report(written.error());
            continue;
        }
        print_out("Copied " + in_quotes(options.name) + " to " + place_label(to) +
                  (name != options.name ? " as " + in_quotes(name) : std::string()) + ".\n");
    }
    return status;
}

// ---- the rest ----

std::string seconds_text(const json::Value* elapsed) {
    if (elapsed == nullptr || !elapsed->is_number()) return {};
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", elapsed->to_double() / 1000.0);
    return text;
}

int run_test(Session& session, const Options& options) {
    json::Object entry;
    if (options.has_command || !options.url.empty()) {
        if (!options.name.empty()) return report({kUsage, "Give either a server's name or its command or --url"});
        if (options.has_command && !options.url.empty())
            return report({kUsage, "Give either a command after \"--\" or --url, not both"});
        if (auto applied = apply_flags(entry, options); !applied) return report(applied.error());
    } else {
        if (options.name.empty()) return report({kUsage, "Give a server's name, a command after \"--\" or --url"});
        std::optional<json::Object> found;
        const auto places = read_places(session, options);
        if (!places) return report(places.error());
        for (const Place& place : *places) {
            auto row = session.find_server(place, options.name);
            if (!row) return report({kFailure, row.error()});
            if (*row) {
                found = session.generic_entry(place, **row);
                break;
            }
        }
        if (!found) return report({kFailure, "No server named " + in_quotes(options.name) + " was found"});
        entry = std::move(*found);
        if (auto applied = apply_flags(entry, options); !applied) return report(applied.error());
    }
    auto result = session.call("test_server", json::Object{{"entry", entry}});
    if (!result) return report({kFailure, result.error()});
    const bool works = bool_at(*result, "ok");
    if (options.json) {
        print_json(*result);
        return works ? kSuccess : kFailure;
    }
    const Style& style = session.style();
    std::string out;
    const std::string time = seconds_text(result->find("elapsed_ms"));
    if (works) {
        std::string who = string_at(*result, "server_name");
        if (const std::string version = string_at(*result, "server_version"); !version.empty()) who += " " + version;
        out += style.paint("Works", Colour::Green) + (who.empty() ? "" : ": " + visible_text(who)) +
               (time.empty() ? "" : " (" + time + ")") + "\n";
    } else {
        out += style.paint("Does not work", Colour::Red) + ": " + visible_text(sentence(string_at(*result, "error"))) +
               (time.empty() ? "" : " (" + time + ")") + "\n";
    }
    // Lists the result holds (tools, and whatever else a newer probe reports).
    if (result->is_object()) {
        for (const auto& [key, value] : result->as_object()) {
            if (!value.is_array() || value.as_array().empty()) continue;
            std::vector<std::string> names;
            for (const auto& item : value.as_array()) {
                if (item.is_string())
                    names.push_back(item.as_string());
                else if (const std::string name = string_at(item, "name"); !name.empty())
                    names.push_back(name);
            }
            if (names.empty()) continue;
            std::string heading = key;
            if (!heading.empty()) heading[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(heading[0])));
            std::ranges::replace(heading, '_', ' ');
            out += visible_text(heading) + " (" + std::to_string(names.size()) + "):";
            for (const auto& name : names) out += " " + visible_text(name);
            out += "\n";
        }
    }
    if (const std::string error_output = string_at(*result, "stderr"); !works && !error_output.empty()) {
        out += "Error output:\n" + visible_text(error_output);
        if (out.back() != '\n') out.push_back('\n');
    }
    // Every text from the server was escaped above; only the colours are raw.
    print_out(out);
    return works ? kSuccess : kFailure;
}

std::string local_time(const json::Value* ms) {
    if (ms == nullptr || !ms->is_number()) return {};
    const auto seconds = static_cast<std::time_t>(ms->to_double() / 1000.0);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

std::string size_text(const json::Value* size) {
    if (size == nullptr || !size->is_number()) return {};
    const double bytes = size->to_double();
    char text[32];
    if (bytes < 1024)
        std::snprintf(text, sizeof text, "%.0f B", bytes);
    else if (bytes < 1024 * 1024)
        std::snprintf(text, sizeof text, "%.1f KB", bytes / 1024);
    else
        std::snprintf(text, sizeof text, "%.1f MB", bytes / 1024 / 1024);
    return text;
}

int run_backups(Session& session, const Options& options) {
    std::vector<Place> places;
    if (!options.target.empty()) {
        auto place = typed_place(options.target);
        if (!place) return report(place.error());
        places.push_back(*place);
    } else
        for (const auto& client : session.allowed_clients()) places.push_back(place_of(client));
    int status = kSuccess;
    json::Object all_json;
    std::vector<std::vector<Cell>> rows;
    for (const Place& place : places) {
        auto backups = session.call("list_backups", json::Object{{"client", place.target}});
        if (!backups) {
            status = report({kFailure, in_place(options, place, backups.error())});
            continue;
        }
        if (options.json) {
            if (!options.target.empty()) print_json(*backups);
            all_json.set(place.target, *backups);
            continue;
        }
        if (!backups->is_array()) continue;
        for (const auto& backup : backups->as_array())
            rows.push_back({{place.target},
                            {string_at(backup, "file_name")},
                            {size_text(backup.find("size"))},
                            {local_time(backup.find("modified_ms"))}});
    }
    if (options.json) {
        if (options.target.empty()) print_json(json::Value(std::move(all_json)));
    } else if (rows.empty()) {
        if (status == kSuccess) print_out("No backups.\n");
    } else {
        print_out(format_table({"TARGET", "FILE", "SIZE", "SAVED"}, rows, session.style()));
    }
    return status;
}

int run_restore(Session& session, const Options& options) {
    auto place = write_place(session, options, {}, false);
    if (!place) return report(place.error());
    if (!session.confirm("Put back " + in_quotes(options.second) + " as " + place_label(*place) +
                             "'s settings? The current file is backed up first.",
                         options.yes))
        return report({kFailure, "Nothing was changed"});
    auto done = session.call("restore_backup", json::Object{{"client", place->target}, {"fileName", options.second}});
    if (!done) return report({kFailure, done.error()});
    print_out("Restored " + place_label(*place) + " from " + in_quotes(options.second) + ".\n");
    return kSuccess;
}

int run_logs(Session& session, const Options& options) {
    auto log = session.call("read_server_log", json::Object{{"name", options.name}});
    if (!log) return report({kFailure, log.error()});
    if (options.json) {
        print_json(*log);
        return kSuccess;
    }
    std::string text = log->is_string() ? log->as_string() : json::write_compact(*log);
    if (!text.empty() && text.back() != '\n') text.push_back('\n');
    print_out(visible_text(text));
    return kSuccess;
}

// Every client's own file, then the files of the current folder where it is
// one of the clients' projects.
int run_status(Session& session, const Options& options) {
    auto known = session.call_quietly("known_clients", {});
    if (!known) return report({kFailure, known.error()});
    std::vector<std::string> targets;
    for (const auto& client : known->as_array()) targets.push_back(string_at(client, "id"));
    const std::string here = current_folder();
    for (const auto& client : known->as_array())
        if (const std::string id = string_at(client, "id"); is_project_of(id, here))
            targets.push_back(id + ":project:" + here);

    json::Array all_json;
    std::vector<std::vector<Cell>> rows;
    bool claude_running = false;
    for (const auto& target : targets) {
        auto status = session.call_quietly("client_status", json::Object{{"client", target}});
        if (!status) return report({kFailure, status.error()});
        if (target == "claude-desktop") claude_running = bool_at(*status, "claude_running");
        if (options.json) {
            all_json.push_back(json::Object{{"client", target}, {"status", *status}});
            continue;
        }
        const Place place = place_of(target);
        const bool allowed = bool_at(*status, "access_granted");
        const bool exists = bool_at(*status, "config_exists");
        rows.push_back({{place.client},
                        {place.project.empty() ? "user" : "project"},
                        {allowed ? "allowed" : "not allowed", allowed ? Colour::Green : Colour::Dim},
                        {exists ? "yes" : "no", exists ? Colour::None : Colour::Dim},
                        {home_short(string_at(*status, "config_path"))}});
    }
    if (options.json) {
        print_json(json::Value(std::move(all_json)));
        return kSuccess;
    }
    print_out(format_table({"CLIENT", "SCOPE", "ACCESS", "EXISTS", "FILE"}, rows, session.style()));
    print_out(std::string("\nClaude Desktop is ") + (claude_running ? "running" : "not running") + ".\n");
    return kSuccess;
}

int run_restart(Session& session, const Options& options) {
    auto outcome = session.call("restart_claude", {});
    if (!outcome) return report({kFailure, outcome.error()});
    if (options.json) {
        print_json(*outcome);
        return kSuccess;
    }
    print_out("Claude Desktop was opened again.\n");
    if (bool_at(*outcome, "rewritten"))
        print_out("Claude put back older settings as it quit; Vantro saved your change again.\n");
    if (const std::string problem = string_at(*outcome, "settingsProblem"); !problem.empty())
        print_error_line(sentence(problem));
    return kSuccess;
}

int run_access(Session& session, const Options& options, bool allowed) {
    if (!parse_client_id(options.target))
        return report({kUsage, "Unknown client " + in_quotes(options.target) +
                                   ": the client ids are listed by \"vantro status\""});
    auto done = session.call_quietly("set_access", json::Object{{"client", options.target}, {"allowed", allowed}});
    if (!done) return report({kFailure, done.error()});
    const std::string label(client_label(place_of(options.target).client));
    print_out(allowed ? "Vantro may now read and change " + label + "'s MCP settings.\n"
                      : "Vantro may no longer read or change " + label + "'s MCP settings.\n");
    return kSuccess;
}

int dispatch(Session& session, std::string_view name, Options& options) {
    if (name == "list") return run_list(session, options);
    if (name == "show") return run_show(session, options);
    if (name == "add") return run_add(session, options);
    if (name == "edit") return run_edit(session, options);
    if (name == "rename") return run_rename(session, options);
    if (name == "enable" || name == "disable") return run_switch(session, options, name == "enable");
    if (name == "remove") return run_remove(session, options);
    if (name == "copy") return run_copy(session, options);
    if (name == "test") return run_test(session, options);
    if (name == "backups") return run_backups(session, options);
    if (name == "restore") return run_restore(session, options);
    if (name == "logs") return run_logs(session, options);
    if (name == "status") return run_status(session, options);
    if (name == "restart") return run_restart(session, options);
    if (name == "allow" || name == "revoke") return run_access(session, options, name == "allow");
    return report({kUsage, "Unknown subcommand " + in_quotes(name)});
}

// CLI11's texts are several words without a full stop; one sentence with a
// pointer to the help.
std::string parse_error_text(const CLI::ParseError& error, std::string_view subcommand) {
    std::string text = sentence(error.what());
    if (!subcommand.empty()) text += " Run \"vantro help " + std::string(subcommand) + "\" for its usage.";
    return text;
}

}  // namespace

bool is_subcommand(std::string_view word) {
    if (word == "--help" || word == "-h" || word == "manual") return true;
    return find_doc(word) != nullptr;
}

int run(int argc, char** argv) {
    Options options;
    std::vector<std::string> words(argv + 1, argv + argc);
    if (auto dashes = std::ranges::find(words, "--"); dashes != words.end()) {
        options.command.assign(dashes + 1, words.end());
        options.has_command = true;
        words.erase(dashes, words.end());
    }
    const std::string first = words.empty() ? std::string() : words.front();
    auto parser = build_parser(options);

    if (first == "--help" || first == "-h" || (first == "help" && words.size() == 1)) {
        print_out(overall_help());
        return kSuccess;
    }
    // The manual page, generated at build time from the same help.
    if (first == "manual" && words.size() == 1) {
        print_out(manual_page(*parser));
        return kSuccess;
    }

    std::vector<std::string> reversed(words.rbegin(), words.rend());
    try {
        parser->parse(reversed);
    } catch (const CLI::CallForHelp&) {
        print_out(subcommand_help(*parser, *find_doc(first)));
        return kSuccess;
    } catch (const CLI::ParseError& error) {
        return report({kUsage, parse_error_text(error, find_doc(first) ? first : std::string())});
    }

    const SubcommandDoc* doc = find_doc(first);
    if (options.has_command && !doc->takes_command)
        return report({kUsage, "vantro " + first + " takes no command after \"--\""});
    if (first == "help") {
        const SubcommandDoc* topic = find_doc(options.topic);
        if (topic == nullptr) return report({kUsage, "There is no subcommand " + in_quotes(options.topic)});
        print_out(subcommand_help(*parser, *topic));
        return kSuccess;
    }
    if (first == "completion") {
        print_out(completion_script(*parser, options.topic));
        return kSuccess;
    }
    Session session;
    return dispatch(session, first, options);
}

}  // namespace vantro::cli
