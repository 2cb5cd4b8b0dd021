#include "probe/probe.h"

#include "probe/http_probe.h"
#include "probe/prepare.h"
#include "probe/stdio_probe.h"

namespace vantro::probe {
namespace {

json::Value optional_text(const std::optional<std::string>& text) {
    return text ? json::Value(*text) : json::Value(nullptr);
}

json::Value text_array(const std::vector<std::string>& texts) {
    json::Array array;
    array.reserve(texts.size());
    for (const auto& text : texts) array.emplace_back(text);
    return array;
}

}  // namespace

ProbeOutcome probe_entry(const json::Value& entry, const ProbeLimits& limits) {
    ProbeTarget target = prepare_probe(entry);
    if (auto* refused = std::get_if<Refused>(&target)) return ProbeFailure{std::move(refused->message), ""};
    if (auto* launch = std::get_if<StdioLaunch>(&target)) return probe_stdio(*launch, limits);
    return probe_http(std::get<HttpEndpoint>(target), limits);
}

json::Value test_server(const json::Value& entry, const ProbeLimits& limits) {
    const auto started = std::chrono::steady_clock::now();
    ProbeOutcome outcome = probe_entry(entry, limits);
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    const auto elapsed_ms = static_cast<std::uint64_t>(elapsed.count());

    if (const auto* success = std::get_if<ProbeSuccess>(&outcome)) {
        return json::Object{
            {"ok", true},
            {"server_name", optional_text(success->server_name)},
            {"server_version", optional_text(success->server_version)},
            {"tools", text_array(success->tools)},
            {"error", nullptr},
            {"stderr", success->error_output},
            {"elapsed_ms", elapsed_ms},
        };
    }
    const auto& failure = std::get<ProbeFailure>(outcome);
    return json::Object{
        {"ok", false},
        {"server_name", nullptr},
        {"server_version", nullptr},
        {"tools", json::Array{}},
        {"error", failure.error},
        {"stderr", failure.error_output},
        {"elapsed_ms", elapsed_ms},
    };
}

}  // namespace vantro::probe
