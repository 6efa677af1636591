#include "platform/ui/NavigationController.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/Controls.h"
#include "platform/ui/SearchController.h"
#include "platform/ui/SplitViewController.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/testing/UITestHost.h"

namespace qv::platform::ui {
namespace {

using testing::UITestHost;
using Log = std::vector<std::string>;
using Stack = std::vector<std::shared_ptr<ViewController>>;

class Page : public ViewController {
public:
    Page(std::string name, Log& log) : name_(std::move(name)), log_(log) { setTitle(name_); }

    void viewWillAppear(bool) override { log_.push_back(name_ + ".willAppear"); }
    void viewDidAppear(bool) override { log_.push_back(name_ + ".didAppear"); }
    void viewWillDisappear(bool) override {
        log_.push_back(name_ + ".willDisappear" + (isMovingFromParent() ? "(leaving)" : ""));
    }
    void viewDidDisappear(bool) override { log_.push_back(name_ + ".didDisappear"); }
    void didMoveToParent(ViewController* parent) override { log_.push_back(name_ + (parent ? ".in" : ".out")); }

private:
    std::string name_;
    Log& log_;
};

struct Fixture {
    UITestHost host;
    Log log;
    std::shared_ptr<Page> a = std::make_shared<Page>("a", log);
    std::shared_ptr<Page> b = std::make_shared<Page>("b", log);
    std::shared_ptr<Page> c = std::make_shared<Page>("c", log);
    std::shared_ptr<NavigationController> nav = std::make_shared<NavigationController>(a);

