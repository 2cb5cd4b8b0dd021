/*
 * Runs one test of a server entry and turns its outcome into the JSON result the caller gets.
 * probe_entry prepares the entry, reports a refusal as a failure with empty error output, and
 * otherwise hands the prepared target to the stdio or the HTTP test. test_server times that whole
 * call and lays a success or a failure out under the same keys, then adds the details.
 */
#include "probe/probe.h"

#include "probe/http_probe.h"
#include "probe/prepare.h"
#include "probe/stdio_probe.h"

namespace vantro::probe {
namespace {

// A missing text becomes JSON null rather than an absent member, so the key is always there.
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
    const auto started = std::chrono::steady_clock::now();
    ProbeTarget target = prepare_probe(entry);
    // Measured before branching, so the time spent preparing counts toward the start timing of a
    // success.
    const auto prepared = std::chrono::duration_cast<Milliseconds>(std::chrono::steady_clock::now() - started);
    // A refusal starts nothing, so there is no error output to report.
    if (auto* refused = std::get_if<Refused>(&target)) return ProbeFailure{std::move(refused->message), ""};
    // Refused was ruled out above, so the target holds one of the other two alternatives.
    ProbeOutcome outcome = std::holds_alternative<StdioLaunch>(target)
                               ? probe_stdio(std::get<StdioLaunch>(target), limits)
                               : probe_http(std::get<HttpEndpoint>(target), limits);
    // When the test set no start, zero is used: 30 ms preparing gives a start of 30 ms, or 150 ms
    // with a 120 ms start.
    if (auto* success = std::get_if<ProbeSuccess>(&outcome))
        success->timings.start = prepared + success->timings.start.value_or(Milliseconds(0));
    return outcome;
}

json::Value test_server(const json::Value& entry, const ProbeLimits& limits) {
    const auto started = std::chrono::steady_clock::now();
    ProbeOutcome outcome = probe_entry(entry, limits);
    // Spans the whole of probe_entry, preparation included, and is kept apart from the per-step
    // timings.
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    const auto elapsed_ms = static_cast<std::uint64_t>(elapsed.count());

    if (const auto* success = std::get_if<ProbeSuccess>(&outcome)) {
        json::Object result{
            {"ok", true},
            {"server_name", optional_text(success->server_name)},
            {"server_version", optional_text(success->server_version)},
            {"tools", text_array(success->tools)},
            {"error", nullptr},
            {"stderr", success->error_output},
            {"elapsed_ms", elapsed_ms},
        };
        write_details(result, success->details, success->timings);
        return result;
    }
    const auto& failure = std::get<ProbeFailure>(outcome);
    // Same keys as a success, with null names and an empty tool list, so a reader need not check
    // which keys exist.
    json::Object result{
        {"ok", false},
        {"server_name", nullptr},
        {"server_version", nullptr},
        {"tools", json::Array{}},
        {"error", failure.error},
        {"stderr", failure.error_output},
        {"elapsed_ms", elapsed_ms},
    };
    write_no_details(result);
    return result;
}

}  // namespace vantro::probe
