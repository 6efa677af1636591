/*
 * Puts the post-call actions screen in a test window and checks what it shows, what it asks of the
 * app and which events it logs. An ActionsRig fills the screen's links with lambdas that answer
 * from flags and the contact rig, or append to the `done` and `events` lists. A test prepares
 * contacts, service users and blocked numbers first, then calls show(). After that it taps buttons
 * by identifier or posts notifications, and compares button titles, the two lists and a text dump
 * of the view tree. A change made after show() reaches the screen when a notification makes it
 * refresh, so tests change the state first, then post, settle and read.
 */
#include "calls/screens/PostCallActionsViewController.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "calls/RTPCall.h"
#include "calls/testing/CallRig.h"
#include "contacts/NMEndpoint.h"
#include "contacts/screens/testing/ContactScreensRig.h"
#include "foundation/LocalizedCalendar.h"
#include "foundation/styles/UIColorPalette.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using testing::CallRig;
using testing::ContactScreensRig;
using testing::FakeEndpoint;
namespace ui = platform::ui;

// One event as the screen logged it, with its parameters copied, so a test can look at them after
// the screen has moved on or gone.
struct Logged {
    std::string event;
    platform::Value::Map parameters;
};

// The actions screen over a root of its own, with the contacts of a contact rig and a call of
// a call rig; every link is recorded.
struct ActionsRig {
    CallRig calls;
    ContactScreensRig contacts;
    // A reference into `contacts`, so that member has to stay declared above this one: members are
    // initialised in declaration order.
    ui::testing::UITestHost& host = contacts.host;
    // The links read these flags at each call, not at construction, so a test can flip one in
    // mid-run. Flipping it tells the screen nothing: the button states change once a notification
    // is posted.
    bool reachable = true;
    bool logged = true;
    // Makes the endpoint lookup return null. The screen then names the party "Unknown" and hides
    // its four action buttons, leaving Close.
    bool noEndpoint = false;
    std::vector<Logged> events;
    std::vector<std::string> done;  // what the screen asked of the app, in order
    // A plain controller that presents the screen. Its presentedViewController() tells a test
    // whether the screen is still up, which `done` alone shows only as a missing "dismiss".
    std::shared_ptr<ui::ViewController> root = std::make_shared<ui::ViewController>();
    std::shared_ptr<PostCallActionsViewController> screen;
    std::shared_ptr<ui::Window> window;

