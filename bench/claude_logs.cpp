// Polling Claude Desktop's logs: the cost of one status check should not grow
// with the size of the log. Compare the two sizes; their times should match.
#include "system/claude_logs.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// A log folder holding one log of `megabytes`, removed when the run ends.
class LogFolder {
public:
    explicit LogFolder(int megabytes) {
        std::string pattern = (fs::temp_directory_path() / "vantro-bench-XXXXXX").string();
        folder_ = ::mkdtemp(pattern.data());
        std::string chunk;
        while (chunk.size() < (1 << 20))
            chunk += "2025-06-20T10:11:12.345Z [info] [srv] Message from client: {\"method\":\"ping\",\"id\":7}\n";
        std::ofstream out(vantro::system::server_log_path(folder_, "srv"), std::ios::binary);
        for (int i = 0; i < megabytes; ++i) out << chunk;
        out << "2025-06-20T10:11:13.000Z [info] [srv] Initializing server...\n";
    }
    ~LogFolder() { fs::remove_all(folder_); }
    const fs::path& path() const { return folder_; }

private:
    fs::path folder_;
};

void connection_status(benchmark::State& state) {
    LogFolder folder(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(vantro::system::connection_status(folder.path(), {"srv"}, 0));
    state.SetLabel(std::to_string(state.range(0)) + " MiB log");
}
BENCHMARK(connection_status)->Arg(1)->Arg(64)->Unit(benchmark::kMillisecond);

void read_server_log(benchmark::State& state) {
    LogFolder folder(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(
            vantro::system::read_log_tail(folder.path(), "srv", vantro::system::kDisplayTailBytes));
    state.SetLabel(std::to_string(state.range(0)) + " MiB log");
}
BENCHMARK(read_server_log)->Arg(1)->Arg(64)->Unit(benchmark::kMicrosecond);

}  // namespace
