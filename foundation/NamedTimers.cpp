#include "foundation/NamedTimers.h"

#include <chrono>
#include <utility>

namespace qv {

NamedTimers::NamedTimers(platform::Runtime& runtime) : runtime_(runtime) {}

NamedTimers& NamedTimers::shared() {
    static NamedTimers timers(platform::Runtime::shared());
    return timers;
}

void NamedTimers::schedule(Table& table, const std::string& name, double delta, Block block) {
    const uint64_t id = ++nextId_;
    auto timer = runtime_.clock.schedule(platform::seconds(delta), [&table, name, id, block = std::move(block)] {
        block();
        clearSlot(table, name, id);
    });
    // Replacing the slot's handle cancels the earlier timer and drops its block.
    table[name] = Slot{id, std::move(timer)};
}

void NamedTimers::clearSlot(Table& table, const std::string& name, uint64_t id) {
    auto it = table.find(name);
    if (it != table.end() && it->second.id == id) table.erase(it);
}

void NamedTimers::debounce(std::string_view name, double delta, Block block) {
    const auto due = runtime_.clock.now() + platform::seconds(delta);
    auto it = debounces_.find(name);
    if (it == debounces_.end()) it = debounces_.emplace(std::string(name), DebounceSlot{}).first;
    auto& slot = it->second;
    slot.block = std::move(block);
    slot.due = due;
    // A pending timer that fires no later than the new due time stays: it arms itself again
    // for the rest (a burst of calls schedules one timer, not one per call).
    if (slot.timer.isActive() && slot.armedFor <= due) return;
    armDebounce(it->first, slot);
}

void NamedTimers::armDebounce(const std::string& name, DebounceSlot& slot) {
    slot.id = ++nextId_;
    slot.armedFor = slot.due;
    // Replacing the slot's handle cancels the earlier timer.
    slot.timer = runtime_.clock.scheduleAt(slot.due, [this, name, id = slot.id] { fireDebounce(name, id); });
}

void NamedTimers::fireDebounce(const std::string& name, uint64_t id) {
    const auto it = debounces_.find(name);
    if (it == debounces_.end() || it->second.id != id) return;
    if (runtime_.clock.now() < it->second.due) return armDebounce(name, it->second);
    // The slot goes before the block runs: the block may debounce its name again.
    Block block = std::move(it->second.block);
    debounces_.erase(it);
    block();
}

void NamedTimers::cancelDebounce(const std::string& name) {
    runtime_.mainQueue.sync([&] { debounces_.erase(name); });
}

void NamedTimers::throttle(const std::string& name, double delta, Block block) {
    auto& slot = throttles_[name];
    if (slot.pending) return;
    slot.pending = true;
    // Clock timers fire on the main queue, so the block runs there at the due time.
    slot.timer = runtime_.clock.schedule(platform::seconds(delta), [this, name, block = std::move(block)] {
        block();
        throttles_[name].pending = false;
    });
}

bool NamedTimers::isThrottling(const std::string& name) const {
    const auto slot = throttles_.find(name);
    return slot != throttles_.end() && slot->second.pending;
}

void NamedTimers::watchBegin(const std::string& name, double delta, Block failedBlock) {
    schedule(watches_, name, delta, std::move(failedBlock));
}

void NamedTimers::watchEnd(const std::string& name) { watches_.erase(name); }

void NamedTimers::poll(double every, double limit, Check check, Block completion, Block failed) {
    const uint64_t id = ++nextId_;
    // A tick of 0 (or less, or not a number) would fire without time passing, forever.
    const double tick = every >= kMinimumPollTick ? every : kMinimumPollTick;
    const auto started = runtime_.clock.now();
    polls_[id] = runtime_.clock.scheduleRepeating(
        platform::seconds(tick),
        [this, id, limit, started, check = std::move(check), completion = std::move(completion),
         failed = std::move(failed)] {
            // The time that has passed, not the ticks counted: a late tick does not stretch the limit.
            const double elapsed = std::chrono::duration<double>(runtime_.clock.now() - started).count();
            if (!(elapsed <= limit)) {
                polls_.erase(id);
                if (failed) failed();
                return;
            }
            if (!check(elapsed)) return;
            polls_.erase(id);
            if (completion) completion();
        });
}

}  // namespace qv
