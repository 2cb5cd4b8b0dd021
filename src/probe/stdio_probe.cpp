#include "probe/stdio_probe.h"

#include <csignal>
#include <map>
#include <memory>
#include <thread>

#include "lib/closing.h"
#include "lib/file_io.h"
#include "lib/os_error.h"
#include "lib/utf8.h"
#include "probe/protocol.h"
#include "probe/text.h"

namespace vantro::probe {
namespace {

using Clock = std::chrono::steady_clock;
using ErrorOutputChannel = Channel<std::string>;

constexpr std::size_t kReadChunk = 8 * 1024;
// A line longer than this (no server's answer comes close) is dropped rather
// than held in memory.
constexpr std::size_t kMaxLine = 16 * 1024 * 1024;
// Error output beyond what is shown is not kept in full; this much of its end
// is, so the shown tail is exactly what the server wrote last.
constexpr std::size_t kMinErrorOutputKept = 64 * 1024;

std::string as_line(const json::Value& message) {
    std::string line = json::write_compact(message);
    line.push_back('\n');
    return line;
}

// StdoutReader: every line of the server's output that parses as JSON goes
// on the channel, in order.
void read_messages(platform::UniqueFd output, int stop_fd, std::shared_ptr<MessageChannel> messages) {
    std::string line;
    bool dropping_line = false;
    // False when reading must stop. A line that is not valid UTF-8 is not an
    // answer, like any other line that does not parse; the server goes on.
    auto deliver = [&]() {
        if (line.ends_with('\r')) line.pop_back();
        if (!utf8::is_valid(line)) return true;
        auto value = json::parse(line);
        return !value || messages->send(std::move(*value));
    };

    char buffer[kReadChunk];
    bool reading = true;
    bool at_end = false;
    while (reading) {
        auto read = platform::read_or_stop(output.get(), buffer, sizeof buffer, stop_fd);
        if (read.status != platform::ReadStatus::Data) {
            at_end = read.status == platform::ReadStatus::End;
            break;
        }
        std::string_view chunk(buffer, read.size);
        while (reading && !chunk.empty()) {
            std::size_t newline = chunk.find('\n');
            std::string_view piece = chunk.substr(0, newline);
            if (!dropping_line) line.append(piece);
            if (line.size() > kMaxLine) {
                line.clear();
                dropping_line = true;
            }
            if (newline == std::string_view::npos) break;
            chunk.remove_prefix(newline + 1);
            if (!dropping_line) reading = deliver();
            line.clear();
            dropping_line = false;
        }
    }
    if (reading && at_end && !line.empty() && !dropping_line) deliver();
    messages->close();
}

// StderrCollector: the server's whole error output as one text, sent once
// the stream ends. Only its end is kept in memory.
void collect_error_output(platform::UniqueFd error_output, int stop_fd, std::size_t shown,
                          std::shared_ptr<ErrorOutputChannel> channel) {
    const std::size_t kept = std::max(kMinErrorOutputKept, 2 * shown);
    std::string bytes;
    char buffer[kReadChunk];
    for (;;) {
        auto read = platform::read_or_stop(error_output.get(), buffer, sizeof buffer, stop_fd);
        if (read.status == platform::ReadStatus::Stopped) return;
        if (read.status != platform::ReadStatus::Data) break;
        bytes.append(buffer, read.size);
        if (bytes.size() > 2 * kept) bytes.erase(0, bytes.size() - kept);
    }
    channel->send(utf8::replace_invalid(bytes));
}

Milliseconds since(Clock::time_point start) {
    return std::chrono::duration_cast<Milliseconds>(Clock::now() - start);
}

// The channel's failure, as the reason why the listings still awaited got no answer.
std::string_view unanswered_reason(ReceiveFailure failure) {
    switch (failure) {
        case ReceiveFailure::Closed: return "the server exited.";
        case ReceiveFailure::TimedOut: return "the time for the listings ran out.";
        case ReceiveFailure::Interrupted: return "the test was stopped.";
    }
    return "";
}

// Every declared listing is asked at once and the answers are taken in any
// order, each page's cursor asking for the next; all of it within one wait.
void list_everything(platform::ChildProcess& child, MessageChannel& messages, const std::vector<Listing>& listings,
                     const ProbeLimits& limits, ProbeSuccess& success) {
    struct Asked {
        Listing listing;
        std::size_t page;
        Clock::time_point started;
    };
    std::map<std::uint64_t, Asked> waiting;
    std::uint64_t next_id = 2;
    auto ask = [&](Listing listing, std::size_t page, Clock::time_point started,
                   const std::optional<std::string>& cursor) {
        const std::uint64_t id = next_id++;
        if (const int error = write_all(child.input_fd(), as_line(list_message(id, method_of(listing), cursor)));
            error != 0) {
            note_unanswered(success.details, listing, "the server closed its input (" + os_error_text(error) + ").");
            return;
        }
        waiting.emplace(id, Asked{listing, page, started});
    };
    for (Listing listing : listings) ask(listing, 1, Clock::now(), std::nullopt);

    const auto deadline = Clock::now() + limits.tools_wait;
    while (!waiting.empty()) {
        auto message = messages.receive_until(deadline);
        if (!message) {
            for (const auto& [id, asked] : waiting)
                note_unanswered(success.details, asked.listing, unanswered_reason(message.error()));
            return;
        }
        const auto id = id_of(*message);
        const auto found = id ? waiting.find(*id) : waiting.end();
        if (found == waiting.end()) continue;
        const Asked asked = found->second;
        waiting.erase(found);
        if (auto cursor = take_page(success.details, asked.listing, *message, asked.page))
            ask(asked.listing, asked.page + 1, asked.started, cursor);
        else
            success.timings.set(asked.listing, since(asked.started));
    }
}

Result<ProbeSuccess> exchange(platform::ChildProcess& child, MessageChannel& messages, const ProbeLimits& limits) {
    const auto initializing = Clock::now();
    if (const int error = write_all(child.input_fd(), as_line(initialize_message())); error != 0)
        return fail("Server closed its input immediately (" + os_error_text(error) + ")");
    json::Value answer = VANTRO_TRY(wait_for_answer(messages, 1, limits.initialize_wait));
    if (auto rejected = rejection_of(answer)) return fail(std::move(*rejected));

    ProbeSuccess success;
    success.timings.initialize = since(initializing);
    success.server_name = server_name_of(answer);
    success.server_version = server_version_of(answer);
    success.details = details_of_initialize(answer);
    // After a good answer to initialize the test succeeds whatever follows.
    (void)write_all(child.input_fd(), as_line(initialized_notification()));
    list_everything(child, messages, declared_listings(answer), limits, success);
    success.tools = tool_names(success.details);
    return success;
}

// Input closed, SIGTERM to the group, a grace period, then SIGKILL. The
// grace period lasts until the whole group is gone, not only its leader: a
// wrapper (sh -c, a script, npx) may exit at once while the server it
// started ignores SIGTERM and holds the error output open.
void stop_server(platform::ChildProcess& child, std::chrono::milliseconds grace) {
    child.close_input();
    child.signal_group(SIGTERM);
    if (child.wait_for_group_exit(grace)) return;
    child.signal_group(SIGKILL);
    child.signal(SIGKILL);
    child.wait();
}

// The two reader threads of one test. Leaving the scope wakes them before
// they are joined, on every way out (the stop signal is raised in the
// destructor's body, the threads are joined when the members go).
struct ReaderThreads {
    ReaderThreads() = default;
    ReaderThreads(const ReaderThreads&) = delete;
    ReaderThreads& operator=(const ReaderThreads&) = delete;
    ~ReaderThreads() { stop.raise(); }

