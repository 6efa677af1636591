/*
 * Puts ads with chosen assets into a native ad slot on a simulated screen and checks what comes
 * out: the dumped view tree, frames, hidden flags, clickable views, delegate calls and opened
 * links. The tests share one fixture, except the narrow-phone test, which builds its own host and
 * slot. An ad goes in through setAd, after which texts, pictures and hidden flags can be read at
 * once, while frames are read after host.settle(). Several tests pass a series of ads through the
 * same slot, so they also check that nothing stays behind from the ad before.
 */
#include "ads/native/NativeAdViewController.h"

#include <gtest/gtest.h>

#include "ads/native/NativeAdHousePartnerAdapter.h"
#include "ads/testing/NativeAdTesting.h"
#include "foundation/views/testing/ScreenPicture.h"
#include "platform/ui/Bundle.h"
#include "platform/ui/Button.h"
#include "platform/ui/Constraint.h"
#include "platform/ui/Font.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/testing/UITestHost.h"

namespace qv {
namespace {

using testing::TestNativeAd;
namespace ui = platform::ui;

using SlotHost = testing::NativeSlotHost;

// Keeps the pause calls in order and counts the view updates, so a test can check both that a call
// came and that no further one did.
struct RecordingDelegate : NativeAdViewControllerDelegate {
    void setPaused(bool paused) override { pauses.push_back(paused); }
    void nativeAdViewDidUpdate() override {
        ++updates;
        // After a swap slot->view() may be another object, so the host gets to place the slot
        // again before the test looks at it. The pointer is null until the end of SetUp, hence the
        // check.
        if (host) host->place();
    }
    std::vector<bool> pauses;
    int updates = 0;
    SlotHost* host = nullptr;
};

// Shows one slot on a default host for each test. The slot holds its delegate weakly, so the
// fixture's own shared pointer is what keeps the delegate alive.
class NativeAdView : public ::testing::Test {
protected:
    // The order matters: the nib must be registered before showing the slot loads its view, and
    // the delegate must be set before the slot appears, or the first setPaused(false) would be
    // missed.
    void SetUp() override {
        NativeAdViewController::installNibs(ui::Bundle::main());
        slot->setDelegate(delegate);
        window = host.show(screen);
        delegate->host = screen.get();
    }
    // Builds an ad from the given assets alone. The adapter is an empty weak pointer, so nothing
    // drawn here can come from a partner adapter.
    std::shared_ptr<TestNativeAd> ad(NativeAdProtocol::Assets assets) {
        return std::make_shared<TestNativeAd>(std::weak_ptr<NativeAdBasePartnerAdapter>(), 30, 0.5f,
                                              platform::Clock::TimePoint::max(), std::move(assets));
    }
    // Asks for slot->view() at the time of the call, so after a swap it describes the new root.
    // Hidden views are left out of the text, which is why the expected trees below differ in their
    // number of lines.
    std::string dump() { return host.driver.dump(*slot->view()); }
    void picture(const std::string& name) { qv::testing::screenPicture(*slot->view(), "native-ad-" + name); }