    // The lambdas capture `this`, so a rig must stay where it was built; a copy's screen would go
    // on writing to the lists of the first one.
    ActionsRig() {
        // The links for the pin lock, ads, recommendation and time of day stay empty. An empty
        // usePinLock counts as unlocked, and with no timeOfDay the screen writes the current
        // locale's short time, which withShownTime() reproduces for the goldens.
        PostCallActionsViewController::Links links;
        links.findOrCreateEndpoint = [this](const std::string& text) -> PostCallActionsViewController::Endpoint {
            if (noEndpoint) return nullptr;
            // The contact model's own endpoint comes first, so a stored number leads to its
            // contact and shows as "Ann Lee". A number the model doesn't know gets a temporary
            // endpoint and shows as a formatted number such as "(555) 123-0003".
            auto found = contacts.contacts.model->nmEndpointForNumber(text);
            return found ? found : contacts.contacts.model->tempContactPhoneEndpoint(text);
        };
        links.isReachable = [this] { return reachable; };
        links.isLogged = [this] { return logged; };
        links.contactsReady = [this] { return contacts.helper->isReady(); };
        // Looks the number up in the live list by exact string, so a number passed to
        // contacts.block() must be spelled like the normalized one. The new answer appears on the
        // button at the screen's next refresh.
        links.isBlacklisted = [this](const std::string& number) { return contacts.helper->blackList()->blacklistedStrings().count(number) > 0; };
        // Recording a request doesn't answer it: the block list stays as it was and no
        // notification is posted. A test can therefore hold the request in flight and choose when
        // and how it ends.
        links.block = [this](const PostCallActionsViewController::Endpoint& endpoint) { done.push_back("block " + endpoint->normalizedString()); };
        links.unblock = [this](const PostCallActionsViewController::Endpoint& endpoint) { done.push_back("unblock " + endpoint->normalizedString()); };
        links.showProgress = [this](const std::shared_ptr<ui::View>&) { done.push_back("progress"); };
        links.hideProgress = [this](const std::shared_ptr<ui::View>&) { done.push_back("progress hidden"); };
        links.dismiss = [this](const std::shared_ptr<ui::ViewController>& shown, std::function<void()> completion) {
            // Recorded before the real dismissal, so "dismiss" precedes whatever the completion
            // records. The completion has to be passed on, or follow-up work waiting for the
            // screen to go would never run.
            done.push_back("dismiss");
            shown->dismiss(false, std::move(completion));
        };
        links.showConnectingAlert = [this] { done.push_back("connecting alert"); };
        links.showCallScreen = [this](const PostCallActionsViewController::Endpoint& endpoint) { done.push_back("call " + endpoint->normalizedString()); };
        links.openChat = [this](const PostCallActionsViewController::Endpoint& endpoint) { done.push_back("chat " + endpoint->normalizedString()); };
        // The cast drops the fraction to keep the expected text short: 1.0 is recorded as "hide
        // master after 1", where std::to_string on the double would give "1.000000".
        links.hideMasterAfter = [this](double seconds) { done.push_back("hide master after " + std::to_string(static_cast<int>(seconds))); };
        links.showContactDetails = [this](const std::shared_ptr<ZRContactProtocol>& contact) { done.push_back("details " + contact->name()); };
        links.newContactWithPhone = [this](const std::string& phone) { done.push_back("new contact " + phone); };
        links.showInvite = [this](const std::string& origin, const PostCallActionsViewController::Endpoint& endpoint, ui::Rect) {
            done.push_back("invite " + endpoint->normalizedString() + " from " + origin);
        };
        links.logEvent = [this](const std::string& event, const platform::Value::Map& parameters) { events.push_back({event, parameters}); };
        screen = std::make_shared<PostCallActionsViewController>(std::move(links));
    }
    // Lets go of the window and then the screen while the flags, lists and rigs that the links
    // reach through `this` still exist. Members are destroyed only after this body has run.
    ~ActionsRig() {
        window.reset();
        screen.reset();
    }

    // The call is created and never answered here, which is why the expectations built on it read
    // "Outgoing Call" and "0s".
    std::shared_ptr<RTPCall> callTo(const std::string& number) {
        return calls.engine->createOutboundCallOnEndpoint(std::make_shared<FakeEndpoint>(number));
    }
    void show(const std::shared_ptr<RTPCall>& call) {
        // Call, status text and style are set before the screen is presented because these setters
        // only store their values and don't refresh the view. The status is chosen from
        // `reachable` as it stands now; losing the network later leaves "Call Ended" in place.
        screen->setCall(call);
        screen->setStatusMessage(reachable ? "Call Ended" : "Unable to Place Call");
        if (reachable) {
            screen->setStatusStyle(17);
        } else {
            screen->setStatusStyle(25);
        }
        // The root must be in a window before it can present the screen over itself. The final
        // settle() comes before any test reads a label or taps a button.
        window = host.show(root);
        root->present(screen, false);
        host.settle();
    }
    std::string text(const std::string& id) {
        auto label = host.driver.find<ui::Label>(id);
        // Keeps two cases apart: a label the driver can't find gives "<hidden>", while one that is
        // found but has no text gives an empty string.
        return label ? label->text().value_or("") : "<hidden>";
    }
    // A button as the user sees it: its title, or hidden, and whether it may be tapped.
    std::string button(const std::string& id) {
        auto found = host.driver.find<ui::Button>(id);
        if (!found) return "<hidden>";
        // The suffix makes one comparison check both title and state: expecting "Message" also
        // proves that the button is enabled, since a disabled one reads "Message (disabled)".
        return found->title(ui::ControlStateNormal).value_or("") + (found->isEnabled() ? "" : " (disabled)");
    }
    std::string parameter(const Logged& logged, const std::string& key) {
        auto found = logged.parameters.find(key);
        return found != logged.parameters.end() && found->second.asText() ? *found->second.asText() : "<none>";
    }
};

// The tests give each number one role: the first belongs to the contact Ann Lee where contacts are
// loaded with her, the second is registered as a service user, and the third is neither. Which
// buttons appear follows from that role.
constexpr const char* kStoredNumber = "+15551230001";
constexpr const char* kServiceNumber = "+15551230002";
constexpr const char* kPlainNumber = "+15551230003";

