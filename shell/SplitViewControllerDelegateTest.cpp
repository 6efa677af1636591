/*
 * Runs the delegate against a real split view in a hosted tablet window, with the master and
 * detail stacks, the placeholder and the posted notifications held by a shared fixture. Tests push
 * screens, change modes or resize the window, then let the host settle or advance its clock before
 * comparing whole stacks by identity. The final test covers the segue on its own, without the
 * split view fixture.
 */
#include "shell/SplitViewControllerDelegate.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/testing/UITestHost.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using platform::ui::DeviceDescription;
using platform::ui::NavigationController;
using platform::ui::SplitViewController;
using platform::ui::ViewController;
using Mode = platform::ui::SplitDisplayMode;
using Stack = std::vector<std::shared_ptr<ViewController>>;

std::shared_ptr<ViewController> screen(const std::string& title) {
    auto controller = std::make_shared<ViewController>();
    controller->setTitle(title);
    return controller;
}

// The normal root on a tablet: the main screen in the master column, the placeholder in the
// detail column, the delegate installed as the storyboard would.
class SplitViewTest : public ::testing::Test {
protected:
    explicit SplitViewTest(DeviceDescription device = DeviceDescription::pad()) : host(device) {}

    void SetUp() override {
        master = std::make_shared<NavigationController>(mainScreen);
        detail = std::make_shared<NavigationController>();
        svc = std::make_shared<SplitViewController>();
        svc->setViewControllers({master, detail});
        // The delegate is installed before the placeholder is set, because the setter needs the
        // split view to put the placeholder on screen.
        delegate = SplitViewControllerDelegate::install(svc, host.rt.runtime,
                                                        [this](const ViewController& c) { return &c == mainScreen.get(); });
        delegate->setEmptyDetailViewController(placeholder);
        for (const char* name : {SplitViewControllerDelegate::kChangeToHiddenNotification,
                                 SplitViewControllerDelegate::kChangeToNormalNotification}) {
            // Observers are added before the window is shown, so mode changes during the first
            // layout are recorded as well. Tests that compare posts clear the list first.
            tokens.push_back(host.rt.center.addObserver(name, nullptr, [this](const platform::Notification& note) {
                posted.push_back(note.name);
            }));
        }
        window = host.show(svc);
    }

    Stack detailStack() { return detail->viewControllers(); }

    // Members are destroyed in reverse order: the observer tokens go first, before the list their
    // callbacks write to, and the host outlives the controllers shown in it.
    platform::ui::testing::UITestHost host;
    std::shared_ptr<ViewController> mainScreen = screen("Main");
    std::shared_ptr<ViewController> placeholder = screen("Nothing selected");
    std::shared_ptr<NavigationController> master;
    std::shared_ptr<NavigationController> detail;
    std::shared_ptr<SplitViewController> svc;
    std::shared_ptr<SplitViewControllerDelegate> delegate;
    std::shared_ptr<platform::ui::Window> window;
    std::vector<std::string> posted;
    std::vector<platform::ObserverToken> tokens;
};

TEST_F(SplitViewTest, InstallingShowsThePlaceholderWithTheDisplayModeButton) {
    EXPECT_EQ(svc->delegate(), delegate);
    EXPECT_EQ(delegate->svc(), svc);
    // The detail stack began empty and no placeholder had been set before, which is the case where
    // the setter displays the new one at once.
    EXPECT_EQ(detailStack(), Stack{placeholder});
    EXPECT_EQ(placeholder->navigationItem().leftBarButtonItem(), svc->displayModeButtonItem());
}

TEST_F(SplitViewTest, DetailScreensReplaceThePlaceholderAndPushAboveOthersUnlessReplaceIsAsked) {
    auto first = screen("first");
    auto second = screen("second");
    auto third = screen("third");
    struct Step {
        std::shared_ptr<ViewController> shown;
        bool replace;
        Stack expected;
    };
    // The steps build on each other: each starts from the stack the previous one left, so second
    // lands above first, and third then clears both.
    const Step steps[] = {
        {first, false, {first}},           // the placeholder gives way
        {second, false, {first, second}},  // back returns to the first
        {third, true, {third}},            // the caller asked to replace
    };
    for (const auto& step : steps) {
        delegate->pushDetail(step.shown, *svc, step.replace);
        host.settle();
        EXPECT_EQ(detailStack(), step.expected) << step.shown->title();
    }
    EXPECT_EQ(first->navigationItem().leftBarButtonItem(), svc->displayModeButtonItem());
    EXPECT_EQ(third->navigationItem().leftBarButtonItem(), svc->displayModeButtonItem());
    // Pushed above first rather than made the root, so it gets no display-mode button.
    EXPECT_FALSE(second->navigationItem().leftBarButtonItem());
    EXPECT_EQ(master->viewControllers(), Stack{mainScreen});
}

