/*
 * Drives a CallManager, and the push and remote-command helpers around it, through a rig whose
 * collaborators record what they are asked to do. A test starts a call with makeCall, a pushed
 * report or a session-initiate stanza, then reads the outcome from the call state, the recorded
 * screens, the CallKit system and the last stanza sent. Screens, CallKit and timers share the
 * rig's loop, so queued work shows up only once a test has advanced the time. Time-outs are
 * checked just before and just after their limit. PushRig puts the push helper on top of the same
 * manager, so one push can be followed from its payload to the CallKit report.
 */
#include "calls/CallManager.h"

#include <gtest/gtest.h>

#include "calls/CallKitProviderDelegate.h"
#include "calls/RemoteEventsHelper.h"
#include "calls/VoipPushHelper.h"
#include "calls/testing/CallRig.h"
#include "contacts/testing/ContactModelRig.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using testing::CallRig;
using testing::FakeEndpoint;
using Outcome = platform::CXCallAction::Outcome;

// The jin prefix is not declared here but on the enclosing element that initiate() writes, so this
// text parses only inside that stanza.
const std::string kOffer =
    "<jin:content name=\"audio\"><rtp:description xmlns:rtp=\"urn:xmpp:jingle:apps:rtp:1\">"
    "<rtp:payload-type id=\"96\" name=\"opus\" clockrate=\"8000\"/></rtp:description></jin:content>";

std::string initiate(const std::string& sid, const std::string& caller = "+15551230000") {
    return "<jin:jingle xmlns:jin=\"urn:xmpp:jingle:1\" action=\"session-initiate\" sid=\"" + sid + "\" initiator=\"" + caller +
           "@svc.test\">" + kOffer + "</jin:jingle>";
}

// Keeps modes and ringtones in step: each setCall adds one entry to both, so equal indexes belong
// to the same call. A missing ring tone is stored as an empty string, which keeps the two lists
// the same length.
class RecordingScreen : public InCallScreen {
public:
    void setCall(const std::shared_ptr<RTPCall>& call, int mode, const std::optional<std::string>& ringtone) override {
        call_ = call;
        modes.push_back(mode);
        ringtones.push_back(ringtone.value_or(""));
    }
    std::shared_ptr<RTPCall> call() const override { return call_; }
    void switchToActiveCall() override { ++switches; }
    // Only counts. call_ stays set, so a test can still ask a dismissed screen which call it had.
    void endCall() override { ++ends; }

    std::shared_ptr<RTPCall> call_;
    std::vector<int> modes;
    std::vector<std::string> ringtones;
    int switches = 0;
    int ends = 0;
};

// Completions run at three different moments: dismiss() queues its completion on the main queue,
// the post-call variant runs it before returning, and the emergency alert holds it until the test
// closes the alert. A test has to advance the loop, do nothing, or call closeAlert accordingly.
class RecordingScreens : public CallScreens {
public:
    explicit RecordingScreens(platform::Queue& main) : main_(main) {}
    std::shared_ptr<InCallScreen> instantiateInCallScreen() override {
        // The list keeps its own reference, so a screen can be inspected after the manager has let
        // it go. Its size also tells how many screens were made.
        screens.push_back(std::make_shared<RecordingScreen>());
        return screens.back();
    }
    void showModal(const std::shared_ptr<InCallScreen>&, int priority) override { shown.push_back(priority); }
    void dismiss(const std::shared_ptr<InCallScreen>&, std::function<void()> completion) override {
        ++dismissed;
        // The count above rises at once but the completion waits for the loop, so whatever the
        // manager does after a dismissal is not visible until time is advanced.
        main_.async(std::move(completion));
    }
    void dismissUnknownOrPostCallTopViewControllerIfPresented(std::function<void()> completion) override { completion(); }
    void showEmergencyServiceAlert(std::function<void()> completion) override {
        ++emergencyAlerts;
        // closeAlert is empty until an alert has been shown; calling it before that throws
        // std::bad_function_call.
        closeAlert = std::move(completion);
    }
    void showMicAccessAlert() override { ++micAlerts; }
    void showAlert(const std::string& title, const std::string& message) override { alerts.push_back(title + ": " + message); }
    void showPostCallScreenForCall(const std::shared_ptr<RTPCall>&) override { ++postCallScreens; }

