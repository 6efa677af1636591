/*
 * Exercises the application object and some of the views, constraints and list bookkeeping around
 * it, without a real device or clock. The tests build a `UITestHost` where they need an
 * application, act on its `app`, then let queued work run with `runUntilIdle` or move time on with
 * `advanceBy` before reading the result. That order matters, because much of what is checked
 * arrives on a later turn of the main queue. Observers and the URL entry stay in force through
 * tokens held in locals, and these are declared after the variables their callbacks write to, so
 * the tokens are destroyed first.
 */
#include "platform/ui/Application.h"

#include <gtest/gtest.h>

#include "platform/ui/Constraint.h"
#include "platform/ui/ListModel.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/testing/UITestHost.h"

namespace qv::platform::ui {
namespace {

using testing::UITestHost;

TEST(Application, PostsEachStepBetweenStates) {
    UITestHost host;
    std::vector<std::string> posted;
    std::vector<platform::ObserverToken> tokens;
    for (const char* name : {Application::didBecomeActiveNotification, Application::willResignActiveNotification,
                             Application::didEnterBackgroundNotification, Application::willEnterForegroundNotification}) {
        tokens.push_back(host.rt.center.addObserver(name, nullptr, [&posted](const platform::Notification& n) { posted.push_back(n.name); }));
    }
    host.app.setApplicationState(Application::State::Background);
    host.app.setApplicationState(Application::State::Active);
    // The list is read only once the queue is idle, so the check holds whether a notification is
    // delivered at once or on a later turn.
    host.rt.runUntilIdle();
    EXPECT_EQ(posted, (std::vector<std::string>{"UIApplicationWillResignActiveNotification",
                                                "UIApplicationDidEnterBackgroundNotification",
                                                "UIApplicationWillEnterForegroundNotification",
                                                "UIApplicationDidBecomeActiveNotification"}));
}

// The expected text gives the idiom, then width class by height class, then the style. The classes
// follow the window and not just the device: a pad window 375 points wide is compact in width, and
// a phone window turned to 844 by 390 is regular in width but compact in height.
TEST(Application, TraitsFollowTheWindowAndTheDevice) {
    struct Case {
        DeviceDescription device;
        Size window;
        const char* traits;
    };
    const Case cases[] = {
        {DeviceDescription::phone(), {390, 844}, "phone compactxregular light"},
        {DeviceDescription::phone(), {844, 390}, "phone regularxcompact light"},
        {DeviceDescription::pad(), {1024, 1366}, "pad regularxregular light"},
        {DeviceDescription::pad(), {375, 1366}, "pad compactxregular light"},  // slide over
    };
    for (const Case& c : cases) {
        // The device is given when the host is made, so each case needs a host of its own.
        UITestHost host(c.device);
        EXPECT_EQ(host.app.traitsForWindowSize(c.window).describe(), c.traits);
    }
    UITestHost host;
    auto window = host.show(std::make_shared<ViewController>());
    // The window is already on show here, so this checks that a change of style reaches existing
    // screens and not just ones created later.
    host.app.setInterfaceStyle(InterfaceStyle::Dark);
    EXPECT_TRUE(window->rootViewController()->traitCollection().isDark());
    // The portrait screen of 390 by 844 swaps its sides, and the full-screen window has to follow
    // to 844 by 390.
    host.app.rotateTo(InterfaceOrientation::LandscapeLeft);
    EXPECT_EQ(window->frame().size(), (Size{844, 390}));
    EXPECT_EQ(window->windowScene()->interfaceOrientation(), InterfaceOrientation::LandscapeLeft);
}

TEST(Application, AnimationsApplyAtOnceAndCompleteOnTheClock) {
    UITestHost host;
    auto view = std::make_shared<View>();
    bool finished = false;
    View::animate(0.3, [&] { view->setAlpha(0); }, [&](bool done) { finished = done; });
    // The block has already run and its value is in place. Only the completion waits for the
    // clock: at 299 ms of the 300 it must still be pending, and one more millisecond releases it.
    EXPECT_EQ(view->alpha(), 0);
    host.advanceBy(std::chrono::milliseconds(299));
    EXPECT_FALSE(finished);
    host.advanceBy(std::chrono::milliseconds(1));
    EXPECT_TRUE(finished);

    bool quick = false;
    View::performWithoutAnimation([&] {
        EXPECT_FALSE(View::areAnimationsEnabled());
        // With animations off the five seconds do not count: the completion arrives by draining
        // the queue, with no `advanceBy`.
        View::animate(5, [&] { view->setAlpha(1); }, [&](bool) { quick = true; });
    });
    EXPECT_TRUE(View::areAnimationsEnabled());
    host.rt.runUntilIdle();
    EXPECT_TRUE(quick);
    // Both requests are recorded, the unanimated one too, in the order made. The assertion stops
    // the test here on a wrong count, since the next lines index into the list.
    ASSERT_EQ(host.app.viewAnimations().size(), 2u);
    EXPECT_TRUE(host.app.viewAnimations()[0].animated);
    EXPECT_FALSE(host.app.viewAnimations()[1].animated);
}

TEST(Application, RecordsWhatLeavesTheApp) {
    UITestHost host;
    // `rfind` with position 0 can match only at the very start, so this is a prefix test: the
    // https link is accepted and the tel one refused. A refused URL is still recorded.
    host.app.setURLAnswer([](const std::string& url) { return url.rfind("https:", 0) == 0; });
    std::vector<bool> answers;
    host.app.openURL("https://example.com/help", [&](bool ok) { answers.push_back(ok); });
    host.app.openURL("tel:911", [&](bool ok) { answers.push_back(ok); });
    host.rt.runUntilIdle();
    EXPECT_EQ(answers, (std::vector<bool>{true, false}));
    ASSERT_EQ(host.app.openedURLs().size(), 2u);
    EXPECT_EQ(host.app.openedURLs()[1].url, "tel:911");

    platform::Value frame;
    auto token = host.rt.center.addObserver(Application::keyboardWillShowNotification, nullptr,
                                            [&](const platform::Notification& n) { frame = n.userInfo; });
    host.app.showKeyboard({0, 500, 390, 344});
    host.rt.runUntilIdle();
    // Stops the test when the key is missing, because the next line dereferences what `find`
    // returns.
    ASSERT_TRUE(frame.find("frameEnd"));
    EXPECT_EQ(*frame.find("frameEnd")->find("height")->asReal(), 344);
    EXPECT_TRUE(host.app.isKeyboardVisible());

    int copies = 0;
    host.app.editMenu().show({{"Copy", [&] { ++copies; }}}, {0, 0, 10, 10}, nullptr);
    // A title the menu does not have runs nothing and leaves the menu up, which is why the next
    // choice can still succeed.
    EXPECT_FALSE(host.driver.chooseEditMenuItem("Paste"));
    EXPECT_TRUE(host.driver.chooseEditMenuItem("Copy"));
    EXPECT_FALSE(host.app.editMenu().isVisible());
    EXPECT_EQ(copies, 1);
}

TEST(Application, HandsTheAppsOwnLinksBackToItsEntryAndRecordsTheRest) {
    UITestHost host;
    std::vector<std::string> handed;
    // The app's entry finds nothing inside for "qvrn://nowhere" and opens it again.
    auto token = host.app.openOwnURLsWith({"QVRN", "qvrn-share"}, [&](const std::string& url) {
        handed.push_back(url);
        // Runs while the entry is still handling this same URL, so the application must record it
        // as an unsuccessful outside opening. Handing it back again would go round forever.
        if (url == "qvrn://nowhere") host.app.openURL(url);
    });
    std::vector<bool> answers;
    // Schemes match whole and without regard to case: `QvRn` belongs to the declared `QVRN`, while
    // `qvrnx` merely starts like it and goes outside. The URL reaches the entry with its spelling
    // unchanged.
    for (const char* url : {"qvrn://removeads", "QvRn://settings", "qvrn-share://item", "https://example.com/terms", "qvrnx://a", "qvrn://nowhere"})
        host.app.openURL(url, [&](bool ok) { answers.push_back(ok); });
    EXPECT_TRUE(handed.empty());  // the system hands them back on a later turn
    host.rt.runUntilIdle();
    EXPECT_EQ(handed, (std::vector<std::string>{"qvrn://removeads", "QvRn://settings", "qvrn-share://item", "qvrn://nowhere"}));
    EXPECT_EQ(answers, (std::vector<bool>{true, true, true, true, true, true}));
    // Turns the records into pairs, which can be compared as a whole list; `OpenedURL` declares no
    // equality.
    auto outside = [&] {
        std::vector<std::pair<std::string, bool>> out;
        for (const auto& opened : host.app.openedURLs()) out.emplace_back(opened.url, opened.succeeded);
        return out;
    };
    EXPECT_EQ(outside(), (std::vector<std::pair<std::string, bool>>{
                             {"https://example.com/terms", true}, {"qvrnx://a", true}, {"qvrn://nowhere", false}}));

    // With the entry gone the scheme is no longer the app's: the link is opened outside.
    token.reset();
    host.app.openURL("qvrn://removeads");
    host.rt.runUntilIdle();
    EXPECT_EQ(handed.size(), 4u);
    EXPECT_EQ(host.app.openedURLs().back().url, "qvrn://removeads");
}

TEST(Application, ProximityIsReportedOnlyWhileMonitoredAndOnlyOnAPhone) {
    struct Case {
        DeviceDescription device;
        bool monitors;
    };
    for (const Case& c : {Case{DeviceDescription::phone(), true}, Case{DeviceDescription::pad(), false}}) {
        UITestHost host(c.device);
        int changes = 0;
        auto token = host.rt.center.addObserver(Application::proximityStateDidChangeNotification, nullptr,
                                                [&](const platform::Notification&) { ++changes; });
        host.app.setProximityState(true);  // not monitored: no reading
        EXPECT_FALSE(host.app.proximityState());
        host.app.setProximityMonitoringEnabled(true);
        EXPECT_EQ(host.app.isProximityMonitoringEnabled(), c.monitors);
        host.app.setProximityState(true);
        EXPECT_EQ(host.app.proximityState(), c.monitors);
        // Turning it off while near clears the reading, and says so.
        host.app.setProximityMonitoringEnabled(false);
        EXPECT_FALSE(host.app.proximityState());
        host.rt.runUntilIdle();
        // On the phone one change is the reading turning near and the other is its clearing when
        // monitoring stops. The reading made before monitoring began adds none. The pad refuses
        // monitoring, so it posts nothing.
        EXPECT_EQ(changes, c.monitors ? 2 : 0);
    }
    UITestHost host;
    EXPECT_FALSE(host.app.isIdleTimerDisabled());
    host.app.setIdleTimerDisabled(true);
    EXPECT_TRUE(host.app.isIdleTimerDisabled());
}

TEST(Application, TheSystemVersionIsATrait) {
    DeviceDescription older = DeviceDescription::phone();
    older.systemVersion = 14;
    UITestHost host(older);
    auto window = host.show(std::make_shared<ViewController>());
    EXPECT_EQ(window->rootViewController()->traitCollection().systemVersion, 14);
    // A separate host with the default device reports 17, so the version comes from each
    // application's own device description.
    EXPECT_EQ(UITestHost().app.defaultTraits().systemVersion, 17);
}

TEST(LayoutConstraint, IsHeldByTheNearestCommonAncestorWhileActive) {
    UITestHost host;
    auto root = std::make_shared<View>();
    auto box = std::make_shared<View>();
    auto inner = std::make_shared<View>();
    root->addSubview(box);
    box->addSubview(inner);
    auto pinned = inner->leadingAnchor().constraintEqualTo(root->leadingAnchor(), 8);
    auto width = inner->widthAnchor().constraintEqualToConstant(20);
    pinned->setIdentifier("pin");
    pinned->setPriority(LayoutPriority::defaultHigh);
    LayoutConstraint::activate({pinned, width});
    // `pinned` ties `inner` to its grandparent, so the nearest view containing both ends is
    // `root`. `width` concerns a single view, which holds it itself.
    EXPECT_EQ(pinned->holder(), root);
    EXPECT_EQ(width->holder(), inner);
    EXPECT_EQ(pinned->describe(), "View.leading = View.leading + 8 @750 #pin");
    EXPECT_EQ(width->describe(), "View.width = 20");

    // Taking the subtree off the hierarchy ends the constraints that reach out of it.
    box->removeFromSuperview();
    EXPECT_FALSE(pinned->isActive());
    EXPECT_TRUE(width->isActive());
    EXPECT_TRUE(root->constraints().empty());

    auto stranger = std::make_shared<View>();
    auto apart = inner->topAnchor().constraintEqualTo(stranger->topAnchor());
    apart->setActive(true);  // no common ancestor: stays inactive
    EXPECT_FALSE(apart->isActive());
}

// `before` and `after` are row counts per section, and `moved` maps the old path of each surviving
// row, section first, to its new one. Deleted and reloaded rows have no entry. A batch that does
// not add up gives an empty map.
TEST(ListModel, MapsOldRowsThroughABatch) {
    struct Case {
        const char* what;
        std::vector<std::size_t> before;
        std::function<void(ListModel&)> changes;
        std::vector<std::size_t> after;
        bool consistent;
        std::map<IndexPath, IndexPath> moved;
    };
    // A section's old count plus its insertions minus its deletions must equal the new count: 2 +
    // 1 is 3, so a reported 4 is inconsistent. Matching sums are not enough, though: deleting row
    // 5 of a one-row section fails even though 1 - 1 gives the reported 0. An inserted section may
    // bring any count, such as the 4 here, and pushes the old section 0 to 1.
    const Case cases[] = {
        {"insert at the top", {2}, [](ListModel& m) { m.insertRows({{0, 0}}); }, {3}, true, {{{0, 0}, {0, 1}}, {{0, 1}, {0, 2}}}},
        {"delete and reload", {3}, [](ListModel& m) {
             m.deleteRows({{0, 1}});
             // Row 2 is numbered as before the batch. After the deletion only rows 0 and 1 remain,
             // so the new numbering would have no such row.
             m.reloadRows({{0, 2}});
         },
         {2}, true, {{{0, 0}, {0, 0}}}},
        {"move across sections", {2, 1}, [](ListModel& m) { m.moveRow({0, 0}, {1, 1}); }, {1, 2}, true,
         {{{0, 1}, {0, 0}}, {{1, 0}, {1, 0}}, {{0, 0}, {1, 1}}}},
        {"section inserted before", {1}, [](ListModel& m) { m.insertSections({0}); }, {4, 1}, true, {{{0, 0}, {1, 0}}}},
        {"counts do not add up", {2}, [](ListModel& m) { m.insertRows({{0, 0}}); }, {4}, false, {}},
        {"deleting a row that is not there", {1}, [](ListModel& m) { m.deleteRows({{0, 5}}); }, {0}, false, {}},
    };
    for (const Case& c : cases) {
        ListModel model;
        model.reset(c.before);
        c.changes(model);
        const auto outcome = model.commit(c.after);
        EXPECT_EQ(outcome.consistent, c.consistent) << c.what;
        EXPECT_EQ(outcome.moved, c.moved) << c.what;
        // The model takes the new counts even after an inconsistent batch, so the next one starts
        // from what the data really holds.
        EXPECT_EQ(model.counts(), c.after) << c.what;
    }
}

}  // namespace
}  // namespace qv::platform::ui

