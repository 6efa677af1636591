/*
 * Checks the HUD against an application whose clock the tests move by hand, so that a 20-second
 * time-out can be stepped through to the millisecond. The fixture builds a HUD on its own
 * application and named timers, and the tests read back the overlays under the root view, whether
 * they are visible, and the alerts the queue recorded. Profile and contacts updates are simulated
 * by posting the HUD's notification names to the runtime's center.
 */
#include "foundation/views/ProgressHUD.h"

#include <gtest/gtest.h>

#include <memory>

#include "foundation/views/WidgetTestSupport.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

// The HUD keeps references to the application in q and to timers, so both must be declared before
// it and are destroyed after it.
struct Fixture {
    testing::QueueHost q;
    NamedTimers timers{q.host.rt.runtime};
    ProgressHUD hud{q.host.app, timers};

    std::shared_ptr<ui::View> root() { return q.root->view(); }
    // The overlays on the root view and whether the user sees them.
    std::vector<bool> overlays() {
        std::vector<bool> out;
        for (const auto& v : root()->subviews()) {
            // Overlays are listed in subview order, bottom first; a hidden overlay still in the
            // tree appears as false and a removed one does not appear.
            if (auto overlay = std::dynamic_pointer_cast<ProgressOverlayView>(v)) out.push_back(overlay->isVisibleInHierarchy());
        }
        return out;
    }
    void advance(std::chrono::milliseconds d) { q.host.advanceBy(d); }
};

// The shared HUD shows over the application that runs now, not over the one it first served
// (each test, like each launch, makes its own application).
TEST(ProgressHUD, TheSharedHUDFollowsTheApplicationThatRunsNow) {
    auto first = std::make_unique<testing::QueueHost>();
    // This call binds the shared HUD to the first application; the calls inside the block must
    // rebind it.
    EXPECT_FALSE(ProgressHUD::shared().shouldHide());
    {
        testing::QueueHost second;
        ProgressHUD::shared().showWithDefaultTimeout();
        second.host.advanceBy(500ms);
        EXPECT_TRUE(second.host.driver.exists("progress.overlay"));
        EXPECT_FALSE(first->host.driver.exists("progress.overlay"));
        ProgressHUD::shared().hide();
        second.host.advanceBy(1s);
        EXPECT_FALSE(ProgressHUD::shared().shouldHide());
    }
    // The first one runs again once the second has gone.
    ProgressHUD::shared().showWithDefaultTimeout();
    first->host.advanceBy(500ms);
    EXPECT_TRUE(first->host.driver.exists("progress.overlay"));
    ProgressHUD::shared().hide();
    first->host.advanceBy(1s);
}

TEST(ProgressHUD, AShortWaitShowsNothingAndLeavesNoAlert) {
    Fixture f;
    f.hud.showWithDefaultTimeout();
    EXPECT_EQ(f.overlays(), std::vector<bool>{false});  // within its grace time
    EXPECT_FALSE(f.q.host.driver.exists("progress.overlay"));
    f.advance(400ms);
    EXPECT_TRUE(f.hud.shouldHide());
    f.hud.hide();
    // Hidden within the grace time, the overlay never became visible, so it goes at once without a
    // fade.
    EXPECT_FALSE(f.hud.shouldHide());
    f.advance(30s);
    EXPECT_TRUE(f.overlays().empty());
    EXPECT_TRUE(f.q.queue->alerts.empty());
}