    std::vector<std::shared_ptr<RecordingScreen>> screens;
    std::vector<int> shown;
    int dismissed = 0, emergencyAlerts = 0, micAlerts = 0, postCallScreens = 0;
    std::vector<std::string> alerts;
    std::function<void()> closeAlert;

private:
    platform::Queue& main_;
};

// The links capture this and point at members, so a rig must stay where it was built and cannot be
// copied or moved for use elsewhere.
struct ManagerRig : CallRig {
    platform::CallKitSystem callKit{rt.loop};
    platform::RemoteCommandCenter commands;
    std::shared_ptr<RecordingScreens> screens = std::make_shared<RecordingScreens>(rt.loop);
    // The links read these three flags each time they are called, so a test may change them after
    // the manager exists and the next question gets the new answer.
    bool useCallKit = false;
    bool active = true;
    bool logged = true;
    int callCount = 0;
    std::vector<std::string> sounds, events, stops;
    std::vector<int> appEvents;
    // Declared last so that it is released first, while the flags, lists and command centre that
    // its links refer to still exist.
    std::shared_ptr<CallManager> manager;

    ManagerRig() {
        CallManager::Links links{rt.runtime, callKit, engine, screens};
        links.isLogged = [this] { return logged; };
        links.callHandler = [this] { return handler; };
        links.findOrCreateEndpoint = [](const std::string& text) { return std::make_shared<FakeEndpoint>(text, "Name of " + text); };
        links.stopConnection = [this](bool background) { stops.push_back(background ? "background" : "stop"); };
        links.useCallKit = [this] { return useCallKit; };
        links.ringtone = [] { return std::string("elation"); };
        links.notificationContentMode = [] { return int64_t{0}; };
        links.incrementCallCount = [this] { ++callCount; };
        links.resendInterval = [] { return 0.5; };
        links.isActive = [this] { return active; };
        // Derived from the same flag as isActive, so the rig knows just two conditions: active, or
        // in the background. There is no inactive foreground state.
        links.isBackgrounded = [this] { return !active; };
        links.playSound = [this](const std::string& sound) { sounds.push_back(sound); };
        links.logEvent = [this](const std::string& event, const platform::Value&) { events.push_back(event); };
        links.trackAppEvent = [this](int event) { appEvents.push_back(event); };
        // Brings ten-digit numbers to the eleven-digit form: "5551230000" becomes "15551230000",
        // while the seven digits of "5123000" stay as they are. This lets a number pushed without
        // its country code match a caller who has one.
        links.normalizeNumber = [](const std::string& text) {
            std::string digits = CallManager::stripPhoneNumberFormatting(text);
            return digits.size() == 10 ? "1" + digits : digits;
        };
        links.remoteCommands = &commands;
        // Every link has to be set above this line, because links is moved into the manager here.
        manager = CallManager::create(std::move(links));
    }
    // 10 ms lets queued work run while staying well below the 300 ms ticks and longer time-outs
    // the tests measure.
    void settle() { rt.advanceBy(10ms); }
    // Delivers the offer, then looks the call up by its session id. The result is null when the
    // handler no longer holds the call after delivery, as happens to a call declined on arrival;
    // such a call has to be caught through the kCallIncoming notification instead.
    std::shared_ptr<RTPCall> ring(const std::string& sid, const std::string& caller = "+15551230000") {
        request(initiate(sid, caller));
        for (const auto& call : handler->allCalls()) {
            if (call->callID() == sid) return call;
        }
        return nullptr;
    }
    // An empty string means that nothing is reported.
    std::string reported() const { return manager->reportedCallUUID().value_or(""); }
};