namespace qv::platform::ui {
namespace {

TEST(Application, TellsObserversWhenScreensChangeForAsLongAsTheyHoldTheirToken) {
    UITestHost host;
    int told = 0;
    auto token = host.app.observeScreenChanges([&] { ++told; });
    auto root = std::make_shared<NavigationController>(std::make_shared<ViewController>());
    host.show(root);
    EXPECT_GT(told, 0);  // the root appeared

    struct Step {
        const char* what;
        std::function<void()> change;
    };
    // The order matters: the pop needs the pushed screen and the dismissal needs the presented
    // one. The pop is unanimated, yet it too must report only after the call has returned.
    const std::vector<Step> steps{
        {"push", [&] { root->pushViewController(std::make_shared<ViewController>(), true); }},
        {"pop", [&] { root->popViewController(false); }},
        {"present", [&] { root->present(std::make_shared<ViewController>(), true); }},
        {"dismiss", [&] { root->dismiss(true); }},
    };
    for (const Step& step : steps) {
        told = 0;
        step.change();
        EXPECT_EQ(told, 0) << step.what;  // not before the transition has ended
        // One second is well past the 0.35 seconds of an animated transition. The check is for
        // more than zero because an observer may be told several times for one change.
        host.advanceBy(std::chrono::seconds(1));
        EXPECT_GT(told, 0) << step.what;
    }
    // Dropping the token ends the observation, so the push that follows must leave the count at
    // zero even after it has settled.
    token.reset();
    told = 0;
    root->pushViewController(std::make_shared<ViewController>(), false);
    host.settle();
    EXPECT_EQ(told, 0);
}

}  // namespace
}  // namespace qv::platform::ui
