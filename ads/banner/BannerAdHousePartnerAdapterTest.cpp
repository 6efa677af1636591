/*
 * Exercises the house adapter in a test context whose profile and clock the tests move by hand.
 * SetUp() builds an adapter with one configuration and with routing that writes dismissals and
 * opened offers into a list, so the effect of a tap can be read as strings. The tests then update
 * the profile, advance the clock, serve, tap or stop, and compare the rotation, the reports, the
 * drawn pixels and that list with exact values.
 */
#include "ads/banner/BannerAdHousePartnerAdapter.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "ads/banner/BannerAdViewManager.h"
#include "ads/testing/AdTestContext.h"
#include "ads/testing/TestBannerHolder.h"
#include "foundation/views/testing/ScreenPicture.h"
#include "session/VCardStanzaHandler.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using testing::AdTestContext;
using testing::TestBannerHolder;

class HouseAds : public ::testing::Test {
protected:
    // The group names plus and unlimited are the ones the rotation test puts in its stanza. The
    // adapter gets its own copy of routing, so changing the member after make() would not reach
    // it.
    void SetUp() override {
        ads.installHandlers();
        ads.stream.makeReady();
        ads.configure("iap.group.vormelian-plus=plus\niap.group.unlimited-calls=unlimited\n");
        manager = BannerAdViewManager::make(ads.context);
        // Holders are told apart by address, so one that is neither inCall nor postCall counts as
        // an ordinary screen.
        routing.isInCallScreen = [this](const BannerAdHolderVCProtocol& h) { return &h == inCall.get(); };
        routing.isPostCallScreen = [this](const BannerAdHolderVCProtocol& h) { return &h == postCall.get(); };
        routing.dismissPostCallScreen = [this](const BannerAdHolderVCProtocol&) { opened.push_back("dismiss"); };
        routing.isShowingOffer = [](HouseAdOffer, const BannerAdHolderVCProtocol&) { return false; };
        routing.openOffer = [this](HouseAdOffer offer) { opened.push_back(std::to_string(static_cast<int>(offer))); };
        adapter = BannerAdHousePartnerAdapter::make(ads.context, routing, {builtInHouseConfiguration(false)});
    }
    // The offers in rotation, by tag.
    std::vector<int> rotation() {
        std::vector<int> tags;
        for (const auto& view : adapter->viewOwner()->views()) tags.push_back(view->tag());
        return tags;
    }
    // Offer tags start at 0, so -1 can stand for no view on show.
    int shownTag() { return adapter->viewOwner()->curView() ? adapter->viewOwner()->curView()->tag() : -1; }
    // The profile is set before the post, because rebuildViews() reads it from the context while
    // handling the notification.
    void vcardUpdated(std::string_view attributes) {
        ads.setProfile(attributes);
        ads.rt.center.post(VCardStanzaHandler::kVCardUpdatedNotification);
    }
    // Goes straight to the handler, past the gesture recognizer.
    void tap() { adapter->handleTap(); }

    AdTestContext ads;
    std::shared_ptr<BannerAdViewManager> manager;
    HouseAdRouting routing;
    std::shared_ptr<BannerAdHousePartnerAdapter> adapter;
    std::shared_ptr<TestBannerHolder> inCall = std::make_shared<TestBannerHolder>(4);
    std::shared_ptr<TestBannerHolder> postCall = std::make_shared<TestBannerHolder>(3);
    std::vector<std::string> opened;
};

TEST_F(HouseAds, ABannerIsReadyAtOnceAndTheNextAfterEachServe) {
    EXPECT_EQ(ads.newReports(), std::vector<std::string>{"adapter_start"});
    auto first = adapter->nextAd(BannerAdPlacement::middle);  // the place is not looked at
    ASSERT_TRUE(first);
    // 7 is the raw value of bottom and inCall combined.
    EXPECT_EQ(first->allowedPlacements().rawValue, 7);
    EXPECT_EQ(first->expirationDate(), platform::Clock::TimePoint::max());
    EXPECT_EQ(ads.newReports(), (std::vector<std::string>{"sdk_first_attempt", "sdk_load"}));
    adapter->didServe(first);
    auto second = adapter->nextAd(BannerAdPlacement::bottom);
    ASSERT_TRUE(second);
    // A new request brings a new uuid, while the view stays the adapter's one main view.
    EXPECT_NE(second->uuid(), first->uuid());
    EXPECT_EQ(second->view(), first->view());
    EXPECT_EQ(adapter->servedAdCount(), 1);
}

TEST_F(HouseAds, TheRotationFollowsTheSubscriptions) {
    // No view owner exists yet to hear this notification; nextAd() creates it, and its first
    // rebuild reads the profile.
    vcardUpdated("did=1");
    adapter->nextAd(BannerAdPlacement::bottom);
    EXPECT_EQ(rotation(), (std::vector<int>{0, 3, 1, 2}));

    auto subscribed = ZRStanza::initWithName("sip-vCard");
    auto subs = ZRStanza::initWithName("subs");
    for (const char* group : {"plus", "unlimited"}) {
        auto sub = ZRStanza::initWithName("sub");
        // The id differs from the group name, so a match shows that the group is what gets
        // compared.
        sub->addAttributeNamed("id", std::string("id.") + group);
        sub->addAttributeNamed("g", std::string(group));
        subs->addChild(sub);
    }
    subscribed->addChild(subs);
    ads.profile = XmppVCardInfo::initWithStanza(subscribed);
    ads.rt.center.post(VCardStanzaHandler::kVCardUpdatedNotification);
    EXPECT_EQ(rotation(), (std::vector<int>{0, 3}));
    std::vector<int> shown;
    // The tag is read before the clock moves: 0 at the start, 3 after 8 seconds, 0 after 16. The
    // third step leaves tag 3 on show, so the return to 0 below is a real change.
    for (int i = 0; i < 3; ++i) {
        shown.push_back(shownTag());
        ads.rt.advanceBy(8s);
    }
    EXPECT_EQ(shown, (std::vector<int>{0, 3, 0}));

    vcardUpdated("did=1");  // no subscriptions now: the rotation restarts at ad removal
    // Seven seconds fall just short of the interval and one more completes it. Were the earlier
    // timer still running as well, two steps would land on that second and the tag would be 1, not
    // 3.
    ads.rt.advanceBy(7s);
    EXPECT_EQ(shownTag(), 0);
    ads.rt.advanceBy(1s);
    EXPECT_EQ(shownTag(), 3);
}

