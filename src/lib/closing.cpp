/*
 * Keeps a map of stop actions keyed by increasing ids under one mutex. on_close stores an action
 * and returns a Registration whose destruction erases it. request sets the flag once and runs
 * every stored action while holding the lock. An action offered after the request runs at once and
 * is not stored.
 */
#include "lib/closing.h"

#include <utility>

#include "lib/worker_pool.h"

namespace vantro {

Closing::Registration::Registration(Registration&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)), id_(other.id_) {}

Closing::Registration::~Registration() {
    // A default-constructed or moved-from Registration has no owner, so it removes nothing.
    if (owner_ == nullptr) return;
    std::lock_guard lock(owner_->mutex_);
    owner_->actions_.erase(id_);
}

Closing& Closing::process() {
    static Closing closing;
    return closing;
}

Closing::Registration Closing::on_close(std::function<void()> stop) {
    std::lock_guard lock(mutex_);
    if (requested_) {
        stop();
        return {};
    }
    const std::uint64_t id = next_id_++;
    actions_.emplace(id, std::move(stop));
    return Registration(this, id);
}

void Closing::request() {
    // Under the lock, so that no registration goes (and takes what its action
    // uses with it) while the action runs.
    std::lock_guard lock(mutex_);
    if (requested_) return;
    requested_ = true;
    for (auto& entry : actions_) entry.second();
}

bool Closing::requested() const {
    std::lock_guard lock(mutex_);
    return requested_;
}

bool close_and_finish(WorkerPool& pool, std::chrono::milliseconds limit) {
    Closing::process().request();
    return pool.finish(limit);
}

}  // namespace vantro
