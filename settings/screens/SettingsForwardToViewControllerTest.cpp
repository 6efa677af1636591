/*
 * Drives the forwarding screen by taps on a virtual clock and checks what it sends, which alert
 * comes up and whether it leaves the navigation stack. The rig's links record requests and keep
 * the completions they are given, so a test decides when the service, the profile wait or the
 * contact picker answers, and with what. A test sets the rig's inputs, calls show(), taps, and
 * then calls the kept completion. A completion is there only after the screen has handed it over,
 * hence the assertion on it before it is called.
 */
#include "settings/screens/SettingsForwardToViewController.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/CUtilPhoneNumberFormatter.h"
#include "foundation/views/testing/ScreenPicture.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/testing/UITestHost.h"
#include "session/ZREndpointProtocol.h"
#include "shell/VCPresentationManager.h"

namespace qv {
namespace {

namespace ui = platform::ui;
using namespace std::chrono_literals;

// One text that is either a phone number or a service address, told apart by number_: a number is
// blockable and not Vormelian, an address the reverse. The other answers do not depend on it.
class Endpoint : public ZREndpointProtocol {
public:
    Endpoint(std::string text, bool number) : text_(std::move(text)), number_(number) {}
    // Refers to the member, so the result is valid only as long as the endpoint lives.
    const std::string& normalizedString() const override { return text_; }
    std::string displayString() const override { return text_; }
    std::string labeledDisplayString() const override { return text_; }
    std::string label() const override { return {}; }
    bool isBlocked() const override { return false; }
    std::shared_ptr<ZRContactProtocol> contact() const override { return nullptr; }
    bool blockable() const override { return number_; }
    bool callable() const override { return true; }
    bool isVormelian() const override { return !number_; }
    bool isEmergencyService() const override { return false; }
    std::string contactDisplayName() const override { return text_; }

private:
    std::string text_;
    bool number_;
};

// The number entry above the forwarding screen, on the virtual clock; the service, overlay and
// address book are played by the test.
struct ForwardToRig {
    // Set cached before this call, as the field is pre-filled from it. The links capture the rig
    // itself and read contactsReady when asked, so that flag may still change between taps.
    void show() {
        SettingsForwardToViewController::Links links;
        links.cachedCallForwardingNumber = [this] { return cached; };
        links.setCallForwarding = [this](const CallForwardingWrapper& wrapper, XmppBlockCallForwardingHandler::Completion done) {
            // The whole request becomes one string, "phone:+12125550123" for that number, so a
            // test can compare it at once.
            sent.push_back(XmppBlockCallForwardingHandler::resultFromWrapper(wrapper));
            // Kept and not called: the request stays pending until the test answers it.
            reply = std::move(done);
        };
        links.showHUD = [this] { events.push_back("hud"); };
        links.hideHUD = [this] { events.push_back("hide hud"); };
        // The timeout is dropped here; the test itself says through the flag whether the wait ran
        // out.
        links.hideHUDAfterVCardUpdated = [this](double, std::function<void(bool)> done) { profileWait = std::move(done); };
        links.contactsReady = [this] { return contactsReady; };
        links.showContactsAlert = [this] { events.push_back("contacts alert"); };
        links.selectContactEndpoint = [this](std::function<void(std::shared_ptr<ZREndpointProtocol>)> done) { chosen = std::move(done); };
        links.presentation = presentation;
        // Gives the screen something to return to: finding this controller on top again is how a
        // test sees that the screen closed.
        below = std::make_shared<ui::ViewController>();
        navigation = std::make_shared<ui::NavigationController>(below);
        window = host.show(navigation);
        screen = std::make_shared<SettingsForwardToViewController>(host.rt.runtime, CUtilPhoneNumberFormatter::sharedFormatter(), links);
        navigation->pushViewController(screen, false);
        host.advanceBy(1s);
    }
    // Gives "title: message" of the alert presented on the window's root. The cast gives null both
    // when nothing is presented and when it is something other than an alert, and both read as
    // "(none)".
    std::string alertText() {
        auto alert = std::dynamic_pointer_cast<ui::AlertController>(window->rootViewController()->presentedViewController());
        return alert ? alert->alertTitle().value_or("") + ": " + alert->message().value_or("") : "(none)";
    }

