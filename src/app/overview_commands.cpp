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

// Exactly the rows of list_servers for the target, each with its entry in
// the neutral form as well, so the page compares clients without knowing
// their dialects.
Result<ScopeRows> scope_rows(const std::string& target) {
    const ResolvedTarget resolved = VANTRO_TRY(resolve_target(target));
    ScopeRows out{VANTRO_TRY(config::list_servers(resolved)), {}};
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

std::vector<OverviewScope> overview_scopes(ClientId id) {
    const std::string client(client_id_text(id));
    std::vector<OverviewScope> scopes{{client, "user", {}}};
    if (id == ClientId::ClaudeCode) {
        for (const std::string& project : claude_code_projects()) {
            if (!project_exists(project)) continue;
            scopes.push_back({client + ":local:" + project, "local", project});
            scopes.push_back({client + ":project:" + project, "project", project});
        }
    } else if (relative_project_file(id)) {
        for (const std::string& project : remembered_projects(id))
            if (project_exists(project)) scopes.push_back({client + ":project:" + project, "project", project});
    }
    return scopes;
}

json::Value servers_overview() {
    const json::Object settings = load_settings();
    struct Job {
        std::size_t client;
        OverviewScope scope;
        std::optional<Result<ScopeRows>> rows;
    };
    const std::vector<ClientId> clients = all_clients();
    std::vector<bool> access(clients.size());
    std::vector<Job> jobs;
    for (std::size_t c = 0; c < clients.size(); ++c) {
        access[c] = allowed(settings, clients[c]);
        if (!access[c]) continue;  // never read without consent
        for (OverviewScope& scope : overview_scopes(clients[c])) jobs.push_back({c, std::move(scope), std::nullopt});
    }
    run_in_parallel(jobs.size(), [&jobs](std::size_t i) { jobs[i].rows = scope_rows(jobs[i].scope.target); });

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
