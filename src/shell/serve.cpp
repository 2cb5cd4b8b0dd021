/*
 * Serves a local HTTP/1.1 bridge on 127.0.0.1. It answers GET and HEAD with embedded files, and
 * POST to /api/call/<name> with command calls, but only when the request carries the random token
 * printed at start. run_serve parses options, makes the token, binds the listener, builds the
 * command table and the Bridge, then runs the Bridge's poll loop until a signal arrives. One
 * thread owns every socket and moves each Connection through the phases Head, Body, Working,
 * Writing and Lingering, each with its own deadline. Commands run on a WorkerPool and hand answers
 * back through a mutex-guarded list plus a wake pipe, which the signal handler also writes to.
 * After the loop, run_serve waits for running commands and exits without destructors if some are
 * still at work.
 */
#include "shell/serve.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/commands.h"
#include "lib/closing.h"
#include "lib/json.h"
#include "lib/worker_pool.h"
#include "platform/child_process.h"
#include "platform/folder_picker.h"
#include "shell/assets.h"
#include "shell/command_log.h"

namespace vantro::shell {
namespace {

// Printed after the error text whenever option parsing fails.
constexpr std::string_view kUsage = "Usage: vantro serve [--port N]\n";
constexpr std::string_view kApiPrefix = "/api/call/";
// Cap on a command's body; a larger Content-Length is refused with 413 before any body byte is
// read.
constexpr std::size_t kMaxBody = 16 * 1024 * 1024;
// Cap on a request head, counted up to and including its blank line; a longer head gets 431.
constexpr std::size_t kMaxHead = 16 * 1024;

using Clock = std::chrono::steady_clock;

// A request to end (Ctrl+C, kill, the terminal closing) wakes the thread that
// owns the sockets, which then ends the service in order.
volatile std::sig_atomic_t g_end_requested = 0;
// Write end of the Bridge's wake pipe. It must be set before the handlers are installed, because
// the handler writes one byte here so that poll returns at once.
int g_end_wake_fd = -1;

// Does only async-signal-safe work: sets the flag, restores the default action and writes one wake
// byte. errno is saved and restored so the interrupted code still sees its own value.
void on_end_signal(int signal_number) {
    const int saved_errno = errno;
    g_end_requested = 1;
    std::signal(signal_number, SIG_DFL);  // a second request does not wait
    char wake = 1;
    [[maybe_unused]] ssize_t ignored = ::write(g_end_wake_fd, &wake, 1);
    errno = saved_errno;
}

// Installs the same handler for SIGINT, SIGTERM and SIGHUP with an empty mask. It is called only
// after the wake pipe exists, since the handler writes to wake_fd.
void end_on_signals(int wake_fd) {
    g_end_wake_fd = wake_fd;
    struct sigaction action {};
    action.sa_handler = on_end_signal;
    sigemptyset(&action.sa_mask);
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal_number, &action, nullptr);
}

// One thread owns every socket and never waits on any of them, so slow,
// silent or numerous connections cost a descriptor and a few bytes each,
// while only requests with the token reach the command workers.
//
// A connection must deliver a whole request head within this time, counted
// from when it opens or from its previous answer.
constexpr auto kHeadTimeout = std::chrono::seconds(5);
// The body of a request that carries the token.
constexpr auto kBodyTimeout = std::chrono::seconds(30);
// Time allowed to send a whole answer, counted from when writing starts; a client that stops
// reading is dropped when it passes.
constexpr auto kWriteTimeout = std::chrono::seconds(10);
// After an answer that ends the connection, what the client still sends is
// read and dropped for this long, so that it gets the answer and not a reset.
constexpr auto kLingerTimeout = std::chrono::seconds(1);
// Descriptors kept back for the commands' own files, pipes and children.
constexpr rlim_t kDescriptorsForCommands = 256;
// Upper bound on open connections, whatever the descriptor limit allows.
constexpr std::size_t kMostConnections = 16384;

// Reads 32 bytes from getrandom, looping because a call can return fewer bytes or be interrupted.
// The bytes are encoded as 64 lowercase hex characters.
Result<std::string> random_token() {
    unsigned char bytes[32];
    std::size_t filled = 0;
    while (filled < sizeof bytes) {
        ssize_t got = getrandom(bytes + filled, sizeof bytes - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return fail(std::string("The system gave no random bytes for the access token: ") + std::strerror(errno));
        }
        filled += static_cast<std::size_t>(got);
    }
    // Each byte gives two digits, high nibble first; for example, 0xA7 becomes "a7".
    static constexpr char kHex[] = "0123456789abcdef";
    std::string token;
    for (unsigned char byte : bytes) {
        token.push_back(kHex[byte >> 4]);
        token.push_back(kHex[byte & 15]);
    }
    return token;
}

// Compares without stopping at the first difference, so the time taken says
// nothing about how much of a guess was right.
bool same_secret(std::string_view a, std::string_view b) {
    // Only the length can show in the timing, and the token always has 64 characters.
    if (a.size() != b.size()) return false;
    unsigned char difference = 0;
    // OR collects every differing bit, so the result is zero only when all bytes match.
    for (std::size_t i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

struct Options {
    int port = 0;  // 0: any free port
};

// Skips the first two arguments. It accepts "--port N" and "--port=N", and a later port overrides
// an earlier one. A bare "--port" as the last argument falls through to the unknown-option error.
Result<Options> parse_options(int argc, char** argv) {
    Options options;
    for (int i = 2; i < argc; ++i) {
        std::string_view arg = argv[i];
        std::string_view value;
        if (arg == "--port" && i + 1 < argc) {
            value = argv[++i];
        } else if (arg.starts_with("--port=")) {
            value = arg.substr(7);
        } else {
            return fail("Unknown option \"" + std::string(arg) + "\".");
        }
        int port = 0;
        // The whole value must be consumed, so "80x", "" and "+80" are all rejected, as is 0.
        auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), port);
        if (error != std::errc() || end != value.data() + value.size() || port < 1 || port > 65535)
            return fail("The port must be a number from 1 to 65535, not \"" + std::string(value) + "\".");
        options.port = port;
    }
    return options;
}

// Wraps a payload as {"ok":true,"value":...} or {"ok":false,"error":...}.
std::string answer(bool ok, const json::Value& payload) {
    json::Object body;
    body.set("ok", ok);
    body.set(ok ? "value" : "error", payload);
    return json::write_compact(json::Value(std::move(body)));
}

// Folds only ASCII letters. ranges::equal also returns false when the lengths differ.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

// Headers keep their order and any repeats, so callers can tell a missing header from a duplicated
// one.
struct RequestHead {
    std::string method;
    std::string target;
    std::string version;
    std::vector<std::pair<std::string, std::string>> headers;