// A house banner draws its offer: the banner place shows the offer's text on its ground, also
// when the banner is made before the account's profile is known (ad removal is on show then).
TEST_F(HouseAds, TheBannerDrawsTheOfferOnShow) {
    for (const bool profileKnown : {true, false}) {
        SCOPED_TRACE(profileKnown ? "profile known" : "before the profile");
        // Cleared before the adapter is made, so the profile of the first pass does not leak into
        // the second.
        ads.profile = nullptr;
        adapter = BannerAdHousePartnerAdapter::make(ads.context, routing, {builtInHouseConfiguration(false)});
        if (profileKnown) vcardUpdated("did=1");
        auto banner = adapter->nextAd(BannerAdPlacement::bottom);
        ASSERT_TRUE(banner);
        manager->useNewBannerHolderVC(postCall);
        manager->show(banner);
        const auto container = postCall->adBannerHolderView();
        container->setFrame({0, 0, 390, 50});
        container->setBackgroundColor(platform::ui::Color::white());
        const auto picture = qv::testing::screenPicture(*container, "house-banner");
        ASSERT_EQ(banner->view()->frame().size(), (platform::ui::Size{320, 50}));
        const auto offer = adapter->viewOwner()->curView();
        ASSERT_TRUE(offer);
        EXPECT_EQ(offer->accessibilityIdentifier(), "house.noAds");
        EXPECT_EQ(offer->frame().size(), (platform::ui::Size{320, 50}));
        // The offer's ground inside the banner, white outside it, and its text over the ground.
        const auto ground = [&](uint32_t x, uint32_t y) {
            // The picture has two pixels per point, hence the doubled coordinates.
            const uint8_t* pixel = picture.pixelAt(2 * x, 2 * y);
            auto near = [](uint8_t value, int expected) { return std::abs(int(value) - expected) <= 1; };
            // The ad removal colour 0.12, 0.47, 0.85 times 255 is 30.6, 119.85, 216.75, which
            // rounds to these values; near() allows one step either way.
            return near(pixel[0], 31) && near(pixel[1], 120) && near(pixel[2], 217);
        };
        // The banner covers 320 of the container's 390 points, leaving 35 on each side when
        // centred, so x 20 falls outside it and 40 and 350 inside.
        EXPECT_FALSE(ground(20, 5));
        EXPECT_TRUE(ground(40, 5));
        EXPECT_TRUE(ground(350, 45));
        int text = 0;
        // Scans the middle row in the green channel, where the ground is about 120 and white text
        // 255, so a value above 200 belongs to the text.
        for (uint32_t x = 40; x < 350; ++x) text += picture.pixelAt(2 * x, 2 * 25)[1] > 200 ? 1 : 0;
        EXPECT_GT(text, 5);
        // Once the profile is there the offers rotate, one at a time.
        if (!profileKnown) vcardUpdated("did=1");
        // In the pass without a profile the rotation timer starts only with the update just
        // posted; in the other it has run since the view owner was made. Either way one interval
        // leads from tag 0 to 3.
        ads.rt.advanceBy(8s);
        EXPECT_EQ(shownTag(), 3);
        int visible = 0;
        for (const auto& view : banner->view()->subviews()) visible += view->isHidden() ? 0 : 1;
        EXPECT_EQ(visible, 1);
        manager->show(nullptr);
    }
}

TEST_F(HouseAds, TapsReportOneClickAndOpenTheOfferOnShow) {
    vcardUpdated("did=1");
    auto banner = adapter->nextAd(BannerAdPlacement::bottom);
    auto holder = std::make_shared<TestBannerHolder>(3);
    manager->useNewBannerHolderVC(holder);
    // Discards the reports from making the banner, so the next call returns only those of the
    // taps.
    ads.newReports();
    tap();
    tap();
    EXPECT_EQ(ads.newReports(), std::vector<std::string>{"click"});
    EXPECT_EQ(opened, (std::vector<std::string>{"0", "0"}));

    opened.clear();
    manager->useNewBannerHolderVC(inCall);
    tap();
    EXPECT_TRUE(opened.empty());
    manager->useNewBannerHolderVC(postCall);
    // Moves the rotation on to tag 3, so the tap has to dismiss the post-call screen and then open
    // that offer.
    ads.rt.advanceBy(8s);
    tap();
    EXPECT_EQ(opened, (std::vector<std::string>{"dismiss", "3"}));
}

TEST_F(HouseAds, StopReportsATapThatNeverBecameAClick) {
    auto banner = adapter->nextAd(BannerAdPlacement::bottom);
    // Set by hand, since tap() would run handleTap() and mark the click as reported.
    banner->tracker().tapDetected = true;
    ads.newReports();
    adapter->stop();
    // No stop report is expected: making the banner has reset the state machine, so stop() finds
    // no current configuration.
    EXPECT_EQ(ads.newReports(), std::vector<std::string>{"unreported_click"});
    EXPECT_FALSE(adapter->houseAd());
    adapter->stop();
    EXPECT_TRUE(ads.newReports().empty());
}

}  // namespace
}  // namespace qv