TEST(ProgressHUD, AWaitOfTwentySecondsEndsWithTheConnectionAlert) {
    Fixture f;
    f.hud.showWithDefaultTimeout();
    f.advance(500ms);
    EXPECT_EQ(f.overlays(), std::vector<bool>{true});
    EXPECT_TRUE(f.q.host.driver.exists("progress.overlay"));
    // 500 + 19 499 = 19 999 ms, one millisecond short of the time-out.
    f.advance(19'499ms);
    EXPECT_TRUE(f.q.queue->alerts.empty());
    f.advance(1ms);
    ASSERT_EQ(f.q.queue->alerts.size(), 1u);
    EXPECT_EQ(f.q.queue->alerts[0].first, "Connection Issue");
    EXPECT_EQ(f.q.queue->alerts[0].second, "There was a connection problem. Please try again later.");
    f.advance(300ms);  // faded out
    EXPECT_EQ(f.overlays(), std::vector<bool>{false});  // hidden, not taken out: it was not the one-step hide
    EXPECT_FALSE(f.hud.shouldHide());
}

// Given a queue, the time-out alert goes there, whatever queue (or none) the process installed.
TEST(ProgressHUD, TheTimeOutAlertGoesThroughTheGivenQueue) {
    for (const bool another : {false, true}) {
        Fixture f;
        auto given = std::make_shared<testing::RecordingQueue>(f.q.host.app);
        f.hud.setPresentation(given);
        // The first pass leaves the process without a queue, the second keeps the fixture's own
        // installed; the alert must reach the given one both times.
        if (!another) ModalPresentationQueue::setInstance({});
        f.hud.showWithDefaultTimeout();
        f.advance(20s);
        ASSERT_EQ(given->alerts.size(), 1u) << another;
        EXPECT_EQ(given->alerts[0].first, "Connection Issue");
        EXPECT_TRUE(f.q.queue->alerts.empty()) << another;
    }
}

TEST(ProgressHUD, ATimeOutLetGoByALaterOverlayStillFires) {
    Fixture f;
    f.hud.showWithDefaultTimeout();
    f.advance(5s);
    f.hud.showWithDefaultTimeout();  // the first time-out is let go, not stopped
    f.advance(1s);
    f.hud.hide();  // stops the second one and hides the top overlay
    // Long enough for the second overlay to fade out and leave the tree, so the one left is the
    // first, visible since 0.5 s.
    f.advance(1s);
    EXPECT_EQ(f.overlays(), std::vector<bool>{true});
    // The steps so far add up to 5 + 1 + 1 + 13 = 20 s.
    f.advance(13s);  // twenty seconds after the first
    EXPECT_EQ(f.q.queue->alerts.size(), 1u);
    // Passes 25 s, when the cancelled second time-out would have been due.
    f.advance(30s);
    EXPECT_EQ(f.q.queue->alerts.size(), 1u);
}

TEST(ProgressHUD, ARootOverlayShowsAtOnceAndGoesAfterADelay) {
    Fixture f;
    f.hud.showForRootView();
    EXPECT_EQ(f.overlays(), std::vector<bool>{true});
    f.hud.hideForRootViewAfterDelay(2);
    f.advance(1999ms);
    EXPECT_TRUE(f.hud.shouldHide());
    f.advance(1ms);
    // False as soon as the hide starts, because a fading overlay no longer counts as shown; it
    // leaves the tree when the fade ends.
    EXPECT_FALSE(f.hud.shouldHide());
    f.advance(300ms);
    EXPECT_TRUE(f.overlays().empty());
    f.hud.hideForRootView();  // nothing to hide
    f.advance(60s);
    EXPECT_TRUE(f.q.queue->alerts.empty());
}

TEST(ProgressHUD, WaitsForTheProfileOrItsTimeOutWhicheverComesFirst) {
    struct Case {
        const char* what;
        std::optional<std::chrono::milliseconds> updateAfter;
        std::chrono::milliseconds endsAfter;
        bool timedOut;
    };
    const Case cases[] = {
        {"the update after 2 s", 2000ms, 2000ms, false},
        {"no update", std::nullopt, 10'000ms, true},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.hud.showForRootView();
        std::vector<bool> told;
        f.hud.hideForRootViewAfterVCardUpdatedWithTimeout(10, [&](bool timedOut) { told.push_back(timedOut); });
        EXPECT_TRUE(f.hud.isWaitingForProfile());
        if (c.updateAfter) {
            f.advance(*c.updateAfter);
            f.q.host.rt.center.post(ProgressHUD::kVCardUpdatedNotification);
        }
        // The first case has already used its 2000 ms and advances by 0; the second advances the
        // full 10 000 ms.
        f.advance(c.endsAfter - (c.updateAfter ? *c.updateAfter : 0ms));
        EXPECT_EQ(told, std::vector<bool>{c.timedOut}) << c.what;
        EXPECT_FALSE(f.hud.shouldHide()) << c.what;
        // Whichever came first, the other never calls back.
        f.q.host.rt.center.post(ProgressHUD::kVCardUpdatedNotification);
        // Runs past the 10-second watch, which the update has to have ended.
        f.advance(20s);
        EXPECT_EQ(told.size(), 1u) << c.what;
        EXPECT_FALSE(f.hud.isWaitingForProfile()) << c.what;
    }
}

TEST(ProgressHUD, ASecondProfileWaitIsToldAtOnceThatItTimedOut) {
    Fixture f;
    std::vector<std::string> told;
    f.hud.hideForRootViewAfterVCardUpdatedWithTimeout(10, [&](bool t) { told.push_back(t ? "first timed out" : "first updated"); });
    f.hud.hideForRootViewAfterVCardUpdatedWithTimeout(10, [&](bool t) { told.push_back(t ? "second timed out" : "second updated"); });
    // The refused request is answered during the call itself, before the clock moves, and the
    // first wait goes on undisturbed.
    EXPECT_EQ(told, std::vector<std::string>{"second timed out"});
    f.q.host.rt.center.post(ProgressHUD::kVCardUpdatedNotification);
    f.advance(1ms);
    EXPECT_EQ(told, (std::vector<std::string>{"second timed out", "first updated"}));
}

TEST(ProgressHUD, ShowsUntilTheNextContactsUpdate) {
    Fixture f;
    int ran = 0;
    f.hud.showWhileContactsUpdated([&] { ++ran; });
    f.advance(1s);
    EXPECT_TRUE(f.hud.shouldHide());
    f.q.host.rt.center.post(ProgressHUD::kContactsUpdatedNotification);
    f.advance(1ms);
    EXPECT_EQ(ran, 1);
    EXPECT_FALSE(f.hud.shouldHide());
    // The observation ended with the first update, so this one must not run the block again.
    f.q.host.rt.center.post(ProgressHUD::kContactsUpdatedNotification);
    f.advance(30s);
    EXPECT_EQ(ran, 1);
    EXPECT_TRUE(f.q.queue->alerts.empty());  // its time-out was stopped
}

}  // namespace
}  // namespace qv
