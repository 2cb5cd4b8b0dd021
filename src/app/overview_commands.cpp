#include "app/overview_commands.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <thread>

#include "app/commands.h"
#include "app/consent.h"
#include "config/adapt.h"
#include "config/document.h"
#include "config/server_map.h"

namespace vantro {
namespace {

// Reading is mostly waiting on the disk; a few threads cover sixteen clients
// and their projects without flooding a small machine.
constexpr std::size_t kMaxReaders = 8;

bool allowed(const json::Object& settings, ClientId id) {
    const json::Value* access = settings.find("access");
    const json::Value* granted = access ? access->find(settings_key(client_id_text(id))) : nullptr;
    return granted != nullptr && granted->is_bool() && granted->as_bool();
}

struct ScopeRows {
    json::Array rows;
    // VS Code's input prompts, which its entries refer to as ${input:id}: a
    // copy to another VS Code file takes those it refers to along.
    json::Array inputs;
};

json::Array vscode_inputs(const ResolvedTarget& target) {
    auto document = config::read_document(target.config_path, config::kConfigFileLabel, target.config_shape);
    const json::Value* inputs = document ? document->find("inputs") : nullptr;
    return inputs != nullptr && inputs->is_array() ? inputs->as_array() : json::Array();
}

// The rows of list_servers for the target, each with its entry in the
// neutral form as well, so the page compares clients without knowing their
// dialects.
ScopeRows with_neutral_form(const ResolvedTarget& resolved, json::Array listed) {
    ScopeRows out{std::move(listed), {}};
    json::Array& rows = out.rows;
    if (!resolved.client) return out;
    if (*resolved.client == ClientId::Vscode) out.inputs = vscode_inputs(resolved);
    for (json::Value& row : rows) {
        json::Object& object = row.as_object();
        if (object.contains("generic")) continue;
        const json::Value* entry = object.find("entry");
        if (entry != nullptr && entry->is_object())
            object.set("generic", config::from_client_entry(*resolved.client, entry->as_object()));
    }
    return out;
}

Result<ScopeRows> scope_rows(const std::string& target) {
    const ResolvedTarget resolved = VANTRO_TRY(resolve_target(target));
    return with_neutral_form(resolved, VANTRO_TRY(config::list_servers(resolved)));
}

struct Job {
    std::size_t client;
    OverviewScope scope;
    std::optional<Result<ScopeRows>> rows;
};

// Every scope of Claude Code at once: its user and local scopes live in
// ~/.claude.json, which its projects' approvals read too and which can be
// tens of megabytes, so it is read once, under the locks of every scope, and
// each scope is listed from it by list_servers' own code.
void claude_code_rows(const std::vector<Job*>& jobs) {
    std::vector<std::optional<ResolvedTarget>> targets;
    std::vector<std::filesystem::path> files;
    for (Job* job : jobs) {
        auto resolved = resolve_target(job->scope.target);
        if (!resolved) {
            job->rows = fail(std::move(resolved).error());
            targets.emplace_back();
            continue;
        }
        for (auto& file : config::files_of(*resolved)) files.push_back(std::move(file));
        targets.emplace_back(std::move(*resolved));
    }
    auto locks = config::FileLocks::take(std::move(files));
    if (!locks) {
        for (Job* job : jobs)
            if (!job->rows) job->rows = fail(locks.error());
        return;
    }
    const path claude_json = user_config_path(ClientId::ClaudeCode);
    const auto user_target = resolve_target(client_id_text(ClientId::ClaudeCode));
    // Only what the lists and the approvals look at: the rest of a project's
    // entry (its history) is most of a large file.
    json::Selection parts;
    for (const auto& target : targets)
        if (target && target->config_path == claude_json) {
            parts.add(target->server_map_keys);
            if (!target->project_switch_keys.empty()) parts.add(target->project_switch_keys);
        }
    for (const char* key : {"hasTrustDialogAccepted", "enabledMcpjsonServers", "disabledMcpjsonServers",
                            "enableAllProjectMcpServers"})
        parts.add_each({"projects"}, {key});
    const auto claude = config::read_document(claude_json, config::kConfigFileLabel,
                                              user_target ? user_target->config_shape : FileShape{}, &parts);
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        if (!targets[i]) continue;
        const ResolvedTarget& target = *targets[i];
        const auto listed = [&]() -> Result<json::Array> {
            if (target.config_path == claude_json) {
                if (!claude) return fail(claude.error());
                return config::list_servers_in(target, *claude);
            }
            const json::Object document =
                VANTRO_TRY(config::read_document(target.config_path, config::kConfigFileLabel, target.config_shape));
            return config::list_servers_in(target, document, claude ? &*claude : nullptr);
        }();
        if (listed)
            jobs[i]->rows = with_neutral_form(target, *listed);
        else
            jobs[i]->rows = fail(listed.error());
    }
}

// Runs `work(i)` for every i below `count` on a few threads.
template <class Work>
void run_in_parallel(std::size_t count, Work&& work) {
    const std::size_t threads =
        std::min({count, kMaxReaders, std::max<std::size_t>(2, std::thread::hardware_concurrency())});
    if (threads <= 1) {
        for (std::size_t i = 0; i < count; ++i) work(i);
        return;
    }
    std::atomic<std::size_t> next{0};
    std::vector<std::jthread> readers;
    readers.reserve(threads);
    for (std::size_t t = 0; t < threads; ++t)
        readers.emplace_back([&] {
            for (std::size_t i = next++; i < count; i = next++) work(i);
        });
}

}  // namespace