TEST(CallManager, AHangUpByTheUserEndsTheCallOnceAndAsksForThePostCallScreenOnce) {
    ManagerRig rig;
    rig.manager->makeCall(std::make_shared<FakeEndpoint>("+15551234567"));
    ASSERT_EQ(rig.screens->screens.size(), 1U);
    EXPECT_EQ(rig.screens->screens[0]->modes, std::vector<int>{2});
    EXPECT_EQ(rig.manager->state(), CallManager::State::inCall);
    auto call = rig.screens->screens[0]->call();
    rig.settle();
    rig.manager->endCall(call);
    EXPECT_EQ(call->state(), RTPCallState::terminated);
    EXPECT_EQ(rig.callCount, 1);
    EXPECT_EQ(rig.sounds, std::vector<std::string>{"end-call"});
    EXPECT_EQ(rig.screens->dismissed, 1);
    EXPECT_EQ(rig.manager->state(), CallManager::State::idle);
    // The two steps bracket the delay: no post-call screen 400 ms after the hang-up, one by 600
    // ms. The further 2 s below would expose a second request.
    rig.rt.advanceBy(400ms);
    EXPECT_EQ(rig.screens->postCallScreens, 0);
    rig.rt.advanceBy(200ms);
    EXPECT_EQ(rig.screens->postCallScreens, 1);
    // Checked after time has moved, because the recorded dismiss() leaves its completion on the
    // main queue.
    EXPECT_EQ(rig.screens->screens[0]->ends, 1);
    rig.rt.advanceBy(2s);
    EXPECT_EQ(rig.screens->postCallScreens, 1);
    EXPECT_EQ(rig.manager->userCall(), nullptr);
}

TEST(CallManager, AnEmergencyNumberIsNeverDialledHoweverItIsTyped) {
    testing::ContactModelRig contacts;
    // A dial suffix (a pause or a wait, and the digits after it) does not hide the number.
    for (const char* typed : {"911", "9-1-1", "(911)", "911,1", "911;", "9-1-1,,2", "911;ext,3"}) {
        SCOPED_TRACE(typed);
        // A new rig for each spelling, so the alert count starts at zero and the manager starts
        // idle.
        ManagerRig rig;
        auto endpoint = contacts.model->tempContactEndpointForPhone(contacts.normalized(typed));
        rig.manager->makeCall(endpoint);
        EXPECT_EQ(rig.screens->emergencyAlerts, 1);
        EXPECT_TRUE(rig.handler->allCalls().empty());
        // The open alert occupies the manager although no call exists. Its completion is what
        // brings the manager back to idle, so losing that completion would leave it in a call for
        // good.
        EXPECT_EQ(rig.manager->state(), CallManager::State::inCall);
        rig.screens->closeAlert();
        EXPECT_EQ(rig.manager->state(), CallManager::State::idle);
        // Nor by the engine, whoever asks it.
        EXPECT_EQ(rig.engine->createOutboundCallOnEndpoint(endpoint), nullptr);
        EXPECT_TRUE(rig.handler->allCalls().empty());
    }
}

TEST(CallManager, OnlyACallableNumberIsDialledAndOnlyWhenLoggedIn) {
    testing::ContactModelRig contacts;
    ManagerRig rig;
    // The contact model says a withheld caller cannot be called back.
    rig.manager->makeCall(contacts.model->tempContactEndpointForPhone("anonymous"));
    EXPECT_TRUE(rig.handler->allCalls().empty());
    // A refused number must leave no trace in the state, or the next call would be taken for a
    // second one.
    EXPECT_EQ(rig.manager->state(), CallManager::State::idle);
    // Not logged in: dropped without a word.
    rig.logged = false;
    rig.manager->makeCall(contacts.model->tempContactEndpointForPhone(contacts.normalized("+15551234567")));
    EXPECT_TRUE(rig.handler->allCalls().empty());
    rig.logged = true;
    // The same number that was dropped above is now dialled, which shows that the login, not the
    // number, held it back.
    rig.manager->makeCall(contacts.model->tempContactEndpointForPhone(contacts.normalized("+15551234567")));
    EXPECT_EQ(rig.handler->allCalls().size(), 1u);
}

