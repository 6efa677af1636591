/*
 * Drives the adapter end to end with a fake stream, a scripted renderer and a clock moved by hand.
 * A typical test asks through nextAd, feeds the reply as XML, advances 50 ms so the creative is
 * ready, then checks the two banner lists and the reports. newReports hands over what came since
 * its last call, so tests also call it just to clear the slate.
 */
#include "ads/banner/BannerAdS2SPartnerAdapter.h"

#include <gtest/gtest.h>

#include "ads/banner/BannerAdViewManager.h"
#include "ads/testing/AdTestContext.h"
#include "ads/testing/DrawnTestAd.h"
#include "ads/testing/TestBannerHolder.h"
#include "foundation/views/testing/ScreenPicture.h"
#include "platform/ui/Label.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using platform::adsdk::AdSdkOutcome;
using platform::adsdk::MraidRenderer;
using platform::adsdk::MraidView;
using testing::AdTestContext;
using testing::TestBannerHolder;

constexpr BannerAdPlacement kBottom = BannerAdPlacement::bottom;

// The creative is escaped, as it travels as the element's text. All replies carry the same id, so
// tests tell banners apart by vendor or by pointer.
std::string reply(std::string_view vendor, std::string_view rawECPM = "1.5", std::string_view type = "result") {
    return "<ad type=\"" + std::string(type) + "\" vendor=\"" + std::string(vendor) +
           "\" id=\"0A1B2C3D-0000-4000-8000-00000000AB01\" expires-in=\"45\" raw-eCPM=\"" + std::string(rawECPM) +
           "\">&lt;div&gt;ad&lt;/div&gt;</ad>";
}

class S2SAdapter : public ::testing::Test {
protected:
    void SetUp() override {
        ads.installHandlers();
        ads.stream.makeReady();
        ads.userAgent = "Mozilla/5.0 (Test)";
        BannerAdPartnerConfiguration config;
        config.placements = kBottom;
        config.partnerID = AdPartnerID::s2s;
        // With this cycle time, the default raw eCPM of 1.5 comes to 0.05 per second.
        config.cycleTime = 30;
        config.cooldown = 1;
        config.logVendor = "cm1_s2s";
        // Creatives succeed 50 ms after the view is made, hence the 50 ms steps in the tests.
        renderer.script.fallback = {AdSdkOutcome::fill, 50ms};
        adapter = BannerAdS2SPartnerAdapter::make(
            ads.context,
            {renderer, ads.stream.stream, [] { return int64_t{2}; }, [this](const std::string& url) { opened.push_back(url); }},
            {config});
        // Clears the adapter's own start report.
        ads.newReports();
    }
    // Asks for a banner and answers the request with `xml`.
    void requestAndAnswer(const std::string& xml) {
        // The ad returned is ignored; the call is made for the request it sets off. With a usable
        // banner queued no request goes out, and the reply fed next would be dropped.
        adapter->nextAd(kBottom);
        ads.stream.feed(xml);
    }
    // A fresh request even though a usable banner is queued.
    void askAgain() {
        // Starts the state machine directly, which goes round requestIfNeeded's check for a ready
        // banner.
        adapter->stateMachine().reset();
        adapter->stateMachine().start(kBottom, [weak = std::weak_ptr(adapter)] {
            if (auto self = weak.lock()) self->sendRequest();
        });
    }
    std::size_t requestsSent() const {
        std::size_t count = 0;
        // The comparison adds one for each request and nothing for other messages on the stream.
        for (const auto& text : ads.stream.sent()) count += text.find("type=\"request\"") != std::string::npos;
        return count;
    }

    AdTestContext ads;
    MraidRenderer renderer{ads.rt.clock};
    std::shared_ptr<BannerAdS2SPartnerAdapter> adapter;
    std::vector<std::string> opened;
};

TEST_F(S2SAdapter, AsksAboveTheFloorTimesTheCycleTime) {
    struct Case {
        float floor;
        std::string range;  // empty: no range attribute
    };
    // 0.05 times 30 gives the 1.5 in the range; a floor of 0 sends no range at all.
    for (const Case& c : {Case{0.05F, "eCPM-range=\"1.5-\""}, Case{0, ""}}) {
        ads.state.setBannerAdPriceFloor(c.floor);
        // Drops the request left unanswered by the case before, which would otherwise stop nextAd
        // from asking.
        adapter->stateMachine().reset();
        adapter->nextAd(kBottom);
        const auto sent = ads.stream.lastSent();
        ASSERT_NE(sent.find("type=\"request\""), std::string::npos) << sent;
        EXPECT_EQ(sent.find("eCPM-range") != std::string::npos, !c.range.empty()) << sent;
        if (!c.range.empty()) {
            EXPECT_NE(sent.find(c.range), std::string::npos) << sent;
        }
    }
}

