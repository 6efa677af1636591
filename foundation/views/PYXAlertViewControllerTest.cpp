/*
 * Runs the alert banner's controller inside a simulated phone screen and checks what its views
 * show. Most tests follow one path: make a host, install a profile source, apply a configuration,
 * then show the controller and read its views back. The configuration may come before or after the
 * view loads, and both orders are covered. The last test changes the profile and posts the
 * notification that makes the banner read it again. The profile source is global to the process,
 * so each test that shows a banner installs its own and removes it at the end.
 */
#include "foundation/views/PYXAlertViewController.h"

#include <gtest/gtest.h>

#include <tuple>

#include "foundation/styles/UIColorPalette.h"
#include "foundation/styles/UIImageIcons.h"
#include "foundation/views/SignedInProfile.h"
#include "platform/ui/testing/UITestHost.h"

namespace qv {
namespace {

using ui::testing::UITestHost;

// The two profiles differ only in the "hr" attribute, so a change in the banner's shape between
// them can come from nothing else. Attributes are text, hence "true" and "false" as strings.
std::shared_ptr<const XmppVCardInfo> profileWithAds(bool ads) {
    auto stanza = ZRStanza::initWithName("sip-vCard");
    stanza->addAttributeNamed("hr", ads ? "true" : "false");
    stanza->addAttributeNamed("hn", "false");
    return XmppVCardInfo::initWithStanza(stanza);
}

// The signed-in profile the banner reads, for the test's duration.
struct Profile {
    // The source reads `current` anew at each call, so a test swaps the profile by plain
    // assignment. It is null until then, which stands for no profile. The lambda holds `this`, so
    // a Profile must stay where it was made.
    Profile() {
        SignedInProfile::setSource([this] { return current; });
    }
    // Without this the global source would keep pointing at a destroyed object and the next reader
    // would follow it.
    ~Profile() { SignedInProfile::setSource({}); }
    std::shared_ptr<const XmppVCardInfo> current;
};

TEST(PYXAlertPriority, ComparesByRawValueAndKnowsOnlyItsOwn) {
    EXPECT_LT(PYXAlertPriority::noInternet, PYXAlertPriority::connecting);
    EXPECT_LT(PYXAlertPriority::connecting, PYXAlertPriority::callForwarding);
    EXPECT_GE(PYXAlertPriority::callForwarding, PYXAlertPriority::callForwarding);
    struct Case {
        std::int8_t raw;
        std::optional<PYXAlertPriority> priority;
    };
    // Covers the three known values, the nearest ones outside them (-1 and 3) and the largest an
    // int8_t holds (127). The unknown ones must give nullopt, not the closest priority.
    for (const Case& c : {Case{0, PYXAlertPriority::noInternet}, Case{1, PYXAlertPriority::connecting},
                          Case{2, PYXAlertPriority::callForwarding}, Case{3, std::nullopt}, Case{-1, std::nullopt},
                          Case{127, std::nullopt}}) {
        // The cast makes a failure print a number, since a stream writes an int8_t as a character.
        EXPECT_EQ(alertPriorityFromRaw(c.raw), c.priority) << int(c.raw);
    }
}

TEST(PYXAlertConfig, SharesTheNoInternetAndConnectingBanners) {
    const PYXAlertConfig& none = PYXAlertConfig::noInternet();
    // Compares addresses, not contents: each call must return the same object.
    EXPECT_EQ(&none, &PYXAlertConfig::noInternet());
    EXPECT_EQ(none.text, "No Internet Connection");
    EXPECT_EQ(none.fontStyle, QVRNFontStyle{45});
    EXPECT_EQ(none.backgroundColor, UIColor::qvrnRed());
    EXPECT_EQ(none.icon, UIImage::icNoWifi());
    EXPECT_FALSE(none.showProgress);
    EXPECT_FALSE(none.actionButtonEnabled);
    const PYXAlertConfig& connecting = PYXAlertConfig::connecting();
    EXPECT_EQ(connecting.text, "Vormelian is Connecting");
    EXPECT_EQ(connecting.backgroundColor, UIColor::qvrnOrange());
    EXPECT_EQ(connecting.priority, PYXAlertPriority::connecting);
    EXPECT_FALSE(connecting.icon);
    EXPECT_TRUE(connecting.showProgress);
}

// The banner shown on its own fills a screen as tall as the banner: its container is 36
// points high, pinned to the top and bottom of the banner's view.
const ui::DeviceDescription kBannerScreen{ui::InterfaceIdiom::Phone, {390, 36}, 3, 17};

TEST(PYXAlertViewController, ShowsTheLastConfigurationGivenBeforeItAppears) {
    UITestHost host(kBannerScreen);
    Profile profile;
    auto alert = std::make_shared<PYXAlertViewController>();
    alert->apply(PYXAlertConfig::noInternet());
    alert->apply(PYXAlertConfig::connecting());
    // Applying must not load the view by itself; the configuration waits in `pendedConfig`, where
    // the second call has replaced the first.
    EXPECT_FALSE(alert->isViewLoaded());
    ASSERT_TRUE(alert->pendedConfig());
    host.show(alert);
    // Showing loads the view, which uses up the waiting configuration.
    EXPECT_FALSE(alert->pendedConfig());
    EXPECT_EQ(alert->label()->text(), "Vormelian is Connecting");
    EXPECT_EQ(alert->containerView()->backgroundColor(), UIColor::qvrnOrange());
    EXPECT_FALSE(alert->activityIndicator()->isHidden());
    EXPECT_TRUE(alert->icon()->isHidden());
    EXPECT_TRUE(alert->actionButton()->isHidden());
    const std::vector<const ui::View*> shadowed{alert->label().get(), alert->icon().get(), alert->containerView().get()};
    for (const ui::View* view : shadowed) {
        EXPECT_EQ(view->layer().shadowOpacity, 0.15f);  // shadow style 1
    }

    // Loaded, a configuration shows at once.
    PYXAlertConfig forwarding{"Calls are forwarded", 45, true, UIColor::qvrnBlue(), PYXAlertPriority::callForwarding,
                              UIImage::icNoWifi(), false};
    // This one has an icon and no progress, the reverse of the connecting banner, so the indicator
    // and the icon must swap visibility. That catches a view left over from the previous
    // configuration.
    alert->apply(forwarding);
    EXPECT_FALSE(alert->pendedConfig());
    EXPECT_EQ(alert->label()->text(), "Calls are forwarded");
    EXPECT_TRUE(alert->activityIndicator()->isHidden());
    EXPECT_FALSE(alert->icon()->isHidden());
    EXPECT_EQ(alert->icon()->image(), UIImage::icNoWifi());
    EXPECT_FALSE(alert->actionButton()->isHidden());
}

TEST(PYXAlertViewController, LaysOutItsBannerByItsConstraints) {
    UITestHost host(kBannerScreen);
    Profile profile;
    auto alert = std::make_shared<PYXAlertViewController>();
    alert->apply(PYXAlertConfig::noInternet());
    host.show(alert);
    // The container 4 points in from each side; the row 12 in from the container's, centred.
    const std::string dump = host.driver.dump(*alert->view(), ui::DumpOptions{.frames = true});
    EXPECT_NE(dump.find("View#alert.container frame=(4,0,382,36)"), std::string::npos) << dump;
    const auto row = alert->label()->superview();
    ASSERT_TRUE(row);
    // Measured from the container, so 12 and not 16. The width is 390 - 4 - 4 = 382 for the
    // container, less 12 on each side, 358; the middle is half of 36, 18.
    EXPECT_EQ(row->frame().x, 12);
    EXPECT_EQ(row->frame().width, 382 - 24);
    EXPECT_EQ(row->frame().midY(), 18);
    // The icon first, then the text 8 points after it, both centred in the row.
    const ui::Rect icon = alert->icon()->frame();
    const ui::Rect text = alert->label()->frame();
    EXPECT_FALSE(alert->icon()->isHidden());
    // A picture or text of no size could still meet the position checks, so both widths are
    // checked too.
    EXPECT_GT(icon.width, 0);
    EXPECT_EQ(text.x, icon.maxX() + 8);
    EXPECT_GT(text.width, 0);
    EXPECT_EQ(text.midY(), row->frame().height / 2);
    EXPECT_EQ(icon.midY(), row->frame().height / 2);
}

TEST(PYXAlertViewController, ATapRunsTheActionIfThereIsOne) {
    UITestHost host(kBannerScreen);
    Profile profile;
    auto alert = std::make_shared<PYXAlertViewController>();
    // A copy, because `noInternet()` returns the shared object and a change to that would reach
    // other users of it.
    PYXAlertConfig withButton = PYXAlertConfig::noInternet();
    withButton.actionButtonEnabled = true;
    alert->apply(withButton);
    host.show(alert);
    ASSERT_TRUE(host.driver.tap("alert.text"));  // no action: nothing
    int taps = 0;
    alert->setTappedAction([&] { ++taps; });
    ASSERT_TRUE(host.driver.tap("alert.text"));
    EXPECT_EQ(taps, 1);
    // Calling the handler directly runs the same action as the tap, so the count goes from 1 to 2.
    alert->actionButtonTapped();
    EXPECT_EQ(taps, 2);
    EXPECT_TRUE(alert->isViewLoaded());  // it does not hide itself
}

TEST(PYXAlertViewController, RunsEdgeToEdgeForUsersWithAds) {
    UITestHost host(kBannerScreen);
    Profile profile;
    auto alert = std::make_shared<PYXAlertViewController>();
    host.show(alert);  // no profile: the shape stays
    // Holds `alert` by reference, so it must not be called after the reset below.
    const auto shape = [&] {
        return std::make_tuple(alert->containerView()->layer().cornerRadius, alert->leftMarginConstraint()->constant(),
                               alert->rightMarginConstraint()->constant());
    };
    EXPECT_EQ(shape(), std::make_tuple(0.0, 4.0, 4.0));

    profile.current = profileWithAds(true);
    host.rt.center.post(PYXAlertViewController::kVCardUpdatedNotification);
    // Settled before the shape is read, so that work set off by the notification is done.
    host.settle();
    EXPECT_EQ(shape(), std::make_tuple(0.0, 0.0, 0.0));
    profile.current = profileWithAds(false);
    host.rt.center.post(PYXAlertViewController::kVCardUpdatedNotification);
    host.settle();
    // The radius becomes 12, not the initial 0: a profile without ads gives a rounded shape of its
    // own, while having no profile changes nothing.
    EXPECT_EQ(shape(), std::make_tuple(12.0, 4.0, 4.0));

    // Once the screen is gone, the notification finds nothing to reshape.
    std::weak_ptr<PYXAlertViewController> weak = alert;
    // The window and the test each hold the controller. Both must let go before the weak pointer
    // can show that nothing else, such as the notification's observer, keeps it alive.
    host.app.keyWindow()->setRootViewController(std::make_shared<ui::ViewController>());
    alert.reset();
    host.settle();
    EXPECT_FALSE(weak.lock());
    // No expectation follows: the test passes if posting without the controller does no harm.
    host.rt.center.post(PYXAlertViewController::kVCardUpdatedNotification);
    host.settle();
}

}  // namespace
}  // namespace qv