TEST(CallManager, AnUnansweredCallOnTheAppsScreenIsDeclinedAfterThirtySeconds) {
    ManagerRig rig;
    auto call = rig.ring("A");
    ASSERT_TRUE(call);
    ASSERT_EQ(rig.screens->screens.size(), 1U);
    EXPECT_EQ(rig.screens->screens[0]->modes, std::vector<int>{1});
    // The ringtone link gives the bare name "elation"; the extension is added before the name
    // reaches the screen.
    EXPECT_EQ(rig.screens->screens[0]->ringtones, std::vector<std::string>{"elation.caf"});
    // Stops 100 ms short of the 30 s limit; the next step of 200 ms ends at 30.1 s, so the decline
    // must fall between the two.
    rig.rt.advanceBy(29900ms);
    EXPECT_EQ(call->state(), RTPCallState::incoming);
    rig.rt.advanceBy(200ms);
    EXPECT_EQ(call->state(), RTPCallState::terminated);
    EXPECT_EQ(rig.appEvents, std::vector<int>{CallManager::kAutoDeclineAppEvent});
    EXPECT_NE(rig.lastBody().find("session-terminate"), std::string::npos);
}

TEST(CallManager, AnotherIncomingCallWhileOneIsOnTheScreenIsDeclinedAndReleased) {
    ManagerRig rig;
    auto first = rig.ring("A");
    ASSERT_TRUE(first);
    ASSERT_EQ(rig.screens->screens.size(), 1U);
    rig.settle();
    std::shared_ptr<RTPCall> second;
    // The second call is caught while it is being announced, since the handler has dropped it by
    // the time the request returns and ring() would find nothing. Holding it in second also keeps
    // it alive for the checks on its released parts.
    auto observer = rig.rt.center.addObserver(RTPCallStanzaHandler::kCallIncoming, nullptr, [&](const platform::Notification& note) {
        if (auto call = note.objectAs<RTPCall>(); call && call != first) second = call;
    });
    rig.request(initiate("B", "+15557770000"));
    ASSERT_TRUE(second);
    EXPECT_EQ(second->state(), RTPCallState::terminated);
    EXPECT_EQ(rig.handler->allCalls(), std::vector<std::shared_ptr<RTPCall>>{first});
    EXPECT_EQ(rig.lastBody(), "<jin:jingle action=\"session-terminate\" sid=\"B\" initiator=\"\" xmlns:jin=\"urn:xmpp:jingle:1\">"
                              "</jin:jingle>");
    EXPECT_EQ(rig.lastIqAttribute("to"), "+15557770000@svc.test");
    // The stanza and the state are checked straight after the request, the released ICE and
    // network thread only after the loop has run.
    rig.settle();
    EXPECT_EQ(second->ice(), nullptr);
    EXPECT_FALSE(RTPCallTestAccess::networkThreadRuns(*second));
    // The call on the screen rings on, and the manager is still in it.
    EXPECT_EQ(first->state(), RTPCallState::incoming);
    // Counterpart of the check on second: tearing one call down must not stop the network thread
    // of the other.
    EXPECT_TRUE(RTPCallTestAccess::networkThreadRuns(*first));
    EXPECT_EQ(rig.screens->screens.size(), 1U);
    EXPECT_EQ(rig.screens->screens[0]->call(), first);
    EXPECT_EQ(rig.manager->state(), CallManager::State::inCall);
    EXPECT_EQ(rig.screens->dismissed, 0);
    rig.rt.advanceBy(31s);
    EXPECT_EQ(first->state(), RTPCallState::terminated) << "its own time-out still runs";
}

