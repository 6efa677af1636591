/*
 * Runs the post-call feed against a scripted ad network and checks both what lands in the view and
 * what is reported. Each test shows one or more PostCallHost screens, whose viewDidLoad asks the
 * fixture's single manager for a feed. The test then either plays the network by hand through the
 * unit's deliver calls or scripts its answers. Reports can only be seen after withHandlers, since
 * the logger drops them without a banner handler.
 */
#include "ads/feed/TaboolaManager.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "ads/testing/AdTestContext.h"
#include "foundation/cells/ViewLayoutExtensions.h"
#include "foundation/views/testing/ScreenPicture.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/testing/UITestHost.h"

namespace qv {
namespace {

using testing::AdTestContext;
namespace ui = platform::ui;

// A small post-call screen: a scroll view holding the feed's place, which asks for the feed
// when its view loads.
class PostCallHost : public ui::ViewController {
public:
    explicit PostCallHost(std::shared_ptr<TaboolaManager> manager) : manager_(std::move(manager)) {}
    void viewDidLoad() override {
        scrollView = std::make_shared<ui::ScrollView>();
        view()->addSubview(scrollView);
        UIView::pinToSuperview(*scrollView);
        adView = std::make_shared<ui::View>(ui::Rect{0, 0, 390, 400});
        adView->setAccessibilityIdentifier("postcall.feedPlace");
        scrollView->addSubview(adView);
        // Comes last because the feed is pinned to adView and the page takes the scroll view, so
        // both must exist by now.
        manager_->loadFeed(adView, scrollView);
    }
    std::shared_ptr<ui::ScrollView> scrollView;
    std::shared_ptr<ui::View> adView;

private:
    std::shared_ptr<TaboolaManager> manager_;
};

// Starts with a profile that has ads and a manager, but without banner handlers; a test that reads
// reports calls withHandlers first.
class PostCallFeed : public ::testing::Test {
protected:
    void SetUp() override {
        ads.setProfile("hr=true;hn=true");
        sdk.script->fallback = {platform::adsdk::AdSdkOutcome::noAnswer};  // the tests play the network
        // One manager serves the whole test, so a second screen meets the page, unit and attempt
        // flag left by the first.
        manager = TaboolaManager::make(ads.context, sdk);
    }
    void withHandlers() {
        ads.installHandlers();
        ads.stream.makeReady();
    }
    std::shared_ptr<PostCallHost> showScreen() {
        auto screen = std::make_shared<PostCallHost>(manager);
        // Keeps the window of every screen shown, so an earlier screen is not dropped when a later
        // one appears.
        windows.push_back(host.show(screen));
        return screen;
    }

