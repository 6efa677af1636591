/*
 * Drives the in-call screen in a hosted window on a simulated clock and checks what a user would
 * see, hear and set off. A rig supplies the screen's links as lambdas that record into its own
 * lists and counters or answer from its flags. A test sets the flags, shows a call in a given
 * mode, then feeds in signalling, posts notifications, taps views by id or moves the clock.
 * Outcomes are read from label texts, dumps of the view tree, pixels of a rendered picture and the
 * recorded links. Work sent to the main queue or to a timer becomes visible once the test settles
 * or advances the clock, so the order of those steps matters throughout.
 */
#include "calls/screens/InCallViewController.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <fstream>

#include "calls/CallManager.h"
#include "calls/testing/CallRig.h"
#include "foundation/views/testing/ScreenPicture.h"
#include "foundation/views/SwipeToActionView.h"
#include "media/audio/AudioManager.h"
#include "media/rtp/RTPQoSStats.h"
#include "platform/Crypto.h"
#include "platform/SerialQueue.h"
#include "session/ZRContactProtocol.h"
#include "platform/ui/testing/UITestHost.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using platform::ui::testing::UITestHost;
using testing::CallRig;
using testing::FakeEndpoint;
namespace ui = platform::ui;

// Pastes its arguments into the stanza unescaped, so they must already be valid XML. `extra` lands
// inside the opening tag right after the sid attribute and therefore has to start with a space, as
// the initiator attribute in ring() does; `inside` becomes the child content and may be empty.
std::string jingle(const std::string& action, const std::string& sid, const std::string& inside = {}, const std::string& extra = {}) {
    return "<jin:jingle xmlns:jin=\"urn:xmpp:jingle:1\" action=\"" + action + "\" sid=\"" + sid + "\"" + extra + ">" + inside +
           "</jin:jingle>";
}

// Describes one audio stream with two payload types: the codec named by the caller under id 96,
// and telephone-event, the RTP format for touch tones, under id 101. The tests offer "opus" for an
// incoming call and "3x-opus" when the far side accepts an outgoing one.
std::string codecs(const std::string& name) {
    return "<jin:content name=\"audio\"><rtp:description media=\"audio\" xmlns:rtp=\"urn:xmpp:jingle:apps:rtp:1\">"
           "<rtp:payload-type id=\"96\" name=\"" + name + "\" clockrate=\"8000\"/>"
           "<rtp:payload-type id=\"101\" name=\"telephone-event\" clockrate=\"8000\"/></rtp:description></jin:content>";
}

// The relay's reply to a call's relay query, with the call's SRTP keys.
std::string relayReply() {
    // The answer is a single text node of key=value lines, not child elements, so the newlines
    // matter. The key is 30 equal bytes, which base64 turns into 40 characters with no padding,
    // and it is the same on each run. The relay address is loopback port 9, where nothing answers;
    // the no-voice-path tests depend on that.
    return "<query xmlns=\"https://www.vormelian.com/app/relay\">username=me\npassword=pw\nrelay.ip=127.0.0.1\nrelay.udp_port=9\n"
           "srtp.master_keys=" + platform::Crypto::base64Encode(Bytes(30, 0x42)) + "\n</query>";
}

// The screen on a call rig's clock, with every link recorded.
struct ScreenRig : CallRig {
    // Takes `rt` from the base rig, which is ready here because a base class is constructed before
    // the members of the class derived from it.
    UITestHost host;
    std::vector<int> appEvents;
    // `sounds` is one ordered log of both links: a loop adds the sound's name, with " vibrating"
    // appended when asked for, and a stop adds "stop". The order of entries therefore shows
    // whether one loop was stopped before the next began.
    std::vector<std::string> events, sounds, located;
    // Shared pointers, so a test can compare by identity and the call stays alive after the screen
    // has finished with it.
    std::vector<std::shared_ptr<RTPCall>> ended, accepted;
    std::vector<std::string> blocked;
    // A balance and not a total: a request adds one and a release takes one away, so switching the
    // speaker on and off again leaves 0.
    int speakerRequests = 0;
    int microphoneRequests = 0;
    int settingsOpened = 0;
    // These flags are read by the links at the moment the screen asks, so a test may change them
    // after the screen is built; the change shows once something makes the screen ask again.
    bool speakerOn = false;
    bool blockListFull = false;
    bool regularAds = false;
    bool pinLock = false;
    bool vibrateInForeground = true;
    // The input count reported while `audio` is not set. With the default of one, the route button
    // toggles the speaker and does not open the route menu.
    int inputs = 1;
    // When set, the route is the call rig's audio session as this manager reads it.
    std::shared_ptr<AudioManager> audio;
    // The audio manager's queue as the test runs it: evaluations wait here until run.
    std::vector<std::function<void()>> audioQueue;
    // The names the contacts give numbers now; a number not here keeps the call's own endpoint.
    std::map<std::string, std::string> bookNames;
    // Holds the callback of the latest number lookup, so a test decides when the caller's location
    // arrives. Another lookup replaces it, and it is empty until the first one, which is why tests
    // assert it before calling it.
    std::function<void(std::optional<std::string>)> pendingLocation;
    std::shared_ptr<InCallViewController> screen;
    std::shared_ptr<ui::Window> window;

    // Fills in the links and builds the screen, but shows nothing yet. With `audioQueued` left
    // false the audio queue link stays unset, and a posted route change is then drawn without the
    // test having to run a task; with true, evaluations pile up in `audioQueue` until the test
    // runs them.
    explicit ScreenRig(ui::DeviceDescription device = {}, bool audioQueued = false) : host(rt, device) {
        InCallViewController::Links links;
        // Records the call and answers it, but does not change the screen's layout. A test that
        // needs the active layout calls switchToActiveCall() itself.
        links.acceptCall = [this](const std::shared_ptr<RTPCall>& call) {
            accepted.push_back(call);
            call->answer();
        };
        // Noted before the call is ended, so the record is already there when the change of state
        // reaches the screen.
        links.endCall = [this](const std::shared_ptr<RTPCall>& call) {
            ended.push_back(call);
            call->end();
        };
        links.trackAppEvent = [this](int event) { appEvents.push_back(event); };
        links.logEvent = [this](const std::string& event) { events.push_back(event); };
        links.audioRoute = [this] {
            // Two sources for the same question: the real manager reading the rig's audio session,
            // or a made-up answer from `speakerOn` and `inputs`. Once `audio` is set, changing
            // those two fields has no effect on the route.
            if (audio) return InCallRules::readAudioRouteTests(*audio);
            InCallRules::AudioRouteTests tests;
            tests.speakerRouteOverrideOn = speakerOn;
            tests.buildInSpeakerAvailable = true;
            tests.audioInputCount = inputs;
            return tests;
        };
        if (audioQueued) links.enqueueAudio = [this](std::function<void()> task) { audioQueue.push_back(std::move(task)); };
        links.makeRoutePicker = [this] { return ui::RoutePickerView::create(session); };
        // Counts the request and also flips the flag that the route link reads, so the next
        // evaluation finds the speaker on. The release link below undoes both.
        links.requestSpeakerphone = [this] { ++speakerRequests, speakerOn = true; };
        links.releaseSpeakerphone = [this] { --speakerRequests, speakerOn = false; };
        links.loopSound = [this](const std::string& name, bool vibrate) { sounds.push_back(name + (vibrate ? " vibrating" : "")); };
        links.stopSound = [this] { sounds.push_back("stop"); };
        links.vibrateInForeground = [this] { return vibrateInForeground; };
        links.resolvePhone = [this](const std::string& number, std::function<void(std::optional<std::string>)> done) {
            located.push_back(number);
            pendingLocation = std::move(done);
        };
        links.blockListFull = [this] { return blockListFull; };
        links.block = [this](const std::shared_ptr<ZREndpointProtocol>& endpoint) { blocked.push_back(endpoint->normalizedString()); };
        links.isApplicationActive = [] { return true; };
        links.networkTypeString = [] { return std::string("LTE"); };
        links.requestMicrophoneAccess = [this] { ++microphoneRequests; };
        links.hasRegularAds = [this] { return regularAds; };
        links.bannerHeight = [] { return 50.0; };
        links.usePinLock = [this] { return pinLock; };
        links.openAppSettingsPage = [this] { ++settingsOpened; };
        // Returns null for a number the book does not have. The test changes `bookNames` while a
        // call is shown and so can tell whether the screen has looked the name up again.
        links.findOrCreateEndpoint = [this](const std::string& text) -> std::shared_ptr<ZREndpointProtocol> {
            auto found = bookNames.find(text);
            return found == bookNames.end() ? nullptr : std::make_shared<FakeEndpoint>(text, found->second);
        };
        // The links are moved into the screen here, so anything added to `links` after this point
        // would not reach it.
        screen = std::make_shared<InCallViewController>(std::move(links));
    }
    // Lets go of the window first and the screen second, both while the fields the links write to
    // still exist. The links hold a plain `this`, so a link called during teardown still finds its
    // lists and counters.
    ~ScreenRig() {
        window.reset();
        screen.reset();
    }
    // Gives the screen its call before the window shows it, so the first layout already has one.
    // The tests use mode 1 for a ringing call and mode 2 for an outgoing or active one, and see
    // mode 3 once the call has ended. A ringtone name is passed for ringing calls alone.
    void show(const std::shared_ptr<RTPCall>& call, int mode, std::optional<std::string> ringtone = std::nullopt) {
        screen->setCall(call, mode, ringtone);
        window = host.show(screen);
    }
    // Moves the clock by 10 ms as well as running what is queued, so tests that check a deadline
    // to the millisecond have to count these steps in or avoid them.
    void settle() { host.advanceBy(10ms); }
    // Keeps two cases apart: a label that is shown without text gives an empty string, while one
    // the driver cannot find gives "<hidden>".
    std::string text(const std::string& id) {
        auto label = host.driver.find<ui::Label>(id);
        return label ? label->text().value_or("") : "<hidden>";
    }
    bool visible(const std::string& id) { return host.driver.exists(id); }
    // Delivers an incoming session-initiate as if from `caller`, then looks among the handler's
    // calls for the one whose id equals `sid`. The result is null when the offer produced no call,
    // so tests assert it before going on.
    std::shared_ptr<RTPCall> ring(const std::string& sid, const std::string& caller) {
        request(jingle("session-initiate", sid, codecs("opus"), " initiator=\"" + caller + "@svc.test\""));
        for (const auto& call : handler->allCalls()) {
            if (call->callID() == sid) return call;
        }
        return nullptr;
    }
    // The window's picture (written where QV_SCREEN_PICTURES points, for a person to look at).
    platform::Image picture(const std::string& name) { return qv::testing::screenPicture(*window, name); }
};

