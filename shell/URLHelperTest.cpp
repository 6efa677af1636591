/*
 * Runs URLHelper against a rig that turns each place it can lead to into a line of text, then
 * compares the lines with the expected ones. Most tests walk a table of URLs with a new rig for
 * each, so no log or clock time carries over. The virtual clock separates what happens at once
 * from what waits 0.3 s. Alerts are real controllers shown in a test window and answered by button
 * title, and the last test checks URLParts on its own.
 */
#include "shell/URLHelper.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/CUtilPhoneNumberFormatter.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/testing/UITestHost.h"
#include "session/ZREndpointProtocol.h"
#include "shell/URLParts.h"
#include "shell/VCPresentationManager.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
namespace ui = platform::ui;

// Gives its text back as number and name alike, so a log line shows exactly which string the
// router passed to the lookup.
class PlainEndpoint : public ZREndpointProtocol {
public:
    explicit PlainEndpoint(std::string text) : text_(std::move(text)) {}
    const std::string& normalizedString() const override { return text_; }
    std::string displayString() const override { return text_; }
    std::string labeledDisplayString() const override { return text_; }
    std::string label() const override { return {}; }
    bool isBlocked() const override { return false; }
    std::shared_ptr<ZRContactProtocol> contact() const override { return nullptr; }
    bool blockable() const override { return true; }
    bool callable() const override { return true; }
    bool isVormelian() const override { return false; }
    bool isEmergencyService() const override { return false; }
    std::string contactDisplayName() const override { return text_; }

private:
    std::string text_;
};

// The router with every place it leads to recorded as one line, on the virtual clock.
struct RouterRig {
    explicit RouterRig(bool developerSettings = true) {
        URLHelper::Links links;
        links.findOrCreateEndpoint = [](const std::string& text) { return std::make_shared<PlainEndpoint>(text); };
        links.findExistingEndpoint = [this](const std::string& text) -> std::shared_ptr<ZREndpointProtocol> {
            // One address is known, and any other gives null, which the log shows as "(new)".
            return text == existing ? std::make_shared<PlainEndpoint>(text) : nullptr;
        };
        // The real formatter is used, so the tests also cover how a number in a URL is cleaned:
        // "+15550001111;ext=22" has to come out as "+15550001111".
        links.sanitizePhone = [](const std::string& text) { return CUtilPhoneNumberFormatter::sharedFormatter().sanitizeURLPhoneString(text); };
        links.showCallScreenForEndpoint = [this](const std::shared_ptr<ZREndpointProtocol>& e) { did("call " + e->normalizedString()); };
        links.changeDetailToChatForEndpoint = [this](const std::shared_ptr<ZREndpointProtocol>& e, const std::optional<std::string>& body,
                                                     bool replace, const std::optional<Bytes>& image, bool send) {
            // Optional parts are added only when present, so a missing body, a replaced stack or
            // an unexpected image shows up as a different line.
            did("chat " + (e ? e->normalizedString() : std::string("(new)")) + (body ? " body=" + *body : "") + (replace ? " replace" : "") +
                (image ? " image of " + std::to_string(image->size()) + " bytes" : "") + (send ? " send" : ""));
        };
        links.changeDetailToScreenWithIdentifier = [this](const std::string& id) { did("screen " + id); };
        links.currentDetailIdentifier = [this] { return detail; };
        links.showSettingsTab = [this] { did("settings tab"); };
        links.changeDetailToVormelianPlus = [this] { did("plus"); };
        links.showInviteFriendsDialogFromVisibleScreen = [this](const std::string& origin) { did("invite " + origin); };
        links.showCloseAccountAlert = [this](std::function<void(bool)> answer) {
            did("close account?");
            // Answered within the call, so the question and the screen it leads to are logged in
            // that order without moving the clock.
            answer(closeAccountAnswer);
        };
        links.presentCallingRates = [this] { did("calling rates"); };
        // Hands the item out and leaves nothing behind, as the real suite does after a read.
        links.takeSharedItem = [this] { return std::exchange(shared, std::nullopt); };
        // Stands in for decoding: bytes count as a picture when the first is 'G', and empty data
        // is tested first so that bytes[0] exists.
        links.isImage = [](const qv::Bytes& bytes) { return !bytes.empty() && bytes[0] == 'G'; };
        // Already set at this point, although declared further down: default member initializers
        // run before the constructor body.
        links.presentation = presentation;
        links.addSecretFromURL = [this](const std::string& url) { did("secret " + url); };
        links.developerSettings = developerSettings;
        // Held by a shared_ptr because the router's delayed work locks a weak pointer to itself.
        // With a plain object the conversations would not open.
        router = std::make_shared<URLHelper>(host.rt.runtime, std::move(links));
        window = host.show(std::make_shared<ui::NavigationController>(std::make_shared<ui::ViewController>()));
    }

