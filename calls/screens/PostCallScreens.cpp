/*
 * Decides what follows a finished call and puts it on the screen. The choice is a pure function of
 * the facts; showPostCallScreenForCall first dismisses the screen still held, reads the facts
 * once, and then asks for a review or has a link make the new screen. Links that aren't set are
 * passed over.
 */
#include "calls/screens/PostCallScreens.h"

#include <chrono>

#include "calls/RTPCall.h"
#include "platform/ui/ViewController.h"

namespace qv {

PostCallChoice choosePostCallScreen(const PostCallFacts& facts) {
    // Only while reachable: an unreachable call of zero length goes on to the actions screen.
    if (facts.reachable && facts.callDuration < 0.1) return PostCallChoice::none;
    // An interval of 0 would divide by zero: such a setting asks for no rating.
    const bool nthCall = facts.callRatingInterval > 0 && facts.callCount % facts.callRatingInterval == 0;
    if (!facts.reachable || !nthCall) return PostCallChoice::actions;
    if (facts.reviewDismissedDate) return PostCallChoice::rating;
    if (facts.timeIntervalForAppReviewRequests > 0) {
        // Putting the review off restarts the wait. With a ten-day interval and no put-off, the
        // request is due exactly ten days after the install.
        const auto since = facts.reviewDelayedDate.value_or(facts.firstInstallDate);
        const double passed = std::chrono::duration<double>(facts.now - since).count();
        if (passed >= facts.timeIntervalForAppReviewRequests) return PostCallChoice::reviewRequest;
    }
    return PostCallChoice::rating;
}

void PostCallScreens::showPostCallScreenForCall(const std::shared_ptr<RTPCall>& call) {
    if (auto previous = current_.lock()) {
        if (links_.dismiss) links_.dismiss(previous);
    }
    // Cleared before the choice, so current() is null when no new screen follows.
    current_.reset();
    const PostCallFacts facts = links_.facts ? links_.facts(call) : PostCallFacts{};
    std::shared_ptr<platform::ui::ViewController> screen;
    switch (choosePostCallScreen(facts)) {
        case PostCallChoice::none: return;
        case PostCallChoice::reviewRequest:
            if (links_.requestReview) links_.requestReview();
            return;
        case PostCallChoice::rating: screen = links_.makeRating ? links_.makeRating(call) : nullptr; break;
        case PostCallChoice::actions: screen = links_.makeActions ? links_.makeActions(call, facts.reachable) : nullptr; break;
    }
    if (!screen) return;
    current_ = screen;
    if (links_.show) links_.show(screen, kPriority);
}

}  // namespace qv
