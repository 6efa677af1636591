#include "platform/ui/ViewController.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/Bundle.h"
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
    void willMoveToParent(ViewController* parent) override { log_.push_back(name_ + (parent ? ".willMoveIn" : ".willMoveOut")); }
    void didMoveToParent(ViewController* parent) override { log_.push_back(name_ + (parent ? ".didMoveIn" : ".didMoveOut")); }
    void prepareForSegue(const std::string& identifier, const std::shared_ptr<ViewController>& destination) override {
        log_.push_back(name_ + ".prepare." + identifier);
        destination->setTitle("prepared");
    }

private:
    std::string name_;
    Log& log_;
};

TEST(ViewController, RootAppearsInLifeCycleOrder) {
    UITestHost host;
    Log log;
    auto root = std::make_shared<Screen>("root", log);
    host.show(root);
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
    root->present(sheet, true);
    sheet->dismiss(true);
    host.advanceBy(std::chrono::seconds(1));
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_NE(root->view()->window(), nullptr);

    auto next = std::make_shared<Screen>("next", log);
    root->present(next, false);
    EXPECT_EQ(root->presentedViewController(), next);
}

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
        log.clear();
        bool presented = false;
        root->present(sheet, true, [&] { presented = true; });
        EXPECT_TRUE(sheet->isBeingPresented());
        EXPECT_EQ(root->presentedViewController(), sheet);
        EXPECT_EQ(sheet->presentingViewController(), root);

        host.advanceBy(std::chrono::milliseconds(349));
        EXPECT_FALSE(presented) << styleName(c.style);
        host.advanceBy(std::chrono::milliseconds(1));
        EXPECT_TRUE(presented) << styleName(c.style);
        EXPECT_FALSE(sheet->isBeingPresented());
        Log expected{"sheet.load", "sheet.willAppear", "sheet.isAppearing", "sheet.willLayout", "sheet.didLayout"};
        if (c.presenterDisappears) expected.push_back("root.willDisappear");
        expected.push_back("sheet.didAppear");
        if (c.presenterDisappears) expected.push_back("root.didDisappear");
        EXPECT_EQ(log, expected) << styleName(c.style);
        // A full-screen presentation takes the presenter's view off the window.
        EXPECT_EQ(root->view()->window() == nullptr, c.presenterDisappears) << styleName(c.style);

        log.clear();
        bool dismissed = false;
        sheet->dismiss(false, [&] { dismissed = true; });
        EXPECT_TRUE(sheet->isBeingDismissed());
        host.rt.runUntilIdle();
        EXPECT_TRUE(dismissed);
        EXPECT_EQ(root->presentedViewController(), nullptr);
        EXPECT_EQ(sheet->presentingViewController(), nullptr);
        EXPECT_EQ(sheet->view()->window(), nullptr);
        EXPECT_EQ(root->view()->window(), window);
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
    root->present(refused, false, [&] { refusedCompleted = true; });  // the root presents already
    first->present(second, false);
    host.settle();
    EXPECT_FALSE(refusedCompleted);
    EXPECT_EQ(refused->presentingViewController(), nullptr);
    EXPECT_EQ(first->presentedViewController(), second);

    bool done = false;
    root->dismiss(true, [&] { done = true; });
    host.settle();
    EXPECT_TRUE(done);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_EQ(second->appearance(), ViewController::Appearance::Disappeared);
    EXPECT_EQ(first->appearance(), ViewController::Appearance::Disappeared);
    EXPECT_EQ(host.driver.dump(), "Window frame=(0,0,390,844) key\n  View frame=(0,0,390,844)\n");
}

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
        nav->setModalPresentationStyle(c.style);
        sheet->setModalInPresentation(c.modalInPresentation);
        auto delegate = std::make_shared<DismissalDelegate>();
        delegate->allow = c.delegateAllows;
        nav->presentationController().setDelegate(delegate);
        root->present(nav, false);
        host.settle();

        EXPECT_EQ(host.driver.swipeDownToDismiss(), c.dismissed) << c.what;
        host.settle();
        EXPECT_EQ(root->presentedViewController() == nullptr, c.dismissed) << c.what;
        EXPECT_EQ(delegate->events, c.events) << c.what;
    }
}

