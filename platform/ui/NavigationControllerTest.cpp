#include "platform/ui/NavigationController.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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
              "  Button#navigation.back title=\"a\" font=15/regular titleColor=systemBlue\n"
              "  Label#navigation.title text=\"b\" font=17/semibold color=label\n"
              "  Button#save disabled title=\"Save\" font=15/regular titleColor=systemBlue\n");
    EXPECT_FALSE(f.host.driver.tap("save"));
    EXPECT_EQ(f.host.driver.lastError(), "the control is disabled");
    save->setEnabled(true);  // the bar follows its items
    EXPECT_TRUE(f.host.driver.tap("save"));
    EXPECT_TRUE(saved);

    ASSERT_TRUE(f.host.driver.tapBack());
    f.host.settle();
    EXPECT_EQ(f.nav->viewControllers(), Stack{f.a});
    EXPECT_FALSE(f.host.driver.exists("navigation.back"));
}

}  // namespace
}  // namespace qv::platform::ui
