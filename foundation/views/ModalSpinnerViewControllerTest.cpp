/*
 * Tests the spinner's life from queueing to removal on a clock the tests move by hand. A Spinning
 * fixture fixes the default time-out and supplies the host; each test makes spinners on the host's
 * queue, advances the clock to or past a limit and settles the host so that presentations and
 * completions can finish. The expectations then look at what the root presents and at what the
 * closures recorded. Since the time-out source and the installed queue are process-wide, the
 * fixture must exist before the first spinner is made.
 */
#include "foundation/views/ModalSpinnerViewController.h"

#include <gtest/gtest.h>

#include "foundation/views/WidgetTestSupport.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using testing::QueueHost;

// The queue's host with the service's activity time-out set to 30 seconds, and another queue
// installed process-wide: every spinner here is made with the host's queue, so the installed one
// must never hear of one (nor of its time-out alert).
struct Spinning {
    Spinning() {
        // A fixed 30 makes the default limit 30 + 10 = 40 seconds, independent of the server
        // settings.
        ModalSpinnerViewController::setActivityTimeoutSource([] { return 30.0; });
        ModalPresentationQueue::setInstance(installed);
    }
    ~Spinning() {
        // The source outlives the fixture, so it is emptied here; otherwise later tests in the
        // same process would go on using 30 seconds.
        ModalSpinnerViewController::setActivityTimeoutSource({});
        EXPECT_TRUE(installed->untouched());
    }
    // Declared before `installed`, whose initializer reads q.host.app. The constructor's body runs
    // after both exist.
    QueueHost q;
    std::shared_ptr<testing::RecordingQueue> installed = std::make_shared<testing::RecordingQueue>(q.host.app);
};

TEST(ModalSpinnerViewController, TimesOutAfterItsIntervalOrTheServicesPlusTen) {
    struct Case {
        double given;
        std::chrono::milliseconds waits;
    };
    // 0 takes the default of 30 + 10 seconds, 5 is used as given without the margin, and 0.5 shows
    // that fractions of a second are kept.
    for (const Case& c : {Case{0, 40s}, Case{5, 5s}, Case{0.5, 500ms}}) {
        SCOPED_TRACE(c.given);
        Spinning s;
        std::vector<std::string> events;
        // Looks at the root when the closure runs, so the recorded text tells whether the spinner
        // had already been taken down.
        auto spinner = ModalSpinnerViewController::make(s.q.queue, "Checking", c.given, [&] {
            events.push_back(s.q.root->presentedViewController() ? "timed out while shown" : "timed out");
        });
        s.q.host.settle();
        EXPECT_EQ(s.q.root->presentedViewController(), spinner);  // it queued itself at priority 1
        EXPECT_EQ(s.q.queue->requests.front().second, 1);
        EXPECT_EQ(spinner->modalPresentationStyle(), ui::ModalPresentationStyle::OverCurrentContext);
        // Stops one millisecond short of the limit and then adds it: for the default case nothing
        // has happened at 39.999 seconds and the time-out comes at 40.
        s.q.host.advanceBy(c.waits - 1ms);
        EXPECT_TRUE(events.empty());
        s.q.host.advanceBy(1ms);
        s.q.host.settle();
        // Dismissed first; the closure runs once the spinner is gone.
        EXPECT_EQ(events, std::vector<std::string>{"timed out"});
        EXPECT_FALSE(spinner->hasTimer());
        // Another minute on the clock must not bring a second time-out.
        s.q.host.advanceBy(60s);
        EXPECT_EQ(events.size(), 1u);
    }
}

TEST(ModalSpinnerViewController, ADismissalStopsTheTimeOutAndTheButton) {
    Spinning s;
    int timeouts = 0, taps = 0, dismissed = 0;
    auto spinner = ModalSpinnerViewController::make(s.q.queue, "Burning number", 10, [&] { ++timeouts; });
    s.q.host.settle();
    spinner->showActionButtonWithButtonLabelText("Cancel", [&] { ++taps; });
    EXPECT_FALSE(spinner->actionButton()->isHidden());
    ASSERT_TRUE(s.q.host.driver.tap("Cancel"));
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(s.q.root->presentedViewController(), spinner);  // a tap leaves it up

    spinner->dismissActivityViewControllerWithCompletion([&] { ++dismissed; });
    s.q.host.settle();
    EXPECT_EQ(dismissed, 1);
    EXPECT_FALSE(s.q.root->presentedViewController());
    // Tries both ways to the action: through the control's event, whose actions were removed, and
    // through the method itself, whose closure was cleared.
    spinner->actionButton()->sendActions(ui::ControlEventTouchUpInside);
    spinner->buttonTapped();
    EXPECT_EQ(taps, 1);
    // Well past the spinner's limit of 10 seconds, so a timer that survived the dismissal would
    // show in the count.
    s.q.host.advanceBy(30s);
    EXPECT_EQ(timeouts, 0);
}

