// servers_overview for five allowed clients with fifty servers each, in their
// usual places under a throwaway home. Built with -DVANTRO_BENCHMARKS=ON;
// the figure to watch is the time per overview (goal: under 50 ms).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/commands.h"
#include "app/overview_commands.h"
#include "lib/json.h"

namespace {

namespace fs = std::filesystem;

std::string servers(std::string_view client, int count) {
    std::string out = "{";
    for (int i = 0; i < count; ++i) {
        if (i > 0) out += ",";
        const std::string name = "server-" + std::to_string(i);
        if (i % 5 == 4) {
            out += "\"" + name + "\":{\"url\":\"https://mcp.example.com/" + name +
                   "\",\"headers\":{\"Authorization\":\"Bearer abcdef0123456789\"}}";
        } else {
            out += "\"" + name + "\":{" + (client == "vscode" || client == "cursor" ? "\"type\":\"stdio\"," : "") +
                   "\"command\":\"npx\",\"args\":[\"-y\",\"@example/" + name +
                   "-mcp\",\"--root\",\"/home/me/work\"],\"env\":{\"API_TOKEN\":\"0123456789abcdef\",\"LOG_LEVEL\":\"info\"}}";
        }
    }
    return out + "}";
}

void write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

struct Home {
    fs::path root;
    // projects: how many folders Claude Code knows (each existing, with a
    // long prompt history), as in the file of someone who uses it daily.
    explicit Home(int projects = 10, int history = 1) {
        std::string pattern = (fs::temp_directory_path() / "vantro-bench-XXXXXX").string();
        root = ::mkdtemp(pattern.data());
        const fs::path home = root / "home";
        ::setenv("HOME", home.c_str(), 1);
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "PLXRD_CLAUDE_DESKTOP_CONFIG",
                                 "PLXRD_CLAUDE_CODE_CONFIG", "PLXRD_CURSOR_CONFIG", "PLXRD_VSCODE_CONFIG",
                                 "PLXRD_GEMINI_CONFIG"})
            ::unsetenv(name);
        write(home / ".config/Claude/claude_desktop_config.json",
              "{\"mcpServers\":" + servers("claude-desktop", 50) + "}");
        // A Claude Code file as one in use looks: settings, a few projects.
        std::string prompts = "[";
        for (int h = 0; h < history; ++h)
            prompts += std::string(h ? "," : "") +
                       "{\"display\":\"fix the failing test in the parser, then run the build again please\",\"pastedContents\":{}}";
        prompts += "]";
        std::string list = "{";
        for (int p = 0; p < projects; ++p) {
            const fs::path folder = root / ("p" + std::to_string(p));
            fs::create_directories(folder);
            list += std::string(p ? "," : "") + "\"" + folder.string() +
                    "\":{\"allowedTools\":[],\"history\":" + prompts + ",\"mcpServers\":{}}";
        }
        list += "}";
        write(home / ".claude.json", "{\"numStartups\":40,\"theme\":\"dark\",\"mcpServers\":" + servers("claude-code", 50) +
                                         ",\"projects\":" + list + "}");
        write(home / ".cursor/mcp.json", "{\"mcpServers\":" + servers("cursor", 50) + "}");
        write(home / ".config/Code/User/mcp.json", "{\"servers\":" + servers("vscode", 50) + "}");
        write(home / ".gemini/settings.json", "{\"theme\":\"Default\",\"mcpServers\":" + servers("gemini", 50) + "}");
        vantro::CommandTable table;
        vantro::register_all_commands(table);
        for (const char* client : {"claude-desktop", "claude-code", "cursor", "vscode", "gemini"})
            (void)table.call("set_access", vantro::json::Object{{"client", client}, {"allowed", true}});
    }
    ~Home() { fs::remove_all(root); }
};

void BM_Overview5x50(benchmark::State& state) {
    static Home home;
    std::size_t rows = 0;
    for (auto _ : state) {
        vantro::json::Value answer = vantro::servers_overview();
        benchmark::DoNotOptimize(answer);
        rows = 0;
        for (const auto& client : answer.find("clients")->as_array())
            if (const auto* scopes = client.find("scopes"))
                for (const auto& scope : scopes->as_array())
                    if (const auto* listed = scope.find("rows")) rows += listed->as_array().size();
    }
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_Overview5x50)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same five clients, with a Claude Code file of a heavy user: a hundred
// project folders that exist, each with two thousand prompts (about 18 MB).
void BM_Overview5x50HeavyClaudeCode(benchmark::State& state) {
    static Home home(100, 2000);
    for (auto _ : state) benchmark::DoNotOptimize(vantro::servers_overview());
    state.counters["claude_json_MB"] =
        static_cast<double>(fs::file_size(home.root / "home/.claude.json")) / (1024.0 * 1024.0);
}
BENCHMARK(BM_Overview5x50HeavyClaudeCode)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
