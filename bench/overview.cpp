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
    Home() {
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
        std::string projects = "{";
        for (int p = 0; p < 10; ++p)
            projects += std::string(p ? "," : "") + "\"" + (root / ("p" + std::to_string(p))).string() +
                        "\":{\"allowedTools\":[],\"history\":[{\"display\":\"fix the build\"}],\"mcpServers\":{}}";
        projects += "}";
        write(home / ".claude.json", "{\"numStartups\":40,\"theme\":\"dark\",\"mcpServers\":" + servers("claude-code", 50) +
                                         ",\"projects\":" + projects + "}");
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

}  // namespace
