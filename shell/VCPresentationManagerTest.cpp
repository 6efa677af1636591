/*
 * Drives the manager through a simulated device and checks what ends up on screen and in the
 * queue. A fixture shows a root screen and builds the manager over it, with callbacks that record
 * settings openings and analytics events. Each test requests or dismisses screens, then moves the
 * host's clock by hand, because presentations, dismissals and retries finish later and not inside
 * the call. runUntilIdle runs what is due without letting time pass, so it tells unanimated
 * changes from animated ones, while settle lets animations end. Both must come before an assertion
 * that depends on their result.
 */
#include "shell/VCPresentationManager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/views/BrowserController.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/ImagePickerController.h"
#include "platform/ui/testing/UITestHost.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using platform::ui::AlertController;
using platform::ui::ViewController;

// Carries the marker interface, so the fixture's transient-screen callback answers true for it and
// false for OtherScreen. That difference is what the clearing test relies on.
class PostCallScreen : public ViewController, public PostCallViewControllerProtocol {};
class OtherScreen : public ViewController {};

class VCPresentationManagerTest : public ::testing::Test {
protected:
    // The root is shown before the manager is built, since everything the manager presents goes
    // over it. The Parts are filled by position: the empty third entry is the split view callback,
    // and inserting a field in Parts would shift the ones after it.
    explicit VCPresentationManagerTest(platform::ui::DeviceDescription device = {}) : host(device) {
        host.show(root);
        manager = VCPresentationManager::initInternal({
            host.rt.runtime,
            [this] { return root; },
            {},
            [this] { ++settingsOpened; },
            [this](std::string_view name) { events.emplace_back(name); },
            [](const ViewController& screen) { return dynamic_cast<const PostCallViewControllerProtocol*>(&screen) != nullptr; },
        });
    }

    // Looks one level up from the root only. A screen presented over another presented screen
    // would not be seen here.
    std::shared_ptr<ViewController> shown() const { return root->presentedViewController(); }
    // Null both when nothing is shown and when the shown screen is not an alert, so tests assert
    // it before use.
    std::shared_ptr<AlertController> shownAlert() const { return std::dynamic_pointer_cast<AlertController>(shown()); }

    // Shows an image picker of `source` as the app does (the camera full screen, the library as
    // a popover at an anchor), swipes it away, and checks that the manager then holds nothing.
    void swipeAwayAnImagePicker(platform::ui::ImagePickerSources::SourceType source) {
        // The popover needs a source view that is already in the shown hierarchy, so the anchor is
        // added to the root's view first. The camera branch does not use it.
        auto anchor = std::make_shared<platform::ui::View>(platform::ui::Rect{10, 10, 40, 40});
        root->view()->addSubview(anchor);
        auto picker = std::make_shared<platform::ui::ImagePickerController>(std::make_shared<platform::ui::ImagePickerSources>());
        picker->setSourceType(source);
        if (source == platform::ui::ImagePickerSources::SourceType::camera) {
            ASSERT_TRUE(manager->showAgnosticModalViewController(picker));
        } else {
            ASSERT_TRUE(manager->showPopoverViewController(picker, platform::ui::PresentationController::ArrowAny, anchor, {0, 0, 40, 40}));
        }
        host.settle();
        ASSERT_EQ(shown(), picker);
        // A screen that is modal in presentation refuses the swipe, so this is checked before the
        // gesture is tried.
        EXPECT_FALSE(picker->isModalInPresentation());
        ASSERT_TRUE(host.driver.swipeDownToDismiss()) << host.driver.lastError();
        host.settle();
        EXPECT_FALSE(shown());
        // The swipe never goes through the manager's dismiss methods. If the manager missed it, it
        // would still count the picker as current and hold later requests behind it.
        EXPECT_FALSE(manager->presenting());
    }

    // Declared first and therefore destroyed last: the manager keeps a reference to this host's
    // runtime, and the root is shown in it.
    platform::ui::testing::UITestHost host;
    std::shared_ptr<ViewController> root = std::make_shared<ViewController>();
    std::shared_ptr<VCPresentationManager> manager;
    int settingsOpened = 0;
    std::vector<std::string> events;
};