TEST_F(S2SAdapter, TakesAReplyOnlyWhileARequestIsOutstanding) {
    ads.stream.feed(reply("acme"));  // nothing asked
    EXPECT_TRUE(adapter->pendingAds().empty());
    EXPECT_FALSE(adapter->stateMachine().running());
    EXPECT_TRUE(ads.newReports().empty());

    requestAndAnswer(reply("acme"));
    ASSERT_EQ(adapter->pendingAds().size(), 1u);
    EXPECT_FLOAT_EQ(adapter->pendingAds()[0]->normalizedECPM(), 1.5F / 30);  // priced with the request's entry
    EXPECT_EQ(adapter->pendingAds()[0]->logString(), "cm1_s2s_acme");
    // The first report comes from the request, the second from the reply.
    EXPECT_EQ(ads.newReports(), (std::vector<std::string>{"sdk_first_attempt", "sdk_load"}));
    EXPECT_FALSE(adapter->stateMachine().running());

    ads.stream.feed(reply("other"));  // a second answer to the same request
    EXPECT_EQ(adapter->pendingAds().size(), 1u);
    EXPECT_TRUE(ads.newReports().empty());
}

TEST_F(S2SAdapter, ABadReplyFailsTheRequestOnce) {
    // In turn: a type in the wrong case, a price that is not a number, a negative price, and an
    // error element with no other attributes.
    for (const auto& bad : {reply("acme", "1.5", "Result"), reply("acme", "nan"), reply("acme", "-1"),
                            std::string("<ad type=\"error\"/>")}) {
        // Ends the cool-down left by the previous bad reply so that the next request can go out.
        adapter->stateMachine().reset();
        requestAndAnswer(bad);
        EXPECT_TRUE(adapter->pendingAds().empty()) << bad;
        EXPECT_TRUE(adapter->stateMachine().isCoolingDown()) << bad;  // requestFailed ran
        EXPECT_FALSE(adapter->stateMachine().isRequesting()) << bad;
    }
}

TEST_F(S2SAdapter, ANewerReplyOfTheSameVendorDiscardsTheOlderBanner) {
    requestAndAnswer(reply("acme", "1.5"));
    ads.rt.advanceBy(50ms);  // rendered: queued
    ASSERT_EQ(adapter->queuedAds().size(), 1u);
    const auto first = adapter->queuedAds()[0];
    // With no run under way, only the queued banner can hold back the request below.
    adapter->stateMachine().reset();
    ads.newReports();
    adapter->requestIfNeeded(kBottom);  // a usable banner is queued: nothing asked
    EXPECT_EQ(requestsSent(), 1u);
    askAgain();
    ads.stream.feed(reply("acme", "3"));
    // The discard comes before the load because handleResponse clears the vendor's older banners
    // before it reports the new one.
    EXPECT_EQ(ads.newReports(), (std::vector<std::string>{"sdk_first_attempt", "sdk_discard", "sdk_load"}));
    EXPECT_TRUE(adapter->queuedAds().empty());
    ASSERT_EQ(adapter->pendingAds().size(), 1u);
    // `first` keeps the old banner alive, so the new one cannot have reused its address.
    EXPECT_NE(adapter->pendingAds()[0], first);
}