TEST(CallManager, APushedCallRingsInCallKitIsAnsweredThereAndTalks) {
    ManagerRig rig;
    rig.manager->reportIncomingCall(std::string("+1 (555) 123-0000"));
    rig.settle();
    ASSERT_EQ(rig.callKit.reportOrder().size(), 1U);
    const std::string uuid = rig.callKit.reportOrder()[0];
    EXPECT_EQ(rig.reported(), uuid);
    // The name is looked up with the number as it was pushed, formatting included; normalizing
    // matters for matching, not for display.
    EXPECT_EQ(rig.callKit.call(uuid)->update.localizedCallerName, "Name of +1 (555) 123-0000");

    // The user answers before the signalling came; the call arrives 3 s later.
    auto answer = rig.callKit.answer(uuid);
    ASSERT_TRUE(answer);
    rig.rt.advanceBy(3s);
    EXPECT_EQ(answer->outcome(), Outcome::pending);
    // The caller comes without a country code and the push had one. Both normalize to the same
    // number, so the call is taken as the one reported and already answered.
    auto call = rig.ring("A", "5551230000");
    ASSERT_TRUE(call);
    EXPECT_EQ(rig.manager->incomingCall(), call);
    // One tick of 300 ms: the waiting answer polls for its call, so it is fulfilled on the tick
    // after the call arrives and not on arrival.
    rig.rt.advanceBy(300ms);
    EXPECT_EQ(answer->outcome(), Outcome::fulfilled);
    rig.callKit.activateAudio(uuid);
    rig.settle();
    EXPECT_EQ(call->state(), RTPCallState::established);

    // Touch tones: every digit of the action; mute and hold through CallKit.
    EXPECT_EQ(rig.callKit.playDigits(uuid, "123")->outcome(), Outcome::fulfilled);
    rig.settle();
    // All three digits are still queued 10 ms later, so the action is fulfilled when the digits
    // are accepted, not when they have been sent.
    EXPECT_EQ(call->pendingDtmf(), "123");
    // An action without digits fails rather than being fulfilled with nothing to play.
    EXPECT_EQ(rig.callKit.playDigits(uuid, "")->outcome(), Outcome::failed);
    EXPECT_EQ(rig.callKit.setMuted(uuid, true)->outcome(), Outcome::fulfilled);

    // The other side hangs up: CallKit hears of the end and the report is cleared.
    rig.request("<jin:jingle xmlns:jin=\"urn:xmpp:jingle:1\" action=\"session-terminate\" sid=\"A\"/>");
    rig.settle();
    EXPECT_EQ(call->state(), RTPCallState::terminated);
    EXPECT_EQ(rig.callKit.endTransactions(), std::vector<std::string>{uuid});
    EXPECT_EQ(rig.manager->reportedCallUUID(), std::nullopt);
    EXPECT_EQ(rig.manager->incomingCall(), nullptr);
}

TEST(CallManager, APushedCallWhoseSignallingNeverComesIsReportedFailed) {
    ManagerRig rig;
    rig.manager->reportIncomingCall(std::string("+15551230000"));
    rig.settle();
    const std::string uuid = rig.reported();
    auto answer = rig.callKit.answer(uuid);
    // The answer gives up after the tick whose total first exceeds 8 s (the 27th).
    rig.rt.advanceBy(std::chrono::milliseconds(26 * 300));
    // 26 ticks make 7.8 s, still within the 8 s; the 27th brings the total to 8.1 s and fails the
    // answer.
    EXPECT_EQ(answer->outcome(), Outcome::pending);
    rig.rt.advanceBy(300ms);
    EXPECT_EQ(answer->outcome(), Outcome::failed);
    EXPECT_EQ(rig.manager->reportedCallUUID(), std::nullopt);
    // An end action for it afterwards is fulfilled and changes nothing.
    auto end = rig.callKit.end(uuid);
    ASSERT_TRUE(end);
    EXPECT_EQ(end->outcome(), Outcome::fulfilled);

    // A second push, never followed by its call: reported failed on the 34th tick.
    rig.manager->reportIncomingCall(std::string("+15551230000"));
    rig.settle();
    const std::string second = rig.reported();
    // 33 ticks make 9.9 s and the 34th 10.2 s, so a report nobody answered is kept about two
    // seconds longer than an answer waits.
    rig.rt.advanceBy(std::chrono::milliseconds(33 * 300));
    EXPECT_FALSE(rig.callKit.call(second)->ended);
    rig.rt.advanceBy(300ms);
    EXPECT_TRUE(rig.callKit.call(second)->ended);
    EXPECT_EQ(rig.callKit.call(second)->endedReason, platform::CXCallEndedReason::failed);
    EXPECT_EQ(rig.manager->reportedCallUUID(), std::nullopt);
}

TEST(CallManager, TwoPushesForOneCallKeepTheFirstReport) {
    ManagerRig rig;
    rig.manager->reportIncomingCall(std::string("+15551230000"));
    rig.manager->reportIncomingCall(std::string("+15551230000"));
    rig.settle();
    // CallKit hears of both pushes, but the manager goes on following the first. Moving to the
    // second would cut the link to the entry the user may already have answered.
    ASSERT_EQ(rig.callKit.reportOrder().size(), 2U);
    EXPECT_EQ(rig.reported(), rig.callKit.reportOrder()[0]);
}