    platform::StopSignal stop;
    std::jthread stdout_reader;
    std::jthread stderr_collector;
};

}  // namespace

std::string launch_failure_message(const std::string& program, const platform::LaunchError& error) {
    if (error.not_found)
        return "Command \"" + program +
               "\" was not found. Install it (e.g. Node.js for npx, uv for uvx) or use its full path.";
    return "Could not start \"" + program + "\": " + error.reason;
}

Result<json::Value> wait_for_answer(MessageChannel& messages, std::uint64_t id, std::chrono::milliseconds wait) {
    const auto deadline = Clock::now() + wait;
    for (;;) {
        auto message = messages.receive_until(deadline);
        if (!message) {
            if (message.error() == ReceiveFailure::Closed)
                return fail("The server exited before answering. See the error output below.");
            if (message.error() == ReceiveFailure::Interrupted) return fail(std::string(kStoppedForClosing));
            return fail("No response after " +
                        std::to_string(std::chrono::duration_cast<std::chrono::seconds>(wait).count()) +
                        "s. See the error output below.");
        }
        if (is_answer_to(*message, id)) return std::move(*message);
    }
}

ProbeOutcome probe_stdio(const StdioLaunch& launch, const ProbeLimits& limits) {
    // Closing the application cuts the wait for the server short; the server
    // is then stopped as after any test, so none outlives the application.
    auto messages = std::make_shared<MessageChannel>();
    const Closing::Registration stop_when_closing = limits.closing->on_close([messages] { messages->interrupt(); });
    if (limits.closing->requested()) return ProbeFailure{std::string(kStoppedForClosing), ""};

    const auto starting = Clock::now();
    platform::LaunchRequest request{.program = launch.program,
                                    .arguments = launch.arguments,
                                    .environment_overrides = launch.environment_overrides,
                                    .input = platform::ChildInput::Pipe,
                                    .group = platform::ProcessGroup::OwnGroup};
    auto child = platform::ChildProcess::start(request);
    if (!child) return ProbeFailure{launch_failure_message(launch.program, child.error()), ""};
    const Milliseconds start_taken = since(starting);

    auto error_output = std::make_shared<ErrorOutputChannel>();
    ReaderThreads readers;
    readers.stdout_reader = std::jthread(read_messages, child->take_output(), readers.stop.fd(), messages);
    readers.stderr_collector = std::jthread(collect_error_output, child->take_error_output(), readers.stop.fd(),
                                            limits.error_output_kept, error_output);

    Result<ProbeSuccess> exchanged = exchange(*child, *messages, limits);
    messages->abandon();
    stop_server(*child, limits.stop_grace);

    std::string collected;
    const auto error_output_wait =
        limits.closing->requested() ? std::chrono::milliseconds(0) : limits.error_output_wait;
    if (auto text = error_output->receive_until(Clock::now() + error_output_wait))
        collected = tail_excerpt(*text, limits.error_output_kept);

    if (!exchanged) return ProbeFailure{std::move(exchanged).error(), std::move(collected)};
    exchanged->error_output = std::move(collected);
    exchanged->timings.start = start_taken;
    return std::move(*exchanged);
}

}  // namespace vantro::probe