TEST_F(VCPresentationManagerTest, AHigherPriorityPushesTheCurrentAsideAndItComesBack) {
    // Priority 1 leaves room for the call screen at 3 to replace the alert.
    ASSERT_TRUE(manager->showAlertWithTitle("Title", "Message", {}, std::nullopt, 1, {}));
    host.settle();
    auto alert = shown();
    ASSERT_TRUE(std::dynamic_pointer_cast<AlertController>(alert));

    auto call = std::make_shared<OtherScreen>();
    EXPECT_TRUE(manager->showAgnosticModalViewController(call, 3));
    host.rt.runUntilIdle();  // the alert goes without animation: no time needs to pass
    EXPECT_EQ(alert->presentingViewController(), nullptr);
    host.settle();
    EXPECT_EQ(shown(), call);
    // The replaced alert is kept in the queue as the same object, which is how it can come back
    // later with its content and completion.
    ASSERT_EQ(manager->presentedQueue().size(), 1U);
    EXPECT_EQ(manager->presentedQueue().front()->presentee, alert);

    // A lower request waits; a request for the current screen is a no-op.
    auto later = std::make_shared<OtherScreen>();
    // Priority 1 is below the current 3, so the request is queued after the alert and the result
    // is false. The queue is now alert, later.
    EXPECT_FALSE(manager->showAgnosticModalViewController(later, 1));
    EXPECT_TRUE(manager->showAgnosticModalViewController(call, 3));

    // Dismissing the current screen takes the newest waiting request, so later comes before alert
    // although alert was asked for first.
    manager->dismissPresentedViewController(call, {});
    host.settle();
    EXPECT_EQ(shown(), later);  // last in, first out
    manager->dismissPresentedViewController(later, {});
    host.settle();
    EXPECT_EQ(shown(), alert);
    EXPECT_TRUE(manager->presentedQueue().empty());
}

TEST_F(VCPresentationManagerTest, RequestsWaitingBehindACallScreenComeLastInFirstOut) {
    auto call = std::make_shared<OtherScreen>();
    auto a = std::make_shared<OtherScreen>();
    auto b = std::make_shared<OtherScreen>();
    manager->showAgnosticModalViewController(call, 3);
    host.settle();
    // The queue becomes a, b. Both results are false because neither is shown yet.
    EXPECT_FALSE(manager->showAgnosticModalViewController(a, 1));
    EXPECT_FALSE(manager->showAgnosticModalViewController(b, 1));
    std::vector<std::string> order;
    manager->dismissPresentedViewController(call, [&] { order.push_back("call gone"); });
    host.settle();
    EXPECT_EQ(shown(), b);
    // The dismissal's completion has run once, even though another screen has taken the place of
    // the dismissed one.
    EXPECT_EQ(order, std::vector<std::string>{"call gone"});
    // b tells the manager it is closing by itself, then goes: the manager looks again 0.1 s later.
    manager->notifyAboutDismissal(b);
    // The notice comes before the screen is really gone, so the manager cannot present a at once.
    // The next checks pin this down: nothing is shown after settling, and a appears only when the
    // 0.1 s have passed.
    b->dismiss(false);
    host.settle();
    EXPECT_EQ(shown(), nullptr);
    host.advanceBy(100ms);
    host.settle();
    EXPECT_EQ(shown(), a);
}

TEST_F(VCPresentationManagerTest, ThePasscodeScreenIsShownWithoutAnimation) {
    struct Case {
        int priority;
        bool animated;
    };
    // Priority 2 is the one case without animation. Having 1 and 3 on either side shows that the
    // rule is an exact match and not a threshold.
    for (Case c : {Case{2, false}, Case{1, true}, Case{3, true}}) {
        auto screen = std::make_shared<OtherScreen>();
        manager->showAgnosticModalViewController(screen, c.priority);
        host.rt.runUntilIdle();
        // No time has passed yet, so a screen can have appeared only if it was not animated. The
        // comparison therefore expects true for priority 2 and false for 1 and 3.
        EXPECT_EQ(screen->appearance() == ViewController::Appearance::Appeared, !c.animated) << c.priority;
        host.settle();
        EXPECT_EQ(screen->appearance(), ViewController::Appearance::Appeared) << c.priority;
        manager->dismissPresentedViewController(screen, {});
        host.settle();
    }
}