// Follows one outgoing call from routing to hanging up. The later parts build on what the earlier
// ones leave behind: digits typed during hold are still there when the keypad opens again, and the
// mute set early on is still drawn after the call ends.
TEST(InCallViewController, AnOutgoingCallShowsItsProgressTimeAndControls) {
    ScreenRig rig;
    auto call = rig.engine->createOutboundCallOnEndpoint(std::make_shared<FakeEndpoint>("+15551234567", "Ann Lee"));
    ASSERT_TRUE(call);
    rig.show(call, 2);
    EXPECT_EQ(rig.text("call.name"), "Ann Lee");
    EXPECT_FALSE(rig.visible("call.incoming"));
    // With the idle timer off the device does not lock itself during the call, and proximity
    // monitoring lets the display go dark at the ear.
    EXPECT_TRUE(rig.host.app.isIdleTimerDisabled());
    EXPECT_TRUE(rig.host.app.isProximityMonitoringEnabled());

    EXPECT_EQ(call->state(), RTPCallState::initiateSent);  // showing ran the main queue
    EXPECT_EQ(rig.text("call.time"), "Routing Call...");
    // The far side's acknowledgement of the offer is what moves the call on from initiateSent. The
    // status line changes after the main queue has run, hence the settle before the checks.
    rig.under.answer("result", "<guid>G-1</guid>");
    rig.settle();
    ASSERT_EQ(call->state(), RTPCallState::initiateAcknowledged);
    EXPECT_EQ(rig.text("call.time"), "Waiting for Answer");
    // The ringback loops once, however often the layout is redone.
    rig.screen->switchToActiveCall();
    rig.screen->switchToActiveCall();
    // Five entries: the first loop, then a "stop" and a new loop for each of the two layout
    // changes above. A loop without a "stop" before it would mean two ringbacks sounding together.
    EXPECT_EQ(rig.sounds, (std::vector<std::string>{"new-ring-outbound", "stop", "new-ring-outbound", "stop", "new-ring-outbound"}));
    // The outgoing call counts once for the tracker, whatever the number of refreshes.
    EXPECT_EQ(rig.appEvents, std::vector<int>{InCallViewController::kOutgoingAppEvent});

    rig.request(jingle("session-accept", call->callID(), codecs("3x-opus")));
    rig.settle();
    ASSERT_EQ(call->state(), RTPCallState::established);
    // Being established adds one live event after the outgoing one. The same two-entry list is
    // checked again at the very end, to show that holding, muting and hanging up report nothing
    // further.
    EXPECT_EQ(rig.appEvents, (std::vector<int>{InCallViewController::kOutgoingAppEvent, InCallViewController::kLiveAppEvent}));
    EXPECT_EQ(rig.sounds.back(), "stop");
    EXPECT_EQ(rig.text("call.time"), "00:00");
    // The clock text starts from the moment the call is established: 65 seconds is one minute and
    // five seconds, so "00:00" becomes "01:05". The same text returns in the dumps below, because
    // no further whole second passes before the hang-up.
    rig.host.advanceBy(65s);
    EXPECT_EQ(rig.text("call.time"), "01:05");
    EXPECT_EQ(rig.text("call.connection"), "via WiFi");  // the loopback address is not cellular

    // Compares the entire tree as text, so a changed font, image, caption, spacing or order of
    // siblings fails here at once. It also shows that no part of the ringing layout is left in the
    // tree.
    EXPECT_EQ(rig.host.driver.dump(*rig.screen->view()),
              "View frame=(0,0,390,844) bg=colorQvrnDarkGray\n"
              "  ImageView frame=(0,0,390,844) alpha=0.35 image=incall_background\n"
              "  StackView axis=vertical spacing=8 alignment=center\n"
              "    ImageView#call.photo image=incoming_unknown\n"
              "    Label#call.name text=\"Ann Lee\" font=19.55/medium color=white\n"
              "    Label#call.location text=\"\" font=14.95/medium color=white\n"
              "    Label#call.time text=\"01:05\" font=17.25/regular color=white\n"
              "    Label#call.connection text=\"via WiFi\" font=14.95/medium color=white\n"
              "  StackView axis=vertical spacing=28 alignment=center\n"
              "    StackView axis=vertical spacing=24 alignment=center\n"
              "      StackView axis=horizontal spacing=40 alignment=center\n"
              "        StackView axis=vertical spacing=6 alignment=center\n"
              "          Button#call.mute image=mute_off\n"
              "          Label#call.mute.caption text=\"Mute\" font=14.95/regular color=white\n"
              "        StackView axis=vertical spacing=6 alignment=center\n"
              "          Button#call.keypad image=keypad\n"
              "          Label#call.keypad.caption text=\"Keypad\" font=14.95/regular color=white\n"
              "      StackView axis=horizontal spacing=40 alignment=center\n"
              "        StackView axis=vertical spacing=6 alignment=center\n"
              "          Button#call.speaker image=speaker\n"
              "          Label#call.speaker.caption text=\"Speaker\" font=14.95/regular color=white\n"
              "        StackView axis=vertical spacing=6 alignment=center\n"
              "          Button#call.hold image=hold\n"
              "          Label#call.hold.caption text=\"Hold\" font=14.95/regular color=white\n"
              "    StackView axis=horizontal spacing=24 alignment=center\n"
              "      Button#call.end bg=colorQvrnRed layer={corner=35} image=ic_call_end\n"
              "  View#call.banner\n");
    {
        // Drawn: the end button's red disc sits at the bottom centre, the name in white on dark.
        auto image = rig.picture("incall-established");
        auto end = rig.host.driver.find("call.end");
        ASSERT_TRUE(end);
        // Inside the disc, beside the image's placeholder in its middle.
        const auto inside = end->convertPointTo({35, 6}, nullptr);
        // The picture has two pixels for each point, so window coordinates are doubled before they
        // are used. The disc's centre is at (35, 35) with a radius of 35; the sampled point lies
        // 29 points above it and so falls on the disc.
        const uint8_t* red = image.pixelAt(static_cast<uint32_t>(inside.x * 2), static_cast<uint32_t>(inside.y * 2));
        // Loose limits that accept some variation of red but reject both the dark backdrop, whose
        // red is low, and a white icon, whose green is high.
        EXPECT_GT(red[0], 180);
        EXPECT_LT(red[1], 120);
    }

    // Voice runs once the relay has given the call's keys.
    ASSERT_TRUE(rig.answerTo("<query", "result", relayReply()));
    rig.settle();
    // The tone checks below rely on this. While voice is not running, typed digits are kept as
    // pending on the call, so an empty pending string would otherwise say nothing about hold.
    ASSERT_TRUE(rig.voice->voiceActive());

    // Mute, then hold: mute is disabled on hold, and touch tones stay at home while held.
    ASSERT_TRUE(rig.host.driver.tap("call.mute"));
    rig.settle();
    EXPECT_TRUE(call->muted());
    EXPECT_EQ(rig.text("call.mute.caption"), "Unmute");
    ASSERT_TRUE(rig.host.driver.tap("call.hold"));
    rig.settle();
    EXPECT_TRUE(call->onHold());
    EXPECT_EQ(rig.text("call.hold.caption"), "Unhold");
    // Hold disables the button but does not clear the mute; the dump taken after the hang-up still
    // shows it switched on.
    EXPECT_FALSE(rig.host.driver.find<ui::Button>("call.mute")->isEnabled());
    ASSERT_TRUE(rig.host.driver.tap("call.keypad"));
    // The keypad takes the place of the button grid, so the driver no longer finds the mute button
    // at all.
    EXPECT_FALSE(rig.visible("call.mute"));
    // The digit, star and hash keys stand for the three kinds of character; the key is streamed
    // into the assertion so a failure names the one that could not be tapped.
    for (const char* key : {"call.key.1", "call.key.*", "call.key.#"}) ASSERT_TRUE(rig.host.driver.tap(key)) << key;
    EXPECT_EQ(rig.text("call.name"), "1*#");
    // Set against the earlier dump, the photo is gone, the typed digits stand in the name label,
    // and the key rows fill the place of the button grid. The plain View before the end button
    // balances "Hide" on the other side, which keeps the end button in the middle of its row.
    EXPECT_EQ(rig.host.driver.dump(*rig.screen->view()),
              "View frame=(0,0,390,844) bg=colorQvrnDarkGray\n"
              "  ImageView frame=(0,0,390,844) alpha=0.35 image=incall_background\n"
              "  StackView axis=vertical spacing=8 alignment=center\n"
              "    Label#call.name text=\"1*#\" font=19.55/medium color=white\n"
              "    Label#call.location text=\"\" font=14.95/medium color=white\n"
              "    Label#call.time text=\"01:05\" font=17.25/regular color=white\n"
              "    Label#call.connection text=\"via WiFi\" font=14.95/medium color=white\n"
              "  StackView axis=vertical spacing=28 alignment=center\n"
              "    StackView axis=vertical spacing=12 alignment=center\n"
              "      StackView axis=horizontal spacing=24 alignment=center\n"
              "        Button#call.key.1 bg=#ffffff33 layer={corner=35} title=\"1\" font=30/light titleColor=white\n"
              "        Button#call.key.2 bg=#ffffff33 layer={corner=35} title=\"2\" font=30/light titleColor=white\n"
              "          Label text=\"ABC\" font=10/semibold color=white\n"
              "        Button#call.key.3 bg=#ffffff33 layer={corner=35} title=\"3\" font=30/light titleColor=white\n"
              "          Label text=\"DEF\" font=10/semibold color=white\n"
              "      StackView axis=horizontal spacing=24 alignment=center\n"
              "        Button#call.key.4 bg=#ffffff33 layer={corner=35} title=\"4\" font=30/light titleColor=white\n"
              "          Label text=\"GHI\" font=10/semibold color=white\n"
              "        Button#call.key.5 bg=#ffffff33 layer={corner=35} title=\"5\" font=30/light titleColor=white\n"
              "          Label text=\"JKL\" font=10/semibold color=white\n"
              "        Button#call.key.6 bg=#ffffff33 layer={corner=35} title=\"6\" font=30/light titleColor=white\n"
              "          Label text=\"MNO\" font=10/semibold color=white\n"
              "      StackView axis=horizontal spacing=24 alignment=center\n"
              "        Button#call.key.7 bg=#ffffff33 layer={corner=35} title=\"7\" font=30/light titleColor=white\n"
              "          Label text=\"PQRS\" font=10/semibold color=white\n"
              "        Button#call.key.8 bg=#ffffff33 layer={corner=35} title=\"8\" font=30/light titleColor=white\n"
              "          Label text=\"TUV\" font=10/semibold color=white\n"
              "        Button#call.key.9 bg=#ffffff33 layer={corner=35} title=\"9\" font=30/light titleColor=white\n"
              "          Label text=\"WXYZ\" font=10/semibold color=white\n"
              "      StackView axis=horizontal spacing=24 alignment=center\n"
              "        Button#call.key.* bg=#ffffff33 layer={corner=35} title=\"*\" font=30/light titleColor=white\n"
              "        Button#call.key.0 bg=#ffffff33 layer={corner=35} title=\"0\" font=30/light titleColor=white\n"
              "          Label text=\"+\" font=10/semibold color=white\n"
              "        Button#call.key.# bg=#ffffff33 layer={corner=35} title=\"#\" font=30/light titleColor=white\n"
              "    StackView axis=horizontal spacing=24 alignment=center\n"
              "      View\n"
              "      Button#call.end bg=colorQvrnRed layer={corner=35} image=ic_call_end\n"
              "      Button#call.hide title=\"Hide\" font=17/regular titleColor=white\n"
              "  View#call.banner\n");
    rig.picture("incall-keypad");
    // Digits typed during hold appear on the screen but go no further: nothing waits to be sent,
    // and no key press is felt.
    EXPECT_EQ(call->pendingDtmf(), "");
    EXPECT_TRUE(rig.host.app.haptics().empty());
    EXPECT_FALSE(rig.host.driver.tap("call.hold"));  // the keypad stands in for the buttons
    ASSERT_TRUE(rig.host.driver.tap("call.hide"));
    // Hiding the keypad brings the caller's name back, but the typed digits are kept for the next
    // time it opens.
    EXPECT_EQ(rig.text("call.name"), "Ann Lee");
    ASSERT_TRUE(rig.host.driver.tap("call.hold"));
    rig.settle();
    EXPECT_FALSE(call->onHold());
    ASSERT_TRUE(rig.host.driver.tap("call.keypad"));
    ASSERT_TRUE(rig.host.driver.tap("call.key.5"));
    // The new digit is appended to what was typed during hold: "1*#" and "5" give "1*#5".
    EXPECT_EQ(rig.text("call.name"), "1*#5");
    // Four keys have been pressed by now, yet there is one haptic: it belongs to the "5", pressed
    // after hold was released.
    EXPECT_EQ(rig.host.app.haptics(), std::vector<std::string>{"impact.medium"});

    // The speaker: asked for and drawn, then let go.
    ASSERT_TRUE(rig.host.driver.tap("call.hide"));
    ASSERT_TRUE(rig.host.driver.tap("call.speaker"));
    EXPECT_EQ(rig.speakerRequests, 1);
    // The caption reads "Speaker" in both states, so the button's picture is what tells on from
    // off. That is why the dumps of the button are compared as well.
    EXPECT_EQ(rig.text("call.speaker.caption"), "Speaker");
    EXPECT_EQ(rig.host.driver.dump(*rig.host.driver.find("call.speaker")), "Button#call.speaker image=speaker_on\n");
    ASSERT_TRUE(rig.host.driver.tap("call.speaker"));
    // The release link takes the earlier request back, 1 - 1 = 0, so the screen has called it once
    // and has not asked for the speaker a second time.
    EXPECT_EQ(rig.speakerRequests, 0);
    EXPECT_EQ(rig.text("call.speaker.caption"), "Speaker");
    EXPECT_EQ(rig.host.driver.dump(*rig.host.driver.find("call.speaker")), "Button#call.speaker image=speaker\n");

    // Hanging up goes to the call manager; the status says the call is over.
    ASSERT_TRUE(rig.host.driver.tap("call.end"));
    rig.settle();
    EXPECT_EQ(rig.ended, std::vector<std::shared_ptr<RTPCall>>{call});
    // The screen moves itself to the ended mode in response to the call's new state; the test does
    // not set it.
    EXPECT_EQ(rig.screen->screenMode(), 3);
    EXPECT_EQ(rig.text("call.time"), "Terminated");
    // The ended layout keeps the buttons and the connection line of the live call. The differences
    // lie in the status text, which replaces the running time, and in the mute button, which still
    // shows its switched-on picture and caption.
    EXPECT_EQ(rig.host.driver.dump(*rig.screen->view()),
              "View frame=(0,0,390,844) bg=colorQvrnDarkGray\n"
              "  ImageView frame=(0,0,390,844) alpha=0.35 image=incall_background\n"
              "  StackView axis=vertical spacing=8 alignment=center\n"
              "    ImageView#call.photo image=incoming_unknown\n"
              "    Label#call.name text=\"Ann Lee\" font=19.55/medium color=white\n"
              "    Label#call.location text=\"\" font=14.95/medium color=white\n"
              "    Label#call.time text=\"Terminated\" font=17.25/regular color=white\n"
              "    Label#call.connection text=\"via WiFi\" font=14.95/medium color=white\n"
              "  StackView axis=vertical spacing=28 alignment=center\n"
              "    StackView axis=vertical spacing=24 alignment=center\n"
              "      StackView axis=horizontal spacing=40 alignment=center\n"
              "        StackView axis=vertical spacing=6 alignment=center\n"
              "          Button#call.mute image=mute_on\n"
              "          Label#call.mute.caption text=\"Unmute\" font=14.95/regular color=white\n"
              "        StackView axis=vertical spacing=6 alignment=center\n"
              "          Button#call.keypad image=keypad\n"
              "          Label#call.keypad.caption text=\"Keypad\" font=14.95/regular color=white\n"
              "      StackView axis=horizontal spacing=40 alignment=center\n"
              "        StackView axis=vertical spacing=6 alignment=center\n"
              "          Button#call.speaker image=speaker\n"
              "          Label#call.speaker.caption text=\"Speaker\" font=14.95/regular color=white\n"
              "        StackView axis=vertical spacing=6 alignment=center\n"
              "          Button#call.hold image=hold\n"
              "          Label#call.hold.caption text=\"Hold\" font=14.95/regular color=white\n"
              "    StackView axis=horizontal spacing=24 alignment=center\n"
              "      Button#call.end bg=colorQvrnRed layer={corner=35} image=ic_call_end\n"
              "  View#call.banner\n");
    EXPECT_EQ(rig.appEvents, (std::vector<int>{InCallViewController::kOutgoingAppEvent, InCallViewController::kLiveAppEvent}));
}

