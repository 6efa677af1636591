/*
 * Checks the offer's texts and layout, the links its buttons call and the event it sends on
 * appearing. The fixture's open shows the screen from a storyboard built in the test, with links
 * that write to one shared log, calls. Tests set pad or url, open the offer, tap by identifier and
 * compare the whole log, so a missing, extra or misplaced call fails alike.
 */
#include "purchases/screens/RegistrationQvrnPlusViewController.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "account/screens/testing/RegistrationScreensFixture.h"
#include "foundation/views/testing/ScreenPicture.h"

namespace qv {
namespace {

namespace ui = platform::ui;

// The offer as the last registration screen, the flow manager and the system played by the test.
class RegistrationQvrnPlusTest : public testing::RegistrationScreensFixture {
protected:
    // Can be called repeatedly in a test; each call shows a new offer and leaves an empty log.
    void open() {
        auto board = std::make_shared<ui::StoryboardDescription>();
        board->name = "Registration";
        // The scene is stored under the same identifier that show is given below. The parts are
        // made once, with the board, and captured by the factory.
        board->scenes[RegistrationQvrnPlusViewController::kStoryboardIdentifier] = [this, parts = makeParts()] {
            RegistrationQvrnPlusViewController::Links links;
            // Reads the fixture's field at the time of the call, as the URL link does, so a change
            // made after opening still counts.
            links.isPad = [this] { return pad; };
            links.descriptionURL = [this] { return url; };
            links.openURL = [this](const std::string& address) { calls.push_back("open " + address); };
            links.setPostponePermissionsRequest = [this](bool postpone) { calls.push_back(postpone ? "postpone" : "do not postpone"); };
            links.requestStartupPermissions = [this] { calls.push_back("request permissions"); };
            links.switchBetweenRegistrationAndNormalIfNeeded = [this] { calls.push_back("normal screens"); };
            links.changeDetailToVormelianPlus = [this] { calls.push_back("plan screen"); };
            links.analyticsEvent = [this](const std::string& event) { calls.push_back(event); };
            return std::make_shared<RegistrationQvrnPlusViewController>(parts, links);
        };
        // An unchecked cast: it relies on show returning the controller made by the factory above.
        offer = std::static_pointer_cast<RegistrationQvrnPlusViewController>(show(board, RegistrationQvrnPlusViewController::kStoryboardIdentifier));
        // Drops the event of the first appearance, so a test sees just what it causes itself.
        calls.clear();
    }

    bool pad = false;
    std::optional<std::string> url = std::string("https://support.example/plus");
    // One log for all the links, which is what lets a test check the order between them.
    std::vector<std::string> calls;
    std::shared_ptr<RegistrationQvrnPlusViewController> offer;
};

TEST_F(RegistrationQvrnPlusTest, ShowsWhatThePlanAddsWithNoWayBack) {
    open();
    EXPECT_EQ(offer->bodyLabel()->text(),
              "You may lose your number if you don't use it for 30 days.\n\nOur Vormelian Plus subscription allows you to:");
    EXPECT_EQ(offer->featureList()->text(),
              "• Lock in your phone number today\n\n• Receive verification codes\n\n• Avoid daily limits\n\nand unlock several other features!");
    EXPECT_EQ(offer->featureList()->font(), offer->bodyLabel()->font());
    EXPECT_EQ(offer->featureList()->superview(), offer->contentView());
    EXPECT_EQ(offer->learnMoreButton()->title(ui::ControlStateNormal), "Learn More");
    EXPECT_EQ(offer->skipButton()->title(ui::ControlStateNormal), "Maybe later");
    // The placeholder item takes the place of the back button, so its presence stands for there
    // being no way back.
    ASSERT_TRUE(offer->navigationItem().leftBarButtonItem());
    // The main button stands above Maybe later, both centred, Maybe later at the bottom.
    const auto main = offer->mainButton()->frame();
    const auto skip = offer->skipButton()->frame();
    // The buttons share a parent, so their frames can be compared directly. The layout leaves 12
    // points between them; the half point merely allows for rounding.
    EXPECT_LT(main.maxY(), skip.minY() + 0.5);
    EXPECT_NEAR(main.midX(), skip.midX(), 0.5);
    EXPECT_GT(offer->learnMoreButton()->frame().minY(), offer->bodyLabel()->frame().maxY());
    qv::testing::screenPicture(*window, "registration-plan-offer");
}

// The order matters as much as the calls: the postponement is set before the permissions are
// requested, and the normal screens come before the plan screen. Phone and pad differ in the first
// entry alone.
TEST_F(RegistrationQvrnPlusTest, TheMainButtonHoldsThePromptsBackOnAPhoneOnly) {
    struct Case {
        bool pad;
        std::vector<std::string> calls;
    };
    for (const Case& c : {Case{false, {"postpone", "request permissions", "normal screens", "plan screen"}},
                          Case{true, {"do not postpone", "request permissions", "normal screens", "plan screen"}}}) {
        SCOPED_TRACE(c.pad ? "pad" : "phone");
        pad = c.pad;
        // Opened anew for each device, so the second round starts with its own screen and an empty
        // log.
        open();
        ASSERT_TRUE(host.driver.tap("offer.lock")) << host.driver.lastError();
        EXPECT_EQ(calls, c.calls);
    }
}

TEST_F(RegistrationQvrnPlusTest, LearnMoreOpensThePageOnlyWhenOneIsConfiguredAndMaybeLaterGoesOn) {
    struct Case {
        std::optional<std::string> url;
        std::vector<std::string> calls;
    };
    // Without an address the tap must still land on the button, but the log stays empty.
    for (const Case& c : {Case{"https://support.example/plus", {"open https://support.example/plus"}}, Case{std::nullopt, {}}}) {
        url = c.url;
        open();
        ASSERT_TRUE(host.driver.tap("offer.learnMore")) << host.driver.lastError();
        EXPECT_EQ(calls, c.calls);
    }
    calls.clear();
    // Taps the offer left from the last round, the one without an address, so going on does not
    // depend on having a page.
    ASSERT_TRUE(host.driver.tap("offer.skip"));
    EXPECT_EQ(calls, std::vector<std::string>{"normal screens"});
}

TEST_F(RegistrationQvrnPlusTest, EveryAppearanceCountsALead) {
    open();  // its first appearance is counted before the test looks
    EXPECT_TRUE(calls.empty());
    // Called directly, without leaving the screen: two calls must give two events, so nothing may
    // remember that the first was sent.
    offer->viewDidAppear(false);
    offer->viewDidAppear(false);
    EXPECT_EQ(calls, (std::vector<std::string>{"purchase_lead", "purchase_lead"}));
}

}  // namespace
}  // namespace qv