TEST(CallManager, AnAutoDeclinedPushedCallEndsInCallKitAndClearsItsReport) {
    ManagerRig rig;
    rig.manager->reportIncomingCall(std::string("+15551230000"));
    rig.settle();
    const std::string uuid = rig.reported();
    auto call = rig.ring("A");
    ASSERT_EQ(rig.manager->incomingCall(), call);
    // Passes the 30 s limit, which applies to a call ringing in CallKit as it does to one on the
    // app's screen.
    rig.rt.advanceBy(31s);
    EXPECT_EQ(call->state(), RTPCallState::terminated);
    EXPECT_EQ(rig.callKit.endTransactions(), std::vector<std::string>{uuid});
    EXPECT_EQ(rig.manager->reportedCallUUID(), std::nullopt);
    // With the pushed caller forgotten, the next call is not compared with a push that is over;
    // the call from another number below gets the app's screen.
    EXPECT_EQ(rig.manager->lastInitiator(), std::nullopt);
    // A later call from someone else rings normally.
    auto next = rig.ring("B", "+15557770000");
    rig.settle();
    EXPECT_EQ(next->state(), RTPCallState::incoming);
    EXPECT_EQ(rig.screens->screens.back()->call(), next);
}

TEST(CallManager, APushedCallerIsMatchedByNumberNotByPartOfIt) {
    struct Case {
        std::string pushed;
        std::string caller;
        bool matches;
    };
    // The first two rows differ only in formatting or country code. The last two would match if
    // one number were merely searched for in the other: "+155512300001" is the pushed number with
    // a digit added, and "5123000" is a piece from its middle.
    const Case cases[] = {
        {"+1 (555) 123-0000", "+15551230000", true},
        {"5551230000", "+15551230000", true},
        {"+15551230000", "+155512300001", false},
        {"+15551230000", "5123000", false},
    };
    for (const Case& c : cases) {
        ManagerRig rig;
        rig.manager->reportIncomingCall(c.pushed);
        rig.settle();
        auto call = rig.ring("A", c.caller);
        // In the rows that must not match, the manager's incoming call has to be something other
        // than the call that rang.
        EXPECT_EQ(rig.manager->incomingCall() == call, c.matches) << c.pushed << " / " << c.caller;
    }
}

TEST(CallManager, CallsThatAreNotThePushedCallerRingOneAtATime) {
    ManagerRig rig;
    rig.manager->reportIncomingCall(std::string("+15551230000"));
    rig.settle();
    // Calls from others are left to their time-out, unseen; a later one's replaces an earlier
    // one's, and the earlier call is declined rather than left ringing for ever.
    auto first = rig.ring("B", "+15557770000");
    rig.rt.advanceBy(5s);
    auto second = rig.ring("C", "+15558880000");
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->state(), RTPCallState::terminated);
    EXPECT_NE(rig.lastBody().find("sid=\"B\""), std::string::npos);
    EXPECT_TRUE(second->isIncoming()) << second->state();
    EXPECT_EQ(rig.manager->state(), CallManager::State::inCall);
    // At this point 34 s have passed since the first call but 29 s since the second. Had the first
    // call's time-out stayed in force, it would have struck the second call after only 25 s of
    // ringing.
    rig.rt.advanceBy(29s);
    EXPECT_TRUE(second->isIncoming()) << second->state();
    // 31 s after the second call arrived, its own time-out has run.
    rig.rt.advanceBy(2s);
    EXPECT_EQ(second->state(), RTPCallState::terminated);
    EXPECT_TRUE(rig.handler->allCalls().empty());
}

TEST(CallManager, CallKitRingsOnlyForPushesOrWhenAskedAndTheAppIsInactive) {
    struct Case {
        bool useCallKit;
        bool active;
        bool callKit;
    };
    // CallKit needs both conditions: the setting and an app that is not active. With either one
    // missing the call goes to the app's screen.
    for (const Case& c : {Case{false, false, false}, Case{true, true, false}, Case{true, false, true}}) {
        ManagerRig rig;
        rig.useCallKit = c.useCallKit;
        rig.active = c.active;
        auto call = rig.ring("A");
        rig.settle();
        EXPECT_EQ(rig.callKit.reportOrder().size(), c.callKit ? 1U : 0U) << c.useCallKit << c.active;
        // Exactly one of the two may ring. Checking both counts catches a call that rings twice as
        // well as one that rings nowhere.
        EXPECT_EQ(rig.screens->shown.size(), c.callKit ? 0U : 1U) << c.useCallKit << c.active;
    }
}