TEST_F(S2SAdapter, ACallbackForAViewStillBeingBuiltIsHandledATenthOfASecondLater) {
    struct Case {
        AdSdkOutcome outcome;
        std::size_t queued;
        std::vector<std::string> reports;
    };
    for (const Case& c : {Case{AdSdkOutcome::fill, 1, {}}, Case{AdSdkOutcome::error, 0, {"render-failed"}}}) {
        adapter->stop();
        // A fresh adapter for each case, here with the built-in configuration and an empty
        // openBrowser function.
        adapter = BannerAdS2SPartnerAdapter::make(
            ads.context, {renderer, ads.stream.stream, [] { return int64_t{2}; }, {}},
            {BannerAdS2SPartnerAdapter::builtInConfiguration(false)});
        renderer.script.fallback = {c.outcome, 0ms};  // the renderer answers within its create call
        // The built-in configuration covers bottomOnly, not the plain bottom placement the fixture
        // asks with.
        adapter->nextAd(BannerAdPlacement::bottomOnly);
        ads.stream.feed(reply("acme"));
        ads.newReports();
        ASSERT_EQ(adapter->pendingAds().size(), 1u);
        // The deferral is 100 ms: at 99 the callback has not been acted on, and one more
        // millisecond settles it.
        ads.rt.advanceBy(99ms);
        EXPECT_EQ(adapter->pendingAds().size(), 1u);
        ads.rt.advanceBy(1ms);
        EXPECT_TRUE(adapter->pendingAds().empty());
        // Success moves the banner to the queue without a report; failure leaves both lists empty
        // and reports it.
        EXPECT_EQ(adapter->queuedAds().size(), c.queued);
        EXPECT_EQ(ads.newReports(), c.reports);
    }
}

TEST_F(S2SAdapter, AServedBannerBecomesViewableASecondLaterAndDeclaresNoPhoneFeatures) {
    requestAndAnswer(reply("acme"));
    ads.rt.advanceBy(50ms);
    auto banner = adapter->nextAd(kBottom);
    ASSERT_TRUE(banner);
    adapter->didServe(banner);
    EXPECT_TRUE(adapter->queuedAds().empty());
    auto view = std::dynamic_pointer_cast<MraidView>(banner->view());
    ASSERT_TRUE(view);
    // Stops one millisecond short of kViewableDelay to show that the view does not become viewable
    // early.
    ads.rt.advanceBy(999ms);
    EXPECT_FALSE(view->isViewable());
    ads.rt.advanceBy(1ms);
    EXPECT_TRUE(view->isViewable());
    EXPECT_TRUE(view->supportedFeatures().empty());
    // Checked on both sides: what the view says it supports and what was passed to the renderer's
    // create call.
    EXPECT_EQ(renderer.script.recordsOf("create").at(0).passed.at("features"), "");
    // The entities of the reply have been decoded by the time the creative reaches the view.
    EXPECT_EQ(view->html(), "<div>ad</div>");
}

// The renderer draws the creative once it is ready, as a test ad named for the driver; one that
// fails stays blank. The shown banner's picture is the drawn creative at its size.
TEST_F(S2SAdapter, TheReadyCreativeIsDrawnAndShown) {
    auto manager = BannerAdViewManager::make(ads.context);
    ads.context.setViewManager(manager);
    auto holder = std::make_shared<TestBannerHolder>();
    manager->useNewBannerHolderVC(holder);
    requestAndAnswer(reply("acme"));
    auto view = renderer.views.empty() ? nullptr : renderer.views.back().lock();
    ASSERT_TRUE(view);
    EXPECT_EQ(view->accessibilityIdentifier(), "");  // not ready yet
    EXPECT_TRUE(view->subviews().empty());
    ads.rt.advanceBy(50ms);
    auto banner = adapter->nextAd(kBottom);
    ASSERT_TRUE(banner);
    ASSERT_EQ(banner->view(), view);
    EXPECT_EQ(view->accessibilityIdentifier(), "s2s.banner");
    ASSERT_EQ(view->subviews().size(), 1U);
    const auto text = std::dynamic_pointer_cast<platform::ui::Label>(view->subviews().front());
    ASSERT_TRUE(text);
    EXPECT_EQ(text->text(), std::optional<std::string>("Server-to-server test ad"));

    adapter->didServe(banner);
    manager->show(banner);
    const auto container = holder->adBannerHolderView();
    ASSERT_EQ(view->superview(), container);
    // The container is wider than the banner, so centring shows: (390 - 320) / 2 puts the left
    // edge at 35.
    container->setFrame({0, 0, 390, 50});
    container->setBackgroundColor(platform::ui::Color::white());
    const auto picture = qv::testing::screenPicture(*container, "s2s-banner");
    EXPECT_EQ(view->frame(), (platform::ui::Rect{35, 0, 320, 50}));
    EXPECT_TRUE(qv::testing::showsTestAd(picture, view->frame()));

    // A creative that fails is never drawn.
    adapter->stateMachine().reset();
    renderer.script.fallback = {AdSdkOutcome::error, 50ms};
    requestAndAnswer(reply("broken"));
    auto failed = renderer.views.back().lock();
    ASSERT_TRUE(failed);
    ASSERT_NE(failed, view);
    ads.rt.advanceBy(50ms);
    EXPECT_EQ(failed->accessibilityIdentifier(), "");
    EXPECT_TRUE(failed->subviews().empty());
}