    // Declared first, so it is built before presentation, which needs its runtime, and destroyed
    // after the window and the screens.
    ui::testing::UITestHost host;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::NavigationController> navigation;
    std::shared_ptr<ui::ViewController> below;
    // The lambda looks at window only when called, so the manager can be built before show()
    // creates the window; until then it gets null.
    std::shared_ptr<VCPresentationManager> presentation =
        VCPresentationManager::initInternal({host.rt.runtime, [this] { return window ? window->rootViewController() : nullptr; }});
    std::optional<std::string> cached = std::string("+12125550123");
    bool contactsReady = true;
    std::vector<std::string> sent;
    std::vector<std::string> events;
    XmppBlockCallForwardingHandler::Completion reply;
    std::function<void(bool)> profileWait;
    std::function<void(std::shared_ptr<ZREndpointProtocol>)> chosen;
    std::shared_ptr<SettingsForwardToViewController> screen;
};

TEST(SettingsForwardToViewController, SaveWaitsForACompleteNumber) {
    struct Case {
        std::optional<std::string> cached;
        bool enabled;
    };
    // No number and the partial +1212555 leave Save off. The full +12125550123 enables it and is
    // shown masked as +1 (212) 555-0123.
    for (const Case& c : {Case{std::nullopt, false}, Case{"+1212555", false}, Case{"+12125550123", true}}) {
        SCOPED_TRACE(c.cached.value_or("none"));
        ForwardToRig rig;
        rig.cached = c.cached;
        rig.show();
        EXPECT_EQ(rig.screen->saveButton()->isEnabled(), c.enabled);
        if (c.enabled) {
            EXPECT_EQ(rig.screen->phoneTextField()->text(), "+1 (212) 555-0123");
            qv::testing::screenPicture(*rig.window, "forward-to-number");
        }
    }
}

TEST(SettingsForwardToViewController, SavingClosesOnceTheProfileShowsTheNumber) {
    struct Case {
        const char* name;
        std::optional<CallForwardingWrapper> reply;
        std::optional<bool> profileTimedOut;  // none: no wait
        bool closed;
        std::string alert;
    };
    CallForwardingWrapper accepted;
    accepted.success = true;
    // Only the message is set; the alert is expected to show it word for word.
    CallForwardingWrapper refused;
    refused.errorMessage = "Number not allowed";
    const std::vector<Case> cases = {
        {"accepted", accepted, false, true, "(none)"},
        {"accepted, no profile in time", accepted, true, false, "Connection Issue: There was a connection problem. Please try again later."},
        {"refused", refused, std::nullopt, false, "Failed to activate call forwarding: Number not allowed"},
        {"no reply", std::nullopt, std::nullopt, false, "Connection Issue: There was a connection problem. Please try again later."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ForwardToRig rig;
        rig.show();
        ASSERT_TRUE(rig.host.driver.tap("forwardTo.save")) << rig.host.driver.lastError();
        // The field shows the masked form, but the request must carry the normalized number.
        EXPECT_EQ(rig.sent, std::vector<std::string>{"phone:+12125550123"});
        ASSERT_TRUE(rig.reply);
        rig.reply(c.reply);
        // In the two accepted cases the screen must have started its wait by now. Answering false
        // closes the screen; answering true keeps it open and brings up the connection alert.
        if (c.profileTimedOut) {
            ASSERT_TRUE(rig.profileWait);
            rig.profileWait(*c.profileTimedOut);
        }
        // Lets the closing or the alert's presentation finish before the stack is read.
        rig.host.settle();
        EXPECT_EQ(rig.navigation->topViewController() == rig.below, c.closed);
        EXPECT_EQ(rig.alertText(), c.alert);
    }
}

TEST(SettingsForwardToViewController, AContactsNumberFillsTheField) {
    ForwardToRig rig;
    // Starting with an empty field shows that it is the contact's number that enables Save later
    // on.
    rig.cached = std::nullopt;
    rig.contactsReady = false;
    rig.show();
    ASSERT_TRUE(rig.host.driver.tap("forwardTo.contacts")) << rig.host.driver.lastError();
    // While the contacts are not ready, a tap must lead to the alert alone.
    EXPECT_EQ(rig.events, std::vector<std::string>{"contacts alert"});
    rig.contactsReady = true;
    ASSERT_TRUE(rig.host.driver.tap("forwardTo.contacts"));
    ASSERT_TRUE(rig.chosen);
    rig.chosen(std::make_shared<Endpoint>("qvrn-user-1", false));  // a service address: nothing
    rig.host.advanceBy(1s);
    EXPECT_FALSE(rig.screen->saveButton()->isEnabled());
    // The same kept completion is called a second time, so the ignored service address must not
    // have used it up.
    rig.chosen(std::make_shared<Endpoint>("+13105550199", true));
    rig.host.advanceBy(1s);
    EXPECT_TRUE(rig.screen->saveButton()->isEnabled());
    EXPECT_EQ(rig.screen->fieldDelegate()->normalizedString(), "+13105550199");

    // Cancel leaves without sending.
    ASSERT_TRUE(rig.host.driver.tap("forwardTo.cancel"));
    rig.host.settle();
    EXPECT_EQ(rig.navigation->topViewController(), rig.below);
    EXPECT_TRUE(rig.sent.empty());
}

}  // namespace
}  // namespace qv
