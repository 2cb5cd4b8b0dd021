#include "app/probe_commands.h"

#include <deque>
#include <map>
#include <memory>
#include <mutex>

#include "probe/probe.h"

namespace vantro {
namespace {

constexpr std::string_view kStoppedByRequest = "The test was stopped before it finished.";

// The tests of one "Test all" share a run name. Stopping the run stops those
// under way and, at once, any of it that starts later; a run is remembered
// until many newer ones have come.
class TestRuns {
public:
    std::shared_ptr<Closing> stop_switch(const std::string& run) {
        std::lock_guard lock(mutex_);
        if (auto found = runs_.find(run); found != runs_.end()) return found->second;
        if (order_.size() >= kRunsKept) {
            runs_.erase(order_.front());
            order_.pop_front();
        }
        auto made = std::make_shared<Closing>();
        runs_.emplace(run, made);
        order_.push_back(run);
        return made;
    }

private:
    static constexpr std::size_t kRunsKept = 256;
    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<Closing>> runs_;
    std::deque<std::string> order_;
};

TestRuns& test_runs() {
    static TestRuns runs;
    return runs;
}

json::Value test_in_run(const json::Value& entry, const std::string& run) {
    const std::shared_ptr<Closing> stop = test_runs().stop_switch(run);
    // Closing the application stops the run's tests as before.
    const Closing::Registration forward = Closing::process().on_close([stop] { stop->request(); });
    probe::ProbeLimits limits;
    limits.closing = stop.get();
    json::Value result = probe::test_server(entry, limits);
    json::Value* error = result.as_object().find("error");
    if (error != nullptr && error->is_string() && error->as_string() == probe::kStoppedForClosing &&
        !Closing::process().requested())
        *error = std::string(kStoppedByRequest);
    return result;
}

}  // namespace

void register_probe_commands(CommandTable& table) {
    table.add(Command{
        .name = "test_server",
        .args = {{"entry", ArgType::Any}, {"run", ArgType::OptionalString}},
        .gate = Gate::None,
        .run = [](const CommandArgs& args) -> Result<json::Value> {
            if (auto run = args.optional_string("run")) return test_in_run(args.any("entry"), *run);
            return probe::test_server(args.any("entry"));
        },
    });
    table.add(Command{
        .name = "stop_tests",
        .args = {{"run", ArgType::String}},
        .gate = Gate::None,
        .run = [](const CommandArgs& args) -> Result<json::Value> {
            test_runs().stop_switch(args.string("run"))->request();
            return json::Value(nullptr);
        },
    });
}

}  // namespace vantro
