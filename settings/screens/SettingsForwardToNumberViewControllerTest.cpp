/*
 * Drives the number-only forwarding screen inside a simulated window and checks the switch, number
 * row, unlock panel, alerts and requests. NumberRig fills the screen's Links with lambdas over its
 * own fields, so a test changes the profile or plan by assigning to the rig and reads back what
 * the screen asked for in sent and events. A request is not answered by itself: its completion
 * waits in reply until the test calls it. Tests settle the host after a tap, notification or reply
 * before they look at the outcome.
 */
#include "settings/screens/SettingsForwardToNumberViewController.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/views/testing/ScreenPicture.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/testing/UITestHost.h"
#include "session/ZRStanza.h"
#include "settings/screens/SettingsCells.h"
#include "shell/VCPresentationManager.h"

namespace qv {
namespace {

namespace ui = platform::ui;

// A profile forwarding as "call-fwd" says ("" off, "vm", or a number).
std::shared_ptr<const XmppVCardInfo> forwarding(const std::string& callFwd) {
    auto stanza = ZRStanza::initWithName("sip-vCard");
    ZRStanza::Attributes attributes;
    // Forwarding that is off is a stanza without the attribute, not one with an empty value.
    if (!callFwd.empty()) attributes.set("call-fwd", callFwd);
    stanza->setAttributes(std::move(attributes));
    return XmppVCardInfo::initWithStanza(stanza);
}

// The number-only screen on the virtual clock; the service, the overlay and the flow manager are
// played by the test.
struct NumberRig {
    NumberRig(std::string callFwd, bool plan) : profile(forwarding(callFwd)), plan(plan) {
        SettingsForwardToNumberViewController::Links links;
        links.profile = [this] { return profile; };
        // The constructor parameter has the same name, so this-> picks the member, which a test
        // can change after the screen is built.
        links.isPlanActive = [this] { return this->plan; };
        links.setCallForwarding = [this](const CallForwardingWrapper& wrapper, XmppBlockCallForwardingHandler::Completion done) {
            // Keeps the request in its string form, so a test can compare it with plain text such
            // as "off".
            sent.push_back(XmppBlockCallForwardingHandler::resultFromWrapper(wrapper));
            reply = std::move(done);
        };
        links.showHUD = [this] { events.push_back("hud"); };
        links.hideHUD = [this] { events.push_back("hide hud"); };
        links.changeDetailToVormelianPlus = [this] { events.push_back("plan screen"); };
        // Keeps the last four characters: "+15550001234" becomes "(555) 1234". The number must
        // have at least four, or size() - 4 wraps round and substr throws.
        links.formatNumber = [](const std::string& number) { return "(555) " + number.substr(number.size() - 4); };
        links.presentation = presentation;
        screen = std::make_shared<SettingsForwardToNumberViewController>(host.rt.runtime, links);
        window = host.show(std::make_shared<ui::NavigationController>(screen));
    }

    std::shared_ptr<SettingsSwitchTableViewCell> switchRow() {
        return std::dynamic_pointer_cast<SettingsSwitchTableViewCell>(screen->tableView()->cellForRow({0, 0}));
    }
    std::string numberRow() {
        // "(none)" means the section has no row, while "?" means there is a row of another cell
        // type, so a failed expectation tells the two apart.
        if (screen->tableView()->numberOfRows(1) == 0) return "(none)";
        auto cell = std::dynamic_pointer_cast<SettingsCommonTableCell>(screen->tableView()->cellForRow({1, 0}));
        return cell ? cell->text->text().value_or("") : "?";
    }
    std::shared_ptr<ui::AlertController> alert() {
        // Alerts are looked for on the window's root, which is the navigation controller and not
        // the screen itself. The result is null when nothing, or something other than an alert, is
        // presented.
        return std::dynamic_pointer_cast<ui::AlertController>(window->rootViewController()->presentedViewController());
    }
    std::string alertText() {
        auto shown = alert();
        // Title and message are joined by ": ", and a missing title counts as empty, so an alert
        // with only the message "Not now" reads ": Not now".
        return shown ? shown->alertTitle().value_or("") + ": " + shown->message().value_or("") : "(none)";
    }