    // Declared first and therefore destroyed last, after the window, the screen and the slot that
    // run on it.
    ui::testing::UITestHost host;
    // Must stay above `screen`, whose initializer takes the slot; members are initialized in the
    // order of their declaration.
    std::shared_ptr<NativeAdViewController> slot = std::make_shared<NativeAdViewController>();
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    std::shared_ptr<SlotHost> screen = std::make_shared<SlotHost>(slot);
    std::shared_ptr<ui::Window> window;
};

// Fills the standard layout with a value for each part, then clears it, and compares the whole
// tree both times.
TEST_F(NativeAdView, DrawsFullAssets) {
    auto extras = std::make_shared<ui::Label>();
    extras->setText("extra");
    // A size that no nib label has, so the dump shows that the ad's own view is put in the
    // container with its style unchanged.
    extras->setFont(ui::Font::system(9));
    auto shown = ad({.title = "Cosmic Chess",
                     .subtitle = "Play the stars",
                     .ctaText = "Install",
                     .logoImage = ui::Picture::named("qvrnContactIndicatorBig"),
                     .advertiserImage = ui::Picture::named("qvrnContactIndicatorBig"),
                     .advertiserName = "Orbit Games",
                     .extras = extras,
                     .starRating = 4.5f,
                     .priceString = "$0.99"});
    slot->setAd(shown);
    host.settle();
    picture("full");
    // The rating 4.5 appears as the picture "stars45", and the extras label is a child of the
    // extras container. The order of the lines is the order of the subviews, so rearranging the
    // nib changes this text.
    EXPECT_EQ(dump(), 
              "View#native.main bg=colorQvrnBannerBackground\n"
              "  ImageView#native.image image=qvrnContactIndicatorBig\n"
              "  Label#native.title text=\"Cosmic Chess\" font=14.95/medium color=colorQvrnBlack\n"
              "  Label#native.subtitle text=\"Play the stars\" font=12.65/medium color=colorQvrnGray\n"
              "  Button#native.cta bg=clear title=\"Install\" font=14.95/regular titleColor=colorQvrnBlue\n"
              "  View#native.right\n"
              "  View#native.extras\n"
              "    Label text=\"extra\" font=9/regular color=label\n"
              "  StackView#native.advertiserLine axis=horizontal spacing=4 alignment=center\n"
              "    ImageView#native.advertiserLogo image=qvrnContactIndicatorBig\n"
              "    Label#native.advertiser text=\"Orbit Games\" font=12.65/regular color=colorQvrnBlack\n"
              "    Label#native.adLabel text=\"Ad\" font=12.65/medium color=colorQvrnGray\n"
              "    ImageView#native.stars image=stars45\n"
              "    Label#native.price text=\"$0.99\" font=11/regular color=label\n"
              "  View#native.separator bg=colorQvrnSecondaryBackground\n");
    EXPECT_EQ(shown->attached, 1);
    EXPECT_EQ(delegate->updates, 0);  // no views were swapped
    // Without an ad the texts and pictures go and the extras container is emptied, but those views
    // stay in the tree. The call-to-action is missing because it is hidden. "Ad" remains, since
    // that text belongs to the layout and not to the ad. No settle is needed before the dump, as
    // the clearing is done within setAd.
    slot->setAd(nullptr);
    EXPECT_EQ(shown->detached, 1);
    EXPECT_EQ(dump(), 
              "View#native.main bg=colorQvrnBannerBackground\n"
              "  ImageView#native.image image=none\n"
              "  Label#native.title font=14.95/medium color=colorQvrnBlack\n"
              "  Label#native.subtitle font=12.65/medium color=colorQvrnGray\n"
              "  View#native.right\n"
              "  View#native.extras\n"
              "  StackView#native.advertiserLine axis=horizontal spacing=4 alignment=center\n"
              "    ImageView#native.advertiserLogo image=none\n"
              "    Label#native.advertiser font=12.65/regular color=colorQvrnBlack\n"
              "    Label#native.adLabel text=\"Ad\" font=12.65/medium color=colorQvrnGray\n"
              "    ImageView#native.stars image=none\n"
              "    Label#native.price font=11/regular color=label\n"
              "  View#native.separator bg=colorQvrnSecondaryBackground\n");
}

// The advertiser line (logo, name, "Ad", stars, price) ends before the call-to-action; a
// hidden logo leaves no gap before the name; a two-word call to action fits its button, also
// when the texts beside it are longer than the room they have (they give way).
TEST_F(NativeAdView, TheAdvertiserLineEndsBeforeTheCallToActionWhichFitsItsTitle) {
    struct Case {
        const char* name;
        bool logo;
        const char* cta;
        const char* title;
        const char* subtitle;
        const char* advertiser;
    };
    // The cases run through one slot in this order, so the logo is shown, then hidden, then shown
    // again; a logo that stayed hidden, or a gap that stayed open, would fail a later case.
    const Case cases[] = {
        {"line-logo", true, "Install Now", "Cosmic Chess", "Play the stars", "Orbit Games"},
        {"line-no-logo", false, "Learn More", "Cosmic Chess", "Play the stars", "Orbit Games"},
        {"line-long-texts", true, "Download Now", "Cosmic Chess Deluxe Edition for the whole family",
         "Play the stars against friends all over the galaxy, every day", "Orbit Games International Limited"},
    };
    for (const Case& c : cases) {
        slot->setAd(ad({.title = c.title,
                        .subtitle = c.subtitle,
                        .ctaText = c.cta,
                        .logoImage = ui::Picture::named("qvrnContactIndicatorBig"),
                        .advertiserImage = c.logo ? ui::Picture::named("qvrnContactIndicatorBig") : nullptr,
                        .advertiserName = c.advertiser,
                        .starRating = 4.5f,
                        .priceString = "$0.99"}));
        // The frames below are valid only once layout has run for the new texts.
        host.settle();
        picture(c.name);
        // Gives a view's frame in window coordinates. The parts of the advertiser line lie inside
        // a stack view and the button does not, so their own frames could not be compared
        // directly.
        auto frame = [&](const std::shared_ptr<ui::View>& view) { return view->convertRectTo(view->bounds(), window.get()); };
        const auto cta = frame(slot->ctaButton);
        EXPECT_EQ(slot->view()->bounds().height, 72) << c.name;
        for (const std::shared_ptr<ui::View>& part : std::vector<std::shared_ptr<ui::View>>{
                 slot->titleLabel, slot->subtitleLabel, slot->advertiserLabel, slot->adLabel, slot->starRating,
                 slot->priceLabel}) {
            // Each part must end at least 8 points before the button: with a button starting at
            // 250, a part may reach 242 at most. The title and subtitle are held to this as well
            // as the advertiser line.
            EXPECT_LE(frame(part).maxX(), cta.minX() - 8) << c.name << " " << part->accessibilityIdentifier();
        }
        // sizeThatFits with a zero size serves as the width the button wants for its title; a
        // narrower button would cut the title.
        EXPECT_GE(cta.width, slot->ctaButton->sizeThatFits({0, 0}).width) << c.name;
        // The 72 is compared with a window coordinate, so it stands for the strip's lower edge as
        // long as the slot sits at the top of the window.
        EXPECT_LE(cta.maxY(), 72) << c.name;
        // Without a logo the name starts where the title does.
        const double nameStart = frame(slot->advertiserLabel).minX();
        // The 4 is the spacing of the advertiser line's stack view. With a logo ending at 100 the
        // name starts at exactly 104; a hidden logo takes its spacing with it.
        EXPECT_EQ(nameStart, c.logo ? frame(slot->advertiserLogo).maxX() + 4 : frame(slot->titleLabel).minX()) << c.name;
    }
}

// On a 320-point phone the advertiser line has less room than its parts want: the name gives
// way to its first letters, then the stars shrink, then the price is cut; the "Ad" mark and the
// call-to-action stay whole, and the strip passes the layout check.
TEST(NativeAdViewOnANarrowPhone, KeepsTheAdMarkAndTheCallToActionWhole) {
    struct Case {
        const char* name;
        const char* cta;
        const char* price;
    };
    // The second case is the tighter one: a longer button title leaves the line less room while a
    // longer price asks for more.
    for (const Case& c : {Case{"narrow", "Install Now", "$0.99"}, Case{"narrow-long-cta", "Download Now", "$10.99"}}) {
        // The screen size is fixed when the host is made, so each case gets a fresh narrow host,
        // slot and window instead of the fixture's.
        ui::testing::UITestHost host(ui::DeviceDescription{ui::InterfaceIdiom::Phone, {320, 568}, 2, 17, {20, 0, 0, 0}});
        NativeAdViewController::installNibs(ui::Bundle::main());
        auto slot = std::make_shared<NativeAdViewController>();
        auto window = host.show(std::make_shared<SlotHost>(slot));
        slot->setAd(std::make_shared<TestNativeAd>(std::weak_ptr<NativeAdBasePartnerAdapter>(), 30, 0.5f,
                                                   platform::Clock::TimePoint::max(),
                                                   NativeAdProtocol::Assets{.title = "Cosmic Chess",
                                                                            .subtitle = "Play the stars",
                                                                            .ctaText = c.cta,
                                                                            .logoImage = ui::Picture::named("qvrnContactIndicatorBig"),
                                                                            .advertiserImage = ui::Picture::named("qvrnContactIndicatorBig"),
                                                                            .advertiserName = "Orbit Games",
                                                                            .starRating = 4.5f,
                                                                            .priceString = c.price}));
        host.settle();
        qv::testing::screenPicture(*slot->view(), std::string("native-ad-") + c.name);
        auto frame = [&](const std::shared_ptr<ui::View>& view) { return view->convertRectTo(view->bounds(), window.get()); };
        const auto cta = frame(slot->ctaButton);
        EXPECT_GE(cta.width, slot->ctaButton->sizeThatFits({0, 0}).width) << c.name;
        // The mark must keep its full wanted width, while the name, stars and price checked below
        // may shrink.
        EXPECT_GE(frame(slot->adLabel).width, slot->adLabel->sizeThatFits({0, 0}).width) << c.name;
        for (const std::shared_ptr<ui::View>& part : std::vector<std::shared_ptr<ui::View>>{
                 slot->advertiserLogo, slot->advertiserLabel, slot->adLabel, slot->starRating, slot->priceLabel}) {
            EXPECT_FALSE(part->isHidden()) << c.name << " " << part->accessibilityIdentifier();
            // A part squeezed to zero width would still pass the hidden check and the end check,
            // so its width is tested separately.
            EXPECT_GT(frame(part).width, 0) << c.name << " " << part->accessibilityIdentifier();
            EXPECT_LE(frame(part).maxX(), cta.minX() - 8) << c.name << " " << part->accessibilityIdentifier();
        }
    }
}

// An advertiser that reads "Ad" (as InMobi's always does) is not followed by a second "Ad".
TEST_F(NativeAdView, ShowsTheAdMarkOnce) {
    // "Ad" comes first so that the second round also proves that a mark hidden for one ad returns
    // for the next.
    for (const char* advertiser : {"Ad", "Orbit Games"}) {
        slot->setAd(ad({.title = "Cosmic Chess", .ctaText = "Install", .advertiserName = advertiser}));
        host.settle();
        // The std::string makes this a comparison of the characters; comparing the two const char
        // pointers would compare addresses.
        EXPECT_EQ(slot->adLabel->isHidden(), std::string(advertiser) == "Ad") << advertiser;
    }
    slot->setAd(nullptr);
    // The mark was already visible for "Orbit Games", so this checks that clearing the slot does
    // not hide it.
    EXPECT_FALSE(slot->adLabel->isHidden());
}

TEST_F(NativeAdView, HouseAdOffersAdRemovalAndOpensItOnATap) {
    // The test holds on to the house ad after it is replaced below, so the second tap's silence
    // cannot be explained by the ad having been destroyed.
    auto house = std::make_shared<NativeAdHouse>(std::weak_ptr<NativeAdBasePartnerAdapter>(), 30, 0.5f);
    slot->setAd(house);
    host.settle();
    picture("house");
    EXPECT_EQ(dump(), 
              "View#native.main bg=colorQvrnBannerBackground\n"
              "  ImageView#native.image image=qvrnContactIndicatorBig\n"
              "  Label#native.title text=\"Want Ad-Free Vormelian?\" font=14.95/medium color=colorQvrnBlack\n"
              "  Label#native.subtitle text=\"Tap to disable advertisements.\" font=12.65/medium color=colorQvrnGray\n"
              "  View#native.right\n"
              "  View#native.extras\n"
              "  StackView#native.advertiserLine axis=horizontal spacing=4 alignment=center\n"
              "    Label#native.adLabel text=\"Ad\" font=12.65/medium color=colorQvrnGray\n"
              "  View#native.separator bg=colorQvrnSecondaryBackground\n");
    // The tap goes to the root view, not to a button: the house ad has no call-to-action, and the
    // whole strip reacts.
    ASSERT_TRUE(host.driver.tap("native.main")) << host.driver.lastError();
    host.settle();
    // Stops the test here if nothing was opened, because the next line reads the first element.
    ASSERT_EQ(host.app.openedURLs().size(), 1u);
    EXPECT_EQ(host.app.openedURLs()[0].url, "qvrn://removeads");
    // Replaced: its recogniser leaves the view, and a tap opens nothing more.
    slot->setAd(ad({.title = "Other"}));
    ASSERT_TRUE(host.driver.tap("native.main")) << host.driver.lastError();
    host.settle();
    // The list of opened links accumulates, so a count still at 1 means that the second tap added
    // none.
    EXPECT_EQ(host.app.openedURLs().size(), 1u);
}

TEST_F(NativeAdView, HidesWhatTheAdLacksAndOffersTheShownViewsForClicks) {
    struct Case {
        const char* what;
        std::optional<std::string> cta;
        bool image;
        std::vector<std::string> clickable;
    };
    // An empty call-to-action counts as a missing one: the button is hidden and is not offered for
    // clicks. The lists are compared in order, with the button before the image.
    const Case cases[] = {
        {"no call-to-action", std::nullopt, true, {"native.title", "native.subtitle", "native.image"}},
        {"empty call-to-action", "", false, {"native.title", "native.subtitle"}},
        {"call-to-action", "Open", true, {"native.title", "native.subtitle", "native.cta", "native.image"}},
    };
    for (const auto& c : cases) {
        slot->setAd(ad({.title = "T", .subtitle = "S", .ctaText = c.cta,
                        .logoImage = c.image ? ui::Picture::named("qvrnContactIndicatorBig") : nullptr}));
        // Read without settling: the hidden flags are set within setAd and do not wait for layout.
        EXPECT_EQ(slot->ctaButton->isHidden(), !c.cta || c.cta->empty()) << c.what;
        EXPECT_EQ(slot->imageView->isHidden(), !c.image) << c.what;
        EXPECT_TRUE(slot->advertiserLabel->isHidden()) << c.what;
        EXPECT_TRUE(slot->priceLabel->isHidden()) << c.what;
        std::vector<std::string> clickable;
        for (const auto& view : slot->clickableViews()) clickable.push_back(view->accessibilityIdentifier());
        EXPECT_EQ(clickable, c.clickable) << c.what;
    }
    host.settle();
    picture("no-cta");
}

TEST_F(NativeAdView, ShowsStarsFromThreeAndAHalf) {
    struct Case {
        std::optional<float> rating;
        std::optional<std::string> picture;
    };
    // Ratings step down to the half star below and stop at five: 4.99 shows "stars45", not
    // "stars5", and 5.2 shows "stars5". Just under the limit, 3.49 shows nothing, while 3.5 gives
    // the first picture.
    const Case cases[] = {{std::nullopt, std::nullopt}, {3.49f, std::nullopt}, {3.5f, "stars35"}, {4.0f, "stars4"},
                          {4.99f, "stars45"}, {5.0f, "stars5"}, {5.2f, "stars5"}};
    for (const auto& c : cases) {
        slot->setAd(ad({.title = "T", .starRating = c.rating}));
        const auto& image = slot->starRating->image();
        // A view without a picture has a null image, which is turned into an empty optional so
        // that it can be compared with the case. The -1 merely labels the missing rating in a
        // failure message.
        EXPECT_EQ(image ? std::optional(image->name()) : std::nullopt, c.picture) << c.rating.value_or(-1);
        EXPECT_EQ(slot->starRating->isHidden(), !c.picture) << c.rating.value_or(-1);
    }
}

TEST_F(NativeAdView, KeepsOnlyTheNewestExtrasView) {
    auto first = std::make_shared<ui::View>();
    auto second = std::make_shared<ui::View>();
    slot->setAd(ad({.title = "A", .extras = first}));
    // Follows the first ad directly, with no null ad between them, so replacing an ad must itself
    // take the old extras view out.
    slot->setAd(ad({.title = "B", .extras = second}));
    ASSERT_EQ(slot->extrasContainer->subviews().size(), 1u);
    EXPECT_EQ(slot->extrasContainer->subviews()[0], second);
    EXPECT_FALSE(first->superview());
}

TEST_F(NativeAdView, SwapsInTheAdsOwnViewsUpToTheRootAndBack) {
    // A network's own layout: its root view with its asset views; its "title" is no label.
    auto networkRoot = std::make_shared<ui::View>();
    networkRoot->setAccessibilityIdentifier("network.adView");
    auto headline = std::make_shared<ui::Label>();
    headline->setAccessibilityIdentifier("network.headline");
    auto body = std::make_shared<ui::Label>();
    body->setAccessibilityIdentifier("network.body");
    auto media = std::make_shared<ui::View>();
    media->setAccessibilityIdentifier("network.media");
    // Handed over below as the title view, to show what happens when a network's view is not of
    // the type its outlet needs.
    auto notALabel = std::make_shared<ui::ImageView>();
    for (const auto& view : std::vector<std::shared_ptr<ui::View>>{headline, body, media, notALabel}) {
        // Otherwise the constraints made from the autoresizing mask would conflict with those
        // activated below.
        view->setTranslatesAutoresizingMaskIntoConstraints(false);
        networkRoot->addSubview(view);
    }
    ui::LayoutConstraint::activate({
        headline->leftAnchor().constraintEqualTo(networkRoot->leftAnchor(), 8),
        headline->topAnchor().constraintEqualTo(networkRoot->topAnchor(), 8),
        body->leftAnchor().constraintEqualTo(headline->leftAnchor()),
        body->topAnchor().constraintEqualTo(headline->bottomAnchor(), 4),
        media->rightAnchor().constraintEqualTo(networkRoot->rightAnchor(), -8),
        media->topAnchor().constraintEqualTo(networkRoot->topAnchor(), 8),
        media->widthAnchor().constraintEqualToConstant(56),
        media->heightAnchor().constraintEqualToConstant(56),
    });
    // Remembered before the swap, because the outlets and the root are about to point to the
    // network's views; the way back is checked against these same objects, not just equal-looking
    // ones.
    const auto nibRoot = slot->view();
    const auto nibTitle = slot->titleLabel;

    // The headline label is in the network's tree but is not listed here, so the slot does not
    // fill it. That is why the dump shows "network.body" with its text and "network.headline"
    // without one.
    slot->setAd(ad({.title = "Network headline",
                    .subtitle = "Network body",
                    .customViews = NativeAdCustomViews{{NativeAdSubviewType::main, networkRoot},
                                                       {NativeAdSubviewType::subtitle, body},
                                                       {NativeAdSubviewType::title, notALabel},
                                                       {NativeAdSubviewType::rightView, media}}}));
    host.settle();
    EXPECT_TRUE(slot->swappedView());
    EXPECT_EQ(slot->view(), networkRoot);
    EXPECT_EQ(delegate->updates, 1);
    EXPECT_FALSE(slot->titleLabel);  // its title view is no label: the title is not shown
    EXPECT_EQ(slot->subtitleLabel, body);
    picture("swapped");
    // The body keeps its default font and colour: the slot sets its text but does not restyle it.
    // The info label has been added to the network's root as its last subview.
    EXPECT_EQ(dump(), 
              "View#network.adView\n"
              "  Label#network.headline font=17/regular color=label\n"
              "  Label#network.body text=\"Network body\" font=17/regular color=label\n"
              "  View#network.media\n"
              "  ImageView image=none\n"
              "  OutlinedLabel#native.info frame=(4,4,0,12) bg=clear font=\"System-Italic 13\" color=colorQvrnWhite\n");

    // The lack of custom views in this ad is what brings the standard layout back; no null ad is
    // needed in between. The info label moves along to the nib's root, and the image is hidden
    // because the ad has none.
    slot->setAd(ad({.title = "Back home", .subtitle = "Standard layout"}));
    host.settle();
    EXPECT_FALSE(slot->swappedView());
    EXPECT_EQ(slot->view(), nibRoot);
    EXPECT_EQ(slot->titleLabel, nibTitle);
    // Going back changes the root again, so it is reported just like the swap itself.
    EXPECT_EQ(delegate->updates, 2);
    picture("swapped-back");
    EXPECT_EQ(dump(), 
              "View#native.main bg=colorQvrnBannerBackground\n"
              "  Label#native.title text=\"Back home\" font=14.95/medium color=colorQvrnBlack\n"
              "  Label#native.subtitle text=\"Standard layout\" font=12.65/medium color=colorQvrnGray\n"
              "  View#native.right\n"
              "  View#native.extras\n"
              "  StackView#native.advertiserLine axis=horizontal spacing=4 alignment=center\n"
              "    Label#native.adLabel text=\"Ad\" font=12.65/medium color=colorQvrnGray\n"
              "  View#native.separator bg=colorQvrnSecondaryBackground\n"
              "  OutlinedLabel#native.info frame=(4,4,0,12) bg=clear font=\"System-Italic 13\" color=colorQvrnWhite\n");
    slot->setAd(ad({.title = "Again standard"}));
    EXPECT_EQ(delegate->updates, 2);  // no swap, no word
}

TEST_F(NativeAdView, TellsTheDelegateWhenItComesAndGoes) {
    // This one call comes from SetUp, where showing the window brought the slot on screen.
    EXPECT_EQ(delegate->pauses, (std::vector<bool>{false}));
    // Another root controller takes the slot off screen while the fixture keeps it alive, so the
    // pause comes from its disappearance and not from its destruction.
    window->setRootViewController(std::make_shared<ui::ViewController>());
    host.settle();
    EXPECT_EQ(delegate->pauses, (std::vector<bool>{false, true}));
}

}  // namespace
}  // namespace qv
