#pragma once

#include "platform/Clock.h"

namespace qv::platform::testing {

// A clock that passes everything to another one and counts the timers scheduled on it and the
// ones that fired: each firing is a wake-up of the loop the timers run on.
class CountingClock : public Clock {
public:
    explicit CountingClock(Clock& inner) : inner_(inner) {}
    TimePoint now() const override { return inner_.now(); }
    WallTime wallNow() const override { return inner_.wallNow(); }
    TimerHandle scheduleAt(TimePoint due, Task task) override {
        ++scheduled;
        return inner_.scheduleAt(due, [this, task = std::move(task)] {
            ++fired;
            task();
        });
    }
    int scheduled = 0;
    int fired = 0;

private:
    Clock& inner_;
};

}  // namespace qv::platform::testing
