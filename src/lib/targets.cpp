/*
 * Resolves a target string, either a bare client id or "client:scope:/absolute/project", to every
 * path one operation on that client needs: the config file, the disabled-server store, a backup
 * folder, the key path to the server map, and extras for some clients. resolve_target is the entry
 * point. It needs the application data folder, and through it a home folder taken from HOME or the
 * password database. When any client's override variable is usable, the program runs in test mode.
 * The test root is the folder holding the first such override file, project files move under
 * root/projects/<hash>, settings keys gain "-test", and project folders are not checked for
 * existence.
 */
#include "lib/targets.h"

#include <pwd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "lib/utf8.h"
#include "platform/locations.h"

namespace vantro {
namespace {

// One row per client: text is its id in target strings, and the override variable both replaces
// its user config path and switches on test mode.
struct ClientFacts {
    ClientId id;
    std::string_view text;
    std::string_view override_variable;
    std::string_view relative_project_file;  // empty: the client has no project files
};

// In the order in which the override variables decide the test root.
constexpr std::array<ClientFacts, 5> kClients = {{
    {ClientId::ClaudeDesktop, "claude-desktop", "PLXRD_CLAUDE_DESKTOP_CONFIG", ""},
    {ClientId::ClaudeCode, "claude-code", "PLXRD_CLAUDE_CODE_CONFIG", ".mcp.json"},
    {ClientId::Cursor, "cursor", "PLXRD_CURSOR_CONFIG", ".cursor/mcp.json"},
    {ClientId::Vscode, "vscode", "PLXRD_VSCODE_CONFIG", ".vscode/mcp.json"},
    {ClientId::Gemini, "gemini", "PLXRD_GEMINI_CONFIG", ".gemini/settings.json"},
}};

// Linear search; an id missing from kClients falls back to the first row.
const ClientFacts& facts(ClientId id) {
    for (const auto& client : kClients)
        if (client.id == id) return client;
    return kClients[0];
}

// The platform table is chosen at compile time for the current OS; the return after the switch
// covers values outside the enum.
platform::Location user_location(ClientId id) {
    constexpr platform::Locations locations = platform::locations_for(platform::kCurrentOs);
    switch (id) {
        case ClientId::ClaudeDesktop:
            return locations.claude_desktop_config;
        case ClientId::ClaudeCode:
            return locations.claude_code_config;
        case ClientId::Cursor:
            return locations.cursor_config;
        case ClientId::Vscode:
            return locations.vscode_config;
        case ClientId::Gemini:
            return locations.gemini_config;
    }
    return locations.claude_code_config;
}

// An override variable's value when it is set, valid UTF-8 and not empty.
std::optional<std::string_view> usable_override(std::string_view variable) {
    // getenv needs a NUL-terminated name, hence the copy.
    const char* value = std::getenv(std::string(variable).c_str());
    if (value == nullptr || value[0] == '\0') return std::nullopt;
    std::string_view text(value);
    // Invalid UTF-8 counts as unset, so the normal location is used and test_root moves on to the
    // next variable.
    if (!utf8::is_valid(text)) return std::nullopt;
    return text;
}

// The folder that contains the file a path names: "" for a bare file name
// (the current folder), "." for a path without a parent such as "/".
// Trailing slashes do not count as a component.
path parent_folder(std::string_view value) {
    while (value.size() > 1 && value.back() == '/') value.remove_suffix(1);
    // Traces: "/tmp/x/" trims to "/tmp/x" and yields "/tmp"; "a.json" yields ""; "/a.json" leaves
    // an empty parent and yields "/"; "///" trims to "/" and yields ".".
    if (value == "/") return ".";
    auto slash = value.rfind('/');
    if (slash == std::string_view::npos) return path();
    std::string_view parent = value.substr(0, slash);
    while (!parent.empty() && parent.back() == '/') parent.remove_suffix(1);
    if (parent.empty()) return "/";
    return path(parent);
}

// Joins a relative file written with "/" onto a folder.
path join(path folder, std::string_view relative) {
    // Each "/"-separated segment is appended on its own so the native separator is used: "/p" with
    // ".cursor/mcp.json" becomes "/p" / ".cursor" / "mcp.json". An empty relative leaves the
    // folder unchanged.
    while (!relative.empty()) {
        auto slash = relative.find('/');
        folder /= path(relative.substr(0, slash));
        if (slash == std::string_view::npos) break;
        relative.remove_prefix(slash + 1);
    }
    return folder;
}

// Gemini CLI keeps it beside its user settings, for every scope.
EnablementFile gemini_enablement(const path& user_backups) {
    // The file is always beside the user-scope Gemini config, and its backups sit next to the
    // given folder: backups/gemini becomes backups/gemini-enablement.
    return EnablementFile{user_config_path(ClientId::Gemini).parent_path() / "mcp-server-enablement.json",
                          user_backups.parent_path() / (user_backups.filename().string() + "-enablement")};
}

std::string in_quotes(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

}  // namespace

std::string_view client_id_text(ClientId id) {
    return facts(id).text;
}

// Exact, case-sensitive match against the kClients texts.
std::optional<ClientId> parse_client_id(std::string_view text) {
    for (const auto& client : kClients)
        if (client.text == text) return client.id;
    return std::nullopt;
}

// A non-empty HOME wins; otherwise the password entry of the real user id is read with getpwuid_r.
std::optional<path> home_folder() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0') return path(home);

