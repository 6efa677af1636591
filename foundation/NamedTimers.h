#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "platform/Clock.h"
#include "platform/Runtime.h"

namespace qv {

// Coalescing, rate limiting, time-outs and polling by caller-chosen names ("total.unread.counter"):
// one name is one slot shared by every caller. Intervals are seconds. Main queue only, except
// `cancelDebounce`, which may be called from any thread (it waits for the main queue). Owns its
// pending timers and their blocks; destroying it cancels them all.
class NamedTimers {
public:
    using Block = std::function<void()>;
    // Called with the seconds elapsed so far; true ends the polling.
    using Check = std::function<bool(double elapsed)>;

    explicit NamedTimers(platform::Runtime& runtime);
    NamedTimers(const NamedTimers&) = delete;
    NamedTimers& operator=(const NamedTimers&) = delete;

    // The app's tables, on the process runtime.
    static NamedTimers& shared();

    // Runs `block` once, `delta` after the last call under `name`; earlier pending blocks of the
    // name are dropped.
    void debounce(std::string_view name, double delta, Block block);
    // Drops the pending debounced block of `name`, if any. Must not be called from a thread the
    // main queue is itself waiting for.
    void cancelDebounce(const std::string& name);

    // Runs `block` `delta` after the call unless a run of `name` is already pending, in which case
    // this call and its block are dropped: the first call of a window wins, the rest are lost.
    void throttle(const std::string& name, double delta, Block block);
    // Whether a window of `name` is open: a `throttle` of it now would be dropped.
    bool isThrottling(const std::string& name) const;

    // Starts or restarts a watch: unless `watchEnd(name)` comes within `delta`, `failedBlock` runs.
    void watchBegin(const std::string& name, double delta, Block failedBlock);
    void watchEnd(const std::string& name);

    // Ticks of polling are never shorter than this.
    static constexpr double kMinimumPollTick = 0.01;

    // Calls `check` every `every` seconds (at least `kMinimumPollTick`) with the seconds that have
    // passed since this call, first after one tick, until it passes (then `completion` runs) or
    // the elapsed time exceeds `limit` (then `failed` runs). A check at exactly `limit` still
    // counts. The caller keeps no handle: the timer lives here.
    void poll(double every, double limit, Check check, Block completion = {}, Block failed = {});

private:
    // A pending one-shot timer and the id of the call that scheduled it, so that a timer that
    // fires only clears its own slot, never one its block has just filled again.
    struct Slot {
        uint64_t id = 0;
        platform::TimerHandle timer;
    };
    // A debounce's timer is armed once per burst: a call that only moves the due time later
    // leaves it, and when it fires early it arms itself again for the time that is left.
    struct DebounceSlot {
        uint64_t id = 0;
        platform::Clock::TimePoint due;
        platform::Clock::TimePoint armedFor;
        Block block;
        platform::TimerHandle timer;
    };
    struct ThrottleSlot {
        bool pending = false;
        platform::TimerHandle timer;
    };
    using Table = std::map<std::string, Slot, std::less<>>;

    void schedule(Table& table, const std::string& name, double delta, Block block);
    static void clearSlot(Table& table, const std::string& name, uint64_t id);
    void armDebounce(const std::string& name, DebounceSlot& slot);
    void fireDebounce(const std::string& name, uint64_t id);

    platform::Runtime& runtime_;
    uint64_t nextId_ = 0;
    std::map<std::string, DebounceSlot, std::less<>> debounces_;
    std::map<std::string, ThrottleSlot, std::less<>> throttles_;
    Table watches_;
    std::map<uint64_t, platform::TimerHandle> polls_;
};

}  // namespace qv
