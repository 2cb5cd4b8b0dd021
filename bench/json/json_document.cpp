// Reads a settings file with read_document and writes it back with
// write_document, as one command does, and prints the time of each step and
// the peak memory of the process as one JSON line. Run by json_vs_node.sh.
//
//   bench_json_document INPUT OUTPUT
#include <sys/resource.h>

#include <chrono>
#include <cstdio>

#include "config/document.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s INPUT OUTPUT\n", argv[0]);
        return 2;
    }
    using Clock = std::chrono::steady_clock;
    const auto milliseconds = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };

    const auto start = Clock::now();
    auto document = vantro::config::read_document(argv[1], vantro::config::kConfigFileLabel);
    if (!document) {
        std::fprintf(stderr, "%s\n", document.error().c_str());
        return 1;
    }
    const auto read = Clock::now();
    if (const auto written = vantro::config::write_document(argv[2], *document); !written) {
        std::fprintf(stderr, "%s\n", written.error().c_str());
        return 1;
    }
    const auto wrote = Clock::now();
    document = vantro::json::Object{};
    const auto freed = Clock::now();

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
#if defined(__APPLE__)
    const long peak_kb = usage.ru_maxrss / 1024;
#else
    const long peak_kb = usage.ru_maxrss;
#endif
    std::printf("{\"read_ms\":%.1f,\"write_ms\":%.1f,\"free_ms\":%.1f,\"peak_kb\":%ld}\n", milliseconds(read - start),
                milliseconds(wrote - read), milliseconds(freed - wrote), peak_kb);
    return 0;
}
