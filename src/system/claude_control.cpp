/*
 * Restarts the desktop app and shows files in the file manager, entirely by running the tool rows
 * of a ClaudeDesktopTools value. restart_claude asks a running app to quit and polls the running
 * check until it is gone, with a second wait after an optional fallback signal. It then pauses to
 * let the app settle and opens it again through run_steps. When settings are given, a
 * ServerMapGuard is taken before the quit request and rechecked after the pause, so its locks
 * cover the whole quit. The reveal functions choose a path and hand it to run_steps, which tries
 * alternative tool steps in order.
 */
#include "system/claude_control.h"

#include <sys/stat.h>

#include <functional>
#include <thread>

#include "platform/child_process.h"
#include "platform/tool_runner.h"
#include "platform/words.h"

namespace vantro::system {
namespace {

using platform::ClaudeDesktopTools;
using platform::ToolStep;
using Clock = std::chrono::steady_clock;

enum class StepsOutcome { OneWorked, NoneWorked };

// Tries the steps in order until one works. A step that cannot be started is
// an error only where its row says so.
Result<StepsOutcome> run_steps(const std::vector<ToolStep>& steps,
                               const std::function<std::vector<std::string>(const ToolStep&)>& arguments_of) {
    // The first step that works ends the search. A step that cannot be started is skipped unless
    // its row makes that an error. An empty list gives NoneWorked.
    for (const ToolStep& step : steps) {
        const std::vector<std::string> argv = arguments_of(step);
        // A detached step counts as working once it has started; its exit status is never seen.
        if (step.launch == platform::Launch::Detach) {
            auto started = platform::start_detached(argv);
            if (started) return StepsOutcome::OneWorked;
            if (step.start_failure == platform::StartFailure::IsError) return fail(std::move(started).error());
            continue;
        }
        auto session =
            step.launch == platform::Launch::WaitInNewSession ? platform::Session::New : platform::Session::Inherit;
        auto exit_status = platform::run_tool_to_exit(argv, session);
        if (!exit_status) {
            if (step.start_failure == platform::StartFailure::IsError) return fail(std::move(exit_status).error());
            continue;
        }
        // A nonzero exit goes on to the next step unless the row ignores exit status; with
        // Ignored, an exit of 1 still counts as worked.
        if (*exit_status == 0 || step.exit_status == platform::ExitStatus::Ignored) return StepsOutcome::OneWorked;
    }
    return StepsOutcome::NoneWorked;
}

// Checks until Claude Desktop is gone or `limit` has passed since `from`;
// true when it is gone.
bool wait_until_quit(const ClaudeDesktopTools& tools, Clock::time_point from, std::chrono::milliseconds limit,
                     std::chrono::milliseconds poll_interval) {
    // The check comes before any sleep, so an app that is already gone returns true at once. A
    // limit of 0 makes exactly one check.
    while (true) {
        if (!claude_is_running(tools)) return true;
        if (Clock::now() - from >= limit) return false;
        std::this_thread::sleep_for(poll_interval);
    }
}

std::uint64_t unix_ms_now() {
    auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
    // A clock set before the epoch gives a negative count, which is clamped to 0.
    return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

}  // namespace

std::string claude_did_not_quit_message(platform::Os os) {
    return "Claude didn't quit. It may be asking you something; check its window, or quit it with " +
           std::string(platform::platform_words(os).quit_claude_keys) + ".";
}

bool claude_is_running(const ClaudeDesktopTools& tools) {
    auto exit_status = platform::run_tool_to_exit(tools.running_check);
    return exit_status && *exit_status == 0;
}

json::Value RestartOutcome::to_json() const {
    json::Object out;
    out.set("sinceMs", json::Value(opened_at));
    out.set("rewritten", json::Value(rewritten));
    out.set("settingsProblem", settings_problem ? json::Value(*settings_problem) : json::Value(nullptr));
    return json::Value(std::move(out));
}

Result<RestartOutcome> restart_claude(const ClaudeDesktopTools& tools, const RestartTimings& timings,
                                      const std::optional<DesktopSettings>& settings) {
    RestartOutcome outcome;
    if (claude_is_running(tools)) {
        // Taken before the quit request, so the note is made and the locks are held while the app
        // still runs. The guard ends with this block, after the recheck and before reopening.
        std::optional<ServerMapGuard> guard;
        if (settings) guard.emplace(*settings);
        // A quit request that cannot be started fails the whole restart. Its exit status decides
        // below whether the fallback is sent.
        const int quit_status = VANTRO_TRY(platform::run_tool_to_exit(tools.quit_request));
        const auto asked = Clock::now();
        if (!wait_until_quit(tools, asked, timings.first_wait, timings.poll_interval)) {
            // Only a request that was not delivered is followed by a signal:
            // a delivered one may be waiting for the user to answer a question.
            if (quit_status != 0 && tools.undelivered_quit_fallback)
                (void)platform::run_tool_to_exit(*tools.undelivered_quit_fallback);
            // This wait's clock starts after the fallback. With the defaults the app gets up to 20
            // s plus 10 s, plus however long the fallback itself takes.
            if (!wait_until_quit(tools, Clock::now(), timings.second_wait, timings.poll_interval))
                return fail(claude_did_not_quit_message(tools.os));
        }
        std::this_thread::sleep_for(timings.settle);
        if (guard) {
            auto rechecked = guard->recheck();
            outcome.rewritten = rechecked.rewritten;
            outcome.settings_problem = std::move(rechecked.problem);
        }
    }

    // Stamped before opening, so every line the new process writes is at or after it.
    outcome.opened_at = unix_ms_now();
    // Open steps run their argv unchanged.
    auto opened = VANTRO_TRY(run_steps(tools.open_steps, [](const ToolStep& step) { return step.argv; }));
    if (opened == StepsOutcome::NoneWorked) return fail(std::string(kClaudeDidNotOpen));
    return outcome;
}

Status reveal_in_file_manager(const ClaudeDesktopTools& tools, const std::filesystem::path& path) {
    VANTRO_TRY(
        run_steps(tools.reveal_steps, [&](const ToolStep& step) { return platform::reveal_arguments(step, path); }));
    return {};
}

Status reveal_config(const ClaudeDesktopTools& tools, const ResolvedTarget& target) {
    struct stat info {};
    // Any existing entry, of whatever type, is shown itself; otherwise its parent folder is shown.
    if (::stat(target.config_path.c_str(), &info) == 0) return reveal_in_file_manager(tools, target.config_path);
    return reveal_in_file_manager(tools, target.config_path.parent_path());
}

Status reveal_backups(const ClaudeDesktopTools& tools, const ResolvedTarget& target) {
    std::error_code error;
    // A folder that already exists is not an error here.
    std::filesystem::create_directories(target.backup_dir, error);
    if (error) return fail(platform::os_error_text(error.value()));
    return reveal_in_file_manager(tools, target.backup_dir);
}

}  // namespace vantro::system