TEST(CallManager, NoCreditsSuppressesOnePostCallScreen) {
    ManagerRig rig;
    for (int i = 0; i < 2; ++i) {
        rig.manager->makeCall(std::make_shared<FakeEndpoint>("+15551234567"));
        auto call = rig.screens->screens.back()->call();
        // Posted during the first call only. That call's post-call screen is left out and the
        // second call's is shown, giving 1 in total; a flag that was never cleared would give 0,
        // an ignored one 2.
        if (i == 0) rig.rt.center.post(CallManager::kNoCreditsNotification);
        rig.manager->endCall(call);
        // Longer than the delay of up to 600 ms before the post-call screen, so each round is
        // finished before the next begins.
        rig.rt.advanceBy(1s);
    }
    EXPECT_EQ(rig.screens->postCallScreens, 1);
}

TEST(CallManager, GoingToTheBackgroundWithoutACallStopsTheConnection) {
    ManagerRig rig;
    // The notification does not change what the isActive and isBackgrounded links answer, so the
    // flag is set by hand first.
    rig.active = false;
    rig.rt.center.post(CallManager::kDidEnterBackgroundNotification);
    EXPECT_EQ(rig.stops, std::vector<std::string>{"background"});
    rig.manager->makeCall(std::make_shared<FakeEndpoint>("+15551234567"));
    rig.rt.center.post(CallManager::kDidEnterBackgroundNotification);
    EXPECT_EQ(rig.stops.size(), 1U) << "a call screen keeps the connection";
}

TEST(RemoteEventsHelper, PostsTheCommandNumber) {
    ManagerRig rig;
    std::vector<int64_t> posted;
    auto token = rig.rt.center.addObserver(RemoteEventsHelper::kRemoteCommandNotification, nullptr,
                                           [&](const platform::Notification& note) { posted.push_back(*note.objectAs<int64_t>()); });
    using Command = platform::RemoteCommandCenter::Command;
    // The helper is not created here: the presses go to the command centre that the rig handed to
    // the manager, and the numbers are read from the notifications that come out. The order of the
    // list gives 0, 1, 2.
    for (Command command : {Command::togglePlayPause, Command::nextTrack, Command::previousTrack}) rig.commands.press(command);
    rig.settle();
    EXPECT_EQ(posted, (std::vector<int64_t>{0, 1, 2}));
}

// Being a derived struct, it is destroyed before its base, so the helper goes before the manager
// it was given.
struct PushRig : ManagerRig {
    platform::PushKitSystem pushKit{Bytes{1, 2, 3, 250}};
    std::vector<std::optional<std::string>> tokens;
    std::vector<std::string> hosts;
    std::shared_ptr<VoipPushHelper> helper;

    // Keeps the helper alive in the rig as well as returning it. A later call replaces the earlier
    // helper, and the result is null when the status does not allow one.
    std::shared_ptr<VoipPushHelper> start(int64_t status) {
        VoipPushHelper::Links links{pushKit, manager};
        links.setPushToken = [this](std::optional<std::string> token) { tokens.push_back(std::move(token)); };
        links.useCallKit = [this] { return useCallKit; };
        // Turns a short code into a host, "n1" into "n1.svc.test", and finds a host for whatever
        // code it gets.
        links.proxyHost = [](const std::string& code) { return std::optional<std::string>(code + ".svc.test"); };
        links.connectToHost = [this](const std::string& host) { hosts.push_back(host); };
        // Goes into the same list as the manager's own events, so an expected list in a push test
        // covers both sources.
        links.logEvent = [this](const std::string& event) { events.push_back(event); };
        return helper = VoipPushHelper::startIfNotificationsDetermined(status, std::move(links));
    }
    // A key that is not listed is absent from the map, not empty, which is how the tests build
    // pushes without a type or a caller. A key listed twice keeps its last value.
    static platform::Value payload(std::initializer_list<std::pair<const char*, const char*>> entries) {
        platform::Value::Map map;
        for (const auto& [key, value] : entries) map[key] = platform::Value(value);
        return platform::Value(std::move(map));
    }
};