// The call's time of day is written in the machine's own locale and time zone: the goldens hold
// "<time>" where the screen shows what that formatter writes for the rig's clock.
std::string withShownTime(std::string golden) {
    // The clock is read when the golden is compared, not when the call was made. The two texts
    // agree as long as the clock still shows the same minute, so a test that moves time further
    // before comparing a dump would see a mismatch.
    const std::string shown = LocalizedCalendar(DateLocale{}).format(ui::Application::shared().runtime().clock.wallNow(),
                                                                    LocalizedCalendar::Style::none,
                                                                    LocalizedCalendar::Style::shortStyle);
    // The search resumes after the inserted text, so it ends even if that text held the
    // placeholder itself. A golden without a placeholder comes back unchanged.
    for (auto at = golden.find("<time>"); at != std::string::npos; at = golden.find("<time>", at + shown.size())) {
        // 6 is the length of "<time>".
        golden.replace(at, 6, shown);
    }
    return golden;
}

// The screen as each kind of other party sees it, a card on a phone.
const std::map<std::string, std::string> kActionsGoldens = {
    {"stored contact",
     "View frame=(0,57,390,787) bg=white layer={corner=10 corners=top clips}\n"
     "  View#postcall.caption bg=clear\n"
     "  Button#postcall.close title=\"Close\" font=15/regular titleColor=systemBlue\n"
     "  StackView axis=vertical spacing=8 alignment=center\n"
     "    ContactAvatarView#postcall.avatar\n"
     "      ImageView#avatar layer={corner=48 border=2/white shadow=0.15/3/(0,0)} image=\"bitmap 38x38\"\n"
     "    Label#postcall.contact text=\"Ann Lee\" font=27.6/medium color=colorQvrnBlack\n"
     "    Label#postcall.status text=\"Call Ended\" font=17.25/regular color=colorQvrnGray\n"
     "    Label#postcall.time text=\"<time>\" font=17.25/regular color=colorQvrnGray\n"
     "    Label#postcall.type text=\"Outgoing Call\" font=17.25/regular color=colorQvrnGray\n"
     "    Label#postcall.duration text=\"0s\" font=17.25/regular color=colorQvrnGray\n"
     "  StackView axis=vertical spacing=8 distribution=fillEqually\n"
     "    StackView axis=horizontal spacing=12 distribution=fillEqually\n"
     "      Button#postcall.redial title=\"Call\" font=15/regular titleColor=systemBlue image=postCallRedial\n"
     "      Button#postcall.message title=\"Message\" font=15/regular titleColor=systemBlue image=postCallMessage\n"
     "    StackView axis=horizontal spacing=12 distribution=fillEqually\n"
     "      Button#postcall.addinfo title=\"Info\" font=15/regular titleColor=systemBlue image=postCallContactInfo\n"
     "      Button#postcall.inviteblock title=\"Invite\" font=15/regular titleColor=systemBlue image=postCallInvite\n"
     "  ScrollView#postcall.recommendation.scroll\n"
     "    View#postcall.recommendation\n"},
    {"service user",
     "View frame=(0,57,390,787) bg=white layer={corner=10 corners=top clips}\n"
     "  View#postcall.caption bg=clear\n"
     "  Button#postcall.close title=\"Close\" font=15/regular titleColor=systemBlue\n"
     "  StackView axis=vertical spacing=8 alignment=center\n"
     "    ContactAvatarView#postcall.avatar\n"
     "      ImageView#avatar layer={corner=48 border=2/white shadow=0.15/3/(0,0)} image=\"bitmap 38x38\"\n"
     "      BorderedImageView#avatar.badge tint=systemBackground image=ic_circle_48x48(template)\n"
     "        ImageView frame=(2,2,24.235,24.235) image=qvrnCallIndicatorSmall\n"
     "    Label#postcall.contact text=\"(555) 123-0002\" font=27.6/medium color=colorQvrnBlack\n"
     "    Label#postcall.status text=\"Call Ended\" font=17.25/regular color=colorQvrnGray\n"
     "    Label#postcall.time text=\"<time>\" font=17.25/regular color=colorQvrnGray\n"
     "    Label#postcall.type text=\"Outgoing Call\" font=17.25/regular color=colorQvrnGray\n"
     "    Label#postcall.duration text=\"0s\" font=17.25/regular color=colorQvrnGray\n"
     "  StackView axis=vertical spacing=8 distribution=fillEqually\n"
     "    StackView axis=horizontal spacing=12 distribution=fillEqually\n"
     "      Button#postcall.redial title=\"Call\" font=15/regular titleColor=systemBlue image=postCallRedial\n"
     "      Button#postcall.message title=\"Message\" font=15/regular titleColor=systemBlue image=postCallMessage\n"
     "    StackView axis=horizontal spacing=12 distribution=fillEqually\n"
     "      Button#postcall.addinfo title=\"Add\" font=15/regular titleColor=systemBlue image=postCallAdd\n"
     "      Button#postcall.inviteblock title=\"Block\" font=15/regular titleColor=systemBlue image=postCallBlock\n"
     "  ScrollView#postcall.recommendation.scroll\n"
     "    View#postcall.recommendation\n"},
    {"blocked service user",
     "View frame=(0,57,390,787) bg=white layer={corner=10 corners=top clips}\n"
     "  View#postcall.caption bg=clear\n"
     "  Button#postcall.close title=\"Close\" font=15/regular titleColor=systemBlue\n"
     "  StackView axis=vertical spacing=8 alignment=center\n"
     "    ContactAvatarView#postcall.avatar\n"
     "      ImageView#avatar layer={corner=48 border=2/white shadow=0.15/3/(0,0)} image=\"bitmap 38x38\"\n"
     "      ImageView#avatar.blocked image=ic_blocked_small\n"
     "      BorderedImageView#avatar.badge tint=systemBackground image=ic_circle_48x48(template)\n"
     "        ImageView frame=(2,2,24.235,24.235) image=qvrnCallIndicatorSmall\n"
     "    Label#postcall.contact text=\"(555) 123-0002\" font=27.6/medium color=colorQvrnBlack\n"
     "    Label#postcall.status text=\"Call Ended\" font=17.25/regular color=colorQvrnGray\n"
     "    Label#postcall.time text=\"<time>\" font=17.25/regular color=colorQvrnGray\n"
     "    Label#postcall.type text=\"Outgoing Call\" font=17.25/regular color=colorQvrnGray\n"
     "    Label#postcall.duration text=\"0s\" font=17.25/regular color=colorQvrnGray\n"
     "  StackView axis=vertical spacing=8 distribution=fillEqually\n"
     "    StackView axis=horizontal spacing=12 distribution=fillEqually\n"
     "      Button#postcall.redial title=\"Call\" font=15/regular titleColor=systemBlue image=postCallRedial\n"
     "      Button#postcall.message title=\"Message\" font=15/regular titleColor=systemBlue image=postCallMessage\n"
     "    StackView axis=horizontal spacing=12 distribution=fillEqually\n"
     "      Button#postcall.addinfo title=\"Add\" font=15/regular titleColor=systemBlue image=postCallAdd\n"
     "      Button#postcall.inviteblock title=\"Unblock\" font=15/regular titleColor=systemBlue image=postCallUnblock\n"
     "  ScrollView#postcall.recommendation.scroll\n"
     "    View#postcall.recommendation\n"},
    {"plain number",
     "View frame=(0,57,390,787) bg=white layer={corner=10 corners=top clips}\n"
     "  View#postcall.caption bg=clear\n"
     "  Button#postcall.close title=\"Close\" font=15/regular titleColor=systemBlue\n"
     "  StackView axis=vertical spacing=8 alignment=center\n"
     "    ContactAvatarView#postcall.avatar\n"
     "      ImageView#avatar layer={corner=48 border=2/white shadow=0.15/3/(0,0)} image=\"bitmap 38x38\"\n"
     "    Label#postcall.contact text=\"(555) 123-0003\" font=27.6/medium color=colorQvrnBlack\n"
     "    Label#postcall.status text=\"Call Ended\" font=17.25/regular color=colorQvrnGray\n"
     "    Label#postcall.time text=\"<time>\" font=17.25/regular color=colorQvrnGray\n"
     "    Label#postcall.type text=\"Outgoing Call\" font=17.25/regular color=colorQvrnGray\n"
     "    Label#postcall.duration text=\"0s\" font=17.25/regular color=colorQvrnGray\n"
     "  StackView axis=vertical spacing=8 distribution=fillEqually\n"
     "    StackView axis=horizontal spacing=12 distribution=fillEqually\n"
     "      Button#postcall.redial title=\"Call\" font=15/regular titleColor=systemBlue image=postCallRedial\n"
     "      Button#postcall.message title=\"Message\" font=15/regular titleColor=systemBlue image=postCallMessage\n"
     "    StackView axis=horizontal spacing=12 distribution=fillEqually\n"
     "      Button#postcall.addinfo title=\"Add\" font=15/regular titleColor=systemBlue image=postCallAdd\n"
     "      Button#postcall.inviteblock title=\"Invite\" font=15/regular titleColor=systemBlue image=postCallInvite\n"
     "  ScrollView#postcall.recommendation.scroll\n"
     "    View#postcall.recommendation\n"},
    {"no endpoint",
     "View frame=(0,57,390,787) bg=white layer={corner=10 corners=top clips}\n"
     "  View#postcall.caption bg=clear\n"
     "  Button#postcall.close title=\"Close\" font=15/regular titleColor=systemBlue\n"
     "  StackView axis=vertical spacing=8 alignment=center\n"
     "    ContactAvatarView#postcall.avatar\n"
     "      ImageView#avatar layer={corner=48 border=2/white shadow=0.15/3/(0,0)} image=incoming_unknown\n"
     "    Label#postcall.contact text=\"Unknown\" font=27.6/medium color=colorQvrnBlack\n"
     "    Label#postcall.status text=\"Call Ended\" font=17.25/regular color=colorQvrnGray\n"
     "    Label#postcall.time text=\"<time>\" font=17.25/regular color=colorQvrnGray\n"
     "    Label#postcall.type text=\"Outgoing Call\" font=17.25/regular color=colorQvrnGray\n"
     "    Label#postcall.duration text=\"0s\" font=17.25/regular color=colorQvrnGray\n"
     "  StackView axis=vertical spacing=8 distribution=fillEqually\n"
     "    StackView axis=horizontal spacing=12 distribution=fillEqually\n"
     "    StackView axis=horizontal spacing=12 distribution=fillEqually\n"
     "  ScrollView#postcall.recommendation.scroll\n"
     "    View#postcall.recommendation\n"},
};

