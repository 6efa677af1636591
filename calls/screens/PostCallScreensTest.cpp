/*
 * Checks the choice of post-call screen from hand-made facts, and then the order in which
 * PostCallScreens calls its links. The first test is a table of facts and expected choices. The
 * second records each link call as a string in one list, so a single comparison covers both which
 * links ran and in what order.
 */
#include "calls/screens/PostCallScreens.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/ViewController.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
namespace ui = platform::ui;

TEST(PostCallChoice, TheNthCallAsksForARatingOrAReviewAndEveryOtherShowsTheActions) {
    // The install lies at an arbitrary fixed time and now is ten days later, so the interval cases
    // below don't depend on the real clock.
    const platform::Clock::WallTime install{std::chrono::hours(24 * 400)};
    const auto now = install + std::chrono::hours(24 * 10);
    auto facts = [&](bool reachable, double duration, int64_t count, int64_t interval) {
        PostCallFacts made;
        made.reachable = reachable;
        made.callDuration = duration;
        made.callCount = count;
        made.callRatingInterval = interval;
        made.firstInstallDate = install;
        made.now = now;
        return made;
    };
    struct Case {
        std::string name;
        PostCallFacts facts;
        PostCallChoice choice;
    };
    // Its interval of 60 s has long passed, so only the dismissed date keeps this case from asking
    // for a review.
    PostCallFacts dismissed = facts(true, 30, 10, 5);
    dismissed.reviewDismissedDate = install;
    dismissed.timeIntervalForAppReviewRequests = 60;
    PostCallFacts reviewDue = facts(true, 30, 10, 5);
    // Exactly the ten days since the install: the limit itself already counts as passed, and one
    // second more, as in the next case, doesn't.
    reviewDue.timeIntervalForAppReviewRequests = 86400 * 10;
    PostCallFacts reviewNotYet = reviewDue;
    reviewNotYet.timeIntervalForAppReviewRequests = 86400 * 10 + 1;
    PostCallFacts delayed = reviewDue;
    // The put-off replaces the install as the starting point, so one hour has passed instead of
    // ten days.
    delayed.reviewDelayedDate = now - 1h;
    const std::vector<Case> cases{
        {"a call of no length", facts(true, 0.05, 10, 5), PostCallChoice::none},
        {"not the n-th call", facts(true, 30, 9, 5), PostCallChoice::actions},
        {"the n-th call", facts(true, 30, 10, 5), PostCallChoice::rating},
        {"unreachable, even the n-th or of no length", facts(false, 0, 10, 5), PostCallChoice::actions},
        {"an interval of 0 never rates", facts(true, 30, 10, 0), PostCallChoice::actions},
        {"a dismissed review asks for the rating", dismissed, PostCallChoice::rating},
        {"the review interval passed since the install", reviewDue, PostCallChoice::reviewRequest},
        {"the review interval not yet passed", reviewNotYet, PostCallChoice::rating},
        {"put off an hour ago", delayed, PostCallChoice::rating},
    };
    for (const auto& c : cases) EXPECT_EQ(choosePostCallScreen(c.facts), c.choice) << c.name;
}

TEST(PostCallScreens, TheNextScreenDismissesTheOneStillHeldAndTheActionsAreToldTheNetwork) {
    PostCallFacts facts;
    facts.callDuration = 30;
    facts.callCount = 1;
    facts.callRatingInterval = 2;
    std::vector<std::string> done;
    std::vector<std::shared_ptr<ui::ViewController>> shown;
    PostCallScreens::Links links;
    // Returns the facts as they are at each call, so changing them between two calls is enough to
    // change the next choice.
    links.facts = [&](const std::shared_ptr<RTPCall>&) { return facts; };
    links.makeRating = [&](const std::shared_ptr<RTPCall>&) {
        done.push_back("rating");
        return std::make_shared<ui::ViewController>();
    };
    links.makeActions = [&](const std::shared_ptr<RTPCall>&, bool reachable) {
        done.push_back(reachable ? "actions, reachable" : "actions, unreachable");
        return std::make_shared<ui::ViewController>();
    };
    links.show = [&](const std::shared_ptr<ui::ViewController>& screen, int priority) {
        done.push_back("show at " + std::to_string(priority));
        shown.push_back(screen);
    };
    links.dismiss = [&](const std::shared_ptr<ui::ViewController>& screen) {
        done.push_back(screen == shown.back() ? "dismiss the last" : "dismiss another");
    };
    links.requestReview = [&] { done.push_back("review"); };
    PostCallScreens screens(std::move(links));

    // A null call will do, as it is only handed on to the links. Count 1 with an interval of 2
    // gives the actions; count 2 gives the rating, with no review because the review interval is
    // 0.
    screens.showPostCallScreenForCall(nullptr);
    facts.callCount = 2;
    screens.showPostCallScreenForCall(nullptr);
    // The old screen is dismissed before the new one is made.
    EXPECT_EQ(done, (std::vector<std::string>{"actions, reachable", "show at 3", "dismiss the last", "rating", "show at 3"}));
    EXPECT_EQ(screens.current(), shown.back());

    // Held weakly: a screen already gone is not dismissed again.
    done.clear();
    // These were the only strong references, so clearing them destroys the screens and empties the
    // weak one.
    shown.clear();
    EXPECT_EQ(screens.current(), nullptr);
    facts.reachable = false;
    screens.showPostCallScreenForCall(nullptr);
    EXPECT_EQ(done, (std::vector<std::string>{"actions, unreachable", "show at 3"}));
}

}  // namespace
}  // namespace qv
