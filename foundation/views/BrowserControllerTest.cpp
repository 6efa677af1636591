/*
 * Shows the browser on a phone and on a pad, closes it as a user would and checks who was told.
 * QueueHost supplies the host, the root screen and a recording queue, while Notices counts what is
 * posted on the host's centre. Each case presents through the queue, settles the host, closes the
 * browser and settles again before it reads the results.
 */
#include "foundation/views/BrowserController.h"

#include <gtest/gtest.h>

#include "foundation/views/WidgetTestSupport.h"
#include "foundation/views/testing/ScreenPicture.h"

namespace qv {
namespace {

using testing::QueueHost;

// Counts the browser's two notifications on the test's centre.
struct Notices {
    // The observers capture `this`, so the object has to stay at one address and must not be
    // copied. The destructor removes them before the counters go away.
    explicit Notices(platform::NotificationCenter& center) : center(center) {
        tokens.push_back(center.addObserver(BrowserController::kOpenedNotification, nullptr,
                                            [this](const platform::Notification&) { ++opened; }));
        tokens.push_back(center.addObserver(BrowserController::kClosedNotification, nullptr,
                                            [this](const platform::Notification& n) {
                                                ++closed;
                                                // Adds 1 for a closed notification that carries an
                                                // object, so a sum of 0 means none did.
                                                withObject += static_cast<bool>(n.object);
                                            }));
    }
    ~Notices() {
        for (const auto& token : tokens) center.removeObserver(token);
    }
    platform::NotificationCenter& center;
    std::vector<platform::ObserverToken> tokens;
    int opened = 0;
    int closed = 0;
    int withObject = 0;
};

TEST(BrowserController, SwipingDownOrTappingDoneClosesItOnce) {
    // Each way of closing gets its own host, queue and counters, so the counts of 1 below belong
    // to a single close.
    for (const bool swipe : {true, false}) {
        SCOPED_TRACE(swipe ? "swipe" : "done");
        QueueHost q;
        // Another queue installed process-wide: the browser tells the one it was made for.
        auto installed = std::make_shared<testing::RecordingQueue>(q.host.app);
        ModalPresentationQueue::setInstance(installed);
        Notices notices(q.host.rt.center);
        int closures = 0;
        auto browser = BrowserController::make(q.queue, "https://help.example/faq", [&] { ++closures; });
        EXPECT_EQ(browser->modalPriority(), 1);
        ASSERT_TRUE(q.queue->showAgnosticModalViewController(browser, browser->modalPriority()));
        // Posted by hand: showing the browser does not post it, and the one opening counted below
        // is this call.
        postBrowserDidPresentNotification();
        q.host.settle();
        // A phone shows it as a card the user may swipe away.
        EXPECT_EQ(browser->presentationController().presentationStyle(), ui::ModalPresentationStyle::Automatic);
        EXPECT_FALSE(browser->isModalInPresentation());
        // The card spans the width from x = 0 and leaves 57 points free at the top, ending at 57 +
        // 787 = 844.
        EXPECT_EQ(browser->view()->frame(), (ui::Rect{0, 57, 390, 787}));
        if (swipe) testing::screenPicture(*q.host.app.keyWindow(), "browser-phone");
        EXPECT_EQ(notices.opened, 1);

        if (swipe) {
            ASSERT_TRUE(q.host.driver.swipeDownToDismiss());
        } else {
            ASSERT_TRUE(q.host.driver.tap("browser.done"));
        }
        // Lets the dismissal finish before the counters and the root's presented screen are read.
        q.host.settle();
        EXPECT_EQ(notices.closed, 1);
        EXPECT_EQ(notices.withObject, 0);
        EXPECT_EQ(closures, 1);
        ASSERT_FALSE(q.queue->notified.empty());  // the queue goes on with its next screen
        EXPECT_EQ(q.queue->notified.front(), browser);
        EXPECT_FALSE(q.root->presentedViewController());
        EXPECT_TRUE(installed->untouched());
    }
}

TEST(BrowserController, ClosesWithoutADismissClosureAndIsASheetOnAPad) {
    QueueHost q(ui::DeviceDescription::pad());
    Notices notices(q.host.rt.center);
    // The empty closure exercises the check in closedByUser, as calling an empty std::function
    // would throw.
    auto browser = BrowserController::make(q.queue, "https://legal.example/terms", {});
    q.queue->showAgnosticModalViewController(browser, browser->modalPriority());
    q.host.settle();
    EXPECT_EQ(browser->presentationController().presentationStyle(), ui::ModalPresentationStyle::PageSheet);
    // Unlike the phone's card, the sheet stands clear of the left edge, by 160 points, and starts
    // 44 points down.
    EXPECT_EQ(browser->view()->frame(), (ui::Rect{160, 44, 704, 1282}));
    testing::screenPicture(*q.host.app.keyWindow(), "browser-pad");
    ASSERT_TRUE(q.host.driver.tap("browser.done"));
    q.host.settle();
    EXPECT_EQ(notices.closed, 1);
}

}  // namespace
}  // namespace qv