TEST_F(VCPresentationManagerTest, AlertCompletionsGiveTheButtonIndexOrMinusOneForCancel) {
    struct Case {
        std::string tap;
        int64_t index;
        bool cancelled;
    };
    // Indexes count the button titles and leave out the cancel button. The alert's actions are Not
    // now, Call, Delete, so Delete is action 2 but answers 1.
    const Case cases[] = {{"Not now", -1, true}, {"Call", 0, false}, {"Delete", 1, false}};
    for (const Case& c : cases) {
        std::vector<std::pair<int64_t, bool>> answers;
        // The leading exclamation mark marks a button as destructive and is removed from the
        // visible title, as the checks on actions()[2] show.
        manager->showAlertWithTitle("", "Choose", {"Call", "!Delete"}, "Not now", 1,
                                    [&](int64_t index, bool cancelled) { answers.emplace_back(index, cancelled); });
        host.settle();
        auto alert = shownAlert();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->alertTitle(), std::nullopt);  // an empty title is left out
        ASSERT_EQ(alert->actions().size(), 3U);
        EXPECT_EQ(alert->actions()[0].title, "Not now");
        EXPECT_EQ(alert->actions()[0].style, AlertController::Action::Style::Cancel);
        EXPECT_EQ(alert->actions()[2].title, "Delete");
        EXPECT_EQ(alert->actions()[2].style, AlertController::Action::Style::Destructive);
        ASSERT_TRUE(alert->userTapAction(c.tap));
        host.settle();
        // Comparing the whole list also proves that the completion ran exactly once for the tap.
        EXPECT_EQ(answers, (std::vector<std::pair<int64_t, bool>>{{c.index, c.cancelled}})) << c.tap;
        EXPECT_FALSE(manager->presenting()) << c.tap;
    }
}

TEST_F(VCPresentationManagerTest, AnAlertWithAnIdentifierAlreadyQueuedIsDropped) {
    // A screen at priority 3 keeps the alerts below waiting, so they stay in the queue where a
    // repeated identifier can be found.
    manager->showAgnosticModalViewController(std::make_shared<OtherScreen>(), 3);
    host.settle();
    // All three calls return false, whether queued or dropped, so only the queue's size tells them
    // apart. The first and third are kept and the second is dropped, which gives 2.
    EXPECT_FALSE(manager->showAlertWithTitle("A", "", {}, std::nullopt, 1, {}, "no-credits"));
    EXPECT_FALSE(manager->showAlertWithTitle("A", "", {}, std::nullopt, 1, {}, "no-credits"));
    EXPECT_FALSE(manager->showAlertWithTitle("B", "", {}, std::nullopt, 1, {}, "other"));
    EXPECT_EQ(manager->presentedQueue().size(), 2U);
}

TEST_F(VCPresentationManagerTest, AForeignScreenBlocksTheQueueForAtMostTwentyFiveWaits) {
    auto foreign = std::make_shared<OtherScreen>();
    // Presented straight from the root, so the manager has no record of this screen and meets it
    // only when it tries to present its own.
    root->present(foreign, false);
    host.settle();
    int dismissedNotices = 0;
    auto token = host.rt.center.addObserver(VCPresentationManager::kModalScreenDismissedNotification, nullptr,
                                            [&](const platform::Notification&) { ++dismissedNotices; });
    auto screen = std::make_shared<OtherScreen>();
    // The result is true although the screen is not visible yet: the request was accepted and
    // holds the lock while the foreign screen is in the way.
    EXPECT_TRUE(manager->showAgnosticModalViewController(screen, 1));
    EXPECT_TRUE(manager->currentPresentationLocked());
    host.advanceBy(2500ms);  // 25 retries, each told to wait
    EXPECT_EQ(shown(), foreign);
    // 2500 ms at 0.1 s per retry makes 25 counted queries, one short of kLockQueryLimit.
    EXPECT_EQ(manager->lockedQueryCount(), 25);
    host.advanceBy(100ms);  // the 26th forces the lock open
    host.settle();
    EXPECT_EQ(dismissedNotices, 1);
    EXPECT_EQ(shown(), screen);
    EXPECT_FALSE(manager->currentPresentationLocked());
}