    // sysconf returns -1 when there is no fixed size, and then 16384 bytes are tried first.
    long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
    for (;;) {
        passwd entry{};
        passwd* found = nullptr;
        int error = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found);
        // On ERANGE the buffer doubles while it is below 1 MiB: 16384, 32768, … up to 1048576. An
        // ERANGE at that size ends in nullopt.
        if (error == ERANGE && buffer.size() < (std::size_t{1} << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        // A failed lookup, a missing entry or an empty home directory all count as no home.
        if (error != 0 || found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] == '\0') return std::nullopt;
        return path(found->pw_dir);
    }
}

// Falling back to "." makes user config paths resolve against the working directory.
path home_or_dot() {
    return home_folder().value_or(path("."));
}

Result<path> app_data_folder() {
    constexpr platform::Locations locations = platform::locations_for(platform::kCurrentOs);
    // An empty result is reported as an unknown home folder; the data folder is that parent joined
    // with the bundle identifier.
    auto parent = platform::location_path(locations.app_data_parent, home_folder());
    if (!parent) return fail("The application's data folder is unknown because the home folder cannot be determined");
    return *parent / std::string(kBundleIdentifier);
}

// kClients order decides: if the first usable override is /tmp/t/cursor.json, the root is /tmp/t.
// The environment is read anew on every call.
std::optional<path> test_root() {
    for (const auto& client : kClients) {
        if (auto value = usable_override(client.override_variable)) return parent_folder(*value);
    }
    return std::nullopt;
}

// Not cached, so each caller sees the environment as it is at the time of the call.
bool test_mode() {
    return test_root().has_value();
}

// The text before the first ':': "cursor:project:/p" gives "cursor", or "cursor-test" in test
// mode.
std::string settings_key(std::string_view target) {
    std::string key(target.substr(0, target.find(':')));
    if (test_mode()) key += "-test";
    return key;
}

// The dereference has no check; home_or_dot always passes a folder.
path user_config_path(ClientId id) {
    if (auto value = usable_override(facts(id).override_variable)) return path(*value);
    return *platform::location_path(user_location(id), home_or_dot());
}

// Empty only for ClaudeDesktop, the one row with no project file.
std::optional<std::string> relative_project_file(ClientId id) {
    std::string_view file = facts(id).relative_project_file;
    if (file.empty()) return std::nullopt;
    return std::string(file);
}

// In test mode, project files are redirected to <root>/projects/<hash>/<relative>; otherwise they
// sit inside the project folder itself.
path project_file(std::string_view project_path, std::string_view relative_file) {
    if (auto root = test_root()) return join(*root / "projects" / project_hash(project_path), relative_file);
    return join(path(project_path), relative_file);
}

// FNV-1a over the path bytes: each byte is XORed in, then the hash is multiplied by the 64-bit
// prime. Only the first 12 of 16 hex digits, the top 48 bits, are kept. Paths that name the same
// folder differently, such as with a trailing slash, hash differently.
std::string project_hash(std::string_view project_path) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (unsigned char byte : project_path) {
        hash ^= byte;
        hash *= 0x100000001b3ULL;
    }
    // Sixteen digits plus the terminating NUL.
    char digits[17];
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(hash));
    return std::string(digits, 12);
}

// The client part is not checked here. The project is everything after the second colon, so it may
// itself contain ':'. Example: "cursor:project:/home/a" gives scope "project" and project
// "/home/a".
Result<ScopedTarget> parse_scoped_target(std::string_view target) {
    auto first = target.find(':');
    // A target with no colon leaves rest empty, which fails as "Missing project path".
    std::string_view rest = first == std::string_view::npos ? std::string_view() : target.substr(first + 1);
    auto second = rest.find(':');
    if (second == std::string_view::npos) return fail("Missing project path");
    std::string_view scope = rest.substr(0, second);
    std::string_view project = rest.substr(second + 1);
    // The path must be absolute and may hold no ".." at all, even inside a name such as "a..b".
    if (project.empty() || project.front() != '/' || project.find("..") != std::string_view::npos)
        return fail("Invalid project path " + in_quotes(project));
    // Only the project scope is checked, and never in test mode, where project files live under
    // the test root. A filesystem error is reported the same as a missing folder.
    if (scope == "project" && !test_mode()) {
        std::error_code error;
        if (!std::filesystem::is_directory(path(project), error))
            return fail("The project folder " + std::string(project) + " doesn't exist anymore");
    }
    return ScopedTarget{std::string(scope), std::string(project)};
}