// Two choices are crossed here. A stored contact gets "Info" and others get "Add"; a service user
// gets "Block" or "Unblock" and others get "Invite". Without an endpoint neither button is shown.
// The case name is also the key into kActionsGoldens, so a new row needs a golden under exactly
// the same name: at() throws for an unknown key.
TEST(PostCallActions, TheActionsFollowWhoTheOtherPartyIs) {
    struct Case {
        std::string name, number;
        bool serviceUser, blocked, noEndpoint;
        std::string contact, addInfo, inviteBlock, redial;
    };
    for (const Case& c : {
             Case{"stored contact", kStoredNumber, false, false, false, "Ann Lee", "Info", "Invite", "Call"},
             Case{"service user", kServiceNumber, true, false, false, "(555) 123-0002", "Add", "Block", "Call"},
             Case{"blocked service user", kServiceNumber, true, true, false, "(555) 123-0002", "Add", "Unblock", "Call"},
             Case{"plain number", kPlainNumber, false, false, false, "(555) 123-0003", "Add", "Invite", "Call"},
             Case{"no endpoint", kPlainNumber, false, false, true, "Unknown", "<hidden>", "<hidden>", "<hidden>"},
         }) {
        // A fresh rig for each row, so service users, blocked numbers and recorded events can't
        // leak from one case into the next.
        ActionsRig rig;
        rig.contacts.load({ContactScreensRig::record("1", "Ann", "Lee", {kStoredNumber})});
        if (c.serviceUser) rig.contacts.serviceUsers.insert(c.number);
        // Blocked before the screen is shown, so "Unblock" and the blocked mark on the avatar come
        // from the first refresh, with no notification needed.
        if (c.blocked) rig.contacts.block({c.number});
        rig.noEndpoint = c.noEndpoint;
        rig.show(rig.callTo(c.number));
        EXPECT_EQ(rig.text("postcall.contact"), c.contact) << c.name;
        EXPECT_EQ(rig.button("postcall.addinfo"), c.addInfo) << c.name;
        EXPECT_EQ(rig.button("postcall.inviteblock"), c.inviteBlock) << c.name;
        EXPECT_EQ(rig.button("postcall.redial"), c.redial) << c.name;
        EXPECT_EQ(rig.text("postcall.status"), "Call Ended") << c.name;
        // An unanswered outbound call: no start time, so no duration.
        EXPECT_EQ(rig.text("postcall.type"), "Outgoing Call") << c.name;
        EXPECT_EQ(rig.text("postcall.duration"), "0s") << c.name;
        EXPECT_FALSE(rig.host.driver.exists("postcall.nointernet")) << c.name;
        qv::testing::screenPicture(*rig.window, "postcall-actions-" + c.name);
        // The dump covers what the single checks above leave out: fonts, colours, images, nesting
        // and order. For "no endpoint" it also shows that both button rows stay in the layout,
        // empty.
        EXPECT_EQ(rig.host.driver.dump(*rig.screen->view()), withShownTime(kActionsGoldens.at(c.name))) << c.name;
    }
}

