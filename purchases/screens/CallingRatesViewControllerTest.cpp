/*
 * Plays the rates download by hand and checks what the rates screen shows while it waits, after a
 * list, after a failure, during a search and once it is closed. RatesRig presents the screen as it
 * is built and keeps the download's completion in loadDone; a test later hands a result to
 * deliver, or takes the completion out to call it late. The rig settles its host after presenting,
 * delivering and searching, so the expectations read a screen that has caught up.
 */
#include "purchases/screens/CallingRatesViewController.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/styles/UIColorPalette.h"
#include "foundation/views/DismissibleNavController.h"
#include "foundation/views/testing/ScreenPicture.h"
#include "platform/ui/testing/UITestHost.h"
#include "shell/VCPresentationManager.h"

namespace qv {
namespace {

namespace ui = platform::ui;
using namespace std::chrono_literals;

// Counts the download as cancelled when its handle goes.
struct Cancellation {
    explicit Cancellation(int& count) : count_(count) {}
    ~Cancellation() { ++count_; }
    int& count_;
};

// The rates screen presented as a sheet, as the credits screen shows it; the download is played
// by the test.
struct RatesRig {
    // The member initialisers have run by now, so presentation exists and can be passed on. The
    // links capture this, so a rig has to stay where it was built and must not be copied or moved.
    // Without an address loadRates stays empty.
    explicit RatesRig(bool withAddress = true) {
        window = host.show(std::make_shared<ui::ViewController>());
        CallingRatesViewController::Links links;
        if (withAddress) {
            links.loadRates = [this](std::function<void(CallingRatesLoader::Result)> done) -> std::shared_ptr<void> {
                loadDone = std::move(done);
                ++downloads;
                // The handle's end is the download's cancellation.
                return std::make_shared<Cancellation>(cancelled);
            };
        }
        links.showRateList = [this] { events.push_back("rates page"); };
        links.presentation = presentation;
        screen = std::make_shared<CallingRatesViewController>(host.rt.runtime, links);
        presentation->showAgnosticModalViewController(std::make_shared<DismissibleNavController>(screen), 1);
        host.settle();
    }

    // The completion is moved to a local before the call, so it runs once and a download started
    // during the call could store a new loadDone without destroying the function being run. A
    // failed ASSERT leaves this helper, not the test that called it.
    void deliver(CallingRatesLoader::Result result) {
        ASSERT_TRUE(loadDone);
        auto done = std::move(loadDone);
        done(std::move(result));
        host.settle();
    }
    // Calls the change handler directly with the same text, so the filter runs without simulated
    // typing.
    void search(const std::string& text) {
        screen->searchBar()->setText(text);
        screen->searchBarTextDidChange(text);
        host.settle();
    }
    std::vector<std::string> shownNames() {
        std::vector<std::string> names;
        for (const auto& rate : screen->filteredRates()) names.push_back(rate.name);
        return names;
    }
    // The view may be detached or merely hidden; either counts as not shown.
    bool notFoundShown() { return screen->notFoundView()->superview() && !screen->notFoundView()->isHidden(); }

