/*
 * Checks the banner layout, the timing of impressions, changes of holder, taps and the debug label
 * against a test context with a clock the tests advance by hand. Most tests build a manager, give
 * it a holder, show a SizedBanner and then read the constraints on the views or the reports
 * gathered since the last read. Reading the reports also empties them, so each expectation covers
 * only what happened after the previous one. Holders and banners are kept in local shared pointers
 * where a test needs them later, since the manager holds its holder weakly.
 */
#include "ads/banner/BannerAdViewManager.h"

#include <gtest/gtest.h>

#include <functional>

#include "ads/banner/BannerAdHousePartnerAdapter.h"
#include "ads/testing/AdTestContext.h"
#include "ads/testing/TestBannerHolder.h"

namespace qv {
namespace {

using testing::AdTestContext;
using testing::TestBannerHolder;
namespace ui = platform::ui;

// A banner with a size of its own, or none.
class SizedBanner : public BannerAdProtocol {
public:
    // `placements` is a bit mask matched against the holder's placement; the default 3 has the two
    // lowest bits set and so does not match a holder of 4.
    explicit SizedBanner(std::optional<CGSize> size, int64_t placements = 3) : size_(size), placements_(placements) {}
    // With no adapter, show() skips the willShow call, and these tests see only the manager's own
    // work.
    std::shared_ptr<BannerAdPartnerAdapterProtocol> adapter() const override { return nullptr; }
    bool expired() const override { return false; }
    void setExpired(bool) override {}
    const std::string& logString() const override { return vendor_; }
    std::shared_ptr<ui::View> view() const override { return view_; }
    // nullopt makes show() fall back to the placement's size for the device.
    std::optional<CGSize> customSize() const override { return size_; }
    double impressionTime() const override { return 10; }
    platform::Clock::TimePoint expirationDate() const override { return platform::Clock::TimePoint::max(); }
    double expirationInterval() const override { return 60; }
    const ZRUUID& uuid() const override { return uuid_; }
    float normalizedECPM() const override { return 0.1F; }
    BannerAdPlacement allowedPlacements() const override { return placements_; }

private:
    std::optional<CGSize> size_;
    int64_t placements_;
    std::string vendor_ = "v";
    ZRUUID uuid_ = ZRUUID::init();
    std::shared_ptr<ui::View> view_ = std::make_shared<ui::View>();
};

// A missing constraint gives -1, which no expected size equals, so a lost constraint fails the
// comparison instead of crashing on a null pointer.
double constant(const std::vector<ui::ConstraintRef>& constraints, std::string_view identifier) {
    auto found = constraintWithIdentifier(constraints, identifier);
    return found ? found->constant() : -1;
}
// Counts every match, where constraintWithIdentifier() stops at the first, so a constraint left
// over from an earlier show() is noticed.
std::size_t count(const std::vector<ui::ConstraintRef>& constraints, std::string_view identifier) {
    return static_cast<std::size_t>(std::count_if(constraints.begin(), constraints.end(),
                                                  [&](const auto& c) { return c->identifier() == identifier; }));
}

class ViewManager : public ::testing::Test {
protected:
    void SetUp() override {
        ads.installHandlers();
        ads.stream.makeReady();
    }
    AdTestContext ads;
};

// Repeated shows must replace the constraints and not pile them up. The three cases cover a custom
// size, the phone's default size and that size with an inset, where the container's height must be
// 50 + 18 = 68 while the banner itself stays 50 high.
TEST_F(ViewManager, LaysTheBannerOutWithOneSetOfNamedConstraints) {
    struct Case {
        std::optional<CGSize> custom;
        double inset;
        double width;
        double height;
    };
    for (Case c : {Case{CGSize{320, 100}, 0, 320, 100}, Case{std::nullopt, 0, 320, 50}, Case{std::nullopt, 18, 320, 50}}) {
        auto manager = BannerAdViewManager::make(ads.context, [&](const BannerAdHolderVCProtocol&) { return c.inset; });
        auto holder = std::make_shared<TestBannerHolder>();
        manager->useNewBannerHolderVC(holder);
        auto banner = std::make_shared<SizedBanner>(c.custom);
        // The second and third calls find the banner already in place, so they exercise the
        // removal of the old constraints and recogniser.
        for (int i = 0; i < 3; ++i) manager->show(banner);
        const auto container = holder->adBannerHolderView();
        const auto view = banner->view();
        EXPECT_EQ(view->superview(), container);
        EXPECT_EQ(count(view->constraints(), "BannerH"), 1U);
        EXPECT_EQ(count(view->constraints(), "BannerW"), 1U);
        EXPECT_EQ(count(container->constraints(), "HolderH"), 1U);
        EXPECT_EQ(constant(view->constraints(), "BannerW"), c.width);
        EXPECT_EQ(constant(view->constraints(), "BannerH"), c.height);
        EXPECT_EQ(constant(container->constraints(), "HolderH"), c.height + c.inset);
        EXPECT_EQ(container->constraints().size(), 3U);  // centre, bottom (inset above it) and height
        // One recogniser after three shows, because each detach takes it off before show() adds it
        // again.
        EXPECT_EQ(view->gestureRecognizers().size(), 1U);
    }
    // Each case uses a new banner and gives four reports: show and impression for the first call,
    // then show alone for the other two, because the tracker remembers the impression.
    EXPECT_EQ(ads.newReports(), (std::vector<std::string>{"show", "impression_complete", "show", "show", "show",
                                                          "impression_complete", "show", "show", "show",
                                                          "impression_complete", "show", "show"}));
}

// Each case makes the banner invisible in a different way, waits, then undoes it and expects
// exactly one impression. Together they reach the separate exits of isSeen(): no window, a hidden
// or transparent ancestor, an empty visible part and a cover on top.
TEST_F(ViewManager, ReportsTheImpressionOnlyOnceThePersonCanSeeTheBanner) {
    using namespace std::chrono_literals;
    // `hide` runs after the holder is set and before the banner is shown; `reveal` must undo it
    // completely, or the impression never comes.
    struct Case {
        const char* name;
        std::function<void(TestBannerHolder&)> hide;
        std::function<void(TestBannerHolder&)> reveal;
    };
    auto screenView = [](TestBannerHolder& holder) { return holder.window()->rootViewController()->view(); };
    // Spans y 57 to 844, the bottom of the window, and is opaque white. It leaves a strip free at
    // the top, so it hides the banner without covering the whole window.
    auto sheet = std::make_shared<ui::View>(ui::Rect{0, 57, 390, 787});
    sheet->setBackgroundColor(ui::Color::white());
    const Case cases[] = {
        {"not in a window", [](TestBannerHolder& h) { h.takeOffScreen(); },
         [](TestBannerHolder& h) { h.putOnScreen(); }},
        {"hidden", [screenView](TestBannerHolder& h) { screenView(h)->setHidden(true); },
         [screenView](TestBannerHolder& h) { screenView(h)->setHidden(false); }},
        {"transparent", [](TestBannerHolder& h) { h.adBannerHolderView()->setAlpha(0); },
         [](TestBannerHolder& h) { h.adBannerHolderView()->setAlpha(1); }},
        {"below the window", [screenView](TestBannerHolder& h) { screenView(h)->setFrame({0, 900, 390, 844}); },
         [screenView](TestBannerHolder& h) { screenView(h)->setFrame({0, 0, 390, 844}); }},
        {"clipped to nothing", [screenView](TestBannerHolder& h) {
             // Height 0 alone would not hide the banner, since a view that does not clip lets its
             // subviews draw outside it. The clipping can stay on afterwards, because the full
             // frame cuts nothing off.
             screenView(h)->setClipsToBounds(true);
             screenView(h)->setFrame({0, 0, 390, 0});
         },
         [screenView](TestBannerHolder& h) { screenView(h)->setFrame({0, 0, 390, 844}); }},
        // A sheet presented over the holder's screen, as the post-call screen is over the tabs.
        {"under a screen presented over it", [sheet](TestBannerHolder& h) { h.window()->addSubview(sheet); },
         [sheet](TestBannerHolder&) { sheet->removeFromSuperview(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto manager = BannerAdViewManager::make(ads.context);
        auto holder = std::make_shared<TestBannerHolder>();
        manager->useNewBannerHolderVC(holder);
        c.hide(*holder);
        // Drops whatever was reported before the banner is shown.
        ads.newReports();
        auto banner = std::make_shared<SizedBanner>(std::nullopt);
        manager->show(banner);
        // Two seconds are four rounds of the 500 ms check, and all of them must find the banner
        // unseen.
        ads.rt.advanceBy(2s);
        EXPECT_EQ(ads.newReports(), std::vector<std::string>{"show"});
        EXPECT_FALSE(banner->tracker().impressionReported);
        c.reveal(*holder);
        // One interval is enough, as the next round of the pending check finds the banner.
        ads.rt.advanceBy(BannerAdViewManager::kImpressionCheckInterval);
        EXPECT_EQ(ads.newReports(), std::vector<std::string>{"impression_complete"});
        // Seeing the banner cancels the timer, so no second impression follows.
        ads.rt.advanceBy(2s);
        EXPECT_TRUE(ads.newReports().empty());
        // Takes the banner out and leaves no current one, so the case ends with nothing pending.
        manager->show(nullptr);
    }
}

// What lies over a banner without hiding it all: the banner is seen at once.
TEST_F(ViewManager, ABannerDimmedOrPartlyCoveredIsSeen) {
    struct Case {
        const char* name;
        std::function<void(TestBannerHolder&)> overlay;
    };
    // Makes a view with the given frame and background, the two properties by which the cover test
    // judges it.
    auto cover = [](ui::Rect frame, ui::ColorRef colour) {
        auto view = std::make_shared<ui::View>(frame);
        view->setBackgroundColor(std::move(colour));
        return view;
    };
    const Case cases[] = {
        {"under a dimming view", [&](TestBannerHolder& h) {
             // Covers the whole window, but an alpha of 0.4 is below 1, so it does not count as
             // opaque.
             h.window()->addSubview(cover({0, 0, 390, 844}, ui::Color::make(0, 0, 0, 0.4)));
         }},
        {"half under an opaque view", [&](TestBannerHolder& h) {
             // Ends at y 819, 25 above the window's bottom at 844, which is half the height of a
             // 50 high banner. A cover must hide all of the visible part, so the lower half is
             // enough to be seen.
             h.window()->addSubview(cover({0, 0, 390, 819}, ui::Color::white()));
         }},
        {"over an opaque ground", [&](TestBannerHolder& h) {
             auto screen = h.window()->rootViewController()->view();
             // Index 0 places the view before the screen's other subviews. The walk meets it
             // before the banner, and what is drawn earlier cannot hide it.
             screen->insertSubview(cover({0, 0, 390, 844}, ui::Color::white()), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto manager = BannerAdViewManager::make(ads.context);
        auto holder = std::make_shared<TestBannerHolder>();
        manager->useNewBannerHolderVC(holder);
        c.overlay(*holder);
        ads.newReports();
        auto banner = std::make_shared<SizedBanner>(std::nullopt);
        manager->show(banner);
        // The clock has not moved, so the impression comes from the direct check inside show() and
        // not from the timer.
        EXPECT_EQ(ads.newReports(), (std::vector<std::string>{"show", "impression_complete"}));
    }
}

// The pending check belongs to the current banner only: replacing the banner or clearing the
// holder must end it, even if the container becomes visible later.
TEST_F(ViewManager, ABannerReplacedBeforeAnyoneSawItHasNoImpression) {
    using namespace std::chrono_literals;
    auto manager = BannerAdViewManager::make(ads.context);
    auto holder = std::make_shared<TestBannerHolder>();
    manager->useNewBannerHolderVC(holder);
    holder->adBannerHolderView()->setHidden(true);
    auto unseen = std::make_shared<SizedBanner>(std::nullopt);
    manager->show(unseen);
    auto next = std::make_shared<SizedBanner>(std::nullopt);
    // Detaches `unseen` and cancels its timer; `next` is hidden as well, so it starts a check of
    // its own.
    manager->show(next);
    holder->adBannerHolderView()->setHidden(false);
    ads.rt.advanceBy(2s);
    EXPECT_FALSE(unseen->tracker().impressionReported);
    EXPECT_TRUE(next->tracker().impressionReported);
    // A holder that lets the banner go stops the wait too.
    auto third = std::make_shared<SizedBanner>(std::nullopt);
    holder->adBannerHolderView()->setHidden(true);
    manager->show(third);
    // The manager still has `third` as its current banner, but its view is out of the container
    // and its timer is cancelled, so showing the container again changes nothing.
    manager->clearBannerHolderVC(holder);
    holder->adBannerHolderView()->setHidden(false);
    ads.rt.advanceBy(2s);
    EXPECT_FALSE(third->tracker().impressionReported);
}

// Without a custom size the width and height depend on the device: 728 by 90 here, against 320 by
// 50 on the phone.
TEST_F(ViewManager, APadGetsTheWideBanner) {
    DeviceInfo pad = AdTestContext::phone();
    // Only the idiom differs from the phone, so the different size can come from nothing else.
    pad.interfaceIdiom = DeviceInfo::InterfaceIdiom::Pad;
    AdTestContext padAds(pad);
    auto manager = BannerAdViewManager::make(padAds.context);
    auto holder = std::make_shared<TestBannerHolder>();
    manager->useNewBannerHolderVC(holder);
    auto banner = std::make_shared<SizedBanner>(std::nullopt);
    manager->show(banner);
    EXPECT_EQ(constant(banner->view()->constraints(), "BannerW"), 728);
    EXPECT_EQ(constant(banner->view()->constraints(), "BannerH"), 90);
}

// Follows one banner through two holders and counts the notifications. Setting the same holder
// again or clearing one that is not current must not post; each of the four real changes posts
// once.
TEST_F(ViewManager, HoldersComeAndGo) {
    auto manager = BannerAdViewManager::make(ads.context);
    int changes = 0;
    auto token = ads.rt.center.addObserver(kBannerAdHolderChangedNotification, nullptr, [&](const auto&) { ++changes; });
    auto bottom = std::make_shared<TestBannerHolder>(3);
    auto call = std::make_shared<TestBannerHolder>(4);
    manager->useNewBannerHolderVC(bottom);
    manager->useNewBannerHolderVC(bottom);  // the same screen: nothing
    EXPECT_EQ(changes, 1);
    auto banner = std::make_shared<SizedBanner>(std::nullopt, 3);
    manager->show(banner);
    manager->useNewBannerHolderVC(call);  // a place the banner may not fill: it stays out
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(ads.context.holderPlacement(), 4);  // the reports name the holder's placement
    // The placements 3 and 4 share no bit, so show() is not called and the banner stays in its old
    // container although the holder has changed.
    EXPECT_EQ(banner->view()->superview(), bottom->adBannerHolderView());
    manager->useNewBannerHolderVC(bottom);  // moved back in
    EXPECT_EQ(banner->view()->superview(), bottom->adBannerHolderView());
    manager->clearBannerHolderVC(call);  // not the holder
    EXPECT_EQ(changes, 3);
    manager->clearBannerHolderVC(bottom);
    EXPECT_EQ(changes, 4);
    EXPECT_FALSE(manager->bannerHolderVC());
    EXPECT_FALSE(banner->view()->superview());
    // Clearing the holder removes the view but keeps the banner, ready for the next holder.
    EXPECT_EQ(manager->currentAd(), banner);
    // With no holder the manager's lookup returns nothing, and the context is expected to answer
    // 3.
    EXPECT_EQ(ads.context.holderPlacement(), 3);
}

// A container the banner leaves, for another holder or for none, keeps no height of the banner's.
TEST_F(ViewManager, TheBannersHeightLeavesTheHolderItLeaves) {
    auto manager = BannerAdViewManager::make(ads.context);
    auto first = std::make_shared<TestBannerHolder>(3);
    auto second = std::make_shared<TestBannerHolder>(4);
    // The mask 7 includes both 3 and 4, so the banner may move into the second holder, unlike the
    // banner in the test above.
    auto banner = std::make_shared<SizedBanner>(std::nullopt, 7);
    manager->useNewBannerHolderVC(first);
    manager->show(banner);
    EXPECT_EQ(constant(first->adBannerHolderView()->constraints(), "HolderH"), 50);
    manager->useNewBannerHolderVC(second);
    EXPECT_EQ(banner->view()->superview(), second->adBannerHolderView());
    // The move detaches the banner from its old container first, and that step must take the
    // height along.
    EXPECT_EQ(count(first->adBannerHolderView()->constraints(), "HolderH"), 0U);
    EXPECT_EQ(constant(second->adBannerHolderView()->constraints(), "HolderH"), 50);
    manager->clearBannerHolderVC(second);
    EXPECT_FALSE(banner->view()->superview());
    EXPECT_EQ(count(second->adBannerHolderView()->constraints(), "HolderH"), 0U);
}

TEST_F(ViewManager, TapsMarkTheBannerOnShow) {
    auto manager = BannerAdViewManager::make(ads.context);
    ui::TapGestureRecognizer other;
    // A recogniser that is not the manager's own is ignored, so no tapped banner is recorded.
    manager->tapReceived(other);
    EXPECT_FALSE(manager->tappedAd());
    auto holder = std::make_shared<TestBannerHolder>();
    manager->useNewBannerHolderVC(holder);
    auto banner = std::make_shared<SizedBanner>(std::nullopt);
    manager->show(banner);
    // The view carries just the manager's recogniser, so the front one is the instance that
    // tapReceived() accepts.
    manager->tapReceived(*banner->view()->gestureRecognizers().front());
    EXPECT_EQ(manager->tappedAd(), banner);
    EXPECT_TRUE(banner->tracker().tapDetected);
}

TEST_F(ViewManager, AnAdFreeAccountShowsNothing) {
    auto manager = BannerAdViewManager::make(ads.context);
    manager->useNewBannerHolderVC(std::make_shared<TestBannerHolder>());
    // After this regular ads are not allowed, and show() returns before it stores the banner or
    // reports it.
    ads.setProfile("hr=false");
    manager->show(std::make_shared<SizedBanner>(std::nullopt));
    // These checks do not depend on a holder, because without one show() would still keep the
    // banner and report it as shown.
    EXPECT_FALSE(manager->currentAd());
    EXPECT_TRUE(ads.newReports().empty());
}

TEST_F(ViewManager, TheDebugLabelIsReadOncePerLaunch) {
    auto manager = BannerAdViewManager::make(ads.context);
    auto holder = std::make_shared<TestBannerHolder>();
    manager->useNewBannerHolderVC(holder);
    // This first show reads the setting while it is off, and the manager keeps that answer.
    manager->show(std::make_shared<SizedBanner>(std::nullopt));
    ads.state.setSecretSetting("adLabels", "ON");
    manager->show(std::make_shared<SizedBanner>(std::nullopt));
    // Just the banner: the setting is on by now, but this manager does not read it again.
    EXPECT_EQ(holder->adBannerHolderView()->subviews().size(), 1U);

    // Takes the first manager's banner out of the container; otherwise it would be counted among
    // the subviews below.
    manager->clearBannerHolderVC(holder);
    // A new manager has no stored answer and reads the setting as on, so its label joins the
    // banner and, added last, lies above it.
    auto next = BannerAdViewManager::make(ads.context);
    next->useNewBannerHolderVC(holder);
    next->show(std::make_shared<SizedBanner>(std::nullopt));
    EXPECT_EQ(holder->adBannerHolderView()->subviews().size(), 2U);
    EXPECT_EQ(holder->adBannerHolderView()->subviews().back(), next->adLabel());
}

}  // namespace
}  // namespace qv