// Follows one service user through block, answer, outside change and logged-out tap on the same
// screen. Each step starts from the state the one before left behind, so their order matters.
TEST(PostCallActions, BlockingAServiceUserKeepsTheScreenAndShowsTheNewState) {
    ActionsRig rig;
    rig.contacts.serviceUsers.insert(kServiceNumber);
    rig.show(rig.callTo(kServiceNumber));
    ASSERT_EQ(rig.button("postcall.inviteblock"), "Block");
    ASSERT_TRUE(rig.host.driver.tap("postcall.inviteblock"));
    // The overlay is requested before the block itself. The exact list also proves that no
    // "dismiss" was asked for, unlike an invite tap on the same button.
    EXPECT_EQ(rig.done, (std::vector<std::string>{"progress", std::string("block ") + kServiceNumber}));
    // The first event is the one logged when the screen appeared. The tap adds the second with its
    // reason, even though the screen stays up.
    ASSERT_EQ(rig.events.size(), 2u);
    EXPECT_EQ(rig.parameter(rig.events[1], "reason"), "block_tapped");

    // The block list answers: the overlay goes and the button tells the new state.
    rig.contacts.block({kServiceNumber});
    // Posted after the list has changed, because the title is worked out from the list during the
    // refresh. In the other order the button would still read "Block".
    rig.host.rt.center.post("BlacklistUpdated");
    rig.host.settle();
    EXPECT_EQ(rig.done.back(), "progress hidden");
    EXPECT_EQ(rig.button("postcall.inviteblock"), "Unblock");
    EXPECT_EQ(rig.root->presentedViewController(), rig.screen);

    // A number announced for someone else changes nothing; for this one the button is refreshed.
    rig.contacts.block({});
    // The number is now off the list, but nothing has told the screen. That it still reads
    // "Unblock" proves the notification for another number was ignored; any refresh would have
    // turned it to "Block".
    rig.host.rt.center.post("DIDPhoneStatusUpdatedNotification", std::make_shared<std::string>(kPlainNumber));
    rig.host.settle();
    EXPECT_EQ(rig.button("postcall.inviteblock"), "Unblock");
    rig.host.rt.center.post("DIDPhoneStatusUpdatedNotification", std::make_shared<std::string>(kServiceNumber));
    rig.host.settle();
    EXPECT_EQ(rig.button("postcall.inviteblock"), "Block");

    // Logged out, the request is not made: the screen goes and the connecting notice comes.
    rig.logged = false;
    // The event list isn't cleared, so its size is noted to show that this dismissal logs nothing.
    // `done` is cleared, so its exact contents prove that neither the overlay nor a request was
    // asked for.
    const auto eventsBefore = rig.events.size();
    rig.done.clear();
    ASSERT_TRUE(rig.host.driver.tap("postcall.inviteblock"));
    rig.host.settle();
    EXPECT_EQ(rig.done, (std::vector<std::string>{"dismiss", "connecting alert"}));
    EXPECT_EQ(rig.events.size(), eventsBefore);
}