// The touch-tone keypad has the dialler's keys in the dark screen's colours: each a round,
// translucent disc with a light digit over its letters, drawn so; a key sends its character.
TEST(InCallViewController, TheKeypadsKeysAreLightRoundKeysThatSendTheirCharacter) {
    ScreenRig rig;
    auto call = rig.engine->createOutboundCallOnEndpoint(std::make_shared<FakeEndpoint>("+15551234567", "Ann Lee"));
    ASSERT_TRUE(call);
    rig.show(call, 2);
    // The keypad can be opened while the call is still being routed. Voice never starts in this
    // test, so the keys typed below stay on the call as pending digits and can be read back.
    ASSERT_TRUE(rig.host.driver.tap("call.keypad"));
    const auto image = rig.picture("incall-keypad-keys");
    // Pixels for each point, taken from the picture itself: one 780 pixels wide of a 390-point
    // window gives 2.
    const double scale = image.width() / rig.window->bounds().width;
    // Turns a point in a view's own coordinates into window coordinates and then into a pixel. The
    // point may lie outside the view, as the one beside the key does, but must fall inside the
    // window. The returned pointer refers to the picture's own pixels and is good for as long as
    // `image` lives.
    auto pixel = [&](const ui::View& view, ui::Point point) {
        const auto at = view.convertPointTo(point, nullptr);
        return image.pixelAt(static_cast<uint32_t>(at.x * scale), static_cast<uint32_t>(at.y * scale));
    };
    // The lightest pixel drawn in a part of a view: its darkest channel, so white counts and red
    // does not.
    auto lightest = [&](const ui::View& view, ui::Rect part) {
        // Steps by half a point, which visits each pixel at two pixels a point. Taking the
        // smallest of the three channels makes a red such as (230, 20, 20) score 20 while white
        // scores 255, so a high result means something near white was drawn.
        int best = 0;
        for (double y = part.y; y < part.maxY(); y += 0.5) {
            for (double x = part.x; x < part.maxX(); x += 0.5) {
                const uint8_t* p = pixel(view, {x, y});
                best = std::max(best, static_cast<int>(std::min({p[0], p[1], p[2]})));
            }
        }
        return best;
    };
    // The sum of the three channels, from 0 for black to 765 for white; the differences of 60 and
    // 12 below are on this scale.
    auto brightness = [](const uint8_t* p) { return p[0] + p[1] + p[2]; };
    struct Case {
        const char* key;
        const char* letters;  // none: the digit alone
    };
    std::string typed;
    // The keys are picked to cover each form: no letters, three letters, four letters, and the
    // zero with its plus sign.
    for (const Case& c : {Case{"1", nullptr}, Case{"2", "ABC"}, Case{"5", "JKL"}, Case{"7", "PQRS"}, Case{"9", "WXYZ"},
                          Case{"0", "+"}, Case{"*", nullptr}, Case{"#", nullptr}}) {
        SCOPED_TRACE(c.key);
        auto key = rig.host.driver.find<ui::Button>(std::string("call.key.") + c.key);
        ASSERT_NE(key, nullptr);
        // A corner radius of half the side is what makes a 70-point square round.
        EXPECT_EQ(key->frame().size(), (ui::Size{70, 70}));
        EXPECT_EQ(key->layer().cornerRadius, 35);
        EXPECT_EQ(key->title(ui::ControlStateNormal), std::optional<std::string>(c.key));
        // The digit is drawn light, in the key's upper middle.
        EXPECT_GT(lightest(*key, {20, 8, 30, 38}), 200);
        std::vector<std::string> letters;
        for (const auto& part : key->subviews()) {
            auto label = std::dynamic_pointer_cast<ui::Label>(part);
            // The button's own title label is among its subviews, so it has to be skipped; what
            // remains is the small letters label, or nothing.
            if (!label || label == key->titleLabel()) continue;
            letters.push_back(label->text().value_or(""));
            // Under the digit, inside the key, drawn light; a finger on them presses the key.
            EXPECT_GT(label->frame().y, key->bounds().height / 2);
            EXPECT_LE(label->frame().maxY(), key->bounds().height);
            EXPECT_GT(lightest(*label, label->bounds()), 200);
            // With interaction off, the label does not take the touch itself and the press reaches
            // the key beneath it.
            EXPECT_FALSE(label->isUserInteractionEnabled());
        }
        // A key without letters has to have no extra label at all, not merely an empty one.
        EXPECT_EQ(letters, c.letters ? std::vector<std::string>{c.letters} : std::vector<std::string>{});
        // A disc lighter than the backdrop beside it, which still shows through it; its corner is
        // the backdrop's.
        const uint8_t* disc = pixel(*key, {35, 3});
        const uint8_t* beside = pixel(*key, {-4, 35});
        // The point (2, 2) is 33 points from the centre both ways, about 46.7 in a straight line.
        // That is beyond the radius of 35, so the backdrop must show there.
        const uint8_t* corner = pixel(*key, {2, 2});
        EXPECT_GT(brightness(disc), brightness(beside) + 60);
        // The disc must be lighter than its surroundings without coming near white, which an
        // opaque white disc would fail.
        EXPECT_LT(std::min({disc[0], disc[1], disc[2]}), 200);
        EXPECT_NEAR(brightness(corner), brightness(beside), 12);

        ASSERT_TRUE(rig.host.driver.tap(std::string("call.key.") + c.key));
        typed += c.key;
    }
    rig.settle();
    // Each key went to the call (kept until its voice runs) and shows in the name's place.
    EXPECT_EQ(call->pendingDtmf(), typed);
    EXPECT_EQ(rig.text("call.name"), typed);
    // One haptic for each typed character: eight keys are pressed in all, so eight entries are
    // expected.
    EXPECT_EQ(rig.host.app.haptics(), std::vector<std::string>(typed.size(), "impact.medium"));
    EXPECT_EQ(rig.screen->additionalNumber(), typed);
}

