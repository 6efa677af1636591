/*
 * Drives the call forwarding screen through taps and checks its switches, footers, alerts and the
 * changes it asks for. A rig puts the screen in a test window and stands in for what lies behind
 * its links: it hands out a profile and a plan flag, records the requests and overlay calls, and
 * keeps the completions so a test can answer when it likes. A test sets the profile and plan
 * first, then calls `show`, flips a switch, answers the alert, and finally plays the reply and the
 * wait for the profile. What the switches show is checked against the profile, not against the
 * last tap.
 */
#include "settings/screens/SettingsCallForwardingViewController.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/cells/FlushLeftLabelTableFooter.h"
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
using namespace std::chrono_literals;

// A profile forwarding as "call-fwd" says ("" off, "vm", or a number).
std::shared_ptr<const XmppVCardInfo> forwarding(const std::string& callFwd) {
    // An empty `callFwd` leaves the attribute out altogether instead of setting it to "", so the
    // profile that is off is a stanza without "call-fwd".
    auto stanza = ZRStanza::initWithName("sip-vCard");
    ZRStanza::Attributes attributes;
    if (!callFwd.empty()) attributes.set("call-fwd", callFwd);
    stanza->setAttributes(std::move(attributes));
    return XmppVCardInfo::initWithStanza(stanza);
}

// The forwarding screen on the virtual clock; the service, the overlay and the flow manager
// are played by the test.
struct ForwardingRig {
    // Call it before the helpers below, which use `screen` and `window` and find them null until
    // then. The links capture `this` and read `profile` and `plan` at each call, so a test may
    // swap the profile while the screen is up, but the rig must stay where it is.
    void show() {
        SettingsCallForwardingViewController::Links links;
        links.profile = [this] { return profile; };
        links.isPlanActive = [this] { return plan; };
        // Nothing is answered here: the completion is kept in `reply`, so the test decides when
        // the service answers and with what. The request is noted as the handler's text for the
        // wrapper, such as "vm" or "off".
        links.setCallForwarding = [this](const CallForwardingWrapper& wrapper, XmppBlockCallForwardingHandler::Completion done) {
            sent.push_back(XmppBlockCallForwardingHandler::resultFromWrapper(wrapper));
            reply = std::move(done);
        };
        links.showHUD = [this] { events.push_back("hud"); };
        links.hideHUD = [this] { events.push_back("hide hud"); };
        // The kept callback takes true when the time ran out and false when the profile came. The
        // timeout is cut to whole seconds for the event's text.
        links.hideHUDAfterVCardUpdated = [this](double timeout, std::function<void(bool)> done) {
            events.push_back("wait for the profile " + std::to_string(static_cast<int>(timeout)) + " s");
            profileWait = std::move(done);
        };
        links.changeDetailToVormelianPlus = [this] { events.push_back("plan screen"); };
        // Keeps the last four characters: "+15550001234" has 12, so `substr(8)` gives "1234" and
        // the result is "(555) 1234". The number must have at least four, or the subtraction wraps
        // round and `substr` throws.
        links.formatNumber = [](const std::string& number) { return "(555) " + number.substr(number.size() - 4); };
        links.presentation = presentation;
        screen = std::make_shared<SettingsCallForwardingViewController>(host.rt.runtime, links);
        window = host.show(std::make_shared<ui::NavigationController>(screen));
    }

    // Each switch sits alone in its section, voicemail in 0 and the number in 1. The result is
    // null if the cell there is of another type.
    std::shared_ptr<SettingsSwitchTableViewCell> row(std::size_t section) {
        return std::dynamic_pointer_cast<SettingsSwitchTableViewCell>(screen->tableView()->cellForRow({section, 0}));
    }
    // Asks the screen for the footer directly instead of looking for it in the table. "(none)"
    // tells a missing footer or label from one whose text is empty.
    std::string footer(std::size_t section) {
        auto view = std::dynamic_pointer_cast<FlushLeftLabelTableFooter>(screen->viewForFooter(*screen->tableView(), section));
        auto label = view ? view->label.lock() : nullptr;
        return label ? label->text().value_or("") : "(none)";
    }
    // A failed ASSERT leaves only this helper, not the test that called it, so the checks after it
    // still run.
    void flip(const std::string& identifier) {
        ASSERT_TRUE(host.driver.tap(identifier)) << host.driver.lastError();
        host.settle();
    }
    // Alerts are looked for on the window's root, the same controller that `presentation` is given
    // to present from. With nothing presented the cast of null gives null.
    std::shared_ptr<ui::AlertController> alert() {
        return std::dynamic_pointer_cast<ui::AlertController>(window->rootViewController()->presentedViewController());
    }
    // Title and message joined by ": ", so an alert with an empty title reads ": Number not
    // allowed".
    std::string alertText() {
        auto shown = alert();
        return shown ? shown->alertTitle().value_or("") + ": " + shown->message().value_or("") : "(none)";
    }
    // Chooses the alert's button of that title.
    void choose(const std::string& title) {
        auto shown = alert();
        ASSERT_TRUE(shown);
        // The title is looked up among the alert's own actions first, so a missing button fails
        // with its name instead of as a tap that found nothing.
        for (const auto& action : shown->actions()) {
            if (action.title == title) {
                ASSERT_TRUE(host.driver.tap(title)) << host.driver.lastError();
                host.settle();
                return;
            }
        }
        FAIL() << "no button " << title;
    }

