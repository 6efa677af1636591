#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "platform/Clock.h"

namespace qv {

class RTPCall;
namespace platform::ui {
class ViewController;
}

// Which screen follows a call.
enum class PostCallChoice { none, rating, reviewRequest, actions };

// What the choice is made from, read when the call ends.
struct PostCallFacts {
    bool reachable = true;
    double callDuration = 0;
    int64_t callCount = 0;
    // Every N-th counted call may ask for a rating; 0 or less never does.
    int64_t callRatingInterval = 0;
    std::optional<platform::Clock::WallTime> reviewDismissedDate;
    double timeIntervalForAppReviewRequests = 0;
    std::optional<platform::Clock::WallTime> reviewDelayedDate;
    platform::Clock::WallTime firstInstallDate{};
    platform::Clock::WallTime now{};
};

// With the service reachable, a call shorter than 0.1 s is followed by nothing. Every N-th
// counted call while reachable asks for a rating, or for the platform's review when a review
// request was never dismissed and its interval has passed since it was last put off (or since
// the install); every other call shows the actions screen.
PostCallChoice choosePostCallScreen(const PostCallFacts& facts);

// Shows the screen the choice picks after a call, at the call screens' priority, and keeps it
// weakly as the current post-call screen: the next one dismisses it first. The actions screen
// is told how the call ended ("Call Ended", or "Unable to Place Call" without the network).
// Main queue only.
class PostCallScreens {
public:
    struct Links {
        std::function<PostCallFacts(const std::shared_ptr<RTPCall>&)> facts;
        std::function<std::shared_ptr<platform::ui::ViewController>(const std::shared_ptr<RTPCall>&)> makeRating;
        // Made with the call and the status set (text and style by reachability).
        std::function<std::shared_ptr<platform::ui::ViewController>(const std::shared_ptr<RTPCall>&, bool reachable)> makeActions;
        std::function<void(const std::shared_ptr<platform::ui::ViewController>&, int priority)> show;
        std::function<void(const std::shared_ptr<platform::ui::ViewController>&)> dismiss;
        std::function<void()> requestReview;
    };
    static constexpr int kPriority = 3;

    explicit PostCallScreens(Links links) : links_(std::move(links)) {}

    void showPostCallScreenForCall(const std::shared_ptr<RTPCall>& call);
    std::shared_ptr<platform::ui::ViewController> current() const { return current_.lock(); }

private:
    Links links_;
    std::weak_ptr<platform::ui::ViewController> current_;
};

}  // namespace qv
