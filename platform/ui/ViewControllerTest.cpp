/*
 * Runs screens, containers and presentations on a simulated device and compares what happens with
 * exact expectations. Each test, and each row of a test's table, builds a new `UITestHost`, shows
 * a root on it and then acts through the screens' own calls or through the host's driver, which
 * stands in for the user. Screens made in one test write into one shared list, so the order
 * between presenter, presented screen, parent and child can be checked as well as the calls
 * themselves. Transitions end later than the call that starts them, so a test advances or settles
 * the host before it reads an end state; checks placed before that look at the state in between.
 */
#include "platform/ui/ViewController.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/Bundle.h"
#include "platform/ui/Button.h"
#include "platform/ui/DimmingView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SplitViewController.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/testing/UITestHost.h"

namespace qv::platform::ui {
namespace {

using testing::UITestHost;
using Log = std::vector<std::string>;

// Writes every life-cycle call as "name.event".
class Screen : public ViewController {
public:
    Screen(std::string name, Log& log) : name_(std::move(name)), log_(log) {}

    void viewDidLoad() override { log_.push_back(name_ + ".load"); }
    void viewWillAppear(bool) override { log_.push_back(name_ + ".willAppear"); }
    void viewIsAppearing(bool) override { log_.push_back(name_ + ".isAppearing"); }
    void viewDidAppear(bool) override { log_.push_back(name_ + ".didAppear"); }
    void viewWillDisappear(bool) override { log_.push_back(name_ + ".willDisappear"); }
    void viewDidDisappear(bool) override { log_.push_back(name_ + ".didDisappear"); }
    void viewWillLayoutSubviews() override { log_.push_back(name_ + ".willLayout"); }
    void viewDidLayoutSubviews() override { log_.push_back(name_ + ".didLayout"); }
    // The pointer is used only to tell the direction: a null parent means the screen is leaving
    // its container.
    void willMoveToParent(ViewController* parent) override { log_.push_back(name_ + (parent ? ".willMoveIn" : ".willMoveOut")); }
    void didMoveToParent(ViewController* parent) override { log_.push_back(name_ + (parent ? ".didMoveIn" : ".didMoveOut")); }
    // The title set here marks the instance. The storyboard test reads it from the top of the
    // navigation stack, which shows that the destination prepared is the one shown.
    void prepareForSegue(const std::string& identifier, const std::shared_ptr<ViewController>& destination) override {
        log_.push_back(name_ + ".prepare." + identifier);
        destination->setTitle("prepared");
    }

private:
    std::string name_;
    // A reference and not a copy: the screens of a test append to the same list, and that alone
    // makes their relative order visible. The list has to outlive whatever calls still reach a
    // screen.
    Log& log_;
};

TEST(ViewController, RootAppearsInLifeCycleOrder) {
    UITestHost host;
    Log log;
    auto root = std::make_shared<Screen>("root", log);
    host.show(root);
    // The whole list is compared, so a missing, extra or repeated call fails as much as a wrong
    // order. Loading comes first because the view is made on first use, and the layout pass falls
    // between `isAppearing` and `didAppear`.
    EXPECT_EQ(log, (Log{"root.load", "root.willAppear", "root.isAppearing", "root.willLayout", "root.didLayout",
                        "root.didAppear"}));
    EXPECT_EQ(root->appearance(), ViewController::Appearance::Appeared);
}

// A full-screen screen dismissed while it is still being presented (a fast tap) gives the
// presenter's view back to the window, so the presenter can present again.
TEST(ViewController, DismissedBeforeItsPresentationEndedTheFullScreenScreenLeavesThePresenterOnTheWindow) {
    UITestHost host;
    Log log;
    auto root = std::make_shared<Screen>("root", log);
    host.show(root);
    auto sheet = std::make_shared<Screen>("sheet", log);
    sheet->setModalPresentationStyle(ModalPresentationStyle::FullScreen);
    // No time passes between this call and the dismissal, so the animated presentation has begun
    // but its end is still pending when the screen is told to go.
    root->present(sheet, true);
    sheet->dismiss(true);
    // One second is well past the 350 ms that the next test measures for a presentation, so an end
    // left over from the presentation would have run by now and its effects would show in the
    // checks below.
    host.advanceBy(std::chrono::seconds(1));
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_NE(root->view()->window(), nullptr);

    auto next = std::make_shared<Screen>("next", log);
    // A screen that still presents another is refused, so this succeeds only if the early
    // dismissal has cleared the presenter's link. The link is set within the call, which is why it
    // can be checked without settling.
    root->present(next, false);
    EXPECT_EQ(root->presentedViewController(), next);
}

// Takes one presentation and its dismissal through three styles. Only full screen makes the
// presenter disappear and reappear; under a page sheet or an over-context screen it stays on the
// window and logs nothing.
TEST(ViewController, PresentationEndsWithTheTransitionAndCoversOnlyForFullScreen) {
    struct Case {
        ModalPresentationStyle style;
        bool presenterDisappears;
    };
    for (const Case c : {Case{ModalPresentationStyle::FullScreen, true}, Case{ModalPresentationStyle::PageSheet, false},
                         Case{ModalPresentationStyle::OverCurrentContext, false}}) {
        UITestHost host;
        Log log;
        auto root = std::make_shared<Screen>("root", log);
        auto window = host.show(root);
        auto sheet = std::make_shared<Screen>("sheet", log);
        sheet->setModalPresentationStyle(c.style);
        // Drops the root's own appearance, so the list compared below starts with the
        // presentation.
        log.clear();
        bool presented = false;
        root->present(sheet, true, [&] { presented = true; });
        // The flag and the links in both directions are in place as soon as the call returns, well
        // before the transition ends.
        EXPECT_TRUE(sheet->isBeingPresented());
        EXPECT_EQ(root->presentedViewController(), sheet);
        EXPECT_EQ(sheet->presentingViewController(), root);

        // Pins the length of the transition from both sides: at 349 ms the completion has not run,
        // and one more millisecond, 350 in all, runs it.
        host.advanceBy(std::chrono::milliseconds(349));
        EXPECT_FALSE(presented) << styleName(c.style);
        host.advanceBy(std::chrono::milliseconds(1));
        EXPECT_TRUE(presented) << styleName(c.style);
        EXPECT_FALSE(sheet->isBeingPresented());
        // The presented screen loads, begins to appear and is laid out before the presenter is
        // told that it will disappear. The two ends then come in the same order, presented screen
        // first, so full screen gives eight entries and the other styles six.
        Log expected{"sheet.load", "sheet.willAppear", "sheet.isAppearing", "sheet.willLayout", "sheet.didLayout"};
        if (c.presenterDisappears) expected.push_back("root.willDisappear");
        expected.push_back("sheet.didAppear");
        if (c.presenterDisappears) expected.push_back("root.didDisappear");
        EXPECT_EQ(log, expected) << styleName(c.style);
        // A full-screen presentation takes the presenter's view off the window.
        EXPECT_EQ(root->view()->window() == nullptr, c.presenterDisappears) << styleName(c.style);

        log.clear();
        bool dismissed = false;
        // A dismissal without animation is still not over when the call returns: the flag is set,
        // and the end with its completion comes when the queue is run.
        sheet->dismiss(false, [&] { dismissed = true; });
        EXPECT_TRUE(sheet->isBeingDismissed());
        host.rt.runUntilIdle();
        EXPECT_TRUE(dismissed);
        EXPECT_EQ(root->presentedViewController(), nullptr);
        EXPECT_EQ(sheet->presentingViewController(), nullptr);
        EXPECT_EQ(sheet->view()->window(), nullptr);
        EXPECT_EQ(root->view()->window(), window);
        // The leaving screen is told first this time. After full screen the presenter's view
        // returns to the window, so the presenter goes through appearing and layout again, but
        // without a second `load`, since its view was kept.
        expected = {"sheet.willDisappear"};
        if (c.presenterDisappears) {
            expected.insert(expected.end(), {"root.willAppear", "root.isAppearing", "root.willLayout", "root.didLayout"});
        }
        expected.push_back("sheet.didDisappear");
        if (c.presenterDisappears) expected.push_back("root.didAppear");
        EXPECT_EQ(log, expected) << styleName(c.style);
    }
}

TEST(ViewController, RefusesASecondPresentationAndDismissesNestedOnesTogether) {
    UITestHost host;
    Log log;
    auto root = std::make_shared<Screen>("root", log);
    host.show(root);
    auto first = std::make_shared<Screen>("first", log);
    auto second = std::make_shared<Screen>("second", log);
    auto refused = std::make_shared<Screen>("refused", log);
    root->present(first, false);
    host.settle();
    bool refusedCompleted = false;
    // The refusal is silent: nothing is thrown or returned, and the caller can tell only from the
    // completion that never runs and from the links that stay unset.
    root->present(refused, false, [&] { refusedCompleted = true; });  // the root presents already
    first->present(second, false);
    host.settle();
    EXPECT_FALSE(refusedCompleted);
    EXPECT_EQ(refused->presentingViewController(), nullptr);
    EXPECT_EQ(first->presentedViewController(), second);

    bool done = false;
    // Called on the root, which presents `first`, so it is `first` that goes and the root that
    // stays. `second` hangs on `first` and goes with it, under a single completion.
    root->dismiss(true, [&] { done = true; });
    host.settle();
    EXPECT_TRUE(done);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_EQ(second->appearance(), ViewController::Appearance::Disappeared);
    EXPECT_EQ(first->appearance(), ViewController::Appearance::Disappeared);
    // No style was set, so on a phone both screens were cards with dimming views. The dump shows
    // the root's view alone in the window, so neither a card nor a dimming view was left behind.
    EXPECT_EQ(host.driver.dump(), "Window frame=(0,0,390,844) key\n  View frame=(0,0,390,844)\n");
}

// Answers the question whether to dismiss from `allow` and notes the other three calls in order.
// The question itself leaves no entry, so a list holding only "attempt" means that no dismissal
// was begun.
class DismissalDelegate : public PresentationController::Delegate {
public:
    bool presentationControllerShouldDismiss(PresentationController&) override { return allow; }
    void presentationControllerWillDismiss(PresentationController&) override { events.push_back("will"); }
    void presentationControllerDidDismiss(PresentationController&) override { events.push_back("did"); }
    void presentationControllerDidAttemptToDismiss(PresentationController&) override { events.push_back("attempt"); }
    bool allow = true;
    Log events;
};

TEST(ViewController, SwipeDownDismissesOnlySheetsThatAllowIt) {
    struct Case {
        const char* what;
        ModalPresentationStyle style;
        bool modalInPresentation;
        bool delegateAllows;
        bool dismissed;
        Log events;
    };
    // The two sheets that may not go report an attempt, one because of the screen's flag and one
    // because of the delegate's answer. Full screen cannot be swiped away at all, so its delegate
    // hears nothing, not even an attempt.
    const Case cases[] = {
        {"sheet", ModalPresentationStyle::PageSheet, false, true, true, {"will", "did"}},
        {"modal in presentation", ModalPresentationStyle::PageSheet, true, true, false, {"attempt"}},
        {"delegate refuses", ModalPresentationStyle::FormSheet, false, false, false, {"attempt"}},
        {"full screen", ModalPresentationStyle::FullScreen, false, true, false, {}},
    };
    for (const Case& c : cases) {
        UITestHost host;
        Log log;
        auto root = std::make_shared<Screen>("root", log);
        host.show(root);
        auto sheet = std::make_shared<Screen>("sheet", log);
        sheet->setModalPresentationStyle(c.style);
        // Modal in presentation counts for the screen shown inside a container too.
        auto nav = std::make_shared<NavigationController>(sheet);
        // The container is what gets presented, so its style and its delegate decide. The modal
        // flag is set only on the screen inside it and has to be found from there.
        nav->setModalPresentationStyle(c.style);
        sheet->setModalInPresentation(c.modalInPresentation);
        // The presentation controller keeps its delegate weakly, so this local owner must live to
        // the end of the round or the events would go nowhere.
        auto delegate = std::make_shared<DismissalDelegate>();
        delegate->allow = c.delegateAllows;
        nav->presentationController().setDelegate(delegate);
        root->present(nav, false);
        host.settle();

        // The driver's answer says whether a dismissal started. The delegate's "did" belongs to
        // its end, so the events are read only after settling.
        EXPECT_EQ(host.driver.swipeDownToDismiss(), c.dismissed) << c.what;
        host.settle();
        EXPECT_EQ(root->presentedViewController() == nullptr, c.dismissed) << c.what;
        EXPECT_EQ(delegate->events, c.events) << c.what;
    }
}

// A screen with one button, named and placed as the test says, that counts its taps.
class ButtonScreen : public ViewController {
public:
    ButtonScreen(std::string name, Rect place) : name_(std::move(name)), place_(place) {}
    void loadView() override {
        // The view starts at the size of the whole screen; when it is presented as a card or sheet
        // the presentation gives it another frame. `place_` is relative to this view, so the
        // button moves with it.
        auto root = std::make_shared<View>(Application::shared().screenBounds());
        root->setBackgroundColor(Color::white());
        auto button = std::make_shared<Button>();
        button->setAccessibilityIdentifier(name_);
        button->setTitle(name_, ControlStateNormal);
        button->setFrame(place_);
        // Captures the bare pointer because the screen owns its view and, through it, the button.
        // An owning pointer here would close a ring and keep the screen alive for good.
        button->addAction(ControlEventTouchUpInside, [this](Control&) { ++taps; });
        root->addSubview(button);
        setView(root);
    }
    int taps = 0;

private:
    std::string name_;
    Rect place_;
};

// Looks through the window's direct children from the back forwards and gives the first dimming
// view, or null when there is none. With stacked cards that is the lowest one.
std::shared_ptr<View> dimmingIn(const Window& window) {
    for (const auto& child : window.subviews()) {
        if (std::dynamic_pointer_cast<DimmingView>(child)) return child;
    }
    return nullptr;
}

TEST(ViewController, SheetsAreCardsOnAPhoneAndCentredSheetsOnAPadOverADimmingView) {
    // A phone's card runs down to the bottom edge of the window, so only its two upper corners are
    // rounded; a pad's sheet floats free and has all four rounded.
    const unsigned top = Layer::MinXMinYCorner | Layer::MaxXMinYCorner;
    struct Case {
        const char* device;
        ModalPresentationStyle style;
        Rect frame;
        bool dimmed;
        unsigned corners;  // rounded by 10 when dimmed
    };
    // The card's height is what remains below it: 844 - 57 = 787. On the pad the page sheet starts
    // at (1024 - 704) / 2 = 160 and is 1366 - 24 - 20 - 2 * 20 = 1282 high. The form sheet is
    // centred between the safe edges and not in the window: 24 + (1322 - 620) / 2 = 375, where the
    // window's middle would give 373.
    const Case cases[] = {
        // A phone: the status bar takes 47 points; a card starts 10 below it.
        {"phone", ModalPresentationStyle::Automatic, {0, 57, 390, 787}, true, top},
        {"phone", ModalPresentationStyle::PageSheet, {0, 57, 390, 787}, true, top},
        {"phone", ModalPresentationStyle::FormSheet, {0, 57, 390, 787}, true, top},
        {"phone", ModalPresentationStyle::FullScreen, {0, 0, 390, 844}, false, Layer::AllCorners},
        {"phone", ModalPresentationStyle::OverFullScreen, {0, 0, 390, 844}, false, Layer::AllCorners},
        {"phone", ModalPresentationStyle::OverCurrentContext, {0, 0, 390, 844}, false, Layer::AllCorners},
        // A pad, 1024 by 1366 with 24 and 20 taken at the top and bottom: sheets keep 20 from
        // the safe edges; a page sheet is 704 wide, a form sheet 540 by 620.
        {"pad", ModalPresentationStyle::Automatic, {160, 44, 704, 1282}, true, Layer::AllCorners},
        {"pad", ModalPresentationStyle::PageSheet, {160, 44, 704, 1282}, true, Layer::AllCorners},
        {"pad", ModalPresentationStyle::FormSheet, {242, 375, 540, 620}, true, Layer::AllCorners},
        {"pad", ModalPresentationStyle::FullScreen, {0, 0, 1024, 1366}, false, Layer::AllCorners},
        {"pad", ModalPresentationStyle::OverFullScreen, {0, 0, 1024, 1366}, false, Layer::AllCorners},
    };
    for (const Case& c : cases) {
        const std::string what = std::string(c.device) + " " + styleName(c.style);
        const bool pad = std::string(c.device) == "pad";
        UITestHost host(pad ? DeviceDescription::pad() : DeviceDescription::phone());
        Log log;
        auto root = std::make_shared<Screen>("root", log);
        auto window = host.show(root);
        auto sheet = std::make_shared<Screen>("sheet", log);
        sheet->setModalPresentationStyle(c.style);
        root->present(sheet, true);
        host.settle();

        EXPECT_EQ(sheet->view()->frame(), c.frame) << what;
        // Kept as a reference because the same layer is read again after the dismissal; `sheet`
        // still owns its view then.
        const Layer& layer = sheet->view()->layer();
        EXPECT_EQ(layer.cornerRadius, c.dimmed ? 10 : 0) << what;
        EXPECT_EQ(layer.maskedCorners, c.corners) << what;
        EXPECT_EQ(layer.masksToBounds, c.dimmed) << what;
        // The dimming view lies over the whole window right under the presented screen, and the
        // presenter stays on the window under it.
        auto dimming = sheet->presentationController().dimmingView();
        // The check stops the test on a mismatch, so the lines below can use the pointer. The
        // count of three further down guards the indexing in the same way.
        ASSERT_EQ(dimming != nullptr, c.dimmed) << what;
        if (c.dimmed) {
            EXPECT_EQ(dimming->frame(), window->bounds()) << what;
            const auto& subviews = window->subviews();
            ASSERT_EQ(subviews.size(), 3U) << what;
            EXPECT_EQ(subviews[0], root->view()) << what;
            EXPECT_EQ(subviews[1], dimming) << what;
            EXPECT_EQ(subviews[2], sheet->view()) << what;
            // A card starts below the status bar, so nothing of it is covered at its top.
            EXPECT_EQ(sheet->view()->safeAreaInsets().top, 0) << what;
        } else {
            // Asks the window itself and not only the controller's accessor, so a dimming view
            // that was laid but no longer tracked would be found too.
            EXPECT_EQ(dimmingIn(*window), nullptr) << what;
        }

        sheet->dismiss(true);
        host.settle();
        EXPECT_EQ(dimmingIn(*window), nullptr) << what;
        EXPECT_EQ(sheet->presentationController().dimmingView(), nullptr) << what;
        // The view gets its own corners back.
        EXPECT_EQ(layer.cornerRadius, 0) << what;
        EXPECT_EQ(layer.maskedCorners, Layer::AllCorners) << what;
        EXPECT_FALSE(layer.masksToBounds) << what;
        // Just the presenter's view is left, for full screen as well, where it had been taken off
        // the window and had to be put back.
        EXPECT_EQ(window->subviews().size(), 1U) << what;
    }
}

TEST(ViewController, APhoneOnItsSideAndANarrowPadWindowChangeHowASheetLies) {
    struct Case {
        const char* what;
        DeviceDescription device;
        Size resized;
        Rect frame;
        bool dimmed;
    };
    // In the narrow pad window the card starts 10 below the 24 points taken at the top, so at 34,
    // and reaches the bottom: 1366 - 34 = 1332. Its width is the window's 500 and no longer the
    // sheet's 704.
    const Case cases[] = {
        // Compact in height: a sheet fills the window.
        {"phone on its side", DeviceDescription::phone(), {844, 390}, {0, 0, 844, 390}, false},
        // A pad window in a narrow split is compact across: the page sheet becomes a card.
        {"narrow pad window", DeviceDescription::pad(), {500, 1366}, {0, 34, 500, 1332}, true},
    };
    for (const Case& c : cases) {
        UITestHost host(c.device);
        Log log;
        auto root = std::make_shared<Screen>("root", log);
        auto window = host.show(root);
        auto sheet = std::make_shared<Screen>("sheet", log);
        sheet->setModalPresentationStyle(ModalPresentationStyle::PageSheet);
        root->present(sheet, false);
        host.settle();
        // Taken from the first layout, so that the way back is compared with what the same window
        // gave before, whatever the device.
        const Rect before = sheet->view()->frame();

        // The style stays a page sheet throughout; only the window's size changes. The layout
        // therefore has to be worked out again on each resize, including whether a dimming view is
        // needed.
        window->resize(c.resized);
        host.settle();
        EXPECT_EQ(sheet->view()->frame(), c.frame) << c.what;
        EXPECT_EQ(sheet->presentationController().dimmingView() != nullptr, c.dimmed) << c.what;
        EXPECT_EQ(dimmingIn(*window) != nullptr, c.dimmed) << c.what;
        // The presenter lies under the sheet but still belongs to the window, so it has to follow
        // the new size too.
        EXPECT_EQ(root->view()->frame(), window->bounds()) << c.what;

        // Back at its first size, the sheet lies as it did, dimmed again.
        window->resize(c.device.screenSize);
        host.settle();
        EXPECT_EQ(sheet->view()->frame(), before) << c.what;
        // On the phone the dimming view was removed while the sheet filled the window, so here it
        // must have been laid anew; on the pad it must have followed the window back to its full
        // size.
        ASSERT_NE(dimmingIn(*window), nullptr) << c.what;
        EXPECT_EQ(dimmingIn(*window)->frame(), window->bounds()) << c.what;
    }
}

TEST(ViewController, TheScreenBehindACardOrSheetCannotBeTouchedUntilItGoes) {
    struct Case {
        const char* what;
        DeviceDescription device;
        Rect behindPlace;  // where the presenter's button lies: beside the card or sheet
        std::string refusal;
    };
    // The button behind is placed clear of the sheet, so that the dimming view and not the sheet
    // is what blocks it. On the phone it ends at 45, above the card's 57; on the pad it ends at
    // 120, left of the sheet's 160. The points named are the buttons' centres: 20 + 50 = 70
    // across, and 5 + 20 = 25 or 100 + 22 = 122 down.
    const Case cases[] = {
        {"phone", DeviceDescription::phone(), {20, 5, 100, 40}, "Button#behind is covered by DimmingView at (70,25)"},
        {"pad", DeviceDescription::pad(), {20, 100, 100, 44}, "Button#behind is covered by DimmingView at (70,122)"},
    };
    for (const Case& c : cases) {
        UITestHost host(c.device);
        auto root = std::make_shared<ButtonScreen>("behind", c.behindPlace);
        host.show(root);
        auto sheet = std::make_shared<ButtonScreen>("front", Rect{20, 100, 100, 44});
        sheet->setModalPresentationStyle(ModalPresentationStyle::PageSheet);
        root->present(sheet, false);
        host.settle();

        EXPECT_FALSE(host.driver.tap("behind")) << c.what;
        EXPECT_EQ(host.driver.lastError(), c.refusal) << c.what;
        EXPECT_EQ(root->taps, 0) << c.what;
        // A tap on the sheet's own button still arrives, so the refusal above concerns only what
        // lies behind the dimming view.
        ASSERT_TRUE(host.driver.tap("front")) << c.what << ": " << host.driver.lastError();
        EXPECT_EQ(sheet->taps, 1) << c.what;

        // Swiped away, the sheet takes its dimming view with it and the screen behind takes touches.
        ASSERT_TRUE(host.driver.swipeDownToDismiss()) << c.what;
        host.settle();
        EXPECT_EQ(root->presentedViewController(), nullptr) << c.what;
        ASSERT_TRUE(host.driver.tap("behind")) << c.what << ": " << host.driver.lastError();
        EXPECT_EQ(root->taps, 1) << c.what;
    }
}

// Checks that each card brings its own dimming view and takes only that one along. With no style
// set, both screens are cards on the phone.
TEST(ViewController, ACardPresentedFromACardStacksOverItAndGoesAlone) {
    UITestHost host;
    auto root = std::make_shared<ButtonScreen>("root", Rect{20, 5, 100, 40});
    auto window = host.show(root);
    auto first = std::make_shared<ButtonScreen>("first", Rect{20, 100, 100, 44});
    root->present(first, false);
    host.settle();
    auto second = std::make_shared<ButtonScreen>("second", Rect{20, 200, 100, 44});
    first->present(second, false);
    host.settle();

    // The second card has the same frame as the first and covers it fully; it is not moved down or
    // made smaller for lying on top.
    EXPECT_EQ(second->view()->frame(), first->view()->frame());
    auto firstDimming = first->presentationController().dimmingView();
    auto secondDimming = second->presentationController().dimmingView();
    ASSERT_NE(firstDimming, nullptr);
    ASSERT_NE(secondDimming, nullptr);
    EXPECT_EQ(window->subviews(), (std::vector<std::shared_ptr<View>>{root->view(), firstDimming, first->view(), secondDimming, second->view()}));
    // The first card lies under the second's dimming view.
    EXPECT_FALSE(host.driver.tap("first"));
    // The first button's centre is 57 + 100 + 22 = 179 down the window. The second card starts at
    // 57 as well, so the thing hit there is that card's plain view and not its dimming view.
    EXPECT_EQ(host.driver.lastError(), "Button#first is covered by View at (70,179)");
    ASSERT_TRUE(host.driver.tap("second")) << host.driver.lastError();

    // The swipe acts on the topmost presentation. The first card stays with the dimming view it
    // had, and its button can be tapped again.
    ASSERT_TRUE(host.driver.swipeDownToDismiss());
    host.settle();
    EXPECT_EQ(first->presentedViewController(), nullptr);
    EXPECT_EQ(window->subviews(), (std::vector<std::shared_ptr<View>>{root->view(), firstDimming, first->view()}));
    ASSERT_TRUE(host.driver.tap("first")) << host.driver.lastError();
    EXPECT_EQ(first->taps, 1);
}

TEST(ViewController, ChildrenAppearWithTheirParent) {
    UITestHost host;
    Log log;
    auto parent = std::make_shared<Screen>("parent", log);
    auto early = std::make_shared<Screen>("early", log);
    parent->addChild(early);
    // `addChild` announces the move but does not finish it; the caller does that with this call
    // once the child is in place.
    early->didMoveToParent(parent.get());
    host.show(parent);
    EXPECT_EQ(early->appearance(), ViewController::Appearance::Appeared);

    log.clear();
    auto late = std::make_shared<Screen>("late", log);
    parent->addChild(late);  // added to a screen on display: appears at once
    late->didMoveToParent(parent.get());
    late->removeFromParent();
    // The child goes through its whole appearance inside `addChild`, before `didMoveIn`, and
    // disappears inside `removeFromParent`, with no settling in between. There is no `willMoveOut`
    // in the list: `removeFromParent` reports only the finished move, and announcing it beforehand
    // is left to the caller.
    EXPECT_EQ(log, (Log{"late.willMoveIn", "late.load", "late.willAppear", "late.isAppearing", "late.willLayout",
                        "late.didLayout", "late.didAppear", "late.didMoveIn", "late.willDisappear", "late.didDisappear",
                        "late.didMoveOut"}));
    EXPECT_EQ(late->parent(), nullptr);
    EXPECT_EQ(parent->children().size(), 1u);
}

TEST(ViewController, StoryboardSeguesAskPrepareAndShow) {
    UITestHost host;
    Log log;
    auto board = std::make_shared<StoryboardDescription>();
    board->name = "Flow";
    board->initialIdentifier = "list";
    // A scene is a factory, so each instantiation makes a new screen. The closures hold the log by
    // reference and must not be run after it is gone.
    board->scenes["list"] = [&log] { return std::make_shared<Screen>("list", log); };
    board->scenes["detail"] = [&log] { return std::make_shared<Screen>("detail", log); };
    // Both segues go from "list" to "detail", so what differs in the outcome comes from the kind
    // and the style alone.
    board->segues.push_back({"open", "list", "detail", StoryboardDescription::Segue::Kind::Show, std::nullopt, true});
    board->segues.push_back({"modal", "list", "detail", StoryboardDescription::Segue::Kind::Present,
                             ModalPresentationStyle::FullScreen, false});
    Bundle bundle;
    bundle.registerStoryboard(board);

    auto storyboard = Storyboard::named("Flow", bundle);
    ASSERT_TRUE(storyboard);
    EXPECT_FALSE(Storyboard::named("Missing", bundle));
    EXPECT_EQ(storyboard->instantiateViewController("nothing"), nullptr);
    auto list = storyboard->instantiateInitialViewController();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->storyboardIdentifier(), "list");
    // The show segue needs a navigation controller around its source; without one the destination
    // would be presented instead of pushed.
    auto nav = std::make_shared<NavigationController>(list);
    host.show(nav);