    // Declared first because `presentation` is built from its runtime, and because members are
    // destroyed in reverse order: the screen, the presenter and the window go before the host they
    // were made with.
    ui::testing::UITestHost host;
    std::shared_ptr<ui::Window> window;
    // The window is still null when this is built, so the closure looks it up at each call.
    std::shared_ptr<VCPresentationManager> presentation =
        VCPresentationManager::initInternal({host.rt.runtime, [this] { return window ? window->rootViewController() : nullptr; }});
    std::shared_ptr<const XmppVCardInfo> profile = forwarding("");
    bool plan = true;
    std::vector<std::string> sent;
    std::vector<std::string> events;
    // Empty until the screen asks for a change; a test asserts it before calling, since calling an
    // empty `std::function` throws.
    XmppBlockCallForwardingHandler::Completion reply;
    std::function<void(bool)> profileWait;
    std::shared_ptr<SettingsCallForwardingViewController> screen;
};

TEST(SettingsCallForwardingViewController, TheSwitchesAndFootersShowTheProfile) {
    struct Case {
        const char* name;
        std::string callFwd;
        bool plan;
        bool voicemailOn, numberOn;
        std::string voicemailFooter, numberFooter;
    };
    const std::string enableVoicemail = "Enable to automatically redirect all incoming calls to your voicemail.";
    // The plan changes only the number's footer: "off" and "off without the plan" share their
    // switches and voicemail footer. The last case goes through the rig's `formatNumber`, which
    // turns "+15550001234" into "(555) 1234".
    const std::vector<Case> cases = {
        {"off", "", true, false, false, enableVoicemail, "Enable to automatically redirect all incoming calls to the provided phone number."},
        {"off without the plan", "", false, false, false, enableVoicemail,
         "Automaticaly redirects all incoming calls to the provided phone number.\n\nCall forwarding to number is a premium feature. You "
         "need to buy Vormelian Plus subscription in order to unlock it."},
        {"voicemail", "vm", true, true, false, "All incoming calls are redirected to your voicemail.",
         "Enable to automatically redirect all incoming calls to the provided phone number."},
        {"a number", "+15550001234", true, false, true, enableVoicemail, "All incoming calls will be redirected to (555) 1234"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ForwardingRig rig;
        rig.profile = forwarding(c.callFwd);
        rig.plan = c.plan;
        rig.show();
        EXPECT_EQ(rig.row(0)->labelTitle->text(), "Forward to Voicemail");
        EXPECT_EQ(rig.row(1)->labelTitle->text(), "Forward to a Number");
        EXPECT_EQ(rig.row(0)->switchRight->isOn(), c.voicemailOn);
        EXPECT_EQ(rig.row(1)->switchRight->isOn(), c.numberOn);
        EXPECT_EQ(rig.footer(0), c.voicemailFooter);
        EXPECT_EQ(rig.footer(1), c.numberFooter);
        qv::testing::screenPicture(*rig.window, std::string("forwarding-") + c.name);
    }
}

// From off the alert only warns about missed notifications; from a number it says that the other
// forwarding has to end first. Both ways lead to the same request, "vm".
TEST(SettingsCallForwardingViewController, TurningVoicemailOnIsConfirmedAndWaitsForTheProfile) {
    struct Case {
        const char* name;
        std::string callFwd;
        std::string alert;
        std::string button;
    };
    const std::vector<Case> cases = {
        {"from off", "", "Forwarding to Voicemail: You won't receive notifications about incoming calls. All calls will forward to voicemail.",
         "Activate"},
        {"from a number", "+15550001234",
         "Change Call Forwarding Settings: In order to activate Forwarding to Voicemail you need to deactivate Forwarding to a Number first.",
         "Change"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ForwardingRig rig;
        rig.profile = forwarding(c.callFwd);
        rig.show();
        rig.flip("forwarding.voicemail");
        EXPECT_EQ(rig.alertText(), c.alert);
        rig.choose(c.button);
        EXPECT_EQ(rig.sent, std::vector<std::string>{"vm"});
        ASSERT_TRUE(rig.reply);
        CallForwardingWrapper accepted;
        accepted.success = true;
        rig.reply(accepted);
        // The whole list is compared: after an accepted reply the overlay is still up, with no
        // "hide hud", and the screen waits up to 10 seconds for the profile.
        EXPECT_EQ(rig.events, (std::vector<std::string>{"hud", "wait for the profile 10 s"}));
        // The new profile must be in place before the notification is posted, since the screen
        // reads it through the `profile` link.
        rig.profile = forwarding("vm");
        rig.host.rt.center.post("vcard updated");
        rig.host.settle();
        rig.profileWait(false);
        rig.host.settle();
        EXPECT_EQ(rig.alertText(), "(none)");
        EXPECT_TRUE(rig.row(0)->switchRight->isOn());
        EXPECT_FALSE(rig.row(1)->switchRight->isOn());
    }
}

// Cancel is chosen from an alert that did come up, and it must send nothing and put the switch
// back. Only turning off goes without an alert, sending "off" at once.
TEST(SettingsCallForwardingViewController, CancellingOrTurningOffNeedsNoAlert) {
    ForwardingRig rig;
    rig.show();
    rig.flip("forwarding.voicemail");
    rig.choose("Cancel");
    EXPECT_TRUE(rig.sent.empty());
    EXPECT_FALSE(rig.row(0)->switchRight->isOn());

    ForwardingRig on;
    on.profile = forwarding("vm");
    on.show();
    on.flip("forwarding.voicemail");
    EXPECT_EQ(on.alertText(), "(none)");
    EXPECT_EQ(on.sent, std::vector<std::string>{"off"});
}

TEST(SettingsCallForwardingViewController, ANumberNeedsThePlan) {
    ForwardingRig rig;
    rig.plan = false;
    rig.show();
    rig.flip("forwarding.number");
    EXPECT_EQ(rig.alertText(), "(none)");
    EXPECT_TRUE(rig.sent.empty());
    EXPECT_FALSE(rig.row(1)->switchRight->isOn());
    EXPECT_EQ(rig.events, std::vector<std::string>{"plan screen"});

    // The footer's link goes the same way.
    auto footer = std::dynamic_pointer_cast<FlushLeftLabelTableFooter>(rig.screen->viewForFooter(*rig.screen->tableView(), 1));
    ASSERT_TRUE(footer);
    // Checked before `front()`, which is undefined on an empty list.
    ASSERT_EQ(footer->label.lock()->actions().size(), 1U);
    footer->label.lock()->actions().front().handler();
    EXPECT_EQ(rig.events, (std::vector<std::string>{"plan screen", "plan screen"}));

    // With the plan, from voicemail: the warning first.
    ForwardingRig plan;
    plan.profile = forwarding("vm");
    plan.show();
    plan.flip("forwarding.number");
    EXPECT_EQ(plan.alertText(),
              "Change Call Forwarding Settings: In order to activate Forwarding to a Number you need to deactivate Forwarding to Voicemail first.");
}

TEST(SettingsCallForwardingViewController, AFailedChangeIsExplainedAndTheSwitchesShowTheProfileAgain) {
    struct Case {
        const char* name;
        // `nullopt` plays a service that gave no answer, as opposed to a wrapper that says no.
        std::optional<CallForwardingWrapper> reply;
        bool acceptedWithoutProfile;
        std::string alert;
    };
    CallForwardingWrapper refused;
    refused.errorMessage = "Number not allowed";
    CallForwardingWrapper accepted;
    accepted.success = true;
    const std::vector<Case> cases = {
        {"refused with words", refused, false, ": Number not allowed"},
        {"no reply", std::nullopt, false, "Connection Issue: There was a connection problem. Please try again later."},
        {"accepted, no profile in time", accepted, true, "Connection Issue: There was a connection problem. Please try again later."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ForwardingRig rig;
        rig.show();
        rig.flip("forwarding.voicemail");
        rig.choose("Activate");
        ASSERT_TRUE(rig.reply);
        rig.reply(c.reply);
        if (c.acceptedWithoutProfile) {
            ASSERT_TRUE(rig.profileWait);
            rig.profileWait(true);
        }
        rig.host.settle();
        EXPECT_EQ(rig.alertText(), c.alert);
        EXPECT_FALSE(rig.row(0)->switchRight->isOn());
        // In the accepted case the overlay is left to the `hideHUDAfterVCardUpdated` link, which
        // the rig notes as a wait, so "hide hud" is expected only after a refusal or no reply.
        if (!c.acceptedWithoutProfile) {
            EXPECT_EQ(rig.events.back(), "hide hud");
        }
        qv::testing::screenPicture(*rig.window, std::string("forwarding-failed-") + c.name);
    }
}

}  // namespace
}  // namespace qv