    Fixture() {
        host.show(nav);
        log.clear();
    }
};

TEST(NavigationController, StackEditsMoveBetweenScreensWithTheirLifeCycle) {
    struct Case {
        const char* what;
        std::function<void(Fixture&)> edit;
        std::function<Stack(Fixture&)> stack;
        Log log;
    };
    const Case cases[] = {
        {"push", [](Fixture& f) { f.nav->pushViewController(f.b, true); },
         [](Fixture& f) { return Stack{f.a, f.b}; },
         {"a.willDisappear", "b.willAppear", "a.didDisappear", "b.didAppear", "b.in"}},
        {"pop", [](Fixture& f) {
             f.nav->pushViewController(f.b, false);
             f.host.settle();
             f.log.clear();
             EXPECT_EQ(f.nav->popViewController(true), f.b);
         },
         [](Fixture& f) { return Stack{f.a}; },
         {"b.willDisappear(leaving)", "a.willAppear", "b.didDisappear", "a.didAppear", "b.out"}},
        {"pop to root skips the screens between", [](Fixture& f) {
             f.nav->setViewControllers({f.a, f.b, f.c}, false);
             f.host.settle();
             f.log.clear();
             EXPECT_EQ(f.nav->popToRootViewController(true), (Stack{f.b, f.c}));
         },
         [](Fixture& f) { return Stack{f.a}; },
         {"b.out", "c.willDisappear(leaving)", "a.willAppear", "c.didDisappear", "a.didAppear", "c.out"}},
        {"replacing the stack", [](Fixture& f) { f.nav->setViewControllers({f.c, f.b}, true); },
         [](Fixture& f) { return Stack{f.c, f.b}; },
         {"a.willDisappear", "b.willAppear", "a.didDisappear", "b.didAppear", "a.out", "c.in", "b.in"}},
        {"popping the root does nothing", [](Fixture& f) { EXPECT_EQ(f.nav->popViewController(true), nullptr); },
         [](Fixture& f) { return Stack{f.a}; },
         {}},
        {"pushing a screen already in the stack does nothing", [](Fixture& f) { f.nav->pushViewController(f.a, true); },
         [](Fixture& f) { return Stack{f.a}; },
         {}},
    };
    for (const Case& c : cases) {
        Fixture f;
        c.edit(f);
        f.host.settle();
        EXPECT_EQ(f.nav->viewControllers(), c.stack(f)) << c.what;
        EXPECT_EQ(f.log, c.log) << c.what;
        for (const auto& screen : f.nav->viewControllers()) EXPECT_EQ(screen->parent(), f.nav) << c.what;
        EXPECT_EQ(f.nav->topViewController()->appearance(), ViewController::Appearance::Appeared) << c.what;
    }
}

TEST(NavigationController, QuickPushesEndInTheLastScreen) {
    Fixture f;
    f.nav->pushViewController(f.b, true);
    f.nav->pushViewController(f.c, true);  // before the first transition ends
    f.host.settle();
    EXPECT_EQ(f.b->appearance(), ViewController::Appearance::Disappeared);
    EXPECT_EQ(f.c->appearance(), ViewController::Appearance::Appeared);
    EXPECT_EQ(f.log, (Log{"a.willDisappear", "b.willAppear", "b.willDisappear", "c.willAppear", "a.didDisappear", "b.in",
                          "b.didDisappear", "c.didAppear", "c.in"}));
}

TEST(NavigationController, BarShowsTheTopItemAndTheBackButtonPops) {
    Fixture f;
    bool saved = false;
    auto save = std::make_shared<BarButtonItem>(BarButtonItem::SystemItem::Save, [&](BarButtonItem&) { saved = true; });
    save->setAccessibilityIdentifier("save");
    save->setEnabled(false);
    f.b->navigationItem().setRightBarButtonItem(save);
    f.nav->pushViewController(f.b, false);
    f.host.settle();
    EXPECT_EQ(f.host.driver.dump(*f.nav->navigationBar()),
              "NavigationBar\n"
              "  Button#navigation.back title=\"a\" font=15/regular titleColor=systemBlue image=chevron.left(template)\n"
              "  Label#navigation.title text=\"b\" font=17/semibold color=label\n"
              "  Button#save disabled title=\"Save\" font=15/regular titleColor=systemBlue\n");
    EXPECT_FALSE(f.host.driver.tap("save"));
    EXPECT_EQ(f.host.driver.lastError(), "Button#save is disabled");
    save->setEnabled(true);  // the bar follows its items
    EXPECT_TRUE(f.host.driver.tap("save"));
    EXPECT_TRUE(saved);

    ASSERT_TRUE(f.host.driver.tapBack());
    f.host.settle();
    EXPECT_EQ(f.nav->viewControllers(), Stack{f.a});
    EXPECT_FALSE(f.host.driver.exists("navigation.back"));
}

// A title view keeps the height it has or asks for (a segmented control's 32 points) and sits
// centred on the bar, down and across, even with left and right items of unequal width; a title
// too wide for the middle moves clear of the longer side's items.
TEST(NavigationController, TheTitleIsCentredOnTheBarAtItsOwnHeight) {
    struct Case {
        const char* name;
        std::function<std::shared_ptr<View>()> titleView;  // none: the screen's title "b"
        std::string title;
        Rect expected;  // x < 0: centred across the bar
    };
    const auto segments = [](std::optional<Rect> frame) {
        auto control = std::make_shared<SegmentedControl>();
        control->insertSegment("Contacts", 0);
        control->insertSegment("Unknown", 1);
        if (frame) control->setFrame(*frame);
        return control;
    };
    const Case cases[] = {
        {"segments without a frame", [&] { return segments(std::nullopt); }, "", {-1, 6, 0, 32}},
        {"segments with a frame", [&] { return segments(Rect{0, 0, 200, 32}); }, "", {-1, 6, 0, 32}},
        {"view taller than the bar", [] { return std::make_shared<View>(Rect{0, 0, 120, 60}); }, "", {-1, 0, 120, 44}},
        {"short title", nullptr, "b", {-1, 0, 0, 44}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.a->navigationItem().setBackButtonTitle("Conversations");
        f.b->navigationItem().setRightBarButtonItem(std::make_shared<BarButtonItem>(BarButtonItem::SystemItem::Save, [](BarButtonItem&) {}));
        if (c.titleView) f.b->navigationItem().setTitleView(c.titleView());
        f.nav->pushViewController(f.b, false);
        f.host.settle();
        auto bar = f.nav->navigationBar();
        bar->layoutIfNeeded();
        const Rect back = f.host.driver.find("navigation.back")->frame();
        const Rect title = c.titleView ? f.b->navigationItem().titleView()->frame() : f.host.driver.find("navigation.title")->frame();
        ASSERT_GT(title.width, 0);
        EXPECT_GT(back.width, 60);  // the sides differ: a long back title against "Save"
        EXPECT_DOUBLE_EQ(title.midX(), bar->bounds().width / 2);
        EXPECT_EQ(title.y, c.expected.y);
        EXPECT_EQ(title.height, c.expected.height);
        if (c.expected.width > 0) {
            EXPECT_EQ(title.width, c.expected.width);
        }
    }
    // A title wider than the middle allows keeps clear of the back button and "Save".
    Fixture f;
    f.a->navigationItem().setBackButtonTitle("Conversations");
    auto save = std::make_shared<BarButtonItem>(BarButtonItem::SystemItem::Save, [](BarButtonItem&) {});
    save->setAccessibilityIdentifier("save");
    f.b->navigationItem().setRightBarButtonItem(save);
    f.b->setTitle("A title long enough to need more room than the middle has");
    f.nav->pushViewController(f.b, false);
    f.host.settle();
    f.nav->navigationBar()->layoutIfNeeded();
    const Rect back = f.host.driver.find("navigation.back")->frame();
    const Rect title = f.host.driver.find("navigation.title")->frame();
    EXPECT_EQ(title.minX(), back.maxX() + 8);
    EXPECT_LE(title.maxX(), f.host.driver.find("save")->frame().minX() - 8);
}

// The back button shows the chevron and the screen below's back title, else its title, else
// "Back"; a title that would crowd the bar gives way to "Back"; the minimal mode shows the
// chevron alone, as does a back title set empty. The frame follows what is shown.
TEST(NavigationController, TheBackButtonShowsTheChevronAndTheBackTitleOfTheScreenBelow) {
    struct Case {
        const char* what;
        std::string belowTitle;
        std::optional<std::string> backButtonTitle;
        NavigationItem::BackButtonDisplayMode mode;
        const char* button;
    };
    using Mode = NavigationItem::BackButtonDisplayMode;
    const Case cases[] = {
        {"its back title", "Messages", "Inbox", Mode::Default,
         "Button#navigation.back title=\"Inbox\" font=15/regular titleColor=systemBlue image=chevron.left(template)"},
        {"its title", "Messages", std::nullopt, Mode::Default,
         "Button#navigation.back title=\"Messages\" font=15/regular titleColor=systemBlue image=chevron.left(template)"},
        {"no title", "", std::nullopt, Mode::Default,
         "Button#navigation.back title=\"Back\" font=15/regular titleColor=systemBlue image=chevron.left(template)"},
        {"a title too long", "Conversations with everyone", std::nullopt, Mode::Default,
         "Button#navigation.back title=\"Back\" font=15/regular titleColor=systemBlue image=chevron.left(template)"},
        {"a back title too long", "Messages", "Every conversation so far", Mode::Default,
         "Button#navigation.back title=\"Back\" font=15/regular titleColor=systemBlue image=chevron.left(template)"},
        {"minimal", "Messages", "Inbox", Mode::Minimal, "Button#navigation.back image=chevron.left(template)"},
        {"an empty back title", "Messages", "", Mode::Default, "Button#navigation.back image=chevron.left(template)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        f.a->setTitle(c.belowTitle);
        f.a->navigationItem().setBackButtonTitle(c.backButtonTitle);
        f.a->navigationItem().setBackButtonDisplayMode(c.mode);
        f.nav->pushViewController(f.b, false);
        f.host.settle();
        const std::string bar = f.host.driver.dump(*f.nav->navigationBar());
        EXPECT_EQ(bar.substr(0, bar.find('\n', bar.find('\n') + 1) + 1), "NavigationBar\n  " + std::string(c.button) + "\n");
        // The chevron and the title side by side, the button as wide as they are and no wider
        // than a third of the bar.
        auto back = f.nav->navigationBar()->backButton();
        ASSERT_TRUE(back);
        EXPECT_LE(back->frame().width, f.nav->navigationBar()->bounds().width / 3);
        EXPECT_GE(back->frame().width, back->sizeThatFits({0, 0}).width);
    }
}

// Left items take the back button's place unless they supplement it; a hidden back button stays
// hidden either way.
TEST(NavigationController, LeftItemsReplaceTheBackButtonUnlessTheySupplementIt) {
    struct Case {
        bool supplements;
        bool hidesBack;
        const char* bar;
    };
    const Case cases[] = {
        {false, false,
         "NavigationBar\n"
         "  Button#badge title=\"3\" font=15/regular titleColor=systemBlue\n"
         "  Label#navigation.title text=\"b\" font=17/semibold color=label\n"},
        {true, false,
         "NavigationBar\n"
         "  Button#navigation.back title=\"a\" font=15/regular titleColor=systemBlue image=chevron.left(template)\n"
         "  Button#badge title=\"3\" font=15/regular titleColor=systemBlue\n"
         "  Label#navigation.title text=\"b\" font=17/semibold color=label\n"},
        {true, true,
         "NavigationBar\n"
         "  Button#badge title=\"3\" font=15/regular titleColor=systemBlue\n"
         "  Label#navigation.title text=\"b\" font=17/semibold color=label\n"},
    };
    for (const Case& c : cases) {
        Fixture f;
        auto badge = std::make_shared<BarButtonItem>("3", [](BarButtonItem&) {});
        badge->setAccessibilityIdentifier("badge");
        f.b->navigationItem().setLeftBarButtonItem(badge);
        f.b->navigationItem().setLeftItemsSupplementBackButton(c.supplements);
        f.b->navigationItem().setHidesBackButton(c.hidesBack);
        f.nav->pushViewController(f.b, false);
        f.host.settle();
        EXPECT_EQ(f.host.driver.dump(*f.nav->navigationBar()), c.bar) << c.supplements << c.hidesBack;
        if (c.supplements && !c.hidesBack) {
            ASSERT_TRUE(f.host.driver.tapBack());
            f.host.settle();
            EXPECT_EQ(f.nav->viewControllers(), Stack{f.a});
        }
    }
}

}  // namespace
}  // namespace qv::platform::ui

namespace qv::platform::ui {
namespace {

// A screen's view keeps its content clear of the status bar, the bars of its containers and the
// home indicator: its safe area, its safe-area anchors and a list's adjusted content inset.
// A navigation item's search shows in a row of the bar under the title; the bar and the screen
// below make room for it while the top screen carries it, and the field takes typing there.
TEST(NavigationController, ShowsTheTopItemsSearchBarUnderTheTitle) {
    UITestHost host;
    auto root = std::make_shared<ViewController>();
    root->navigationItem().setTitle("Contacts");
    auto search = SearchController::create();
    search->searchBar()->searchTextField()->setAccessibilityIdentifier("search.text");
    root->navigationItem().setSearchController(search);
    auto nav = std::make_shared<NavigationController>(root);
    auto window = host.show(nav);
    host.settle();
    auto bar = nav->navigationBar();
    EXPECT_EQ(search->searchBar()->superview(), bar);
    EXPECT_EQ(bar->frame(), (Rect{0, 47, 390, NavigationBar::kHeight + NavigationBar::kSearchHeight}));
    EXPECT_EQ(search->searchBar()->frame(), (Rect{0, NavigationBar::kHeight, 390, NavigationBar::kSearchHeight}));
    EXPECT_EQ(root->view()->safeAreaInsets().top, 47 + NavigationBar::kHeight + NavigationBar::kSearchHeight);
    ASSERT_TRUE(host.driver.typeText("search.text", "ann"));
    EXPECT_EQ(search->searchBar()->text(), "ann");
    root->navigationItem().setTitle("People");  // the bar shows the item again, search row and all
    host.settle();
    EXPECT_EQ(bar->frame().height, NavigationBar::kHeight + NavigationBar::kSearchHeight);

    // A pushed screen without a search gets the plain bar; popping brings the search back.
    nav->pushViewController(std::make_shared<ViewController>(), false);
    host.settle();
    EXPECT_FALSE(search->searchBar()->superview());
    EXPECT_EQ(bar->frame().height, NavigationBar::kHeight);
    nav->popViewController(false);
    host.settle();
    EXPECT_EQ(search->searchBar()->superview(), bar);
    EXPECT_EQ(bar->frame().height, NavigationBar::kHeight + NavigationBar::kSearchHeight);

    // A screen that places the search bar in its own view keeps it there, and the bar its title row.
    root->view()->addSubview(search->searchBar());
    host.settle();
    EXPECT_EQ(search->searchBar()->superview(), root->view());
    EXPECT_EQ(bar->frame().height, NavigationBar::kHeight);
}

TEST(SafeArea, ScreensKeepClearOfTheStatusBarTheContainersBarsAndTheHomeIndicator) {
    struct Case {
        const char* what;
        std::function<std::shared_ptr<ViewController>(std::shared_ptr<ViewController> screen)> wrap;
        EdgeInsets insets;
    };
    const Case cases[] = {
        {"alone in the window", [](auto screen) { return screen; }, {47, 0, 34, 0}},
        {"under a navigation bar", [](auto screen) { return std::make_shared<NavigationController>(screen); }, {91, 0, 34, 0}},
        {"under a navigation bar with a search",
         [](auto screen) {
             screen->navigationItem().setSearchController(SearchController::create());
             return std::make_shared<NavigationController>(screen);
         },
         {91 + NavigationBar::kSearchHeight, 0, 34, 0}},
        {"with the bar hidden and the toolbar shown",
         [](auto screen) {
             auto nav = std::make_shared<NavigationController>(screen);
             nav->setNavigationBarHidden(true);
             nav->setToolbarHidden(false);
             return nav;
         },
         {47, 0, 34 + Toolbar::kHeight, 0}},
        {"above a tab bar",
         [](auto screen) {
             auto tabs = std::make_shared<TabBarController>();
             tabs->setViewControllers({screen});
             return tabs;
         },
         {47, 0, 34 + TabBar::kHeight, 0}},
        {"in a navigation controller in a tab",
         [](auto screen) {
             auto tabs = std::make_shared<TabBarController>();
             tabs->setViewControllers({std::make_shared<NavigationController>(screen)});
             return tabs;
         },
         {91, 0, 34 + TabBar::kHeight, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UITestHost host;
        auto screen = std::make_shared<ViewController>();
        auto table = std::make_shared<TableView>();
        auto pinned = std::make_shared<View>();
        screen->view()->addSubview(table);
        screen->view()->addSubview(pinned);
        pinned->setTranslatesAutoresizingMaskIntoConstraints(false);
        const auto guide = screen->view()->safeAreaLayoutGuide();
        LayoutConstraint::activate({pinned->topAnchor().constraintEqualTo(guide.topAnchor()),
                                    pinned->leadingAnchor().constraintEqualTo(guide.leadingAnchor()),
                                    pinned->trailingAnchor().constraintEqualTo(guide.trailingAnchor()),
                                    pinned->bottomAnchor().constraintEqualTo(guide.bottomAnchor())});
        host.show(c.wrap(screen));
        table->setFrame(screen->view()->bounds());
        host.settle();
        screen->view()->layoutIfNeeded();

        EXPECT_EQ(screen->view()->safeAreaInsets(), c.insets);
        const Rect safe{0, c.insets.top, 390, 844 - c.insets.top - c.insets.bottom};
        EXPECT_EQ(guide.layoutFrame(), safe);
        EXPECT_EQ(pinned->frame(), safe);
        // A list across the whole screen scrolls its ends out from under the bars and starts
        // with its first row below the top ones.
        EXPECT_EQ(table->adjustedContentInset(), c.insets);
        EXPECT_EQ(table->contentOffset().y, -c.insets.top);

        // The screen's own additional insets add to what it is given.
        screen->setAdditionalSafeAreaInsets({10, 0, 5, 0});
        screen->view()->layoutIfNeeded();
        EXPECT_EQ(screen->view()->safeAreaInsets(), (EdgeInsets{c.insets.top + 10, 0, c.insets.bottom + 5, 0}));
        EXPECT_EQ(pinned->frame().y, c.insets.top + 10);
    }
}

// A navigation controller's screens fill its own view, not the screen: in a split view's column
// they take the column's width, follow it when the window resizes, and a screen pushed or shown
// again on a pop arrives at the size the container has then.
TEST(NavigationController, ItsScreensFillItsViewAndFollowItWhenResized) {
    UITestHost host(DeviceDescription::pad());
    Log log;
    auto a = std::make_shared<Page>("a", log);
    auto b = std::make_shared<Page>("b", log);
    auto nav = std::make_shared<NavigationController>(a);
    auto split = std::make_shared<SplitViewController>();
    split->setViewControllers({nav, std::make_shared<ViewController>()});
    split->setMinimumPrimaryColumnWidth(410);
    split->setMaximumPrimaryColumnWidth(411);
    split->setPreferredDisplayMode(SplitDisplayMode::OneBesideSecondary);
    auto window = host.show(split);
    window->layoutIfNeeded();
    ASSERT_EQ(nav->view()->frame(), (Rect{0, 0, 410, 1366}));
    EXPECT_EQ(a->view()->frame(), (Rect{0, 0, 410, 1366}));
    EXPECT_EQ(nav->navigationBar()->frame().width, 410);

    nav->pushViewController(b, false);
    host.settle();
    window->layoutIfNeeded();
    EXPECT_EQ(b->view()->frame(), (Rect{0, 0, 410, 1366}));

    // Turned on its side the column keeps its width and grows shorter; the covered screen, out
    // of the container meanwhile, takes the new size when it shows again.
    window->resize({1366, 1024});
    host.settle();
    window->layoutIfNeeded();
    EXPECT_EQ(b->view()->frame(), (Rect{0, 0, 410, 1024}));
    nav->popViewController(false);
    host.settle();
    window->layoutIfNeeded();
    EXPECT_EQ(a->view()->frame(), (Rect{0, 0, 410, 1024}));

    // Resized by its parent directly.
    nav->view()->setFrame({0, 0, 300, 500});
    nav->view()->layoutIfNeeded();
    EXPECT_EQ(a->view()->frame(), (Rect{0, 0, 300, 500}));
    EXPECT_EQ(nav->navigationBar()->frame().width, 300);
}

// The bar sits under the status bar; a subview takes the part of its parent's safe area that
// covers it, and a list that never adjusts keeps its own content inset alone.
TEST(SafeArea, BarsSitBelowTheStatusBarAndSubviewsTakeWhatCoversThem) {
    UITestHost host;
    auto screen = std::make_shared<ViewController>();
    auto nav = std::make_shared<NavigationController>(screen);
    host.show(nav);
    nav->view()->layoutIfNeeded();
    EXPECT_EQ(nav->navigationBar()->frame(), (Rect{0, 47, 390, 44}));
    EXPECT_EQ(nav->view()->safeAreaInsets(), (EdgeInsets{47, 0, 34, 0}));

    auto middle = std::make_shared<View>(Rect{0, 60, 390, 700});  // 31 under the bar, clear of the bottom
    auto below = std::make_shared<View>(Rect{0, 200, 390, 100});
    screen->view()->addSubview(middle);
    screen->view()->addSubview(below);
    EXPECT_EQ(middle->safeAreaInsets(), (EdgeInsets{31, 0, 0, 0}));
    EXPECT_EQ(below->safeAreaInsets(), EdgeInsets{});

    auto table = std::make_shared<TableView>();
    table->setFrame(screen->view()->bounds());
    table->setContentInset({8, 0, 0, 0});
    table->setContentInsetAdjustmentBehavior(ScrollView::ContentInsetAdjustmentBehavior::Never);
    screen->view()->addSubview(table);
    screen->view()->layoutIfNeeded();
    EXPECT_EQ(table->adjustedContentInset(), (EdgeInsets{8, 0, 0, 0}));
    EXPECT_EQ(table->contentOffset().y, -8);  // a content inset alone also starts the list below it
}

}  // namespace
}  // namespace qv::platform::ui