// Every layout the screen has, drawn on a phone, a small phone and a pad: ringing, calling out,
// the keypad over an established call with a network warning, held, ended. Nothing lies on
// anything else or leaves the screen (the layout check runs on each picture), the keypad's
// keys and "Hide" can be pressed and stay above the end button, and the buttons stay round.
TEST(InCallViewController, EveryLayoutFitsAPhoneASmallPhoneAndAPad) {
    struct Case {
        const char* name;
        ui::DeviceDescription device;
        double side;  // of the round buttons and the keys
    };
    // The expected side belongs to the device: 60 points on the two smaller phones, 70 on the
    // default phone and the pad. The checks derive the corner radius from it, so 60 asks for 30
    // and 70 asks for 35.
    for (const Case& c : {Case{"phone", ui::DeviceDescription::phone(), 70},
                          Case{"small-phone", ui::DeviceDescription{ui::InterfaceIdiom::Phone, {375, 667}, 2, 17, {20, 0, 0, 0}}, 60},
                          Case{"narrow-phone", ui::DeviceDescription{ui::InterfaceIdiom::Phone, {320, 568}, 2, 17, {20, 0, 0, 0}}, 60},
                          Case{"pad", ui::DeviceDescription::pad(), 70}}) {
        SCOPED_TRACE(c.name);
        const std::string prefix = std::string("incall-") + c.name;
        {
            // The ringing layout gets a rig of its own in an inner scope, so its window and call
            // are gone before the outgoing call is set up on a fresh one.
            ScreenRig rig(c.device);
            auto call = rig.ring("R1", "+15551230000");
            ASSERT_TRUE(call);
            rig.show(call, 1, "elation.caf");
            // Calling an empty std::function throws, so this makes a missing lookup a plain test
            // failure.
            ASSERT_TRUE(rig.pendingLocation);
            rig.pendingLocation(std::string("Springfield, IL"));
            ASSERT_TRUE(rig.visible("call.block"));
            // Taken once the location text and the block swipe are both present, which is when the
            // ringing layout has the most to fit in.
            rig.picture(prefix + "-ringing");
            for (const char* id : {"call.accept", "call.decline"}) {
                auto button = rig.host.driver.find(id);
                ASSERT_TRUE(button) << id;
                EXPECT_EQ(button->frame().size(), (ui::Size{c.side, c.side})) << id;
                EXPECT_EQ(button->layer().cornerRadius, c.side / 2) << id;
            }
        }
        ScreenRig rig(c.device);
        auto call = rig.engine->createOutboundCallOnEndpoint(std::make_shared<FakeEndpoint>("+15551234567", "Ann Lee"));
        ASSERT_TRUE(call);
        rig.show(call, 2);
        ASSERT_TRUE(rig.pendingLocation);
        rig.pendingLocation(std::string("Springfield, IL"));
        EXPECT_EQ(rig.text("call.time"), "Routing Call...");
        rig.picture(prefix + "-calling");

        rig.under.answer("result", "<guid>G-1</guid>");
        rig.settle();
        rig.request(jingle("session-accept", call->callID(), codecs("3x-opus")));
        rig.settle();
        ASSERT_EQ(call->state(), RTPCallState::established);
        ASSERT_TRUE(rig.answerTo("<query", "result", relayReply()));
        rig.settle();
        ASSERT_TRUE(call->ice());
        // The screen gives no network warning during the first seconds of an established call, so
        // that time has to pass before a statistics report can bring one up.
        rig.host.advanceBy(5s);
        // The relay at port 9 never answers: once the agent gives up, the warning says so.
        for (int i = 0; i < 60 && call->ice()->isDiscoveringCandidates(); ++i) rig.host.advanceBy(1s);
        // The report carries no packet loss figure. The warning has to come from the missing voice
        // path, which the screen looks at when a report arrives.
        rig.rt.center.post(RTPQoSStats::kUpdatedNotification, nullptr, platform::Value(platform::Value::Map{}));
        ASSERT_TRUE(rig.visible("call.warning"));
        ASSERT_TRUE(rig.host.driver.tap("call.keypad"));
        // Keys from the top and bottom rows, the corners included, since these are the ones a
        // cramped layout would push under a neighbour first.
        for (const char* key : {"call.key.1", "call.key.3", "call.key.*", "call.key.0", "call.key.#"}) {
            ASSERT_TRUE(rig.host.driver.tap(key)) << key;
        }
        rig.picture(prefix + "-keypad");
        // The compared views sit in different stacks, so their frames have different origins; in
        // window coordinates their edges can be set against each other.
        auto inWindow = [](const ui::View& view) { return view.convertRectTo(view.bounds(), nullptr); };
        auto bottomKey = rig.host.driver.find("call.key.0");
        auto end = rig.host.driver.find("call.end");
        auto hide = rig.host.driver.find("call.hide");
        auto warning = rig.host.driver.find("call.warning");
        auto topKey = rig.host.driver.find("call.key.2");
        ASSERT_TRUE(bottomKey && end && hide && warning && topKey);
        // A strict comparison: the bottom row must end above the end button's top edge, with
        // touching edges counted as a failure. The next check asks the same of the warning and the
        // top row.
        EXPECT_LT(inWindow(*bottomKey).maxY(), inWindow(*end).y);
        EXPECT_LT(inWindow(*warning).maxY(), inWindow(*topKey).y);
        EXPECT_EQ(end->frame().size(), (ui::Size{c.side, c.side}));
        EXPECT_EQ(end->layer().cornerRadius, c.side / 2);
        EXPECT_EQ(bottomKey->frame().size(), (ui::Size{c.side, c.side}));
        EXPECT_EQ(bottomKey->layer().cornerRadius, c.side / 2);
        // The hold button is not in the tree while the keypad is open, so the keypad has to be
        // closed before the held layout can be reached.
        ASSERT_TRUE(rig.host.driver.tap("call.hide"));

        ASSERT_TRUE(rig.host.driver.tap("call.hold"));
        rig.settle();
        ASSERT_TRUE(call->onHold());
        rig.picture(prefix + "-held");
        ASSERT_TRUE(rig.host.driver.tap("call.end"));
        rig.settle();
        EXPECT_EQ(rig.text("call.time"), "Terminated");
        rig.picture(prefix + "-ended");
    }
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// The ringtone vibrates only when the user's preference says so.
TEST(InCallViewController, TheRingtoneVibratesAsThePreferenceSays) {
    for (bool vibrate : {true, false}) {
        // A new rig for each setting, because the sound log would otherwise carry the first run's
        // entry into the second.
        ScreenRig rig;
        rig.vibrateInForeground = vibrate;
        auto call = rig.ring("R1", "+15551230000");
        ASSERT_TRUE(call);
        rig.show(call, 1, "elation.caf");
        EXPECT_EQ(rig.sounds, std::vector<std::string>{vibrate ? "elation.caf vibrating" : "elation.caf"});
    }
}

// Shows a ringing caller, lets the location lookup answer, then sets off the block action and
// checks that blocking and hanging up wait a full second. Both dumps matter: one pins the ringing
// layout, the other shows that ending the call leaves it as it was.
TEST(InCallViewController, ARingingCallShowsTheCallerAndIsBlockedBySwipingOneSecondLater) {
    ScreenRig rig;
    auto call = rig.ring("R1", "+15551230000");
    ASSERT_TRUE(call);
    rig.show(call, 1, "elation.caf");
    EXPECT_TRUE(rig.visible("call.incoming"));
    // While ringing, declining has its own button, so the end button of the active layout must not
    // be found.
    EXPECT_FALSE(rig.visible("call.end"));
    EXPECT_EQ(rig.text("call.incoming.name"), "+15551230000");
    // The contact has no name, so the number already stands in the name line; repeating it below
    // would be redundant, and the line stays empty until a location arrives.
    EXPECT_EQ(rig.text("call.incoming.number"), "");  // the same as the name
    EXPECT_EQ(rig.sounds, std::vector<std::string>{"elation.caf vibrating"});
    EXPECT_EQ(rig.appEvents, std::vector<int>{InCallViewController::kIncomingAppEvent});
    // The photo breathes; the circles ripple out, the second a second after the first.
    auto photo = rig.host.driver.find("call.incoming.photo");
    auto ring0 = rig.host.driver.find("call.ring.0");
    auto ring1 = rig.host.driver.find("call.ring.1");
    ASSERT_TRUE(photo && ring0 && ring1);
    // The cast gives null for a different kind of animation, so the assert checks the type as well
    // as the key.
    auto pulse = std::dynamic_pointer_cast<const ui::BasicAnimation>(photo->layer().animationForKey("pulse"));
    ASSERT_TRUE(pulse);
    // The photo grows to 110 percent and, because the animation reverses itself, shrinks back the
    // same way without a jump.
    EXPECT_EQ(pulse->toValue, 1.1);
    EXPECT_TRUE(pulse->autoreverses);
    auto ripple0 = ring0->layer().animationForKey("ripple");
    auto ripple1 = ring1->layer().animationForKey("ripple");
    ASSERT_TRUE(ripple0 && ripple1);
    EXPECT_EQ(ripple0->duration, 2.0);
    // One second is half of the two-second ripple, so one circle is halfway through its run when
    // the other starts.
    EXPECT_DOUBLE_EQ(ripple1->beginTime - ripple0->beginTime, 1.0);

    // The caller-id answer loses its leading comma.
    ASSERT_EQ(rig.located, std::vector<std::string>{"+15551230000"});
    rig.pendingLocation(std::string(",Springfield, IL"));
    // The comma at the front is dropped and the one between city and state is kept.
    EXPECT_EQ(rig.text("call.incoming.number"), "Springfield, IL");
    // The incoming view comes after the banner among the siblings and therefore lies above it. The
    // number label already holds the location delivered a moment ago.
    EXPECT_EQ(rig.host.driver.dump(*rig.screen->view()),
              "View frame=(0,0,390,844) bg=colorQvrnDarkGray\n"
              "  ImageView frame=(0,0,390,844) alpha=0.35 image=incall_background\n"
              "  View#call.banner\n"
              "  View#call.incoming\n"
              "    ImageView#call.ring.0 tint=colorRingCircle layer={animations=ripple} image=circle128x128(template)\n"
              "    ImageView#call.ring.1 tint=colorRingCircle layer={animations=ripple} image=circle128x128(template)\n"
              "    ImageView#call.incoming.photo layer={corner=45 clips border=2/white shadow=0.3/5/(0,-3) animations=pulse} image=incoming_unknown\n"
              "    StackView axis=vertical spacing=8\n"
              "      Label#call.incoming.name text=\"+15551230000\" font=27.6/regular color=white\n"
              "      Label#call.incoming.number text=\"Springfield, IL\" font=17.25/regular color=white\n"
              "    StackView axis=horizontal spacing=120 alignment=center\n"
              "      StackView axis=vertical spacing=6 alignment=center\n"
              "        Button#call.decline bg=colorQvrnRed layer={corner=35} image=ic_call_end\n"
              "        Label#call.decline.caption text=\"Decline\" font=14.95/regular color=white\n"
              "      StackView axis=vertical spacing=6 alignment=center\n"
              "        Button#call.accept bg=colorQvrnGreen layer={corner=35} image=ic_call_accept\n"
              "        Label#call.accept.caption text=\"Accept\" font=14.95/regular color=white\n"
              "    SwipeToActionView#call.block bg=clear\n"
              "      Label alpha=0.7 text=\"Swipe right to activate\" font=13/regular color=white\n"
              "      View frame=(0,0,342,40) bg=colorQvrnDarkBlack layer={corner=20 clips}\n"
              "        View frame=(306,4,32,32)\n"
              "        Label text=\"BLOCK THIS CALLER\" font=16/semibold color=colorQvrnRed\n"
              "        View frame=(4,4,32,32)\n"
              "          ImageView frame=(0,0,32,32) interactive image=ic_blocked_big\n");

    auto block = rig.host.driver.find<SwipeToActionView>("call.block");
    ASSERT_TRUE(block);
    EXPECT_EQ(block->title(), "BLOCK THIS CALLER");
    EXPECT_EQ(block->subTitle(), "Swipe right to activate");
    // Drawn: the accept button's green disc, inside the disc beside its middle image.
    auto image = rig.picture("incall-ringing");
    auto accept = rig.host.driver.find("call.accept");
    ASSERT_TRUE(accept);
    const double scale = image.width() / rig.window->bounds().width;
    const auto inside = accept->convertPointTo({35, 6}, nullptr);
    const uint8_t* green = image.pixelAt(static_cast<uint32_t>(inside.x * scale), static_cast<uint32_t>(inside.y * scale));
    // Low red with high green separates the accept disc from the dark backdrop as well as from the
    // light icon in its middle.
    EXPECT_LT(green[0], 120);
    EXPECT_GT(green[1], 150);

    // Runs the action directly, without simulating the swipe, so what is tested is what follows a
    // completed swipe.
    block->actionHandler()();
    // Stops one millisecond short of the second, then takes the last one: 999 ms must leave the
    // call ringing and the block list untouched, and 1000 ms must do both the blocking and the
    // hanging up.
    rig.host.advanceBy(999ms);
    EXPECT_TRUE(rig.blocked.empty());
    EXPECT_EQ(call->state(), RTPCallState::incoming);
    rig.host.advanceBy(1ms);
    EXPECT_EQ(rig.blocked, std::vector<std::string>{"+15551230000"});
    EXPECT_EQ(rig.events, std::vector<std::string>{"numblocked_incallscreen"});
    // Blocking also ends the call, through the same link that the end button uses.
    EXPECT_EQ(rig.ended, std::vector<std::shared_ptr<RTPCall>>{call});
    rig.settle();
    // Ended while ringing: the ringing layout stays, the status says so.
    EXPECT_EQ(call->state(), RTPCallState::terminated);
    EXPECT_EQ(rig.screen->screenMode(), 3);
    EXPECT_TRUE(rig.visible("call.incoming"));
    EXPECT_FALSE(rig.visible("call.end"));
    // The screen keeps its call after the end, so the name and number can still be drawn.
    EXPECT_EQ(rig.screen->call(), call);
    EXPECT_EQ(rig.appEvents, std::vector<int>{InCallViewController::kIncomingAppEvent});
    // This tree matches the one taken while ringing, animations included: the mode has changed,
    // the layout has not.
    EXPECT_EQ(rig.host.driver.dump(*rig.screen->view()),
              "View frame=(0,0,390,844) bg=colorQvrnDarkGray\n"
              "  ImageView frame=(0,0,390,844) alpha=0.35 image=incall_background\n"
              "  View#call.banner\n"
              "  View#call.incoming\n"
              "    ImageView#call.ring.0 tint=colorRingCircle layer={animations=ripple} image=circle128x128(template)\n"
              "    ImageView#call.ring.1 tint=colorRingCircle layer={animations=ripple} image=circle128x128(template)\n"
              "    ImageView#call.incoming.photo layer={corner=45 clips border=2/white shadow=0.3/5/(0,-3) animations=pulse} image=incoming_unknown\n"
              "    StackView axis=vertical spacing=8\n"
              "      Label#call.incoming.name text=\"+15551230000\" font=27.6/regular color=white\n"
              "      Label#call.incoming.number text=\"Springfield, IL\" font=17.25/regular color=white\n"
              "    StackView axis=horizontal spacing=120 alignment=center\n"
              "      StackView axis=vertical spacing=6 alignment=center\n"
              "        Button#call.decline bg=colorQvrnRed layer={corner=35} image=ic_call_end\n"
              "        Label#call.decline.caption text=\"Decline\" font=14.95/regular color=white\n"
              "      StackView axis=vertical spacing=6 alignment=center\n"
              "        Button#call.accept bg=colorQvrnGreen layer={corner=35} image=ic_call_accept\n"
              "        Label#call.accept.caption text=\"Accept\" font=14.95/regular color=white\n"
              "    SwipeToActionView#call.block bg=clear\n"
              "      Label alpha=0.7 text=\"Swipe right to activate\" font=13/regular color=white\n"
              "      View frame=(0,0,342,40) bg=colorQvrnDarkBlack layer={corner=20 clips}\n"
              "        View frame=(306,4,32,32)\n"
              "        Label text=\"BLOCK THIS CALLER\" font=16/semibold color=colorQvrnRed\n"
              "        View frame=(4,4,32,32)\n"
              "          ImageView frame=(0,0,32,32) interactive image=ic_blocked_big\n");
}

TEST(InCallViewController, TheBlockSwipeIsShownOnlyWhenTheCallerCanBeBlocked) {
    for (bool full : {false, true}) {
        ScreenRig rig;
        // The list's state is set before the call is shown, since the swipe is looked for right
        // after the first layout.
        rig.blockListFull = full;
        auto call = rig.ring("R1", "+15551230000");
        ASSERT_TRUE(call);
        rig.show(call, 1, "elation.caf");
        EXPECT_EQ(rig.visible("call.block"), !full) << full;
    }
}

// The microphone is asked for when the call is established and not while it is still waiting for
// an answer. The test then plays both replies: permission leaves the screen as it is, and refusal
// brings up the notice.
TEST(InCallViewController, ARefusedMicrophoneShowsANoticeThatOpensTheSettings) {
    ScreenRig rig;
    auto call = rig.engine->createOutboundCallOnEndpoint(std::make_shared<FakeEndpoint>("+15551234567"));
    ASSERT_TRUE(call);
    rig.show(call, 2);
    rig.under.answer("result", "<guid>G-1</guid>");
    rig.settle();
    EXPECT_EQ(rig.microphoneRequests, 0);
    rig.request(jingle("session-accept", call->callID(), codecs("3x-opus")));
    rig.settle();
    EXPECT_EQ(rig.microphoneRequests, 1);
    rig.screen->microphoneAccessAnswered(true);
    EXPECT_FALSE(rig.visible("call.nomic"));
    rig.screen->microphoneAccessAnswered(false);
    // Gives the notice time to come up before it is tapped.
    rig.host.advanceBy(300ms);
    ASSERT_TRUE(rig.host.driver.tap("call.nomic"));
    EXPECT_EQ(rig.settingsOpened, 1);
}

// A stored contact with a photo, as the contact model would give it.
class PhotoContact : public ZRContactProtocol {
public:
    explicit PhotoContact(ui::PictureRef photo) : photo_(std::move(photo)) {}
    void addEndpoint(const std::shared_ptr<ZREndpointProtocol>&) override {}
    std::string name() const override { return "Bea Photo"; }
    // Lets the contact pass as one with a proper name, so the screen has reason to show that name
    // and not the number.
    bool containsUsefulName() const override { return true; }
    bool isVormelianUser() const override { return false; }
    bool isBlocked() const override { return false; }
    std::shared_ptr<ZRContactFields> fields() const override { return nullptr; }
    ZRContactType type() const override { return ZRContactType::ZRContactTypeUser; }
    // Both sizes return the same picture object, so the test can compare the backdrop with `photo`
    // whichever of the two the screen started from.
    ui::PictureRef originalPhoto() const override { return photo_; }
    ui::PictureRef smallRoundedPhoto() const override { return photo_; }
    std::vector<std::shared_ptr<ZREndpointProtocol>> endpoints() const override { return {}; }
    bool containsValidName() const override { return true; }
    void updateFieldsFromString(const std::string&) override {}

private:
    ui::PictureRef photo_;
};

// An endpoint that belongs to a contact. The base is given the number alone, so the name and photo
// on the screen must have come through contact().
class ContactEndpoint : public FakeEndpoint {
public:
    ContactEndpoint(std::string number, std::shared_ptr<ZRContactProtocol> contact)
        : FakeEndpoint(std::move(number)), contact_(std::move(contact)) {}
    std::shared_ptr<ZRContactProtocol> contact() const override { return contact_; }

private:
    std::shared_ptr<ZRContactProtocol> contact_;
};

TEST(InCallViewController, TheBackdropIsTheCallersPhotoBlurredOffTheMainQueue) {
    ScreenRig rig;
    // A bright red photo: blurred and tinted it stays reddish, and it fills the screen.
    auto pixels = Bytes(64 * 64 * 4);
    // Four bytes make a pixel: red, green, blue, then alpha at 255 for opaque. 64 x 64 pixels need
    // 16384 bytes, and the loop steps by four so each pass fills one pixel.
    for (std::size_t i = 0; i < pixels.size(); i += 4) pixels[i] = 230, pixels[i + 1] = 20, pixels[i + 2] = 20, pixels[i + 3] = 255;
    auto bitmap = platform::Image::make(64, 64, std::move(pixels));
    ASSERT_TRUE(bitmap);
    auto photo = ui::Picture::withBitmap(std::make_shared<const platform::Image>(std::move(*bitmap)));
    auto call = rig.engine->createOutboundCallOnEndpoint(std::make_shared<ContactEndpoint>("+15551234567", std::make_shared<PhotoContact>(photo)));
    ASSERT_TRUE(call);
    rig.show(call, 2);
    EXPECT_EQ(rig.text("call.name"), "Bea Photo");
    // Two waits, in this order: the first lets the background work finish, the second runs the
    // main queue, where the finished picture is put into the view. Checking after the first alone
    // could still find the old backdrop.
    rig.screen->waitForBlur();
    rig.settle();
    // Relies on the backdrop being the first subview, which puts it underneath everything else on
    // the screen.
    auto background = std::dynamic_pointer_cast<ui::ImageView>(rig.screen->view()->subviews().front());
    ASSERT_TRUE(background);
    ASSERT_TRUE(background->image());
    ASSERT_TRUE(background->image()->bitmap());
    EXPECT_NE(background->image(), photo);
    EXPECT_EQ(background->image()->bitmap()->width(), 390U);  // the frame's size at scale 1
    // (195, 422) is the centre of a 390 x 844 picture, away from the edges, where blurring can mix
    // in other colours.
    const uint8_t* middle = background->image()->bitmap()->pixelAt(195, 422);
    // The photo's red is 210 above its green. Blurring and tinting may shrink that gap, but more
    // than 60 has to remain for the backdrop to count as made from this photo.
    EXPECT_GT(middle[0], middle[1] + 60);
    rig.picture("incall-photo");
}

TEST(InCallViewController, ARouteChangeRedrawsTheRouteButton) {
    ScreenRig rig;
    auto call = rig.engine->createOutboundCallOnEndpoint(std::make_shared<FakeEndpoint>("+15551234567"));
    ASSERT_TRUE(call);
    rig.show(call, 2);
    EXPECT_EQ(rig.text("call.speaker.caption"), "Speaker");
    // In these tests 0 stands for the speaker being off, 1 for on, and -1 for a route that has not
    // been read and drawn yet.
    EXPECT_EQ(rig.screen->currentSpeakerDisplayMode(), 0);
    rig.speakerOn = true;  // another part of the app took the speaker
    // No settle follows: without a queue for audio work the route is read and drawn before the
    // post returns.
    rig.rt.center.post("AudioRouteUpdatedNotification");
    EXPECT_EQ(rig.text("call.speaker.caption"), "Speaker");
    EXPECT_EQ(rig.screen->currentSpeakerDisplayMode(), 1);
}

// The route is read on the audio manager's queue and drawn back on the main queue; while one
// evaluation waits, route changes queue no other.
TEST(InCallViewController, TheRouteIsReadOnTheAudioQueueOneEvaluationAtATime) {
    ScreenRig rig({}, true);
    auto call = rig.engine->createOutboundCallOnEndpoint(std::make_shared<FakeEndpoint>("+15551234567"));
    ASSERT_TRUE(call);
    rig.show(call, 2);
    ASSERT_EQ(rig.audioQueue.size(), 1u);  // appearing asked once
    EXPECT_TRUE(rig.screen->isAudioRequestInProgress());
    // The queued evaluation has not run, so the screen has no route to show, although the request
    // counts as in progress from the moment it is queued.
    EXPECT_EQ(rig.screen->currentSpeakerDisplayMode(), -1);
    rig.speakerOn = true;
    rig.rt.center.post("AudioRouteUpdatedNotification");
    rig.settle();
    // The route change arrived while an evaluation was waiting, so no second one may be queued.
    // The screen has to remember it instead, as the extra read further down shows.
    EXPECT_EQ(rig.audioQueue.size(), 1u);
    // The task is copied out and the list cleared before it runs, so that whatever is queued
    // during the run or the settle is not wiped out and can be counted.
    auto task = rig.audioQueue.front();
    rig.audioQueue.clear();
    task();
    EXPECT_EQ(rig.screen->currentSpeakerDisplayMode(), -1);  // drawn only on the main queue
    rig.settle();
    // The task reads the route when it runs, not when it was queued, so it already finds the
    // speaker on, although the change came later than the request.
    EXPECT_EQ(rig.screen->currentSpeakerDisplayMode(), 1);
    // The change that came while it was queued is read once more.
    ASSERT_EQ(rig.audioQueue.size(), 1u);
    task = rig.audioQueue.front();
    rig.audioQueue.clear();
    task();
    rig.settle();
    // The repeated read settles the matter: with no change in between, nothing more is queued and
    // the request is over.
    EXPECT_TRUE(rig.audioQueue.empty());
    EXPECT_FALSE(rig.screen->isAudioRequestInProgress());
    EXPECT_EQ(rig.screen->currentSpeakerDisplayMode(), 1);
    auto button = rig.host.driver.find<ui::Button>("call.speaker");
    ASSERT_TRUE(button);
    EXPECT_EQ(button->image(ui::ControlStateNormal)->name(), "speaker_on");
    // A change that comes after the queued evaluation has read the route, while its result is on
    // the way to the main queue, is read again once that result is drawn.
    rig.rt.center.post("AudioRouteUpdatedNotification");
    rig.settle();
    ASSERT_EQ(rig.audioQueue.size(), 1u);
    task = rig.audioQueue.front();
    rig.audioQueue.clear();
    task();  // reads the speaker on
    // The speaker goes off after the task has read it as on but before that result is drawn. Were
    // this change dropped because a request is in progress, the button would go on showing the
    // speaker as on.
    rig.speakerOn = false;
    rig.rt.center.post("AudioRouteUpdatedNotification");
    rig.settle();
    ASSERT_EQ(rig.audioQueue.size(), 1u);
    task = rig.audioQueue.front();
    rig.audioQueue.clear();
    task();
    rig.settle();
    // The follow-up read replaces the outdated result, so the button ends on the real route.
    EXPECT_EQ(rig.screen->currentSpeakerDisplayMode(), 0);
    EXPECT_EQ(button->image(ui::ControlStateNormal)->name(), "speaker");
    EXPECT_FALSE(rig.screen->isAudioRequestInProgress());
    // The next change queues the next evaluation.
    rig.rt.center.post("AudioRouteUpdatedNotification");
    rig.settle();
    EXPECT_EQ(rig.audioQueue.size(), 1u);
}

// With one input the route button toggles the speaker; with more (a headset or a Bluetooth
// device beside the microphone) it opens the system's route menu, whose choice moves the audio
// session's route, and the button's picture and caption follow the route now in use.
TEST(InCallViewController, WithSeveralInputsTheRouteButtonOpensTheRouteMenuAndFollowsThePickedRoute) {
    using platform::AudioSessionPort;
    // The ports from which the cases are put together. The wired headset appears as two: its
    // microphone among the inputs and its headphones as the output, which is why its menu row
    // reads "Headphones".
    const AudioSessionPort mic{platform::kAudioSessionPortBuiltInMic, "iPhone Microphone"};
    const AudioSessionPort wired{platform::kAudioSessionPortHeadsetMic, "Headset Microphone"};
    const AudioSessionPort receiver{platform::kAudioSessionPortBuiltInReceiver, "Receiver"};
    const AudioSessionPort headphones{platform::kAudioSessionPortHeadphones, "Headphones"};
    auto bluetooth = [](const char* name) { return AudioSessionPort{platform::kAudioSessionPortBluetoothHFP, name}; };
    struct Case {
        // A case starts with these inputs connected and `output` in use. `before` and `after` hold
        // the button's image name and caption with a space between, the form that the `look`
        // lambda below produces.
        std::vector<AudioSessionPort> inputs;
        AudioSessionPort output;
        std::string before;               // image and caption at first
        std::vector<std::string> menu;    // the menu's rows; empty: the button toggles the speaker
        std::string pick;
        std::string after;
    };
    // The expected menus list the receiver and the speaker first, then whatever is connected
    // besides the built-in microphone. The Bluetooth cases turn on the device's name: one with
    // "AirPods Pro" gets its own image, plain "AirPods" another, and "Car Kit" falls to the
    // general Bluetooth image and caption.
    const Case cases[] = {
        {{mic}, receiver, "speaker Speaker", {}, "", "speaker_on Speaker"},
        {{mic, wired}, headphones, "headsetCall Headset", {"Receiver", "Speaker", "Headphones"}, "Speaker", "speaker_on Speaker"},
        {{mic, bluetooth("Ann's AirPods Pro")}, bluetooth("Ann's AirPods Pro"), "airpodsProCall AirPods",
         {"Receiver", "Speaker", "Ann's AirPods Pro"}, "Receiver", "speaker Speaker"},
        {{mic, bluetooth("AirPods")}, receiver, "speaker Speaker", {"Receiver", "Speaker", "AirPods"}, "AirPods",
         "airpodsCall AirPods"},
        {{mic, wired, bluetooth("Car Kit")}, receiver, "speaker Speaker", {"Receiver", "Speaker", "Headphones", "Car Kit"},
         "Car Kit", "headsetBtCall Bluetooth"},
        {{mic, wired, bluetooth("Car Kit")}, bluetooth("Car Kit"), "headsetBtCall Bluetooth",
         {"Receiver", "Speaker", "Headphones", "Car Kit"}, "Headphones", "headsetCall Headset"},
    };
    for (const Case& c : cases) {
        const std::string name = c.output.name + " to " + c.pick;
        ScreenRig rig;
        // The manager works on the same audio session that the route menu uses, so a route picked
        // in the menu is what the screen reads back. It has to be set before the call is shown, or
        // the first look would come from the rig's made-up route.
        rig.audio = AudioManager::create({rig.rt.runtime, rig.session, std::make_shared<platform::SerialQueue>(AudioManager::kQueueName),
                                          [] { return false; }, {}});
        rig.session.setAvailableInputs(c.inputs);
        rig.session.setCurrentOutputs({c.output}, false);
        auto call = rig.engine->createOutboundCallOnEndpoint(std::make_shared<FakeEndpoint>("+15551234567"));
        ASSERT_TRUE(call);
        rig.show(call, 2);
        auto look = [&] {
            auto button = rig.host.driver.find<ui::Button>("call.speaker");
            return (button ? button->image(ui::ControlStateNormal)->name() : "<none>") + " " + rig.text("call.speaker.caption");
        };
        EXPECT_EQ(look(), c.before) << name;
        EXPECT_EQ(rig.screen->isRoutePickerEnabled(), !c.menu.empty()) << name;

        ASSERT_TRUE(rig.host.driver.tap("call.speaker")) << rig.host.driver.lastError();
        rig.settle();
        std::vector<std::string> rows;
        // Looks for one row more than the menu should have, so a surplus row is caught too. With
        // an empty menu it checks index 0 and expects to find nothing.
        for (std::size_t i = 0; i <= c.menu.size(); ++i) {
            auto row = rig.host.driver.find<ui::Button>("routes.route." + std::to_string(i));
            if (row) rows.push_back(row->title(ui::ControlStateNormal).value_or(""));
        }
        EXPECT_EQ(rows, c.menu) << name;
        if (!c.menu.empty()) {
            if (c.pick == "Car Kit") qv::testing::screenPicture(*rig.host.app.keyWindow(), "incall-route-menu");
            EXPECT_EQ(rig.speakerRequests, 0) << name;  // the menu, not the speaker toggle
            // The row's id carries its position: "Car Kit" is fourth in its menu, so the tap goes
            // to "routes.route.3".
            const auto at = std::find(c.menu.begin(), c.menu.end(), c.pick) - c.menu.begin();
            ASSERT_TRUE(rig.host.driver.tap("routes.route." + std::to_string(at))) << rig.host.driver.lastError();
            rig.settle();
            // Picking a row has to close the menu, so its first row can no longer be found.
            EXPECT_FALSE(rig.host.driver.exists("routes.route.0")) << name;
            EXPECT_EQ(rig.session.currentOutputs().front().name, c.pick) << name;
        } else {
            EXPECT_EQ(rig.speakerRequests, 1) << name;
            // The speaker link merely counts and sets a flag that is not read while a manager is
            // in place, so the session has to be moved to the speaker by hand for the button to
            // follow.
            rig.session.setCurrentOutputs({{platform::kAudioSessionPortBuiltInSpeaker, "Speaker"}});  // as the manager's request does
            rig.settle();
        }
        EXPECT_EQ(look(), c.after) << name;
        EXPECT_EQ(rig.screen->currentSpeakerDisplayMode() == 1, c.after == "speaker_on Speaker") << name;
    }
}

// Turned to landscape, the screen is laid out again 0.2 s later with narrower buttons.
TEST(InCallViewController, TurningToAShortScreenNarrowsTheButtonsAfterAFifthOfASecond) {
    // The window is turned and the clock is moved to just before and then onto the 0.2 s mark. The
    // mute button's width shows when the new layout takes hold: 70 points before, 60 after.
    ScreenRig rig;
    auto call = rig.engine->createOutboundCallOnEndpoint(std::make_shared<FakeEndpoint>("+15551234567"));
    ASSERT_TRUE(call);
    rig.show(call, 2);
    auto mute = rig.host.driver.find<ui::Button>("call.mute");
    ASSERT_TRUE(mute);
    rig.host.settle();
    EXPECT_EQ(mute->frame().width, 70);
    rig.host.app.rotateTo(ui::InterfaceOrientation::LandscapeLeft);
    rig.host.advanceBy(190ms);
    EXPECT_EQ(mute->frame().width, 70);
    // Added after the 190 ms step, so a refresh that ran too early would have missed the name.
    // Finding it later proves that the refresh came with the last 10 ms.
    rig.bookNames[call->fromString()] = "Ann Lee";  // seen only by a refresh
    rig.host.advanceBy(10ms);
    rig.host.settle();
    // Forces the layout pass, since a button's frame keeps its old width until its parents have
    // been laid out again.
    rig.window->layoutIfNeeded();
    EXPECT_EQ(mute->frame().width, 60) << rig.screen->view()->bounds().height;
    EXPECT_EQ(rig.text("call.name"), "Ann Lee");
}

// Back in the foreground, a call shown as a sheet (a pad) refreshes its layout; a full-screen
// call on a phone does not.
TEST(InCallViewController, TheForegroundRefreshesACallShownAsASheet) {
    for (bool pad : {false, true}) {
        ScreenRig rig(pad ? ui::DeviceDescription::pad() : ui::DeviceDescription::phone());
        auto call = rig.engine->createOutboundCallOnEndpoint(std::make_shared<FakeEndpoint>("+15551234567"));
        ASSERT_TRUE(call);
        rig.show(call, 2);
        // The new name serves as a probe: changing the book draws nothing by itself, so the name
        // shows up exactly when the layout has been refreshed.
        rig.bookNames[call->fromString()] = "Ann Lee";
        rig.rt.center.post(ui::Application::willEnterForegroundNotification);
        rig.settle();
        EXPECT_EQ(rig.text("call.name"), pad ? "Ann Lee" : "+15551234567") << pad;
    }
}

TEST(InCallViewController, APasscodeLockKeepsTheCallFullScreen) {
    ScreenRig rig;
    // The two questions differ: whether the screen may be shown as a sheet, and whether it is one
    // now. A phone without a lock answers yes to the first and no to the second.
    EXPECT_TRUE(rig.screen->isModalPresentable());
    EXPECT_FALSE(rig.screen->isModalActive());  // a phone
    // Takes effect on a screen that already exists, because the link is asked anew on each query.
    rig.pinLock = true;
    EXPECT_FALSE(rig.screen->isModalPresentable());
    // The free function has to agree with the method, so callers get the same answer by either
    // way.
    EXPECT_FALSE(isModalPresentable(*rig.screen));
}

// Stands in for the banner manager and keeps the holders it is given, in order. The shared
// pointers it stores keep those holders alive until the lists are cleared.
struct RecordingBannerManager : BannerAdViewManaging {
    void useNewBannerHolderVC(const std::shared_ptr<BannerAdHolderVCProtocol>& holder) override { used.push_back(holder); }
    void clearBannerHolderVC(const std::shared_ptr<BannerAdHolderVCProtocol>& holder) override { cleared.push_back(holder); }
    std::vector<std::shared_ptr<BannerAdHolderVCProtocol>> used, cleared;
};

TEST(InCallViewController, TheBannerHasRoomOnlyOnAnAnsweredCallWithAds) {
    for (bool ads : {false, true}) {
        auto manager = std::make_shared<RecordingBannerManager>();
        // Installed before the rig is built, so the screen finds this manager from the start; it
        // replaces the one used by the whole process, which is why the test resets it at the end.
        BannerAdViewManaging::setInstance(manager);
        ScreenRig rig;
        rig.regularAds = ads;
        auto call = rig.ring("R1", "+15551230000");
        ASSERT_TRUE(call);
        rig.show(call, 1, "elation.caf");
        auto holder = rig.screen->adBannerHolderView();
        EXPECT_EQ(rig.screen->bannerAdPlacement(), 4);
        EXPECT_EQ(rig.screen->adSlotName(), "call");
        EXPECT_TRUE(manager->used.empty()) << "ringing";
        EXPECT_FALSE(rig.screen->displaysAd());
        // Moves to the active layout without answering, which is enough to make the screen hand
        // itself to the banner manager.
        rig.screen->switchToActiveCall();
        rig.host.settle();
        EXPECT_EQ(rig.screen->displaysAd(), ads);
        rig.screen->view()->layoutIfNeeded();
        // The height is the 50 points given by the banner link when ads are on and nothing
        // otherwise. The holder view exists in both cases; its size is what changes.
        EXPECT_EQ(holder->frame().size().height, ads ? 50 : 0) << ads;
        // The screen registers with the manager even when ads are off; what depends on the ads is
        // the room it makes for the banner.
        ASSERT_FALSE(manager->used.empty());
        EXPECT_EQ(manager->used.back().get(), static_cast<BannerAdHolderVCProtocol*>(rig.screen.get()));
        ASSERT_TRUE(rig.host.driver.tap("call.end"));
        rig.settle();
        ASSERT_EQ(manager->cleared.size(), 1U);
        EXPECT_FALSE(rig.screen->displaysAd());
        // The recorded holder is the screen itself, and the manager outlives this rig. Emptying
        // the lists lets the screen go when the rig is destroyed.
        manager->used.clear();
        manager->cleared.clear();
    }
    // Takes the recording manager out again, so later tests in the same process do not report to
    // it.
    BannerAdViewManaging::setInstance({});
}

TEST(InCallViewController, AnsweringSwitchesToTheCallLayout) {
    ScreenRig rig;
    auto call = rig.ring("R1", "+15551230000");
    ASSERT_TRUE(call);
    rig.show(call, 1, "elation.caf");
    ASSERT_TRUE(rig.host.driver.tap("call.accept"));
    // Tapping goes through the accept link; the change of layout is a separate step, made below in
    // the call manager's place.
    EXPECT_EQ(rig.accepted, std::vector<std::shared_ptr<RTPCall>>{call});
    rig.screen->switchToActiveCall();  // as the call manager does
    rig.settle();
    EXPECT_EQ(rig.screen->screenMode(), 2);
    EXPECT_FALSE(rig.visible("call.incoming"));
    EXPECT_TRUE(rig.visible("call.end"));
    EXPECT_EQ(rig.sounds.back(), "stop");
}

// Sends headset commands as notifications, first to the ringing call and then to the active one. A
// command that does not fit the call's state is ignored and shows no notice.
TEST(InCallViewController, HeadsetButtonsHoldAnswerAndHangUp) {
    ScreenRig rig;
    auto call = rig.ring("R1", "+15551230000");
    ASSERT_TRUE(call);
    rig.show(call, 1, "elation.caf");
    // The number travels as an int64_t behind a shared pointer, and that exact type matters. As
    // the checks below show, 0 switches hold on and off, 1 hangs up and 2 accepts.
    auto command = [&](int64_t number) { rig.rt.center.post(CallManager::kRemoteCommandNotification, std::make_shared<int64_t>(number)); };
    command(0);  // no hold while ringing
    EXPECT_FALSE(rig.visible("call.command"));
    rig.rt.center.post(CallManager::kRemoteCommandNotification, std::make_shared<int>(1));  // not a number the screen knows
    EXPECT_TRUE(rig.accepted.empty());
    command(2);
    EXPECT_EQ(rig.accepted, std::vector<std::shared_ptr<RTPCall>>{call});
    EXPECT_EQ(rig.text("call.command.title"), "Accepted");
    rig.screen->switchToActiveCall();
    rig.settle();
    // Brings the relay's keys to the accepted call before hold is tried, so the commands below act
    // on a call that has what it needs for voice.
    ASSERT_TRUE(rig.answerTo("<query", "result", relayReply()));
    rig.settle();
    command(0);
    EXPECT_TRUE(call->onHold());
    EXPECT_EQ(rig.text("call.command.title"), "Hold");
    command(0);
    EXPECT_FALSE(call->onHold());
    EXPECT_EQ(rig.text("call.command.title"), "Unhold");
    // The notice is a short-lived one, gone again two seconds after the last command.
    rig.host.advanceBy(2s);
    EXPECT_FALSE(rig.visible("call.command"));
    command(1);
    EXPECT_EQ(rig.ended, std::vector<std::shared_ptr<RTPCall>>{call});
    EXPECT_EQ(rig.text("call.command.title"), "End call");
}

// Checks the deadline from both sides. The session is lost at 0 s, and the clock stands at 14.99 s
// after two steps, when nothing may have ended, and at 15.01 s after the next, when the unanswered
// call must be over. A call that is established in the meantime is left alone.
TEST(InCallViewController, ASessionLossWhileRingingEndsTheCallFifteenSecondsLater) {
    struct Case {
        bool establishedMeanwhile;
        bool ended;
    };
    for (Case c : {Case{false, true}, Case{true, false}}) {
        ScreenRig rig;
        auto call = rig.engine->createOutboundCallOnEndpoint(std::make_shared<FakeEndpoint>("+15551234567"));
        ASSERT_TRUE(call);
        rig.show(call, 2);
        rig.under.answer("result", "<guid>G-1</guid>");
        rig.settle();
        rig.screen->sessionLoggedChanged(false);
        rig.host.advanceBy(5s);
        // Reported again at 5 s. A restarted timer would end the call at 20 s and fail the check
        // at 15.01 s, while a second timer would add another entry, which the last wait of 20 s
        // would uncover.
        rig.screen->sessionLoggedChanged(false);  // a second report arms nothing more
        if (c.establishedMeanwhile) rig.request(jingle("session-accept", call->callID(), codecs("3x-opus")));
        rig.host.advanceBy(9990ms);
        EXPECT_TRUE(rig.ended.empty()) << c.establishedMeanwhile;
        rig.host.advanceBy(20ms);
        EXPECT_EQ(rig.ended.size(), c.ended ? 1U : 0U) << c.establishedMeanwhile;
        rig.host.advanceBy(20s);
        EXPECT_EQ(rig.ended.size(), c.ended ? 1U : 0U) << c.establishedMeanwhile;
    }
}

// Sets up an established call whose relay does not answer and waits until the search for a path is
// over. The order matters: a report during the first seconds, or while the search still runs, is
// not the case under test.
TEST(InCallViewController, AnEstablishedCallWithoutAVoicePathSaysSoAfterFiveSeconds) {
    ScreenRig rig;
    auto call = rig.engine->createOutboundCallOnEndpoint(std::make_shared<FakeEndpoint>("+15551234567"));
    ASSERT_TRUE(call);
    rig.show(call, 2);
    rig.under.answer("result", "<guid>G-1</guid>");
    rig.settle();
    rig.request(jingle("session-accept", call->callID(), codecs("3x-opus")));
    rig.settle();
    ASSERT_EQ(call->state(), RTPCallState::established);
    ASSERT_TRUE(rig.answerTo("<query", "result", relayReply()));
    rig.settle();
    ASSERT_TRUE(call->ice());
    // Posts a statistics report with the given share of lost packets. The screen reacts to the
    // report as it arrives, so the text can be checked straight after the call.
    auto report = [&](double loss) {
        platform::Value::Map info;
        info["latestPacketLoss"] = platform::Value(loss);
        rig.rt.center.post(RTPQoSStats::kUpdatedNotification, nullptr, platform::Value(std::move(info)));
    };
    // A loss of 90 percent would be worth a warning later on, but a call that has just begun is
    // given time to settle.
    report(0.9);
    EXPECT_FALSE(rig.visible("call.warning"));  // the first seconds say nothing
    rig.host.advanceBy(5s);
    // The relay at port 9 never answers: the agent ends its discovery with no path either way.
    for (int i = 0; i < 60 && call->ice()->isDiscoveringCandidates(); ++i) rig.host.advanceBy(1s);
    // The loop above stops after at most 60 steps, so this separates a search that has ended from
    // a loop that merely ran out.
    ASSERT_FALSE(call->ice()->isDiscoveringCandidates());
    // No loss at all is reported on purpose: the warning must come from the missing path and not
    // from the figures.
    report(0.0);
    EXPECT_EQ(rig.text("call.warning"), "Network Error: No voice channels");
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

TEST(InCallViewController, TheCallersNameFollowsTheContactsWhenTheyAreRebuilt) {
    ScreenRig rig;
    auto call = rig.ring("C1", "+15551230000");
    ASSERT_TRUE(call);
    rig.show(call, 1);
    EXPECT_EQ(rig.text("call.incoming.name"), "+15551230000");
    // The book changes while the call is already ringing, and the posted notification is what
    // makes the screen look the caller up again.
    rig.bookNames[call->fromString()] = "Ann Lee";
    rig.rt.center.post("ContactsUpdated");
    rig.settle();
    EXPECT_EQ(rig.text("call.incoming.name"), "Ann Lee");
    // Once the name line no longer shows the number, the line below takes it over; before the
    // update it would have repeated the name.
    EXPECT_EQ(rig.text("call.incoming.number"), "+15551230000");
}

}  // namespace
}  // namespace qv