TEST_F(S2SAdapter, ClicksAndOpensOnlyWebLinksOfATappedBanner) {
    enum class Act { expand, navigate, openBrowser };
    struct Case {
        bool tapped;
        Act act;
        std::optional<std::string> url;
        std::vector<std::string> reports;
        std::vector<std::string> opened;
    };
    // Without a tap the click still counts but nothing opens. Phone and message links count as
    // clicks through navigate, whereas openBrowser drops an ftp link before any click. The scheme
    // is matched without regard to case, and the link is passed on as written.
    const Case cases[] = {
        {false, Act::navigate, "https://shop.example/", {"click", "sdk_auto_open"}, {}},
        {true, Act::navigate, "https://shop.example/", {"click"}, {"https://shop.example/"}},
        {true, Act::navigate, "HTTP://shop.example/", {"click"}, {"HTTP://shop.example/"}},
        {true, Act::navigate, "tel:+15550100", {"click"}, {}},
        {true, Act::navigate, "sms:+15550100", {"click"}, {}},
        {true, Act::navigate, std::nullopt, {}, {}},
        {true, Act::openBrowser, "https://shop.example/a b", {"click"}, {"https://shop.example/a%20b"}},
        {true, Act::openBrowser, "ftp://shop.example/", {}, {}},
        {true, Act::openBrowser, std::nullopt, {}, {}},
        {true, Act::expand, std::nullopt, {"click"}, {}},
    };
    auto manager = BannerAdViewManager::make(ads.context);
    ads.context.setViewManager(manager);
    auto holder = std::make_shared<TestBannerHolder>();
    manager->useNewBannerHolderVC(holder);
    int index = 0;
    for (const Case& c : cases) {
        // The previous case's didServe left a replacement request open.
        adapter->stateMachine().reset();
        requestAndAnswer(reply("vendor" + std::to_string(index)));
        ads.rt.advanceBy(50ms);
        auto banner = adapter->nextAd(kBottom);
        ASSERT_TRUE(banner) << index;
        // Needed for the openBrowser cases, which act on the view served last.
        adapter->didServe(banner);
        manager->show(banner);
        // The tap goes through the view's own gesture recognizer, so the manager records the
        // tapped ad that creativeOpened compares with.
        if (c.tapped) manager->tapReceived(*banner->view()->gestureRecognizers().front());
        opened.clear();
        // Clears the reports of loading, serving and tapping, leaving those of the act itself.
        ads.newReports();
        auto view = std::dynamic_pointer_cast<MraidView>(banner->view());
        switch (c.act) {
            case Act::expand: view->expand(); view->expand(); break;  // the second is no new click
            case Act::navigate: view->navigate(c.url); break;
            case Act::openBrowser: view->openBrowser(c.url); break;
        }
        EXPECT_EQ(ads.newReports(), c.reports) << index;
        EXPECT_EQ(opened, c.opened) << index;
        ++index;
    }
}

TEST_F(S2SAdapter, TheBannerOnScreenOutlivesItsExpiryOthersAreDropped) {
    auto manager = BannerAdViewManager::make(ads.context);
    ads.context.setViewManager(manager);
    manager->useNewBannerHolderVC(std::make_shared<TestBannerHolder>());
    requestAndAnswer(reply("onscreen"));
    ads.rt.advanceBy(50ms);
    auto shown = adapter->nextAd(kBottom);
    ASSERT_TRUE(shown);
    // Shown without didServe, so the banner is still queued when the expiry check runs and only
    // being on screen can save it.
    manager->show(shown);
    // A plain nextAd would ask for nothing while the first banner is usable.
    askAgain();
    // Another vendor, as a second reply from the same one would discard the banner on screen.
    ads.stream.feed(reply("waiting"));
    ads.rt.advanceBy(50ms);
    ASSERT_EQ(adapter->queuedAds().size(), 2u);
    ads.newReports();
    ads.rt.advanceBy(60s);  // both lifetimes (16-45 s) are over; the check runs at 60 s
    ASSERT_EQ(adapter->queuedAds().size(), 1u);
    EXPECT_EQ(adapter->queuedAds()[0], shown);
    // A single expiry report: the banner on screen is passed over without one.
    EXPECT_EQ(ads.newReports(), (std::vector<std::string>{"sdk_expire"}));
}

}  // namespace
}  // namespace qv