// While a block or unblock request is out, more taps send nothing; the answer, a commit or an
// error, ends it, and the next tap asks again.
TEST(PostCallActions, ABlockRequestInFlightIsSentOnceWhateverTheTaps) {
    ActionsRig rig;
    rig.contacts.serviceUsers.insert(kServiceNumber);
    rig.show(rig.callTo(kServiceNumber));
    const std::string block = std::string("block ") + kServiceNumber;
    // Each round tests the answer of the round before: had "BlacklistError" left the request in
    // flight, the taps of the second round would record nothing. The tap after the loop does the
    // same for "BlacklistUpdated".
    for (const char* answer : {"BlacklistError", "BlacklistUpdated"}) {
        SCOPED_TRACE(answer);
        rig.done.clear();
        // All three taps must land, so the button stays enabled while the request is out. Repeats
        // are stopped by the screen's in-flight flag, and three taps leave one "progress" and one
        // "block" entry.
        for (int tap = 0; tap < 3; ++tap) ASSERT_TRUE(rig.host.driver.tap("postcall.inviteblock")) << rig.host.driver.lastError();
        EXPECT_EQ(rig.done, (std::vector<std::string>{"progress", block}));
        rig.host.rt.center.post(answer);
        rig.host.settle();
        EXPECT_EQ(rig.done.back(), "progress hidden");
        EXPECT_EQ(rig.button("postcall.inviteblock"), "Block");  // the list still lacks the number
    }
    // Answered, a tap asks again.
    rig.done.clear();
    ASSERT_TRUE(rig.host.driver.tap("postcall.inviteblock"));
    EXPECT_EQ(rig.done, (std::vector<std::string>{"progress", block}));
}