    EXPECT_FALSE(list->performSegue("unknown"));
    ASSERT_TRUE(list->performSegue("open"));
    host.settle();
    ASSERT_EQ(nav->viewControllers().size(), 2u);
    EXPECT_EQ(nav->topViewController()->title(), "prepared");
    EXPECT_NE(std::find(log.begin(), log.end(), "list.prepare.open"), log.end());

    // Takes the first destination off again, so that the second segue also starts from a list that
    // is on top.
    nav->popViewController(false);
    host.settle();
    ASSERT_TRUE(list->performSegue("modal"));
    host.settle();
    // The segue was run from the list, but the presentation hangs on the navigation controller,
    // because a screen presents from the top of its hierarchy.
    ASSERT_TRUE(nav->presentedViewController());
    EXPECT_EQ(nav->presentedViewController()->modalPresentationStyle(), ModalPresentationStyle::FullScreen);
}

TEST(SplitViewController, CollapsesOnCompactWindowsAndSeparatesAgain) {
    UITestHost host(DeviceDescription::pad());
    Log log;
    auto master = std::make_shared<Screen>("master", log);
    auto primary = std::make_shared<NavigationController>(master);
    auto detail = std::make_shared<Screen>("detail", log);
    auto split = std::make_shared<SplitViewController>();
    split->setViewControllers({primary, std::make_shared<NavigationController>(detail)});
    auto window = host.show(split);
    EXPECT_FALSE(split->isCollapsed());
    EXPECT_EQ(detail->appearance(), ViewController::Appearance::Appeared);

    window->resize({375, 1366});  // a narrow slide-over window
    host.settle();
    EXPECT_TRUE(split->isCollapsed());
    // Collapsing moves the detail screen itself onto the primary stack, above the master, and
    // leaves its own navigation controller out. Being on top there, it stays on display.
    EXPECT_EQ(primary->viewControllers(), (std::vector<std::shared_ptr<ViewController>>{master, detail}));
    EXPECT_EQ(detail->appearance(), ViewController::Appearance::Appeared);

    // Collapsed, a new detail goes on the primary stack.
    auto other = std::make_shared<Screen>("other", log);
    split->showDetail(other);
    host.settle();
    EXPECT_EQ(primary->topViewController(), other);

    window->resize({1024, 1366});
    host.settle();
    EXPECT_FALSE(split->isCollapsed());
    // Separating leaves the master alone in the primary column. What lay above it goes to the
    // second column in the same order, with the screen that was added while collapsed.
    EXPECT_EQ(primary->viewControllers(), (std::vector<std::shared_ptr<ViewController>>{master}));
    ASSERT_EQ(split->viewControllers().size(), 2u);
    // The test asks only that the second column holds a navigation controller, not that it is the
    // one handed in at the start.
    auto secondary = std::dynamic_pointer_cast<NavigationController>(split->viewControllers()[1]);
    ASSERT_TRUE(secondary);
    EXPECT_EQ(secondary->viewControllers(), (std::vector<std::shared_ptr<ViewController>>{detail, other}));
}

// A tab container of two screens, "Calls" and "Messages".
struct TwoTabs {
    // Stands first because members are initialized in the order they are declared, and both
    // screens bind a reference to it; it is also destroyed last. A copy of the struct would hold
    // screens still writing to the first one's log, so the tests bind to it by reference.
    Log log;
    std::shared_ptr<Screen> first = std::make_shared<Screen>("first", log);
    std::shared_ptr<Screen> second = std::make_shared<Screen>("second", log);
    std::shared_ptr<TabBarController> tabs = std::make_shared<TabBarController>();
    TwoTabs() {
        first->setTitle("Calls");
        second->setTitle("Messages");
        tabs->setViewControllers({first, second});
    }
};

TEST(TabBarController, ShowsOnlyTheSelectedTabAndAsksItsDelegate) {
    UITestHost host;
    TwoTabs two;
    auto& [log, first, second, tabs] = two;
    host.show(tabs);
    EXPECT_EQ(first->appearance(), ViewController::Appearance::Appeared);
    EXPECT_EQ(second->appearance(), ViewController::Appearance::Disappeared);

    // Refuses by title, so a test can lock a tab by renaming its screen. Only selections that went
    // through are noted.
    struct Refuser : TabBarControllerDelegate {
        bool shouldSelect(TabBarController&, ViewController& c) override { return c.title() != "Locked"; }
        void didSelect(TabBarController&, ViewController& c) override { selected.push_back(c.title()); }
        Log selected;
    };
    auto delegate = std::make_shared<Refuser>();
    tabs->setDelegate(delegate);
    ASSERT_TRUE(host.driver.tap("Messages"));
    EXPECT_EQ(tabs->selectedIndex(), 1u);
    EXPECT_EQ(second->appearance(), ViewController::Appearance::Appeared);
    EXPECT_EQ(first->appearance(), ViewController::Appearance::Disappeared);
    EXPECT_EQ(delegate->selected, Log{"Messages"});
    first->setTitle("Locked");
    // The driver finds a tab by the text on the bar, so the bar has to take up the new title
    // before "Locked" can be tapped.
    tabs->refreshTabBar();
    // The tap itself succeeds, since the entry is there and takes touches; it is the delegate's
    // refusal that keeps the second tab selected.
    ASSERT_TRUE(host.driver.tap("Locked"));
    EXPECT_EQ(tabs->selectedIndex(), 1u);
    // The bar is the stand-alone tab bar: a refused tap leaves its selection where it was, and
    // it shows the tabs' items with their badges.
    EXPECT_EQ(tabs->tabBar()->selectedIndex(), std::optional<std::size_t>(1));
    second->tabBarItem().badgeValue = "3";
    // A tab bar item is a plain struct that tells no one of a change, so a badge set on it reaches
    // the bar only through this call.
    tabs->refreshTabBar();
    ASSERT_TRUE(tabs->tabBar()->badgeView(1));
    EXPECT_EQ(tabs->tabBar()->badgeView(1)->text(), "3");
    tabs->view()->layoutIfNeeded();
    // The bar is 34 points higher than its own height and ends exactly at the bottom of the
    // 844-point window.
    EXPECT_EQ(tabs->tabBar()->frame(), (Rect{0, 844 - 34 - TabBar::kHeight, 390, 34 + TabBar::kHeight}));
}

// The tabs' screens fill the container's own view, not the screen: in a split view's column they
// take the column's width, the shown one follows the column when the window turns, and one
// selected after that arrives at the size the container has then.
TEST(TabBarController, ItsScreensFillItsViewAndFollowItWhenResized) {
    UITestHost host(DeviceDescription::pad());
    TwoTabs two;
    auto& [log, first, second, tabs] = two;
    auto split = std::make_shared<SplitViewController>();
    split->setViewControllers({tabs, std::make_shared<ViewController>()});
    // The two limits lie one point apart, so the column's width hardly depends on the window's: it
    // is 410 both at 1024 and at 1366 across.
    split->setMinimumPrimaryColumnWidth(410);
    split->setMaximumPrimaryColumnWidth(411);
    split->setPreferredDisplayMode(SplitDisplayMode::OneBesideSecondary);
    auto window = host.show(split);
    // Frames are set in the layout pass, so it is forced here before they are read.
    window->layoutIfNeeded();
    ASSERT_EQ(tabs->view()->frame(), (Rect{0, 0, 410, 1366}));
    EXPECT_EQ(first->view()->frame(), (Rect{0, 0, 410, 1366}));

    window->resize({1366, 1024});
    host.settle();
    window->layoutIfNeeded();
    EXPECT_EQ(first->view()->frame(), (Rect{0, 0, 410, 1024}));
    EXPECT_EQ(tabs->tabBar()->frame().width, 410);
    ASSERT_TRUE(host.driver.tap("Messages"));
    window->layoutIfNeeded();
    // This tab was not on display when the window turned, so it must take the container's present
    // height of 1024 and not the earlier 1366.
    EXPECT_EQ(second->view()->frame(), (Rect{0, 0, 410, 1024}));

    // Resized by its parent directly, then back to the first tab.
    tabs->view()->setFrame({0, 0, 300, 500});
    // Only the container's own view is laid out, because the new size was given to it directly and
    // not through the split view.
    tabs->view()->layoutIfNeeded();
    EXPECT_EQ(second->view()->frame(), (Rect{0, 0, 300, 500}));
    ASSERT_TRUE(host.driver.tap("Calls"));
    tabs->view()->layoutIfNeeded();
    // The first tab was last seen at 410 by 1024 and was hidden during the resize, so a screen
    // that merely kept its old frame would fail here.
    EXPECT_EQ(first->view()->frame(), (Rect{0, 0, 300, 500}));
}

}  // namespace
}  // namespace qv::platform::ui