std::vector<OverviewScope> overview_scopes(ClientId id, const std::vector<std::string>& claude_code_projects) {
    const std::string client(client_id_text(id));
    std::vector<OverviewScope> scopes{{client, "user", {}}};
    if (id == ClientId::ClaudeCode) {
        for (const std::string& project : claude_code_projects) {
            if (!project_exists(project)) continue;
            scopes.push_back({client + ":local:" + project, "local", project});
            scopes.push_back({client + ":project:" + project, "project", project});
        }
    } else if (relative_project_file(id)) {
        for (const std::string& project : remembered_projects(id, claude_code_projects))
            if (project_exists(project)) scopes.push_back({client + ":project:" + project, "project", project});
    }
    return scopes;
}

json::Value servers_overview() {
    const json::Object settings = load_settings();
    const std::vector<ClientId> clients = all_clients();
    // ~/.claude.json can be large: its projects are read once for every client.
    const std::vector<std::string> claude_projects = claude_code_projects();
    std::vector<bool> access(clients.size());
    std::vector<Job> jobs;
    for (std::size_t c = 0; c < clients.size(); ++c) {
        access[c] = allowed(settings, clients[c]);
        if (!access[c]) continue;  // never read without consent
        for (OverviewScope& scope : overview_scopes(clients[c], claude_projects)) jobs.push_back({c, std::move(scope), std::nullopt});
    }
    // What one reader does: Claude Code's scopes together, any other scope alone.
    std::vector<std::vector<Job*>> units;
    std::vector<Job*> claude_code;
    for (Job& job : jobs) {
        if (clients[job.client] == ClientId::ClaudeCode)
            claude_code.push_back(&job);
        else
            units.push_back({&job});
    }
    if (!claude_code.empty()) units.insert(units.begin(), std::move(claude_code));
    run_in_parallel(units.size(), [&units, &clients](std::size_t i) {
        std::vector<Job*>& unit = units[i];
        if (clients[unit.front()->client] == ClientId::ClaudeCode)
            claude_code_rows(unit);
        else
            unit.front()->rows = scope_rows(unit.front()->scope.target);
    });

    json::Array out;
    out.reserve(clients.size());
    for (std::size_t c = 0; c < clients.size(); ++c) {
        json::Object client{{"client", std::string(client_id_text(clients[c]))}, {"access", static_cast<bool>(access[c])}};
        if (access[c]) {
            json::Array scopes;
            for (Job& job : jobs) {
                if (job.client != c) continue;
                json::Object scope{{"target", job.scope.target},
                                   {"scope", job.scope.scope},
                                   {"project", job.scope.project_path.empty() ? json::Value(nullptr)
                                                                              : json::Value(job.scope.project_path)}};
                if (*job.rows) {
                    scope.set("rows", std::move((*job.rows)->rows));
                    if (!(*job.rows)->inputs.empty()) scope.set("inputs", std::move((*job.rows)->inputs));
                } else
                    scope.set("error", (*job.rows).error());
                scopes.push_back(std::move(scope));
            }
            client.set("scopes", std::move(scopes));
        }
        out.push_back(std::move(client));
    }
    return json::Object{{"clients", std::move(out)}};
}

void register_overview_commands(CommandTable& table) {
    table.add({.name = "servers_overview", .args = {}, .run = [](const CommandArgs&) -> Result<json::Value> {
                   VANTRO_TRY(app_data_folder());
                   return servers_overview();
               }});
}

}  // namespace vantro