TEST(ViewController, ChildrenAppearWithTheirParent) {
    UITestHost host;
    Log log;
    auto parent = std::make_shared<Screen>("parent", log);
    auto early = std::make_shared<Screen>("early", log);
    parent->addChild(early);
    early->didMoveToParent(parent.get());
    host.show(parent);
    EXPECT_EQ(early->appearance(), ViewController::Appearance::Appeared);

    log.clear();
    auto late = std::make_shared<Screen>("late", log);
    parent->addChild(late);  // added to a screen on display: appears at once
    late->didMoveToParent(parent.get());
    late->removeFromParent();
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
    board->scenes["list"] = [&log] { return std::make_shared<Screen>("list", log); };
    board->scenes["detail"] = [&log] { return std::make_shared<Screen>("detail", log); };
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
    auto nav = std::make_shared<NavigationController>(list);
    host.show(nav);

    EXPECT_FALSE(list->performSegue("unknown"));
    ASSERT_TRUE(list->performSegue("open"));
    host.settle();
    ASSERT_EQ(nav->viewControllers().size(), 2u);
    EXPECT_EQ(nav->topViewController()->title(), "prepared");
    EXPECT_NE(std::find(log.begin(), log.end(), "list.prepare.open"), log.end());

    nav->popViewController(false);
    host.settle();
    ASSERT_TRUE(list->performSegue("modal"));
    host.settle();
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
    EXPECT_EQ(primary->viewControllers(), (std::vector<std::shared_ptr<ViewController>>{master}));
    ASSERT_EQ(split->viewControllers().size(), 2u);
    auto secondary = std::dynamic_pointer_cast<NavigationController>(split->viewControllers()[1]);
    ASSERT_TRUE(secondary);
    EXPECT_EQ(secondary->viewControllers(), (std::vector<std::shared_ptr<ViewController>>{detail, other}));
}

// A tab container of two screens, "Calls" and "Messages".
struct TwoTabs {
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
    tabs->refreshTabBar();
    ASSERT_TRUE(host.driver.tap("Locked"));
    EXPECT_EQ(tabs->selectedIndex(), 1u);
    // The bar is the stand-alone tab bar: a refused tap leaves its selection where it was, and
    // it shows the tabs' items with their badges.
    EXPECT_EQ(tabs->tabBar()->selectedIndex(), std::optional<std::size_t>(1));
    second->tabBarItem().badgeValue = "3";
    tabs->refreshTabBar();
    ASSERT_TRUE(tabs->tabBar()->badgeView(1));
    EXPECT_EQ(tabs->tabBar()->badgeView(1)->text(), "3");
    tabs->view()->layoutIfNeeded();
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
    split->setMinimumPrimaryColumnWidth(410);
    split->setMaximumPrimaryColumnWidth(411);
    split->setPreferredDisplayMode(SplitDisplayMode::OneBesideSecondary);
    auto window = host.show(split);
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
    EXPECT_EQ(second->view()->frame(), (Rect{0, 0, 410, 1024}));

    // Resized by its parent directly, then back to the first tab.
    tabs->view()->setFrame({0, 0, 300, 500});
    tabs->view()->layoutIfNeeded();
    EXPECT_EQ(second->view()->frame(), (Rect{0, 0, 300, 500}));
    ASSERT_TRUE(host.driver.tap("Calls"));
    tabs->view()->layoutIfNeeded();
    EXPECT_EQ(first->view()->frame(), (Rect{0, 0, 300, 500}));
}

}  // namespace
}  // namespace qv::platform::ui