TEST_F(SplitViewTest, AnEmptyDetailStackWithoutPlaceholderTakesTheScreenAsItsOnlyOne) {
    auto lone = std::make_shared<SplitViewController>();
    auto emptyDetail = std::make_shared<NavigationController>();
    lone->setViewControllers({std::make_shared<NavigationController>(screen("Main")), emptyDetail});
    // Never installed, so it knows neither a split view nor a main screen. pushDetail works
    // regardless, because it uses the split view passed in.
    SplitViewControllerDelegate bare(host.rt.runtime, {});
    auto shown = screen("shown");
    bare.pushDetail(shown, *lone);
    // Nothing is visible and no placeholder is set, which counts as the placeholder being shown,
    // so the stack is replaced.
    EXPECT_EQ(emptyDetail->viewControllers(), Stack{shown});

    // A split view whose detail column is no navigation controller is left alone.
    auto plain = std::make_shared<SplitViewController>();
    auto fixedDetail = screen("fixed");
    plain->setViewControllers({std::make_shared<NavigationController>(screen("Main")), fixedDetail});
    // The last controller fails the cast to a navigation controller, so the call returns before
    // touching anything.
    bare.pushDetail(screen("ignored"), *plain);
    EXPECT_EQ(plain->viewControllers().back(), fixedDetail);
}

TEST_F(SplitViewTest, ShowingAndHidingTheMasterSlidesItOverTheDetailAndPostsTheModes) {
    // A tall tablet window hides the master column.
    ASSERT_EQ(svc->displayMode(), Mode::SecondaryOnly);
    // Hiding applies to an overlaid master alone; one that is already hidden gives false and
    // starts no slide.
    EXPECT_FALSE(delegate->splitViewControllerHideMaster(*svc));
    posted.clear();

    EXPECT_TRUE(delegate->splitViewControllerShowMaster(*svc));
    EXPECT_EQ(svc->displayMode(), Mode::OneOverSecondary);
    EXPECT_EQ(svc->preferredDisplayMode(), Mode::OneOverSecondary);
    // Exactly the 0.2 s of the slide, after which its completion hands the preference back to
    // Automatic.
    host.advanceBy(200ms);
    host.settle();
    EXPECT_EQ(svc->preferredDisplayMode(), Mode::Automatic);
    EXPECT_EQ(svc->displayMode(), Mode::OneOverSecondary) << "the overlay stays until dismissed";
    // The overlay is already out, so a second request changes nothing and says so.
    EXPECT_FALSE(delegate->splitViewControllerShowMaster(*svc));

    // Showing a detail screen slides the master away.
    delegate->pushDetail(screen("chat"), *svc);
    host.advanceBy(200ms);
    host.settle();
    EXPECT_EQ(svc->displayMode(), Mode::SecondaryOnly);
    EXPECT_EQ(svc->preferredDisplayMode(), Mode::Automatic);
    // Two posts for two real mode changes: returning the preference to Automatic leaves the
    // display mode as it is and adds none.
    EXPECT_EQ(posted, (std::vector<std::string>{"ChangeToNormal", "ChangeToHidden"}));
}

TEST_F(SplitViewTest, ModeChangesPostNothingWhenTheMasterStackIsNotTheMainScreens) {
    // The fixture's predicate recognises mainScreen by address, so any other root on the master
    // stack silences the posts.
    master->setViewControllers({screen("Registration")}, false);
    posted.clear();
    svc->setPreferredDisplayMode(Mode::OneBesideSecondary);
    EXPECT_TRUE(posted.empty());
}

TEST_F(SplitViewTest, AModeChangeGivesTheDetailRootTheButtonUnlessItHasItsOwn) {
    auto own = std::make_shared<platform::ui::BarButtonItem>("Close", [](platform::ui::BarButtonItem&) {});
    struct Case {
        std::shared_ptr<platform::ui::BarButtonItem> before;
        bool keepsOwn;
    };
    for (const Case& c : {Case{nullptr, false}, Case{own, true}}) {
        auto root = screen("root");
        root->navigationItem().setLeftBarButtonItem(c.before);
        delegate->replaceDetailWith(root, *svc);
        // Set again because replaceDetailWith has just put the display-mode button on the new
        // root, which would hide what the mode change does.
        root->navigationItem().setLeftBarButtonItem(c.before);
        // Picks whichever of the two modes is not current, so each round makes a real change and
        // the delegate is called.
        svc->setPreferredDisplayMode(svc->displayMode() == Mode::OneBesideSecondary ? Mode::SecondaryOnly : Mode::OneBesideSecondary);
        EXPECT_EQ(root->navigationItem().leftBarButtonItem(), c.before) << "refreshed only on the next turn";
        host.settle();
        // The refresh is queued on the main queue, so it becomes visible after settling: a root
        // without a button gets one, and "Close" survives.
        EXPECT_EQ(root->navigationItem().leftBarButtonItem(), c.keepsOwn ? own : svc->displayModeButtonItem());
    }
}