TEST(PostCallActions, EachActionClosesTheScreenWithItsReasonAndGoesOn) {
    struct Case {
        std::string button, number, reason;
        std::vector<std::string> done;
    };
    // In each row the screen is dismissed before the follow-up starts. The call, chat and invite
    // entries carry the normalized number, while a new contact is given the formatted "(555)
    // 123-0003". The two add-info rows differ only in the number: the stored one opens the
    // contact, the plain one starts a new contact.
    for (const Case& c : {
             Case{"postcall.redial", kPlainNumber, "redial_tapped", {"dismiss", std::string("call ") + kPlainNumber}},
             Case{"postcall.message", kPlainNumber, "message_tapped", {"dismiss", std::string("chat ") + kPlainNumber, "hide master after 1"}},
             Case{"postcall.addinfo", kPlainNumber, "add_tapped", {"dismiss", "new contact (555) 123-0003"}},
             Case{"postcall.addinfo", kStoredNumber, "info_tapped", {"dismiss", "details Ann Lee"}},
             Case{"postcall.inviteblock", kPlainNumber, "invite_tapped", {"dismiss", std::string("invite ") + kPlainNumber + " from PostCallAction"}},
             Case{"postcall.close", kPlainNumber, "close_tapped", {"dismiss"}},
         }) {
        ActionsRig rig;
        rig.contacts.load({ContactScreensRig::record("1", "Ann", "Lee", {kStoredNumber})});
        rig.show(rig.callTo(c.number));
        ASSERT_EQ(rig.events.size(), 1u);
        EXPECT_EQ(rig.events[0].event, "post_call_action_shown");
        EXPECT_EQ(rig.parameter(rig.events[0], "call_direction"), "outbound");
        // The time on screen is logged as a range, not a number: 30 seconds falls into
        // "21_40_sec". The clock has to move after show() and before the tap, since the time is
        // counted from when the screen appeared.
        rig.host.advanceBy(30s);
        ASSERT_TRUE(rig.host.driver.tap(c.button)) << c.reason;
        rig.host.settle();
        EXPECT_EQ(rig.done, c.done) << c.reason;
        // Exactly two events, so one tap followed by the dismissal logs the closing just once.
        ASSERT_EQ(rig.events.size(), 2u) << c.reason;
        EXPECT_EQ(rig.events[1].event, "post_call_action_closed");
        EXPECT_EQ(rig.parameter(rig.events[1], "reason"), c.reason);
        EXPECT_EQ(rig.parameter(rig.events[1], "shown_duration"), "21_40_sec") << c.reason;
    }
}