TEST(VoipPushHelper, RegistersOnlyOnceNotificationsAreDecidedAndKeepsTheToken) {
    PushRig rig;
    EXPECT_EQ(rig.start(0), nullptr);
    EXPECT_TRUE(rig.tokens.empty());
    ASSERT_TRUE(rig.start(2));
    // The token is handed on as padded Base64 in the standard alphabet: bytes 1, 2, 3 give "AQID"
    // and 250 gives "+g==".
    EXPECT_EQ(rig.tokens, (std::vector<std::optional<std::string>>{"AQID+g=="}));
    // A withdrawn token is passed on as no value, so the receiver can tell it from an empty token.
    rig.pushKit.updateToken(std::nullopt);
    EXPECT_EQ(rig.tokens.back(), std::nullopt);
}

TEST(VoipPushHelper, HandlesEachKindOfPush) {
    struct Case {
        platform::Value payload;
        std::string callerName;  // empty: a placeholder ended at once
        std::vector<std::string> hosts;
        std::vector<std::string> events;
    };
    // The "t" entry decides. "i" is a call, named after "init", or "Unknown" without it; "ms" is
    // no call but still moves the connection to the host in "h"; a type that is unknown or absent
    // leaves the connection alone even when "h" is there.
    const Case cases[] = {
        {PushRig::payload({{"t", "i"}, {"init", "anonymous"}, {"h", "n1"}}), "Name of Anonymous", {"n1.svc.test"}, {"voip_push_nopaid_acc"}},
        {PushRig::payload({{"t", "i"}}), "Name of Unknown", {}, {"voip_push_nopaid_acc"}},
        {PushRig::payload({{"t", "ms"}, {"h", "n2"}}), "", {"n2.svc.test"}, {"voip_push_corrupted"}},
        {PushRig::payload({{"t", "zz"}, {"h", "n3"}}), "", {}, {"voip_push_corrupted"}},
        {PushRig::payload({{"h", "n4"}}), "", {}, {"voip_push_corrupted"}},
    };
    for (const Case& c : cases) {
        PushRig rig;
        rig.start(2);
        EXPECT_TRUE(rig.pushKit.deliver(c.payload));
        rig.settle();
        // One report for each push, even one that carries no call, because iOS requires a VoIP
        // push to be reported to CallKit. This stops the test before the index below if there is
        // none.
        ASSERT_EQ(rig.callKit.reportOrder().size(), 1U);
        const auto* reported = rig.callKit.call(rig.callKit.reportOrder()[0]);
        // Only the pushes without a call are ended straight away; a real call has to be still
        // ringing here.
        EXPECT_EQ(reported->ended, c.callerName.empty());
        if (!c.callerName.empty()) {
            EXPECT_EQ(reported->update.localizedCallerName, c.callerName);
        } else {
            EXPECT_EQ(reported->endedReason, platform::CXCallEndedReason::declinedElsewhere);
        }
        EXPECT_EQ(rig.hosts, c.hosts);
        EXPECT_EQ(rig.events, c.events);
    }
    // A second push for a call already reported rings again but does not move the connection.
    PushRig rig;
    rig.useCallKit = true;
    rig.start(2);
    rig.pushKit.deliver(PushRig::payload({{"t", "i"}, {"init", "+15551230000"}, {"h", "n1"}}));
    rig.pushKit.deliver(PushRig::payload({{"t", "i"}, {"init", "+15551230000"}, {"h", "n2"}}));
    rig.settle();
    EXPECT_EQ(rig.callKit.reportOrder().size(), 2U);
    EXPECT_EQ(rig.hosts, std::vector<std::string>{"n1.svc.test"});
    // With useCallKit on, the call pushes log nothing, while those in the table ran with it off
    // and logged one event each.
    EXPECT_TRUE(rig.events.empty());
}

}  // namespace
}  // namespace qv