TEST(ModalSpinnerViewController, ShowsOnlyTheTitleAndIconItHas) {
    Spinning s;
    // Nothing is settled in this test: the views are filled in before make() returns, so they can
    // be read at once. Each spinner is dismissed before the next is made so that none is left
    // holding the queue.
    auto plain = ModalSpinnerViewController::make(s.q.queue, [] {});
    EXPECT_TRUE(plain->titleLabel()->isHidden());
    EXPECT_TRUE(plain->iconView()->isHidden());
    EXPECT_TRUE(plain->actionButton()->isHidden());
    EXPECT_EQ(plain->view()->backgroundColor()->light().alpha, 0.5);
    plain->dismissActivityViewControllerWithCompletion({});

    // An unknown asset name hides the icon and leaves the title as it was.
    auto missing = ModalSpinnerViewController::make(s.q.queue, "Wait", "no_such_asset", 5, {});
    EXPECT_TRUE(missing->iconView()->isHidden());
    EXPECT_EQ(missing->titleLabel()->text(), "Wait");
    missing->dismissActivityViewControllerWithCompletion({});

    auto named = ModalSpinnerViewController::make(s.q.queue, "Wait", "ic_db_error", 5, {});
    EXPECT_FALSE(named->iconView()->isHidden());
    ASSERT_TRUE(named->iconView()->image());
    EXPECT_EQ(named->iconView()->tintColor(), ui::Color::white());
    named->dismissActivityViewControllerWithCompletion({});
}

TEST(ModalSpinnerViewController, TheAlertSpinnerAsksForTheConnectionAlertAndRunsTheCallersClosure) {
    Spinning s;
    int closures = 0;
    auto spinner = ModalSpinnerViewController::timeoutAlertSpinnerWithTimeoutClosure(s.q.queue, [&] { ++closures; });
    EXPECT_EQ(spinner->timeoutInterval(), 40);
    s.q.host.advanceBy(40s);
    s.q.host.settle();
    EXPECT_EQ(closures, 1);
    EXPECT_EQ(s.q.queue->alerts, (std::vector<std::pair<std::string, std::string>>{
                                     {"Connection Issue", "There was a connection problem. Please try again later."}}));

    // The plain spinner only asks for the alert.
    auto plain = ModalSpinnerViewController::make(s.q.queue);
    s.q.host.advanceBy(40s);
    s.q.host.settle();
    // One alert from each of the two spinners: the list still holds the first one.
    EXPECT_EQ(s.q.queue->alerts.size(), 2u);
}

TEST(ModalSpinnerViewController, AWaitingSpinnerWhoseTimeOutFiredIsNotShown) {
    Spinning s;
    // With a limit of 100 seconds this one stays up throughout, so the second can only wait behind
    // it.
    auto first = ModalSpinnerViewController::make(s.q.queue, "First", 100, {});
    int timeouts = 0;
    auto second = ModalSpinnerViewController::make(s.q.queue, "Second", 5, [&] { ++timeouts; });
    s.q.host.settle();
    EXPECT_EQ(s.q.root->presentedViewController(), first);
    s.q.host.advanceBy(5s);  // the second times out while it waits: taken out of the queue
    s.q.host.settle();
    EXPECT_EQ(timeouts, 1);
    // Taking the first down would bring up the next screen in line. That nothing is presented
    // afterwards shows that the second had really left the queue.
    first->dismissActivityViewControllerWithCompletion({});
    s.q.host.settle();
    EXPECT_FALSE(s.q.root->presentedViewController());
}

}  // namespace
}  // namespace qv