    std::size_t count(std::string_view name) const {
        return static_cast<std::size_t>(std::ranges::count_if(
            headers, [&](const auto& header) { return equals_ignoring_case(header.first, name); }));
    }
    // The value of a header that appears once; none when it is missing or repeated.
    std::optional<std::string_view> single(std::string_view name) const {
        // Refusing repeats means a request with two Host, Origin, Content-Length or token headers
        // is treated as lacking them.
        if (count(name) != 1) return std::nullopt;
        for (const auto& [key, value] : headers)
            if (equals_ignoring_case(key, name)) return value;
        return std::nullopt;
    }
};

// The end of the head (just past its blank line) in bytes received so far.
std::optional<std::size_t> head_end(std::string_view received) {
    // Accepts CRLF or bare LF line ends, and the first blank line of either kind wins. Example:
    // "GET / HTTP/1.1\n\n" has "\n\n" at 14, so the head ends at 16.
    std::size_t crlf = received.find("\r\n\r\n");
    std::size_t lf = received.find("\n\n");
    if (crlf == std::string_view::npos && lf == std::string_view::npos) return std::nullopt;
    if (lf < crlf) return lf + 2;
    return crlf + 4;
}

// Splits lines on LF and drops a trailing CR. The first line must be the request line, then header
// lines follow until a blank line; any malformed line rejects the whole head.
std::optional<RequestHead> parse_head(std::string_view text) {
    RequestHead head;
    bool first = true;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line.empty()) break;
        if (first) {
            first = false;
            std::size_t a = line.find(' ');
            std::size_t b = a == std::string_view::npos ? a : line.find(' ', a + 1);
            // Exactly two spaces are required. "GET  / HTTP/1.1" yields an empty target, which
            // fails the '/' check, and a third space rejects the line.
            if (b == std::string_view::npos || line.find(' ', b + 1) != std::string_view::npos) return std::nullopt;
            head.method = line.substr(0, a);
            head.target = line.substr(a + 1, b - a - 1);
            head.version = line.substr(b + 1);
            if (head.method.empty() || !head.target.starts_with('/') || !head.version.starts_with("HTTP/1."))
                return std::nullopt;
            continue;
        }
        std::size_t colon = line.find(':');
        // A line starting with whitespace is an obsolete folded continuation, refused rather than
        // joined to the previous header.
        if (colon == 0 || colon == std::string_view::npos || line.front() == ' ' || line.front() == '\t')
            return std::nullopt;  // no name, or a folded continuation line
        std::string_view name = line.substr(0, colon);
        // Whitespace inside the name or before the colon, as in "Host :x", rejects the head.
        if (name.find_first_of(" \t") != std::string_view::npos) return std::nullopt;
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
        head.headers.emplace_back(name, value);
    }
    // No request line was seen, for example when the head starts with its blank line, so the
    // caller answers 400.
    if (first) return std::nullopt;
    return head;
}