TEST_F(VCPresentationManagerTest, ClearingTheScreenBeforeNavigation) {
    int posted = 0;
    auto token = host.rt.center.addObserver(BrowserController::kClosedNotification, nullptr,
                                            [&](const platform::Notification&) { ++posted; });
    std::vector<std::string> steps;
    // Builds a completion that records its name. The step pointer is captured by value because it
    // is a parameter that ends with this call, while steps outlives the closures.
    auto run = [&](const char* step) { return [&steps, step] { steps.push_back(step); }; };

    manager->dismissUnknownOrPostCallTopViewControllerIfPresented(run("nothing on top"));
    // With nothing over the root there is nothing to wait for, so the completion has already run
    // when the call returns.
    EXPECT_EQ(steps, std::vector<std::string>{"nothing on top"});

    auto postCall = std::make_shared<PostCallScreen>();
    manager->showAgnosticModalViewController(postCall, 3);
    host.settle();
    // The screen was shown through the manager at the highest priority used here, yet it is
    // removed because the transient-screen callback recognises it.
    manager->dismissUnknownOrPostCallTopViewControllerIfPresented(run("after post-call"));
    EXPECT_EQ(steps.size(), 1U);  // waits for the dismissal
    host.settle();
    EXPECT_EQ(steps.back(), "after post-call");
    EXPECT_EQ(shown(), nullptr);

    auto ordinary = std::make_shared<OtherScreen>();
    manager->showAgnosticModalViewController(ordinary, 1);
    host.settle();
    // A current screen that is not transient is left alone, and the completion still runs at once,
    // so navigation is never held up by it.
    manager->dismissUnknownOrPostCallTopViewControllerIfPresented(run("ordinary stays"));
    EXPECT_EQ(steps.back(), "ordinary stays");
    EXPECT_EQ(shown(), ordinary);
    manager->dismissPresentedViewController(ordinary, {});
    host.settle();

    auto foreign = std::make_shared<OtherScreen>();
    root->present(foreign, true);
    host.settle();
    manager->dismissUnknownOrPostCallTopViewControllerIfPresented(run("after foreign"));
    // The counter covers the whole test, so a value of 1 also shows that none of the earlier
    // clearings posted this notification.
    EXPECT_EQ(posted, 1);
    host.rt.runUntilIdle();  // without animation
    EXPECT_EQ(steps.back(), "after foreign");
    EXPECT_EQ(shown(), nullptr);
}

TEST_F(VCPresentationManagerTest, TheSettingsAlertOpensTheAppsSettingsFromItsCancelButton) {
    manager->showMicAccessAlert();
    host.settle();
    auto alert = shownAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->alertTitle(), "Microphone access required");
    ASSERT_TRUE(alert->userTapAction("OK"));
    host.settle();
    // The plain button closes the alert without reaching the settings callback. The count moves
    // only after the Settings button of the next alert.
    EXPECT_EQ(settingsOpened, 0);
    manager->showPhotosPermissionAlert();
    host.settle();
    ASSERT_TRUE(shownAlert());
    ASSERT_TRUE(shownAlert()->userTapAction("Settings"));
    host.settle();
    EXPECT_EQ(settingsOpened, 1);

    manager->showEmergencyServiceAlertWithCompletion({});
    host.settle();
    // The list holds this one event, so the two permission alerts shown before it tracked nothing.
    EXPECT_EQ(events, std::vector<std::string>{"attempt_911"});
    ASSERT_TRUE(shownAlert());
    EXPECT_EQ(shownAlert()->alertTitle(), std::nullopt);
}

// Runs the same fixture on a pad description, where popovers and anchored sheets are presented as
// popovers.
class PadPresentationTest : public VCPresentationManagerTest {
protected:
    PadPresentationTest() : VCPresentationManagerTest(platform::ui::DeviceDescription::pad()) {}
};

// The camera's picker, full screen, can still be swiped away; the manager hears of it.
TEST_F(VCPresentationManagerTest, TheCamerasImagePickerSwipedAwayFreesTheManager) {
    swipeAwayAnImagePicker(platform::ui::ImagePickerSources::SourceType::camera);
}

// So can the library's picker in its popover on a pad.
TEST_F(PadPresentationTest, TheLibrarysImagePickerPopoverSwipedAwayFreesTheManager) {
    swipeAwayAnImagePicker(platform::ui::ImagePickerSources::SourceType::photoLibrary);
}

TEST_F(PadPresentationTest, AnActionSheetWithASourceViewIsAPopoverAtPriorityOne) {
    auto anchor = std::make_shared<platform::ui::View>(platform::ui::Rect{10, 10, 40, 40});
    root->view()->addSubview(anchor);
    // Priority 3 is passed on purpose: the sheet takes the popover path, which presents at 1, so
    // the requested value does not survive.
    manager->showSheetWithTitle("Share", {"Copy"}, std::nullopt, 3, anchor, {0, 0, 40, 40}, {});
    host.settle();
    auto sheet = shownAlert();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->modalPresentationStyle(), platform::ui::ModalPresentationStyle::Popover);
    EXPECT_EQ(manager->currentPresentation()->priority, 1);
    EXPECT_EQ(sheet->presentationController().sourceView.lock(), anchor);
}

}  // namespace
}  // namespace qv
