#include "platform/ui/RefreshControl.h"

#include <gtest/gtest.h>

#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/testing/UITestHost.h"

namespace qv::platform::ui {
namespace {

using testing::UITestHost;

struct PullScreen {
    UITestHost host;
    std::shared_ptr<ViewController> screen = std::make_shared<ViewController>();
    std::shared_ptr<ScrollView> scroll = std::make_shared<ScrollView>();
    std::shared_ptr<RefreshControl> refresh = RefreshControl::create();
    int pulls = 0;

    PullScreen() {
        scroll->setFrame({0, 0, 390, 844});
        scroll->setContentSize({390, 2000});
        scroll->setAccessibilityIdentifier("list");
        auto row = std::make_shared<Label>();
        row->setText("Older messages");
        row->setFrame({0, 0, 390, 44});
        scroll->addSubview(row);
        refresh->addAction(ControlEventValueChanged, [this](Control&) { ++pulls; });
        scroll->setRefreshControl(refresh);
        screen->view()->addSubview(scroll);
        host.show(screen);
    }
};

TEST(RefreshControl, APullPastTheTopStartsItOnceUntilTheAppEndsIt) {
    PullScreen s;
    EXPECT_EQ(s.refresh->superview(), s.scroll);
    EXPECT_EQ(s.refresh->frame(), (Rect{0, -RefreshControl::kHeight, 390, RefreshControl::kHeight}));

    ASSERT_TRUE(s.host.driver.pullToRefresh("Older messages"));
    EXPECT_EQ(s.pulls, 1);
    EXPECT_TRUE(s.refresh->isRefreshing());
    // The content rests just under the spinning control, below the status bar.
    EXPECT_EQ(s.scroll->adjustedContentInset().top, 47);
    EXPECT_EQ(s.scroll->contentOffset().y, -47 - RefreshControl::kHeight);

    // Pulling again while it spins sends nothing more.
    ASSERT_TRUE(s.host.driver.pullToRefresh("list"));
    EXPECT_EQ(s.pulls, 1);

    s.refresh->endRefreshing();
    EXPECT_FALSE(s.refresh->isRefreshing());
    ASSERT_TRUE(s.host.driver.pullToRefresh("list"));
    EXPECT_EQ(s.pulls, 2);
}

// When the spinner goes, content that rested under it slides back up to its top; content the
// user has scrolled into meanwhile stays where it is.
TEST(RefreshControl, EndingItTakesBackTheRoomTheSpinnerHad) {
    struct Case {
        const char* name;
        double scrolledTo;  // where the content is when the spinner goes; none: where the pull left it
        double after;
    };
    const double top = -47;  // under the status bar
    const Case cases[] = {
        {"resting under the spinner", top - RefreshControl::kHeight, top},
        {"part of the spinner in sight", top - 20, top},
        {"scrolled into the content", 300, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PullScreen s;
        ASSERT_TRUE(s.host.driver.pullToRefresh("list"));
        ASSERT_EQ(s.scroll->contentOffset().y, top - RefreshControl::kHeight);
        s.scroll->setContentOffset({0, c.scrolledTo});
        s.refresh->endRefreshing();
        EXPECT_EQ(s.scroll->contentOffset().y, c.after);
    }
}

TEST(RefreshControl, OnlyAFarEnoughUserPullStartsIt) {
    struct Case {
        const char* name;
        double pullBy;  // points past the top
        double topInset;
        bool starts;
    };
    const Case cases[] = {
        {"short of the distance", RefreshControl::kTriggerDistance - 1, 0, false},
        {"exactly the distance", RefreshControl::kTriggerDistance, 0, true},
        {"measured from the top inset", RefreshControl::kTriggerDistance - 1, 20, false},
        {"past it under an inset", RefreshControl::kTriggerDistance, 20, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PullScreen s;
        s.scroll->setContentInsetAdjustmentBehavior(ScrollView::ContentInsetAdjustmentBehavior::Never);
        s.scroll->setContentInset({c.topInset, 0, 0, 0});
        s.scroll->setContentOffset({0, -c.topInset});
        s.scroll->dragBy(0, -c.pullBy);
        EXPECT_EQ(s.refresh->isRefreshing(), c.starts);
        EXPECT_EQ(s.pulls, c.starts ? 1 : 0);
        // Let go, the content springs back to its top (under the spinner when it spins).
        EXPECT_EQ(s.scroll->contentOffset().y, -c.topInset - (c.starts ? RefreshControl::kHeight : 0));
    }
    // The app moving the content is no pull, and neither is a pull of a disabled control.
    PullScreen s;
    s.scroll->setContentOffset({0, -200});
    EXPECT_EQ(s.pulls, 0);
    s.refresh->setEnabled(false);
    s.scroll->dragBy(0, -300);
    EXPECT_EQ(s.pulls, 0);
}

}  // namespace
}  // namespace qv::platform::ui