// Turns each %XX with two hex digits into that byte; "%2F" gives '/'. A malformed escape such as
// "%zz" is copied literally, and '+' is left as it is. The result can hold any byte.
std::string percent_decoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned value = 0;
        if (text[i] == '%' && i + 2 < text.size() &&
            std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16).ptr == text.data() + i + 3) {
            out.push_back(static_cast<char>(value));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// HTTP/1.0 always closes. Otherwise only a Connection header whose whole value is "close",
// ignoring case, ends the connection; a list such as "keep-alive, close" does not match.
bool wants_close(const RequestHead& head) {
    if (head.version == "HTTP/1.0") return true;
    for (const auto& [name, value] : head.headers)
        if (equals_ignoring_case(name, "Connection") && equals_ignoring_case(value, "close")) return true;
    return false;
}

// Any status not listed, such as the 500 sent when a file fails to decompress, is given the
// Internal Server Error phrase.
std::string_view reason_phrase(int status) {
    switch (status) {
        case 100:
            return "Continue";
        case 200:
            return "OK";
        case 400:
            return "Bad Request";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 411:
            return "Length Required";
        case 413:
            return "Content Too Large";
        case 431:
            return "Request Header Fields Too Large";
        default:
            return "Internal Server Error";
    }
}

using HeaderList = std::vector<std::pair<std::string_view, std::string>>;

// Content-Length is always sent, even for HEAD, where it gives the size of the body left out. This
// lets a kept-alive client find where each answer ends.
std::string response_head(int status, const HeaderList& headers, std::size_t length, bool close) {
    std::string text = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason_phrase(status)) + "\r\n";
    for (const auto& [name, value] : headers) text += std::string(name) + ": " + value + "\r\n";
    text += "Content-Length: " + std::to_string(length) + "\r\n";
    if (close) text += "Connection: close\r\n";
    return text + "\r\n";
}

// A connection goes from Head to Body only for an authorized API POST, then to Working and
// Writing. From Writing it returns to Head, or goes to Lingering when it is to close.
enum class Phase { Head, Body, Working, Writing, Lingering };

struct Connection {
    std::uint64_t id = 0;
    platform::UniqueFd fd;
    Phase phase = Phase::Head;
    // Compared by drop_oldest to find the connection that has waited longest.
    Clock::time_point since;  // when the current phase began
    // Working gets a zero limit, but Working connections are skipped by both the expiry sweep and
    // drop_oldest.
    Clock::time_point deadline;
    // Can hold bytes of later pipelined requests after the current one.
    std::string received;  // read and not yet used
    std::string command;   // of the request whose body is read
    std::size_t body_length = 0;
    bool close_after = false;
    std::string out_head;
    // Shared, so cached file bytes serve many connections at once; null when only a head is sent,
    // as for HEAD.
    std::shared_ptr<const std::string> out_body;
    // Counts bytes across the head and then the body as one sequence.
    std::size_t written = 0;
};

// An answer a worker has made, waiting for the socket thread to send it to the connection with
// this id.
struct Finished {
    std::uint64_t connection;
    int status;
    std::string body;
};