Result<ResolvedTarget> resolve_target(std::string_view target) {
    // Fails before anything else when no home folder is known.
    const path data = VANTRO_TRY(app_data_folder());
    const std::string key = settings_key(target);
    const path disabled = data / "disabled";
    const path backups = data / "backups";
    const std::vector<std::string> mcp_servers = {"mcpServers"};

    // A bare client id, with no colon, means user scope.
    if (auto id = parse_client_id(target)) {
        ResolvedTarget resolved;
        resolved.config_path = user_config_path(*id);
        resolved.disabled_store_path = disabled / (key + ".json");
        resolved.backup_dir = backups / key;
        resolved.server_map_keys = mcp_servers;
        switch (*id) {
            case ClientId::ClaudeCode:
                // The ClaudeCode user-scope store is named "<key>-user.json", not "<key>.json".
                resolved.disabled_store_path = disabled / (key + "-user.json");
                resolved.claude_code_file = true;
                break;
            case ClientId::Vscode:
                // VS Code keeps servers under "servers", not "mcpServers".
                resolved.server_map_keys = {"servers"};
                break;
            case ClientId::Gemini:
                // The exclusion list lives in the same config file at mcp.excluded and shares its
                // backup folder.
                resolved.exclusion_list =
                    ExclusionList{resolved.config_path, {"mcp", "excluded"}, resolved.backup_dir, true};
                resolved.enablement = gemini_enablement(backups / key);
                break;
            case ClientId::ClaudeDesktop:
            case ClientId::Cursor:
                break;
        }
        return resolved;
    }

    // The target counts as scoped only if it contains a colon; a colon-free text that is no client
    // id fails as an unknown client.
    const std::string_view client = target.substr(0, target.find(':'));
    const bool scoped = client.size() < target.size();
    const auto id = scoped ? parse_client_id(client) : std::nullopt;
    // ClaudeDesktop has no scoped form.
    if (!id || *id == ClientId::ClaudeDesktop) return fail("Unknown client " + in_quotes(target));

    const ScopedTarget parsed = VANTRO_TRY(parse_scoped_target(target));
    const std::string& project = parsed.project_path;
    // For example, "cursor-project-" plus 12 hex digits, or "cursor-test-project-…" in test mode.
    const std::string scope_key = key + "-" + parsed.scope + "-" + project_hash(project);

    ResolvedTarget resolved;
    resolved.disabled_store_path = disabled / (scope_key + ".json");
    resolved.backup_dir = backups / scope_key;
    resolved.server_map_keys = mcp_servers;

    if (*id == ClientId::ClaudeCode) {
        const path claude_json = user_config_path(ClientId::ClaudeCode);
        // Local scope edits the user config at projects → <path> → mcpServers. Backups are shared
        // with user scope (backups/key), while the disabled store stays per project.
        if (parsed.scope == "local") {
            resolved.config_path = claude_json;
            resolved.backup_dir = backups / key;
            resolved.server_map_keys = {"projects", project, "mcpServers"};
            resolved.claude_code_file = true;
            return resolved;
        }
        // Project scope writes .mcp.json and records approvals across the local, shared and user
        // settings files and the user config. The user settings path is derived from the folder
        // holding the user config. Local approvals get their own backup folder; user-config
        // backups are shared with user scope.
        if (parsed.scope == "project") {
            resolved.config_path = project_file(project, ".mcp.json");
            resolved.approvals = ProjectApprovals{
                .local_settings = project_file(project, ".claude/settings.local.json"),
                .shared_settings = project_file(project, ".claude/settings.json"),
                .user_settings = claude_json.parent_path() / ".claude" / "settings.json",
                .claude_json = claude_json,
                .project = project,
                .local_backup_dir = backups / (scope_key + "-approvals"),
                .claude_json_backup_dir = backups / key,
            };
            return resolved;
        }
        return fail("Unknown Claude Code scope " + in_quotes(parsed.scope));
    }

    // Clients other than ClaudeCode have only the project scope.
    if (parsed.scope != "project") return fail("Unknown scope " + in_quotes(parsed.scope));
    // Every client that reaches this line has a non-empty project file in kClients, since
    // ClaudeDesktop was rejected above.
    resolved.config_path = project_file(project, *relative_project_file(*id));
    if (*id == ClientId::Vscode) resolved.server_map_keys = {"servers"};
    if (*id == ClientId::Gemini) {
        resolved.exclusion_list = ExclusionList{resolved.config_path, {"mcp", "excluded"}, resolved.backup_dir, true};
        // Enablement backups use the user-scope Gemini key ("gemini" or "gemini-test"), so all
        // Gemini scopes share one folder.
        resolved.enablement = gemini_enablement(backups / settings_key("gemini"));
    }
    return resolved;
}

}  // namespace vantro