    // Stays the first member: the initializer of presentation uses its runtime, and members are
    // destroyed in reverse, so the host outlives the screen that refers to that runtime.
    ui::testing::UITestHost host;
    std::shared_ptr<ui::Window> window;
    // The window is still null at this point, so the lambda looks it up on each call instead of
    // copying it. The rig holds the owning pointer, as Links keeps only a weak one.
    std::shared_ptr<VCPresentationManager> presentation =
        VCPresentationManager::initInternal({host.rt.runtime, [this] { return window ? window->rootViewController() : nullptr; }});
    std::shared_ptr<const XmppVCardInfo> profile;
    bool plan;
    std::vector<std::string> sent;
    std::vector<std::string> events;
    XmppBlockCallForwardingHandler::Completion reply;
    std::shared_ptr<SettingsForwardToNumberViewController> screen;
};

TEST(SettingsForwardToNumberViewController, TheSwitchAndNumberFollowTheProfileAndThePlan) {
    struct Case {
        const char* name;
        std::string callFwd;
        bool plan;
        bool on;
        std::string number;
        bool panel;
    };
    // Voicemail is the case to watch: calls are being forwarded, but not to a number, so the
    // switch is off and the number row is absent.
    const std::vector<Case> cases = {
        {"off without the plan", "", false, false, "(none)", true},
        {"off with the plan", "", true, false, "(none)", false},
        {"voicemail", "vm", true, false, "(none)", false},
        {"a number", "+15550001234", true, true, "(555) 1234", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NumberRig rig(c.callFwd, c.plan);
        EXPECT_EQ(rig.switchRow()->switchRight->isOn(), c.on);
        EXPECT_EQ(rig.switchRow()->isUserInteractionEnabled(), c.plan);
        EXPECT_EQ(rig.numberRow(), c.number);
        // The panel object exists either way; having a superview is what tells whether it is on
        // screen.
        EXPECT_EQ(rig.screen->unlockPanel()->superview() != nullptr, c.panel);
        // The case name becomes part of the picture's name, so renaming a case renames its picture
        // too.
        qv::testing::screenPicture(*rig.window, std::string("forward-number-") + c.name);
    }
}

TEST(SettingsForwardToNumberViewController, ThePlanArrivingRemovesThePanelForGoodAndUnlockOpensThePlan) {
    NumberRig rig("", false);
    ASSERT_TRUE(rig.host.driver.tap("forwardnumber.unlockButton")) << rig.host.driver.lastError();
    EXPECT_EQ(rig.events, (std::vector<std::string>{"plan screen"}));
    rig.plan = true;
    rig.host.rt.center.post(SettingsForwardToNumberViewController::kVCardUpdatedNotification);
    rig.host.settle();
    EXPECT_FALSE(rig.screen->unlockPanel()->superview());
    EXPECT_TRUE(rig.switchRow()->isUserInteractionEnabled());
    // Losing the plan again is not the mirror image of gaining it: the panel stays away, yet the
    // switch row stops taking touches.
    rig.plan = false;
    rig.host.rt.center.post(SettingsForwardToNumberViewController::kVCardUpdatedNotification);
    rig.host.settle();
    EXPECT_FALSE(rig.screen->unlockPanel()->superview());
    EXPECT_FALSE(rig.switchRow()->isUserInteractionEnabled());
}

TEST(SettingsForwardToNumberViewController, TurningOnIsConfirmedAndTurningOffIsSentAtOnce) {
    // Turning on: the number alert; cancelled, the switch goes back and nothing is sent.
    {
        // Starting from voicemail decides the wording, since the alert names the forwarding that
        // has to be turned off first.
        NumberRig rig("vm", true);
        ASSERT_TRUE(rig.host.driver.tap("forwardnumber.switch")) << rig.host.driver.lastError();
        rig.host.settle();
        EXPECT_EQ(rig.alertText(), "Change Call Forwarding Settings: In order to activate Forwarding to a Number you need to deactivate "
                                   "Forwarding to Voicemail first.");
        ASSERT_TRUE(rig.host.driver.tap("Cancel")) << rig.host.driver.lastError();
        rig.host.settle();
        EXPECT_FALSE(rig.switchRow()->switchRight->isOn());
        EXPECT_TRUE(rig.sent.empty());
    }
    // Turning off: "off" behind the overlay; a refusal is shown and the switch goes back on.
    struct Case {
        const char* name;
        std::optional<CallForwardingWrapper> reply;
        std::string alert;
        bool onAfter;
    };
    CallForwardingWrapper refused;
    refused.errorMessage = "Not now";
    CallForwardingWrapper accepted;
    accepted.success = true;
    const std::vector<Case> cases = {
        {"accepted", accepted, "(none)", false},
        {"refused", refused, ": Not now", true},
        {"no answer", std::nullopt, "Connection Issue: There was a connection problem. Please try again later.", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NumberRig rig("+15550001234", true);
        ASSERT_TRUE(rig.host.driver.tap("forwardnumber.switch")) << rig.host.driver.lastError();
        rig.host.settle();
        // Checked before any reply is given, which shows that turning off sends the request with
        // no confirmation in between.
        EXPECT_EQ(rig.sent, (std::vector<std::string>{"off"}));
        // Calling an empty std::function would throw, so the case stops here if the screen never
        // passed a completion.
        ASSERT_TRUE(rig.reply);
        rig.reply(c.reply);
        rig.host.settle();
        EXPECT_EQ(rig.events, (std::vector<std::string>{"hud", "hide hud"}));
        EXPECT_EQ(rig.alertText(), c.alert);
        // The rig's profile still holds the number in all three cases, so after "accepted" the
        // switch is off because of the reply and not because of a changed profile.
        EXPECT_EQ(rig.switchRow()->switchRight->isOn(), c.onAfter);
    }
}

}  // namespace
}  // namespace qv