class Bridge {
public:
    Bridge(CommandTable& table, std::string token, int listener, int port)
        : table_(table), token_(std::move(token)), listener_(listener) {
        std::string port_text = std::to_string(port);
        hosts_ = {"127.0.0.1:" + port_text, "localhost:" + port_text};
        origins_ = {"http://" + hosts_[0], "http://" + hosts_[1]};
        rlimit limit{};
        if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
            // Idle connections are cheap here; the soft limit should not be the bound.
            if (limit.rlim_cur < limit.rlim_max) {
                // Asks for room for every connection plus the commands' reserve, never above the
                // hard limit; the limit is then read back in case the raise was refused.
                limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, kMostConnections + kDescriptorsForCommands);
                ::setrlimit(RLIMIT_NOFILE, &limit);
                ::getrlimit(RLIMIT_NOFILE, &limit);
            }
            // Reserves 256 descriptors when the soft limit exceeds 512, and otherwise half of it,
            // then clamps the result. A soft limit of 1024 gives 768, 400 gives 200, and 20 gives
            // 10, raised to 16.
            most_connections_ = limit.rlim_cur > 2 * kDescriptorsForCommands
                                    ? static_cast<std::size_t>(limit.rlim_cur - kDescriptorsForCommands)
                                    : static_cast<std::size_t>(limit.rlim_cur / 2);
            most_connections_ = std::clamp<std::size_t>(most_connections_, 16, kMostConnections);
        }
    }

    // Both ends are nonblocking, so a worker's or the handler's write never blocks, and the drain
    // in take_finished stops when the pipe is empty.
    bool open_wake_pipe() {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return false;
        wake_read_ = platform::UniqueFd(ends[0]);
        wake_write_ = platform::UniqueFd(ends[1]);
        return true;
    }

    int wake_fd() const { return wake_write_.get(); }

    // Stops the servers under test and waits, within the bound, for the
    // commands at work; false when some are still running.
    bool finish_commands() { return close_and_finish(workers_); }

    // Runs until the process is asked to end (true) or polling fails (false).
    bool run() {
        // Each round rebuilds the poll list. Slot 0 is the wake pipe, slot 1 is the listener while
        // accepting, and connections follow in map order, with polled_ids matching them index for
        // index.
        std::vector<pollfd> polled;
        std::vector<std::uint64_t> polled_ids;
        for (;;) {
            Clock::time_point now = Clock::now();
            polled.clear();
            polled_ids.clear();
            polled.push_back({wake_read_.get(), POLLIN, 0});
            const bool accepting = now >= accept_paused_until_;
            if (accepting) polled.push_back({listener_, POLLIN, 0});
            // Sleeps until the earliest connection deadline or the end of an accept pause, and at
            // most 60 seconds.
            Clock::time_point next = now + std::chrono::seconds(60);
            if (!accepting) next = std::min(next, accept_paused_until_);
            for (auto& [id, connection] : connections_) {
                // While a command runs its socket is not read, so anything the client pipelines
                // meanwhile waits in the kernel.
                if (connection.phase == Phase::Working) continue;  // nothing to do until its answer
                short events = connection.phase == Phase::Writing ? POLLOUT : POLLIN;
                polled.push_back({connection.fd.get(), events, 0});
                polled_ids.push_back(id);
                next = std::min(next, connection.deadline);
            }
            // Rounding up avoids waking just before a deadline and spinning; a deadline already
            // past gives a zero wait.
            auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - now).count();
            int ready = ::poll(polled.data(), polled.size(), static_cast<int>(std::max<long long>(wait, 0)));
            // EINTR, as from a signal, falls through to the end check instead of failing.
            if (ready < 0 && errno != EINTR) return false;
            if (g_end_requested != 0) return true;
            now = Clock::now();

            // Answers are taken first; handling them can erase connections, which is why each
            // ready slot is looked up again by id.
            if (polled[0].revents != 0) take_finished(now);
            const std::size_t first_connection = accepting ? 2 : 1;
            for (std::size_t i = first_connection; i < polled.size(); ++i) {
                if (polled[i].revents == 0) continue;
                // Found by id because an earlier step in this round may have erased the
                // connection.
                auto found = connections_.find(polled_ids[i - first_connection]);
                if (found == connections_.end()) continue;
                if (!on_ready(found->second, now)) connections_.erase(found);
            }
            for (auto it = connections_.begin(); it != connections_.end();) {
                // Closes every connection past its deadline, except those waiting for a command.
                bool expired = it->second.phase != Phase::Working && it->second.deadline <= now;
                it = expired ? connections_.erase(it) : std::next(it);
            }
            // Accepts last, after the loops over connections_, because an insertion can rehash the
            // map and invalidate those loops' iterators.
            if (accepting && polled[1].revents != 0) accept_all(now);
        }
    }

