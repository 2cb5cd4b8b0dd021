#pragma once
// Where a target's servers and their on/off state live, and the checks every
// server name and entry passes before it is stored.
//
// A server that is off lives in one of two places. Clients with a switch of
// their own in each entry keep it in their file with that switch set; most
// other targets move it out of the client's file into the application's own
// disabled-servers store;
// Gemini CLI keeps it in its file and lists its name in its own exclusion list
// (or marks it off in its enablement file); Claude Code keeps a project's
// shared servers in `.mcp.json` and records the user's approval of each in
// its settings, so such a server can also be waiting for approval.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/client_files.h"
#include "lib/json.h"
#include "lib/json_select.h"
#include "lib/result.h"

namespace vantro::config {

// The trimmed name under which a server is stored, or why it cannot be one.
Result<std::string> check_server_name(std::string_view name);
// Only command/url, args and env are looked at; every other member passes.
Status check_server_entry(const json::Value& entry);

// Refuses an entry that would make the target's file nest deeper than the
// reader accepts, which would make every later command on the file fail.
Status check_nesting(const ResolvedTarget& target, const json::Value& entry);

// name → entry of the servers that are off; a missing file is an empty store.
Result<json::Object> read_disabled_store(const std::filesystem::path& store_path);

struct ExclusionListFile {
    json::Object document;            // the whole file that holds the list
    std::vector<std::string> names;   // its string elements, in order
};
Result<ExclusionListFile> read_exclusion_list(const ExclusionList& list);


// The parts of the client's file that the commands on the target read and
// change: its servers and the lists of names kept beside them.
json::Selection client_file_parts(const ResolvedTarget& target);
// The client's file, read for those parts.
Result<json::Object> read_client_file(const ResolvedTarget& target);

// Every file a command on the target may read or write, for its locks: the
// client's file, the disabled-servers store and the files that hold the
// servers' on/off state (which may be the client's file again).
std::vector<std::filesystem::path> files_of(const ResolvedTarget& target);

enum class ServerState { On, Off, Pending };
std::string_view state_text(ServerState state);  // "on", "off", "pending"

// Whether two names stand for the same server in the target's lists.
bool same_listed_name(const ResolvedTarget& target, std::string_view listed, std::string_view name);
// Gemini CLI's key for a server in its enablement file.
std::string enablement_key(std::string_view name);

// What decides whether a server kept in the client's file is on, read from
// every place the client reads it.
struct Switches {
    std::vector<std::string> excluded;         // the exclusion list
    std::vector<std::string> enablement_off;   // enablement keys marked off
    // Claude Code's approvals of a project's shared servers.
    std::vector<std::string> rejected;
    std::vector<std::string> approved;
    bool approve_all = false;
};
enum class DamagedFiles { CountAsEmpty, Refuse };
// Refuse before a change, so that a damaged file it would write stops the
// command while every file is still untouched.
// `claude_json`, when given, is ~/.claude.json as already read for a project's
// approvals, so that listing many projects reads that large file once.
Result<Switches> read_switches(const ResolvedTarget& target, const json::Object& client_document,
                               DamagedFiles damaged = DamagedFiles::CountAsEmpty,
                               const json::Object* claude_json = nullptr);
ServerState state_of(const ResolvedTarget& target, const Switches& switches, std::string_view name);
// Whether the client's own switch in the entry says off.
bool switched_off(const EntrySwitch& entry_switch, const json::Value& entry);
// Claude Code's settings files that reject `name` and that Vantro leaves to
// the user (the team's and the user's own), if any.
std::optional<std::filesystem::path> rejected_elsewhere(const ProjectApprovals& approvals, std::string_view name);

// The rows `name`, `state`, `enabled` (on), `entry` and, for the clients
// learned later, `generic` (the entry in the interface's form), sorted by
// lower-cased name.
Result<json::Array> list_servers(const ResolvedTarget& target);
// The same rows from the target's file as already read, for a caller that
// holds the locks of every target it lists (files_of) and reads a file that
// many targets share only once; `claude_json` as for read_switches.
Result<json::Array> list_servers_in(const ResolvedTarget& target, const json::Object& document,
                                    const json::Object* claude_json = nullptr);

}  // namespace vantro::config