TEST_F(SplitViewTest, APlaceholderChangeShowsTheNewOneOnlyWhereTheOldOneWas) {
    auto other = screen("Other placeholder");
    // The old placeholder is the visible screen here, so the new one takes its place.
    delegate->setEmptyDetailViewController(other);
    EXPECT_EQ(detailStack(), Stack{other});

    auto chat = screen("chat");
    delegate->pushDetail(chat, *svc);
    // Now chat is visible, not the old placeholder, so the new one is merely stored.
    delegate->setEmptyDetailViewController(placeholder);
    EXPECT_EQ(detailStack(), Stack{chat}) << "a selected screen stays";
    // An explicit request does not look at what is shown, so chat is dropped in favour of the
    // stored placeholder.
    delegate->displayEmptyScreen();
    EXPECT_EQ(detailStack(), Stack{placeholder});
}

TEST_F(SplitViewTest, NarrowingMovesTheDetailStackOntoTheMasterAndWideningMovesItBack) {
    auto first = screen("first");
    auto second = screen("second");
    delegate->pushDetail(first, *svc);
    delegate->pushDetail(second, *svc);
    // Hidden on the detail side alone, to show that collapsing carries the setting over to the
    // master stack.
    detail->setNavigationBarHidden(true);
    host.settle();

    // At 375 wide the split view collapses to one stack; the height stays the same, so width alone
    // makes the difference.
    window->resize({375, 1366});
    host.settle();
    ASSERT_TRUE(svc->isCollapsed());
    EXPECT_EQ(master->viewControllers(), (Stack{mainScreen, first, second}));
    EXPECT_TRUE(detailStack().empty());
    EXPECT_TRUE(master->isNavigationBarHidden());
    EXPECT_FALSE(first->navigationItem().leftBarButtonItem()) << "no display-mode button on one stack";
    // The emptied detail controller is remembered, which is what lets widening reuse it instead of
    // a new one.
    EXPECT_EQ(delegate->detailNav(), detail);

    // Collapsed, a detail screen goes on the one stack.
    auto third = screen("third");
    // With a single controller left, pushDetail takes its collapsed path and third ends up above
    // second on the master stack.
    delegate->pushDetail(third, *svc);
    host.settle();
    EXPECT_EQ(master->topViewController(), third);

    window->resize({1024, 1366});
    host.settle();
    ASSERT_FALSE(svc->isCollapsed());
    EXPECT_EQ(master->viewControllers(), Stack{mainScreen});
    // third was never on the detail stack before, but separation moves whatever lies above the
    // main screen, in order.
    EXPECT_EQ(detailStack(), (Stack{first, second, third}));
    EXPECT_EQ(svc->viewControllers().back(), detail);
    // Collapsing removed this button, and separating gives it back to the screen that is the
    // detail root again.
    EXPECT_EQ(first->navigationItem().leftBarButtonItem(), svc->displayModeButtonItem());
}

TEST_F(SplitViewTest, NarrowingWithThePlaceholderDropsItAndWideningShowsItAgain) {
    window->resize({375, 1366});
    host.settle();
    ASSERT_TRUE(svc->isCollapsed());
    // The collapse reports the placeholder as handled without moving it, so the main screen stays
    // alone.
    EXPECT_EQ(master->viewControllers(), Stack{mainScreen});

    window->resize({1024, 1366});
    host.settle();
    EXPECT_EQ(master->viewControllers(), Stack{mainScreen});
    // With nothing above the main screen to move, separation falls back to the placeholder and
    // puts it on the remembered detail stack.
    EXPECT_EQ(detailStack(), Stack{placeholder});
    EXPECT_EQ(svc->viewControllers().back(), detail);
}

TEST(ReplaceNavigationStackSegue, MakesTheDestinationTheOnlyScreenOfTheSourcesStack) {
    platform::ui::testing::UITestHost host;
    auto source = screen("source");
    auto destination = screen("destination");
    auto nav = std::make_shared<NavigationController>(screen("root"));
    host.show(nav);
    nav->pushViewController(source, false);
    host.settle();
    ReplaceNavigationStackSegue("replace", source, destination).perform();
    host.settle();
    // Both the root and the source are gone, not just the source: the destination replaces the
    // entire stack.
    EXPECT_EQ(nav->viewControllers(), Stack{destination});

    // Without a navigation controller nothing happens.
    auto loose = screen("loose");
    // A source outside a navigation controller has no stack to replace, so the other stack must
    // come through unchanged.
    ReplaceNavigationStackSegue("replace", loose, screen("elsewhere")).perform();
    EXPECT_FALSE(loose->navigationController());
    EXPECT_EQ(nav->viewControllers(), Stack{destination});
}

}  // namespace
}  // namespace qv