private:
    // Host must be exactly one of the two loopback forms with this port. Origin may be absent, but
    // if present it must appear once and match; anything else gets 403.
    bool addressed_to_us(const RequestHead& head) const {
        auto host = head.single("Host");
        if (!host || (*host != hosts_[0] && *host != hosts_[1])) return false;
        std::size_t origins = head.count("Origin");
        if (origins == 0) return true;
        auto origin = head.single("Origin");
        return origin && (*origin == origins_[0] || *origin == origins_[1]);
    }

    // Accepts until the backlog is empty. Each new socket is nonblocking and closed on exec, like
    // the listener.
    void accept_all(Clock::time_point now) {
        for (;;) {
            platform::UniqueFd accepted(::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
            if (!accepted) {
                if (errno == EINTR || errno == ECONNABORTED) continue;
                // Out of descriptors: closes the oldest idle connection and tries again. It stops
                // when every connection is running a command.
                if ((errno == EMFILE || errno == ENFILE) && drop_oldest()) continue;
                // Other errors would leave the listener readable and make poll spin, so accepting
                // pauses for 100 ms.
                if (errno != EAGAIN && errno != EWOULDBLOCK)
                    accept_paused_until_ = now + std::chrono::milliseconds(100);
                return;
            }
            // At the cap with nothing to drop, the new connection is not kept and the loop accepts
            // the next one.
            if (connections_.size() >= most_connections_ && !drop_oldest()) continue;
            const std::uint64_t id = next_id_++;
            Connection& connection = connections_[id];
            connection.id = id;
            connection.fd = std::move(accepted);
            wait_for_head(connection, now);
        }
    }

    // Makes room by closing the connection that has waited longest in any
    // phase but a running command.
    bool drop_oldest() {
        // Returns false only when every connection is Working, or there are none.
        auto oldest = connections_.end();
        for (auto it = connections_.begin(); it != connections_.end(); ++it) {
            if (it->second.phase == Phase::Working) continue;
            if (oldest == connections_.end() || it->second.since < oldest->second.since) oldest = it;
        }
        if (oldest == connections_.end()) return false;
        connections_.erase(oldest);
        return true;
    }

    static void enter(Connection& connection, Phase phase, Clock::time_point now, Clock::duration limit) {
        connection.phase = phase;
        connection.since = now;
        connection.deadline = now + limit;
    }

    static void wait_for_head(Connection& connection, Clock::time_point now) {
        enter(connection, Phase::Head, now, kHeadTimeout);
    }

    // False when the connection is to be closed.
    bool on_ready(Connection& connection, Clock::time_point now) {
        // Once the answer is fully sent, advance handles any pipelined request that already
        // arrived.
        if (connection.phase == Phase::Writing) return write_some(connection, now) && advance(connection, now);
        if (connection.phase == Phase::Lingering) {
            // Reads and discards at most four buffers per readiness, bounding this round's work.
            // End of stream or an error closes the connection, and so does the linger deadline.
            char sink[65536];
            for (int round = 0; round < 4; ++round) {
                ssize_t got = ::recv(connection.fd.get(), sink, sizeof sink, 0);
                if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) return false;
                if (got < 0) return true;
            }
            return true;
        }
        char buffer[65536];
        ssize_t got = ::recv(connection.fd.get(), buffer, sizeof buffer, 0);
        // A peer that closes its side ends the connection, even in the middle of a request.
        if (got == 0) return false;
        if (got < 0) return errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK;
        connection.received.append(buffer, static_cast<std::size_t>(got));
        return advance(connection, now);
    }

    // Uses what has been received: heads, and the body of a command. A loop,
    // not recursion, however many requests a client sent in one go.
    bool advance(Connection& connection, Clock::time_point now) {
        // Loops over pipelined heads. The loop stops once on_head moves the phase on, to Body or
        // to Writing when a send could not finish at once.
        while (connection.phase == Phase::Head) {
            auto end = head_end(connection.received);
            // Until the blank line arrives, it keeps waiting while at most 16 KiB have come, and
            // answers 431 beyond that.
            if (!end) return connection.received.size() <= kMaxHead || refuse(connection, 431, now);
            // A complete head longer than the cap is still refused; for example, one of 16385
            // bytes including the blank line.
            if (*end > kMaxHead) return refuse(connection, 431, now);
            auto head = parse_head(std::string_view(connection.received).substr(0, *end));
            // The head is removed before on_head so that received then starts with the body.
            connection.received.erase(0, *end);
            if (!(head ? on_head(connection, *head, now) : refuse(connection, 400, now))) return false;
        }
        // Waits for the whole body; a body_length of 0 starts the command at once.
        if (connection.phase == Phase::Body && connection.received.size() >= connection.body_length) {
            std::string body = connection.received.substr(0, connection.body_length);
            connection.received.erase(0, connection.body_length);
            start_command(connection, std::move(body), now);
        }
        return true;
    }

    bool on_head(Connection& connection, const RequestHead& head, Clock::time_point now) {
        // Set first, so that refusals and answers alike carry the close decision.
        connection.close_after = wants_close(head);
        if (!addressed_to_us(head)) return refuse(connection, 403, now);
        // Drops any query and fragment; "/?token=abc" becomes "/".
        std::string_view path = std::string_view(head.target).substr(0, head.target.find_first_of("?#"));
        const bool has_body = head.count("Transfer-Encoding") > 0 || head.count("Content-Length") > 0;

        if (head.method == "POST" && path.starts_with(kApiPrefix)) {
            auto token = head.single("X-Vantro-Token");
            // The token is checked before length and encoding, so without it no body is ever read.
            if (!token || !same_secret(*token, token_)) return refuse(connection, 403, now);
            // Chunked bodies are not read; any Transfer-Encoding gets 411.
            if (head.count("Transfer-Encoding") > 0) return refuse(connection, 411, now);
            std::size_t length = 0;
            if (head.count("Content-Length") > 0) {
                auto text = head.single("Content-Length");
                // A repeated or empty Content-Length, or one with any non-digit, gets 400.
                if (!text || text->empty() ||
                    std::from_chars(text->data(), text->data() + text->size(), length).ptr !=
                        text->data() + text->size())
                    return refuse(connection, 400, now);
            }
            if (length > kMaxBody) return refuse(connection, 413, now);
            // The rest of the path names the command; "/api/call/open%20folder" becomes "open
            // folder".
            connection.command = percent_decoded(path.substr(kApiPrefix.size()));
            connection.body_length = length;
            enter(connection, Phase::Body, now, kBodyTimeout);
            // The interim answer is sent straight away, outside the Writing phase, and only when
            // the body has not already arrived.
            auto expect = head.single("Expect");
            if (expect && equals_ignoring_case(*expect, "100-continue") && connection.received.size() < length) {
                static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
                ::send(connection.fd.get(), kContinue.data(), kContinue.size(), MSG_NOSIGNAL);
            }
            return true;
        }
        // Nothing else takes a body; one sent anyway ends the connection.
        if (has_body) connection.close_after = true;
        if (head.method == "GET" || head.method == "HEAD")
            return serve_file(connection, path, head.method == "HEAD", now);
        // A POST outside the API keeps the connection unless it carried a body.
        if (head.method == "POST") return send_text(connection, 404, "Not found\n", now);
        connection.close_after = true;
        return send_text(connection, 405, "Method not allowed\n", now);
    }

    // Clearing received drops any pipelined bytes, and the connection always closes after the
    // answer.
    bool refuse(Connection& connection, int status, Clock::time_point now) {
        connection.close_after = true;
        connection.received.clear();
        std::string text(reason_phrase(status));
        return send_text(connection, status, text + "\n", now);
    }

    bool send_text(Connection& connection, int status, std::string text, Clock::time_point now) {
        HeaderList headers = {{"Content-Type", "text/plain; charset=utf-8"}, {"Cache-Control", "no-store"}};
        auto body = std::make_shared<const std::string>(std::move(text));
        return start_writing(connection, response_head(status, headers, body->size(), connection.close_after), body,
                             now);
    }

    // Decompresses each file on first use and caches it in files_ for the Bridge's lifetime. A
    // failure is not cached, so the next request tries again.
    bool serve_file(Connection& connection, std::string_view path, bool head_only, Clock::time_point now) {
        const EmbeddedFile* file = find_embedded_file(path);
        if (file == nullptr) return send_text(connection, 404, "Not found\n", now);
        auto cached = files_.find(file);
        if (cached == files_.end()) {
            auto bytes = decompress(*file);
            if (!bytes) return send_text(connection, 500, bytes.error() + "\n", now);
            cached = files_.emplace(file, std::make_shared<const std::string>(std::move(*bytes))).first;
        }
        HeaderList headers = {{"Content-Type", std::string(file->content_type)},
                              {"X-Content-Type-Options", "nosniff"},
                              {"Cache-Control", "no-cache"}};
        // Only pages get the Content-Security-Policy header.
        if (file->is_page()) headers.emplace_back("Content-Security-Policy", std::string(kContentSecurityPolicy));
        std::string out_head = response_head(200, headers, cached->second->size(), connection.close_after);
        // HEAD gets the same head, Content-Length included, but no body.
        return start_writing(connection, std::move(out_head), head_only ? nullptr : cached->second, now);
    }

    // The worker gets only the id, name and body. It never touches connections_, which only the
    // socket thread uses; a Working connection cannot be dropped, expired or polled meanwhile.
    void start_command(Connection& connection, std::string body, Clock::time_point now) {
        enter(connection, Phase::Working, now, Clock::duration::zero());
        workers_.submit([this, id = connection.id, name = std::move(connection.command), body = std::move(body)] {
            auto started = Clock::now();
            json::Value args = json::Object{};
            // An empty body means no arguments, passed as an empty object.
            if (!body.empty()) {
                auto parsed = json::parse(body);
                if (!parsed || !parsed->is_object()) {
                    // A body that is not a JSON object gets 400 and is not logged.
                    finish(id, 400, answer(false, "The arguments of a command must be one JSON object."));
                    return;
                }
                args = std::move(*parsed);
            }
            // Runs on a worker thread. A command error still becomes HTTP 200 with ok set to
            // false.
            auto result = table_.call(name, args);
            std::string reply = result ? answer(true, *result) : answer(false, result.error());
            log_answered(name, result.has_value(), Clock::now() - started);
            finish(id, 200, std::move(reply));
        });
    }

    // On a worker: hands the answer to the thread that owns the sockets.
    void finish(std::uint64_t id, int status, std::string body) {
        {
            // The lock guards finished_, which workers append to and the socket thread takes.
            std::lock_guard lock(finished_mutex_);
            finished_.push_back({id, status, std::move(body)});
        }
        char wake = 1;
        // The pipe is nonblocking, so a full pipe just fails this write.
        [[maybe_unused]] ssize_t ignored = ::write(wake_write_.get(), &wake, 1);  // a full pipe is already awake
    }

    // Drains the pipe before taking the list. An answer pushed after the swap writes a fresh byte,
    // so no wake is lost.
    void take_finished(Clock::time_point now) {
        char drain[256];
        while (::read(wake_read_.get(), drain, sizeof drain) > 0) {
        }
        std::vector<Finished> answers;
        {
            std::lock_guard lock(finished_mutex_);
            answers.swap(finished_);
        }
        for (Finished& answered : answers) {
            auto found = connections_.find(answered.connection);
            // The connection may be gone, for example after a peer reset; the answer is then
            // dropped.
            if (found == connections_.end()) continue;
            Connection& connection = found->second;
            HeaderList headers = {{"Content-Type", "application/json"}, {"Cache-Control", "no-store"}};
            auto body = std::make_shared<const std::string>(std::move(answered.body));
            // After the write, advance handles a request already received behind this one; a
            // failure of either closes the connection.
            if (!start_writing(connection,
                               response_head(answered.status, headers, body->size(), connection.close_after), body,
                               now) ||
                !advance(connection, now))
                connections_.erase(found);
        }
    }

    bool start_writing(Connection& connection, std::string head, std::shared_ptr<const std::string> body,
                       Clock::time_point now) {
        connection.out_head = std::move(head);
        connection.out_body = std::move(body);
        connection.written = 0;
        enter(connection, Phase::Writing, now, kWriteTimeout);
        // Tries to send at once; most answers leave in this one call.
        return write_some(connection, now);
    }

    // Sends the head, then the body, tracking progress in written. Would-block returns true to
    // wait for POLLOUT; any other error returns false.
    bool write_some(Connection& connection, Clock::time_point now) {
        const std::size_t head_size = connection.out_head.size();
        const std::size_t total = head_size + (connection.out_body ? connection.out_body->size() : 0);
        while (connection.written < total) {
            const bool in_head = connection.written < head_size;
            const char* from = in_head ? connection.out_head.data() + connection.written
                                       : connection.out_body->data() + (connection.written - head_size);
            // Covers either the rest of the head or the rest of the body, never both in one send.
            std::size_t size = in_head ? head_size - connection.written : total - connection.written;
            ssize_t sent = ::send(connection.fd.get(), from, size, MSG_NOSIGNAL);
            if (sent < 0) {
                if (errno == EINTR) continue;
                return errno == EAGAIN || errno == EWOULDBLOCK;
            }
            connection.written += static_cast<std::size_t>(sent);
        }
        connection.out_head.clear();
        connection.out_body.reset();
        // Shutting down the write half sends the end of the answer. Lingering then reads what the
        // client still sends, so it is not answered with a reset.
        if (connection.close_after) {
            ::shutdown(connection.fd.get(), SHUT_WR);
            enter(connection, Phase::Lingering, now, kLingerTimeout);
            return true;
        }
        // A kept connection gets a fresh 5-second window for its next head.
        wait_for_head(connection, now);
        return true;
    }

    CommandTable& table_;
    std::string token_;
    int listener_;
    std::array<std::string, 2> hosts_;
    std::array<std::string, 2> origins_;
    // Kept when getrlimit fails in the constructor.
    std::size_t most_connections_ = 1024;
    platform::UniqueFd wake_read_;
    platform::UniqueFd wake_write_;
    std::unordered_map<std::uint64_t, Connection> connections_;
    std::uint64_t next_id_ = 1;
    Clock::time_point accept_paused_until_{};
    // Keyed by the embedded file's address, which find_embedded_file returns for a path.
    std::map<const EmbeddedFile*, std::shared_ptr<const std::string>> files_;
    std::mutex finished_mutex_;
    std::vector<Finished> finished_;
    WorkerPool workers_;  // last: destroyed first, so no worker outlives what it uses
};