    ui::testing::UITestHost host;
    std::shared_ptr<ui::Window> window;
    // The root is looked up when asked for, and is null until the constructor has assigned window.
    std::shared_ptr<VCPresentationManager> presentation =
        VCPresentationManager::initInternal({host.rt.runtime, [this] { return window ? window->rootViewController() : nullptr; }});
    std::function<void(CallingRatesLoader::Result)> loadDone;
    int downloads = 0;
    int cancelled = 0;
    std::vector<std::string> events;
    std::shared_ptr<CallingRatesViewController> screen;
};

// The second field ends up in the dollars label and the third in the credits label: Chad's 1 and 2
// are shown as "$1.0" and "2.0". The names are out of alphabetical order, so the tests also pin
// the order of delivery.
std::vector<CallRate> someRates() { return {{"Chad", 1, 2}, {"Japan", 0.015, 0.5}, {"Canada", 0, 0}}; }

TEST(CallingRatesViewController, ShowsTheSpinnerThenTheListOrTheFailure) {
    RatesRig rig;
    EXPECT_EQ(rig.downloads, 1);
    EXPECT_TRUE(rig.screen->isLoading());
    EXPECT_TRUE(rig.screen->activityIndicator()->superview());
    EXPECT_TRUE(rig.screen->activityIndicator()->isAnimating());
    EXPECT_FALSE(rig.screen->searchBar()->isUserInteractionEnabled());
    qv::testing::screenPicture(*rig.window, "rates-loading");

    rig.deliver(someRates());
    EXPECT_FALSE(rig.screen->activityIndicator()->superview());
    EXPECT_TRUE(rig.screen->searchBar()->isUserInteractionEnabled());
    ASSERT_EQ(rig.screen->tableView()->numberOfRows(0), 3U);
    auto first = std::dynamic_pointer_cast<CallingRateTableViewCell>(rig.screen->tableView()->cellForRow({0, 0}));
    auto second = std::dynamic_pointer_cast<CallingRateTableViewCell>(rig.screen->tableView()->cellForRow({0, 1}));
    // A null cell would be dereferenced in the loop below, so the test stops here.
    ASSERT_TRUE(first && second);
    struct Row {
        std::shared_ptr<CallingRateTableViewCell> cell;
        std::string country, credits, dollars;
        ui::ColorRef background;
    };
    // Backgrounds alternate from light grey at row 0. Japan's 0.015 must keep its three decimals,
    // while whole numbers get one.
    for (const Row& row : {Row{first, "Chad", "2.0", "$1.0", UIColor::qvrnLightGray()}, Row{second, "Japan", "0.5", "$0.015", UIColor::qvrnBackground()}}) {
        SCOPED_TRACE(row.country);
        EXPECT_EQ(row.cell->labelCountry->text(), row.country);
        EXPECT_EQ(row.cell->labelCredits->text(), row.credits);
        EXPECT_EQ(row.cell->labelDollars->text(), row.dollars);
        EXPECT_EQ(row.cell->contentView()->backgroundColor(), row.background);
    }
    EXPECT_TRUE(std::dynamic_pointer_cast<CallingRatesHeaderView>(rig.screen->viewForHeader(*rig.screen->tableView(), 0)));
    EXPECT_FALSE(rig.notFoundShown());
    qv::testing::screenPicture(*rig.window, "rates-list");

    RatesRig failing;
    failing.deliver(CallRate::CallRateLoadErorr::wrongData);
    EXPECT_TRUE(failing.screen->failureView()->superview());
    EXPECT_EQ(failing.screen->failureView()->button->layer().borderWidth, 1);
    EXPECT_EQ(failing.screen->tableView()->numberOfRows(0), 0U);
    qv::testing::screenPicture(*failing.window, "rates-failure");

    // With no loadRates link there is nothing to wait for: the failure view is up as soon as the
    // screen has settled, and loadDone stays empty.
    RatesRig noAddress(false);
    EXPECT_EQ(noAddress.downloads, 0);
    EXPECT_TRUE(noAddress.screen->failureView()->superview());
}

TEST(CallingRatesViewController, SearchesByAnyPartOfTheNameInAnyCase) {
    struct Case {
        std::string term;
        std::vector<std::string> names;
        bool notFound;
    };
    // Terms are trimmed and compared without case: "AN" finds Japan and Canada but not Chad, and
    // three spaces count as no term. The cases share one screen, so the empty term after "zzz"
    // also proves that the full list returns and the not-found view goes.
    const std::vector<Case> cases = {
        {"   ", {"Chad", "Japan", "Canada"}, false},
        {"AN", {"Japan", "Canada"}, false},
        {" cha ", {"Chad"}, false},
        {"zzz", {}, true},
        {"", {"Chad", "Japan", "Canada"}, false},
    };
    RatesRig rig;
    rig.deliver(someRates());
    for (const auto& c : cases) {
        SCOPED_TRACE("'" + c.term + "'");
        rig.search(c.term);
        EXPECT_EQ(rig.shownNames(), c.names);
        EXPECT_EQ(rig.notFoundShown(), c.notFound);
        // The column header is expected exactly when there are rows, so "zzz" must give no such
        // header.
        EXPECT_EQ(rig.screen->viewForHeader(*rig.screen->tableView(), 0) != nullptr &&
                      std::dynamic_pointer_cast<CallingRatesHeaderView>(rig.screen->viewForHeader(*rig.screen->tableView(), 0)) != nullptr,
                  !c.names.empty());
        if (c.notFound) qv::testing::screenPicture(*rig.window, "rates-not-found");
    }

    // An empty list is no search without results.
    RatesRig empty;
    empty.deliver(std::vector<CallRate>{});
    // No name can match here either, yet the not-found view must stay away, so zero filtered rows
    // alone cannot be what shows it.
    empty.search("a");
    EXPECT_EQ(empty.screen->tableView()->numberOfRows(0), 0U);
    EXPECT_FALSE(empty.notFoundShown());
}

TEST(CallingRatesViewController, ClosingWhileLoadingCancelsTheDownload) {
    RatesRig rig;
    // Held across the closing: if the completion owned the screen, weak could not expire below.
    auto late = std::move(rig.loadDone);
    std::weak_ptr<CallingRatesViewController> weak = rig.screen;
    rig.presentation->dismissPresentedViewController(rig.presentation->topPresentedViewController(), nullptr);
    rig.host.settle();
    // The rig's own reference has to go too, or the screen would outlive its sheet.
    rig.screen.reset();
    rig.host.settle();
    EXPECT_TRUE(weak.expired());
    // The handle must have been released exactly once, and before the late result arrives.
    EXPECT_EQ(rig.cancelled, 1);
    late(someRates());  // dropped
}

TEST(CallingRatesViewController, TheFailureViewLeavesForTheRatesPage) {
    RatesRig rig;
    rig.deliver(CallRate::CallRateLoadErorr::wrongData);
    ASSERT_TRUE(rig.host.driver.tap("rates.failure.open")) << rig.host.driver.lastError();
    // The two advances pin the delay: nothing at 299 ms, the rates page at 300 ms.
    rig.host.advanceBy(299ms);
    EXPECT_TRUE(rig.events.empty());
    rig.host.advanceBy(1ms);
    EXPECT_EQ(rig.events, std::vector<std::string>{"rates page"});
    // The sheet gets a further second to finish leaving before its absence is checked.
    rig.host.advanceBy(1s);
    EXPECT_FALSE(rig.window->rootViewController()->presentedViewController());
}

}  // namespace
}  // namespace qv