TEST(PostCallActions, LosingTheNetworkTurnsTheCaptionRedAndDisablesWhatNeedsTheService) {
    ActionsRig rig;
    rig.contacts.load({});  // the contacts are ready: adding one needs no network
    rig.show(rig.callTo(kPlainNumber));
    EXPECT_EQ(rig.button("postcall.message"), "Message");
    // The flag changes before the notification is posted, because the screen asks isReachable for
    // the current state and the notification here carries none.
    rig.reachable = false;
    rig.host.rt.center.post("kReachabilityChangedNotification");
    rig.host.settle();
    rig.host.advanceBy(300ms);
    EXPECT_TRUE(rig.host.driver.exists("postcall.nointernet"));
    auto caption = rig.host.driver.find("postcall.caption");
    ASSERT_TRUE(caption);
    EXPECT_EQ(caption->backgroundColor(), UIColor::qvrnRed());
    EXPECT_EQ(rig.button("postcall.message"), "Message (disabled)");
    EXPECT_EQ(rig.button("postcall.redial"), "Call (disabled)");
    EXPECT_EQ(rig.button("postcall.inviteblock"), "Invite (disabled)");
    // Adding a contact stays possible without a network, while the three buttons around it are
    // disabled.
    EXPECT_EQ(rig.button("postcall.addinfo"), "Add");
    qv::testing::screenPicture(*rig.window, "postcall-actions-unreachable");
    // Differs from the "plain number" golden only in the red caption with its label and in the
    // three disabled buttons. The status still reads "Call Ended", as it was set while the network
    // was up.
    EXPECT_EQ(rig.host.driver.dump(*rig.screen->view()),
              withShownTime("View frame=(0,57,390,787) bg=white layer={corner=10 corners=top clips}\n"
              "  View#postcall.caption bg=colorQvrnRed\n"
              "    Label#postcall.nointernet text=\"No Internet connection\" font=17/regular color=white\n"
              "  Button#postcall.close title=\"Close\" font=15/regular titleColor=systemBlue\n"
              "  StackView axis=vertical spacing=8 alignment=center\n"
              "    ContactAvatarView#postcall.avatar\n"
              "      ImageView#avatar layer={corner=48 border=2/white shadow=0.15/3/(0,0)} image=\"bitmap 38x38\"\n"
              "    Label#postcall.contact text=\"(555) 123-0003\" font=27.6/medium color=colorQvrnBlack\n"
              "    Label#postcall.status text=\"Call Ended\" font=17.25/regular color=colorQvrnGray\n"
              "    Label#postcall.time text=\"<time>\" font=17.25/regular color=colorQvrnGray\n"
              "    Label#postcall.type text=\"Outgoing Call\" font=17.25/regular color=colorQvrnGray\n"
              "    Label#postcall.duration text=\"0s\" font=17.25/regular color=colorQvrnGray\n"
              "  StackView axis=vertical spacing=8 distribution=fillEqually\n"
              "    StackView axis=horizontal spacing=12 distribution=fillEqually\n"
              "      Button#postcall.redial disabled title=\"Call\" font=15/regular titleColor=systemBlue image=postCallRedial\n"
              "      Button#postcall.message disabled title=\"Message\" font=15/regular titleColor=systemBlue image=postCallMessage\n"
              "    StackView axis=horizontal spacing=12 distribution=fillEqually\n"
              "      Button#postcall.addinfo title=\"Add\" font=15/regular titleColor=systemBlue image=postCallAdd\n"
              "      Button#postcall.inviteblock disabled title=\"Invite\" font=15/regular titleColor=systemBlue image=postCallInvite\n"
              "  ScrollView#postcall.recommendation.scroll\n"
              "    View#postcall.recommendation\n"));

    // An incoming call takes the screen away without a closing event.
    rig.host.rt.center.post("rtp.call.incoming");
    rig.host.settle();
    EXPECT_EQ(rig.done.back(), "dismiss");
    // The one event is the one from the screen's appearance. An automatic dismissal is thus told
    // apart from a tap on Close, which logs "close_tapped".
    EXPECT_EQ(rig.events.size(), 1u);
}

// formatDuration() is static, so no rig is needed. Parts that are zero are left out, so 3600 gives
// "1h" and 60 gives "1m", but zero as a whole still gives "0s". A fraction isn't shown: 59.4 gives
// "59s". 3725 is 3600 + 2 * 60 + 5, which gives "1h 2m 5s".
TEST(PostCallActions, DurationsAreAbbreviatedHoursMinutesAndSeconds) {
    struct Case {
        double seconds;
        std::string text;
    };
    for (const Case& c : {Case{0, "0s"}, Case{59.4, "59s"}, Case{60, "1m"}, Case{65, "1m 5s"}, Case{3600, "1h"}, Case{3725, "1h 2m 5s"}}) {
        EXPECT_EQ(PostCallActionsViewController::formatDuration(c.seconds), c.text) << c.seconds;
    }
}

}  // namespace
}  // namespace qv