// A listening socket on 127.0.0.1 and its port; port 0 picks a free one.
std::optional<std::pair<platform::UniqueFd, int>> listen_on_loopback(int port) {
    // Nonblocking, because accept_all loops until accept reports that nothing is left.
    platform::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd) return std::nullopt;
    // Not SO_REUSEPORT, which would let a second process listen on the same
    // port and take some of our connections.
    int on = 1;
    ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    // Binds to the loopback address only, so other hosts cannot connect.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return std::nullopt;
    if (::listen(fd.get(), SOMAXCONN) != 0) return std::nullopt;
    socklen_t size = sizeof address;
    // Reads back the bound port, which the system chose when port was 0.
    if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &size) != 0) return std::nullopt;
    return std::make_pair(std::move(fd), static_cast<int>(ntohs(address.sin_port)));
}

}  // namespace

// Returns 2 for bad options, 1 when setup or the listener fails, and 0 after an ordered end.
int run_serve(int argc, char** argv) {
    auto options = parse_options(argc, argv);
    if (!options) {
        std::fprintf(stderr, "%s\n%.*s", options.error().c_str(), static_cast<int>(kUsage.size()), kUsage.data());
        return 2;
    }
    auto token = random_token();
    if (!token) {
        std::fprintf(stderr, "%s\n", token.error().c_str());
        return 1;
    }

    auto listening = listen_on_loopback(options->port);
    if (!listening) {
        if (options->port == 0)
            std::fputs("Vantro could not find a free port on 127.0.0.1.\n", stderr);
        else
            std::fprintf(stderr, "Vantro could not listen on 127.0.0.1:%d; is another program using that port?\n",
                         options->port);
        return 1;
    }
    // listening keeps ownership of the listener; the Bridge gets only its number.
    auto& [listener, port] = *listening;

    StdinFolderPicker picker;
    CommandTable table(Services{.folder_picker = &picker});
    register_all_commands(table);
    Bridge bridge(table, *token, listener.get(), port);
    // The wake pipe must exist before end_on_signals, whose handler writes to it.
    if (!bridge.open_wake_pipe()) {
        std::fprintf(stderr, "Vantro could not start serving: %s\n", std::strerror(errno));
        return 1;
    }

    // The URL carries the token and is flushed at once, so a program reading stdout sees it
    // without delay.
    std::printf("Vantro is serving on http://127.0.0.1:%d/?token=%s\n", port, token->c_str());
    std::fflush(stdout);
    end_on_signals(bridge.wake_fd());
    if (!bridge.run()) {
        std::fputs("Vantro stopped serving because the listening socket failed.\n", stderr);
        return 1;
    }
    // Times how long the running commands take to finish, for the log.
    const auto ending = Clock::now();
    const bool finished = bridge.finish_commands();
    log_closed(finished, Clock::now() - ending);
    if (!finished) {
        // The pool cannot be destroyed while a command still runs; every
        // file write replaces its file by rename, so ending here leaves each
        // file whole.
        std::fflush(nullptr);
        // _Exit runs no destructors, including the pool's, which would wait, and no atexit
        // handlers; hence the flush just before it.
        std::_Exit(0);
    }
    return 0;
}

}  // namespace vantro::shell