    AdTestContext ads;
    ui::testing::UITestHost host{ads.rt};
    platform::adsdk::ContentFeedSdk sdk{ads.rt.clock};
    std::shared_ptr<TaboolaManager> manager;
    std::vector<std::shared_ptr<ui::Window>> windows;
};

TEST_F(PostCallFeed, SetsTheNetworkUpOnceAndPlacesAUnitForAccountsWithAds) {
    withHandlers();
    // make has already initialized the SDK in SetUp; no screen has been shown at this point.
    EXPECT_EQ(sdk.initializations, 1);
    EXPECT_EQ(sdk.publisherName, "vormelian-app-ios");
    auto screen = showScreen();
    const auto& unit = manager->feedUnit();
    ASSERT_TRUE(unit);
    EXPECT_EQ(unit->superview(), screen->adView);
    EXPECT_EQ(unit->placement(), "in app feed");
    EXPECT_EQ(unit->mode(), "alternating-thumbnails-a");
    EXPECT_EQ(unit->fetches(), 1);
    EXPECT_TRUE(unit->progressBarEnabled());
    EXPECT_EQ(manager->classicPage()->pageType, "article");
    EXPECT_EQ(manager->classicPage()->scrollView.lock(), screen->scrollView);
    EXPECT_TRUE(manager->classicPage()->extraProperties.empty());  // light style
    unit->deliverLoaded();
    host.settle();
    qv::testing::screenPicture(*screen->view(), "postcall-feed");
    // The logger's vendor and placement number 3 come out in the written report as this vendor
    // text and "bottom".
    EXPECT_EQ(ads.reported("vendor").back(), "postcall_taboola_notiers");
    EXPECT_EQ(ads.reported("placement").back(), "bottom");
    EXPECT_EQ(ads.reported("cycle_time").back(), "0.0");
}

TEST_F(PostCallFeed, NothingForAnAccountWithoutAdsOrWithoutAProfile) {
    withHandlers();
    struct Case {
        const char* what;
        std::optional<std::string> profile;
    };
    // These cases must run before the one that does load: loadFeed returns early without clearing
    // feedUnit, so a unit from an earlier screen would still be there.
    for (const Case& c : {Case{"no profile", std::nullopt}, Case{"no ads", "hr=false;hn=false"}}) {
        if (c.profile) {
            ads.setProfile(*c.profile);
        } else {
            ads.profile = nullptr;
        }
        auto screen = showScreen();
        EXPECT_FALSE(manager->feedUnit()) << c.what;
        EXPECT_TRUE(screen->adView->subviews().empty()) << c.what;
        EXPECT_TRUE(ads.reported().empty()) << c.what;
    }
    ads.setProfile("hr=false;hn=true");  // native ads alone are enough
    showScreen();
    EXPECT_TRUE(manager->feedUnit());
}

TEST_F(PostCallFeed, DarkModeOnlyInTheDarkStyle) {
    host.app.setInterfaceStyle(ui::InterfaceStyle::Dark);
    // No handlers are installed here, and the page is built all the same: only the reports depend
    // on them.
    showScreen();
    EXPECT_EQ(manager->classicPage()->extraProperties, (std::map<std::string, std::string>{{"darkMode", "true"}}));
    host.app.setInterfaceStyle(ui::InterfaceStyle::Light);
    showScreen();
    // The second screen gets a page of its own, so the dark entry of the first does not carry
    // over.
    EXPECT_TRUE(manager->classicPage()->extraProperties.empty());
}

TEST_F(PostCallFeed, NumbersAttemptsOnceForTheRunUnderOneId) {
    showScreen();  // no ad world yet: dropped, and the next attempt is still the first
    EXPECT_TRUE(manager->logger().isFirstAttempt());
    withHandlers();
    showScreen();
    showScreen();
    // Three screens give two reports: the first was dropped before the flag was cleared, the
    // second is numbered first and the third next.
    EXPECT_EQ(ads.reported(), (std::vector<std::string>{"sdk_first_attempt", "sdk_next_attempt"}));
    const auto ids = ads.reported("request_uuid");
    // The id is made with the logger and not per attempt, so both reports carry it.
    EXPECT_EQ(ids[0], ids[1]);
    EXPECT_EQ(ids[0], *manager->logger().adUUID().serialize());
}

TEST_F(PostCallFeed, ReportsLoadsResizesFailuresAndClicks) {
    withHandlers();
    showScreen();
    auto unit = manager->feedUnit();
    unit->deliverLoaded(600);
    unit->deliverResize(800);
    unit->deliverResize(900);
    unit->deliverFailure("no content");
    EXPECT_TRUE(unit->deliverItemClick("item-1", "https://example.test/story", false));
    // One load and two resizes give three sdk_load entries, and the failure and the click add one
    // each after the first attempt.
    EXPECT_EQ(ads.reported(), (std::vector<std::string>{"sdk_first_attempt", "sdk_load", "sdk_load", "sdk_load",
                                                        "sdk_fail", "click"}));
}

// The network answers a fetch by itself, as it is scripted to: later or at once, with content
// or without.
TEST_F(PostCallFeed, TheNetworkAnswersEachFetchAsScripted) {
    using platform::adsdk::AdSdkOutcome;
    using namespace std::chrono_literals;
    withHandlers();
    struct Case {
        AdSdkOutcome outcome;
        std::chrono::milliseconds after;
        const char* answer;
        std::size_t rows;
    };
    for (const Case& c : {Case{AdSdkOutcome::fill, 100ms, "sdk_load", 3}, Case{AdSdkOutcome::fill, 0ms, "sdk_load", 3},
                          Case{AdSdkOutcome::noFill, 100ms, "sdk_fail", 0}, Case{AdSdkOutcome::error, 0ms, "sdk_fail", 0}}) {
        const auto label = std::string(c.answer) + " after " + std::to_string(c.after.count()) + "ms";
        sdk.script->fallback = {c.outcome, c.after};
        // Empties the list of new reports, so the count of two below belongs to this case alone.
        ads.newReports();
        showScreen();
        // Covers both delays used above: an answer after 100ms has just arrived, one after 0ms
        // long since.
        ads.rt.advanceBy(100ms);
        const auto reports = ads.newReports();
        // One report is the attempt and the other the answer; the check counts the answer and
        // leaves their order open.
        ASSERT_EQ(reports.size(), 2U) << label;
        EXPECT_EQ(std::count(reports.begin(), reports.end(), c.answer), 1) << label;
        // A fill puts three rows into the unit; a failed fetch, whether noFill or error, leaves it
        // empty.
        EXPECT_EQ(manager->feedUnit()->subviews().size(), c.rows) << label;
    }
    EXPECT_EQ(sdk.script->recordsOf("fetch").back().passed,
              (std::map<std::string, std::string>{{"placement", "in app feed"}, {"mode", "alternating-thumbnails-a"}}));
}

TEST_F(PostCallFeed, ANewScreenReplacesThePageAndTheUnit) {
    showScreen();
    // Held weakly so that the test itself does not keep the page alive; expiry then shows that the
    // manager let go of it.
    const std::weak_ptr<platform::adsdk::ContentFeedPage> firstPage = manager->classicPage();
    auto second = showScreen();
    EXPECT_TRUE(firstPage.expired());
    EXPECT_EQ(manager->feedUnit()->superview(), second->adView);
}

}  // namespace
}  // namespace qv
