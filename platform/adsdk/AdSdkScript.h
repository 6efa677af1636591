#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Clock.h"

namespace qv::platform::adsdk {

// What a stand-in network does with one request.
enum class AdSdkOutcome {
    fill = 0,      // an ad is loaded
    noFill = 1,    // the network has nothing
    error = 2,     // the request fails
    noAnswer = 3,  // the network never answers
};

// One step of a script: the answer, when it comes after the request, and what it carries.
struct AdSdkStep {
    AdSdkOutcome outcome = AdSdkOutcome::fill;
    // Zero: the network answers at once, within the request call (from its cache).
    Clock::Duration after = std::chrono::milliseconds(100);
    // The bid a filled ad carries (for bidding networks), in the network's own unit.
    std::optional<double> price{};
    // A filled ad expires this long after it loaded (never without).
    std::optional<Clock::Duration> expiresAfter{};
    // The price point a filled bid names (for networks that price it by a table of their own).
    std::optional<std::string> pricePoint{};
};

// What an adapter passed with a request or a set-up, by the role of each value ("unit",
// "consent", "rating", "size"...), so a test can read it as a table.
struct AdSdkRecord {
    std::string operation;
    std::map<std::string, std::string> passed;
};

// The script engine every network stand-in is built on: each request takes the next step of
// `steps` (the `fallback` once they are used up) and its callbacks run on the clock when the
// step says. Main queue only. A request's callbacks are dropped when its `Request` goes (the
// adapter destroyed the ad), so a stand-in never calls into an ad that is gone. The script
// outlives its requests.
class AdSdkScript {
public:
    struct Callbacks {
        std::function<void(const AdSdkStep&)> answered;  // fill, no fill or error
        std::function<void()> expired;                   // a filled ad ran out
    };

    // A request in flight or a loaded ad; destroying it cancels what is still to come.
    class Request {
    public:
        const AdSdkStep& step() const { return step_; }
        bool answered() const { return answered_; }

    private:
        friend class AdSdkScript;
        AdSdkStep step_;
        bool answered_ = false;
        Clock::TimerHandle answer_;
        Clock::TimerHandle expiry_;
    };

    explicit AdSdkScript(Clock& clock) : clock_(clock) {}
    AdSdkScript(const AdSdkScript&) = delete;
    AdSdkScript& operator=(const AdSdkScript&) = delete;

    std::deque<AdSdkStep> steps;
    AdSdkStep fallback{};
    // Every request and set-up, in order.
    std::vector<AdSdkRecord> records;

    // Records `record` without playing a step (set-ups, shows, destroys).
    void note(AdSdkRecord record) { records.push_back(std::move(record)); }
    // Records `record` and plays the next step for it.
    [[nodiscard]] std::shared_ptr<Request> request(AdSdkRecord record, Callbacks callbacks);

    // The records of one operation, in order.
    std::vector<AdSdkRecord> recordsOf(const std::string& operation) const;

private:
    Clock& clock_;
};

}  // namespace qv::platform::adsdk