    void did(const std::string& line) { log.push_back(line); }

    // Settles first so that a pending presentation is complete. Null when nothing is presented or
    // when it is not an alert.
    std::shared_ptr<ui::AlertController> alert() {
        host.settle();
        return std::dynamic_pointer_cast<ui::AlertController>(window->rootViewController()->presentedViewController());
    }

    ui::testing::UITestHost host;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<VCPresentationManager> presentation =
        VCPresentationManager::initInternal({host.rt.runtime, [this] { return window ? window->rootViewController() : nullptr; }});
    std::string detail;
    std::string existing = "+15550001111";
    bool closeAccountAnswer = true;
    std::optional<std::pair<platform::Value, platform::Value>> shared;
    std::vector<std::string> log;
    // Declared last and so destroyed first among the members, before the log and the values its
    // callbacks refer to.
    std::shared_ptr<URLHelper> router;
};

TEST(URLHelper, EveryAppHostOpensItsPlace) {
    struct Case {
        const char* url;
        bool handled;
        std::vector<std::string> log;
    };
    const std::vector<Case> cases = {
        {"qvrn://removeads", true, {"screen SettingsNoAdsViewController"}},
        {"qvrn://settings", true, {"settings tab"}},
        {"qvrn://buypremium", true, {"settings tab"}},
        {"qvrn://internationalcalls", true, {"screen SettingsUnlimitedCallsViewController"}},
        {"qvrn://qxplus", true, {"plus"}},
        {"qvrn://Credits", true, {"screen SettingsCreditsViewController"}},
        {"qvrn://buycredits", true, {"screen SettingsCreditsViewController"}},
        {"qvrn://invite", true, {"invite AppDelegate_openURL"}},
        {"qvrn://invitefriends", true, {"invite AppDelegate_openURL"}},
        {"qvrn://callforwarding", true, {"screen SettingsCallForwardingViewController"}},
        {"qvrn://burn", true, {"screen SettingsBurnNumberViewController"}},
        {"qvrn://voicemailsettings", true, {"screen VoicemailOptions"}},
        {"qvrn://blockednumbers", true, {"screen SettingsBlacklistViewController"}},
        {"qvrn://closeaccount", true, {"close account?", "screen SettingsCloseAccountViewController"}},
        {"qvrn://privacymode", true, {"screen SettingsPasscodeViewController"}},
        {"QVRN://CALLINGRATES/extra?x=1", true, {"calling rates"}},
        {"qvrn://unknown", false, {}},
        {"qvrn:credits", false, {}},  // no "//": no host
        {"qvrn://", false, {}},
        {"https://example.com/credits", false, {}},
        {"credits", false, {}},
        {"", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        RouterRig rig;
        EXPECT_EQ(rig.router->openURL(std::string(c.url)), c.handled);
        // Well past the 0.3 s delay, so an opening that came late would be in the log too.
        rig.host.advanceBy(1s);
        EXPECT_EQ(rig.log, c.log);
    }
    RouterRig rig;
    EXPECT_FALSE(rig.router->openURL(std::nullopt));

    // Already showing the ad-removal screen: handled, nothing changes. A declined close-account
    // question opens nothing.
    rig.detail = "SettingsNoAdsViewController";
    // Returns true with nothing logged, which the comparison at the end confirms: its single line
    // comes from the question that follows.
    EXPECT_TRUE(rig.router->openURL(std::string("qvrn://removeads")));
    rig.closeAccountAnswer = false;
    EXPECT_TRUE(rig.router->openURL(std::string("qvrn://closeaccount")));
    EXPECT_EQ(rig.log, std::vector<std::string>{"close account?"});
}

TEST(URLHelper, TextAndTelephoneLinksOpenTheConversationLaterAndCallAtOnce) {
    struct Case {
        const char* url;
        bool handled;
        std::vector<std::string> atOnce;
        std::vector<std::string> later;  // 0.3 s on
    };
    // Text links leave the first list empty and fill the second, telephone links the other way
    // round. A body that cannot be read is dropped, but the conversation still opens. A link
    // without a number is refused outright.
    const std::vector<Case> cases = {
        {"SMS:+15550001111?body=Hello%20World%21", true, {}, {"chat +15550001111 body=Hello World!"}},
        {"smsto:+15550001111?BODY=MiXeD", true, {}, {"chat +15550001111 body=MiXeD"}},
        {"sms:+15550001111?body=a=b", true, {}, {"chat +15550001111"}},  // a second "=": no body
        {"sms:+15550001111?body=x&subject=y", true, {}, {"chat +15550001111"}},  // more parameters: no body
        {"sms:+15550001111?body=%zz", true, {}, {"chat +15550001111"}},  // malformed: no body
        {"sms:", false, {}, {}},
        {"tel:+15550001111;ext=22", true, {"call +15550001111"}, {}},
        {"telpromt:+15550001111", true, {"call +15550001111"}, {}},
        {"telprompt:+15550001111", false, {}, {}},
        {"tel:", false, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        RouterRig rig;
        EXPECT_EQ(rig.router->openURL(std::string(c.url)), c.handled);
        EXPECT_EQ(rig.log, c.atOnce);
        // The two steps of 299 ms and 1 ms meet the delay exactly: nothing new may appear at 299
        // ms, and the conversation must be there at 300 ms.
        rig.host.advanceBy(299ms);
        EXPECT_EQ(rig.log, c.atOnce);
        rig.host.advanceBy(1ms);
        // What happened at once stays in the log, so the later lines are appended to it. For a
        // call nothing is appended, which proves that it is not repeated.
        auto all = c.atOnce;
        all.insert(all.end(), c.later.begin(), c.later.end());
        EXPECT_EQ(rig.log, all);
    }
}

TEST(URLHelper, TheShareHandOffOpensTheSharedItem) {
    struct Case {
        const char* name;
        std::optional<std::pair<platform::Value, platform::Value>> shared;
        bool handled;
        std::vector<std::string> log;
    };
    // A picture goes to a new message even though its channel names a known conversation. Bytes
    // that are no picture count as handled and open nothing. Only a missing item makes the link
    // unhandled.
    const std::vector<Case> cases = {
        {"text to a known conversation", std::pair{platform::Value("hi"), platform::Value("+15550001111")}, true,
         {"chat +15550001111 body=hi replace"}},
        {"text to an unknown address", std::pair{platform::Value("hi"), platform::Value("+15559999999")}, true, {"chat (new) body=hi replace"}},
        {"a picture", std::pair{platform::Value(qv::Bytes{'G', 'I', 'F'}), platform::Value("+15550001111")}, true,
         {"chat (new) replace image of 3 bytes"}},
        {"bytes that are no picture", std::pair{platform::Value(qv::Bytes{'x'}), platform::Value()}, true, {}},
        {"no suite", std::nullopt, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RouterRig rig;
        int posted = 0;
        // The token stays in scope to the end of the case, so the observer is there while the link
        // is opened.
        auto token = rig.host.rt.center.addObserver(URLHelper::kShareItemHandledNotification, nullptr,
                                                    [&posted](const platform::Notification&) { ++posted; });
        rig.shared = c.shared;
        // The part after the scheme plays no role, because the shared item comes from
        // takeSharedItem and not from the URL.
        EXPECT_EQ(rig.router->openURL(std::string("qvrn-share://anything")), c.handled);
        // Checked before the clock moves: the notification goes out at once, while the
        // conversation waits.
        EXPECT_EQ(posted, c.handled ? 1 : 0);
        // Exactly the delay, so the opening is due by now.
        rig.host.advanceBy(300ms);
        EXPECT_EQ(rig.log, c.log);
    }
}

TEST(URLHelper, DeveloperSettingsAreAppliedOnlyAfterConfirmationAndOnlyInDeveloperBuilds) {
    struct Case {
        const char* url;
        const char* message;  // none: no question
    };
    // The last three have no key to ask about: no query, two equals signs and an empty key. They
    // are still handled, but bring up no alert.
    for (const Case& c : {Case{"qvrn://secret?showDeck=b", "Set \"showDeck\" to \"b\"?"}, Case{"qvrn://secret?adLabels", "Remove \"adLabels\"?"},
                          Case{"qvrn://secret", nullptr}, Case{"qvrn://secret?a=b=c", nullptr}, Case{"qvrn://secret?=b", nullptr}}) {
        SCOPED_TRACE(c.url);
        // Cancel runs first, then Apply, each on a new rig, so the log of one answer cannot hide
        // in the other.
        for (bool apply : {false, true}) {
            RouterRig rig;
            EXPECT_TRUE(rig.router->openURL(std::string(c.url)));
            auto alert = rig.alert();
            if (!c.message) {
                EXPECT_FALSE(alert);
                EXPECT_TRUE(rig.log.empty());
                // With no question there is no button to press, so the second round would only
                // repeat the first.
                break;
            }
            // Stops the test when no alert came up, since the lines below use the pointer.
            ASSERT_TRUE(alert);
            EXPECT_EQ(alert->message(), c.message);
            ASSERT_TRUE(alert->userTapAction(apply ? "Apply" : "Cancel"));
            rig.host.settle();
            // The callback gets the whole URL and not the parsed key and value. Cancelling must
            // leave the log empty.
            EXPECT_EQ(rig.log, apply ? std::vector<std::string>{std::string("secret ") + c.url} : std::vector<std::string>{});
        }
    }

    // Test builds are made with developer settings on; a store build is not.
    EXPECT_TRUE(URLHelper::Links{}.developerSettings);
    // A store build: the link is not the app's, nothing is asked and nothing changes.
    RouterRig store(false);
    EXPECT_FALSE(store.router->openURL(std::string("qvrn://secret?showDeck=b")));
    // alert() settles the host before looking, so a question that was merely slow would be found
    // here.
    EXPECT_FALSE(store.alert());
    EXPECT_TRUE(store.log.empty());
}

TEST(URLParts, ReadsSchemeHostAndQuery) {
    struct Case {
        const char* url;
        const char* scheme;
        std::optional<std::string> host;
        std::optional<std::string> query;
    };
    const std::vector<Case> cases = {
        {"QVRN://Credits/x?a=1#f", "qvrn", "Credits", "a=1"},
        {"sms:+1555?body=x", "sms", std::nullopt, "body=x"},
        {"1qvrn://x", "", std::nullopt, std::nullopt},
        {"://x", "", std::nullopt, std::nullopt},
        {"tel://", "tel", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const auto parts = URLParts::parse(c.url);
        EXPECT_EQ(parts.scheme, c.scheme);
        EXPECT_EQ(parts.host, c.host);
        EXPECT_EQ(parts.query, c.query);
    }
    EXPECT_EQ(URLParts::phoneHost("tel:+1:2"), std::nullopt);  // three parts: no normalising
    // An escape cut short makes the whole result none, so no half-decoded text comes back.
    EXPECT_EQ(URLParts::percentDecoded("%4"), std::nullopt);
    // Hexadecimal 41 is 65, the letter A, and characters outside an escape pass through unchanged.
    EXPECT_EQ(URLParts::percentDecoded("a%41"), "aA");
}

}  // namespace
}  // namespace qv
