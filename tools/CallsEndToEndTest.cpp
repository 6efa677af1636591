// Two headless apps logged in to the local service call each other over loopback: the
// signalling on the session through the service's call routing, each call on its own
// networking thread with the relay the service names. The I/O and the audio run on real time and
// every wait on them is bounded; the apps' timers run on virtual clocks.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "apps/quenvora/HeadlessApp.h"
#include "calls/RTPCall.h"
#include "calls/RTPCallStanzaHandler.h"
#include "media/ice/CallNetworkThread.h"
#include "media/rtp/RTPDownStream.h"
#include "media/rtp/RTPManager.h"
#include "media/rtp/RTPUpStream.h"
#include "platform/audio/Resampler.h"
#include "platform/audio/WavFile.h"
#include "platform/testing/RunLoopWait.h"
#include "platform/testing/TestCertificates.h"
#include "platform/VirtualClock.h"
#include "session/XmppStreamIqHandler.h"
#include "session/testing/ParseElement.h"
#include "tools/LocalCallHistory.h"
#include "tools/LocalCalls.h"
#include "tools/LocalProfile.h"
#include "tools/LocalRelay.h"
#include "tools/LocalService.h"
#include "tools/LocalVoipPush.h"
#include "tools/testing/VoiceChecks.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using platform::testing::TestCertificates;

const std::string kSpeech = std::string(QV_TESTDATA_DIR) + "/speech-en.wav";
const std::string kNumberA = "+15550001111";
const std::string kNumberB = "+15550002222";

// One side of the call: an app on its own virtual clock and notification centre, sharing the
// test's loop.
struct Side {
    Side(platform::RunLoop& loop, const std::string& name, const std::filesystem::path& root)
        : clock(&loop), center(loop), runtime{loop, clock, center, random},
          device{DeviceInfo{}, clock}, timers{runtime},
          crashLog(root / (name + "-crash.log")), folder(root / name), speaker(root / (name + "-speaker.wav")) {}

    platform::VirtualClock clock;
    platform::NotificationCenter center;
    // Each app draws from its own source, as two phones do: a shared fixed one would give both
    // directions one sending source and one key stream.
    platform::SeededRandom random;
    platform::Runtime runtime;
    CUtilDeviceProfile device;
    ApplicationState applicationState;
    platform::AnalyticsSdk analytics;
    NamedTimers timers;
    EndpointRegistry endpoints;
    platform::CrashReportLog crashLog;
    std::shared_ptr<XmppAccountArchive> archive = std::make_shared<XmppAccountArchive>();
    std::filesystem::path folder;
    std::filesystem::path speaker;
    std::vector<std::string> log;
    std::unique_ptr<HeadlessApp> app;

    HeadlessCalls& calls() { return app->calls(); }
    std::string address() const { return app->hub()->multiplexor()->mainStream()->jid()->raw(); }
    std::shared_ptr<RTPCall> call() {
        auto handler = calls().engine().callStanzaHandler();
        auto all = handler ? handler->allCalls() : std::vector<std::shared_ptr<RTPCall>>{};
        return all.empty() ? nullptr : all.front();
    }
    bool logged(const std::string& prefix) const {
        return std::any_of(log.begin(), log.end(), [&](const std::string& line) { return line.starts_with(prefix); });
    }
    // Speech frames the voice engine took from the network into its jitter ring and decoded.
    uint32_t framesDecoded() {
        auto down = calls().voice().downStream();
        return down ? down->playStats().inputPacketsDecoded : 0;
    }
    std::string lastLog() const { return log.empty() ? std::string() : log.back(); }
};

class CallsEndToEndTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { certificates = TestCertificates::generate(); }
    static void TearDownTestSuite() { certificates.reset(); }

    void SetUp() override {
        ASSERT_TRUE(certificates);
        root = std::filesystem::temp_directory_path() / ("calls-end-to-end-" + std::to_string(::getpid()) + "-" +
                                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root);
        relayThread.sync([this] {
            relay = LocalRelay::start(relayThread.loop().context(), *SocketAddress::addressWithIp("127.0.0.1", 0));
            if (relay) relay->setStripsRollOverCounter(true);
        });
        ASSERT_TRUE(relay);
        service = LocalService::start(loop.context(), certificates->certFile(), certificates->keyFile());
        ASSERT_TRUE(service);
        service->setDomain("service.test");
        LocalCalls::Script script;
        script.relay = relay->address();
        script.ended = [this](const LocalCalls::Call& call) { history->logRoutedCall(call); };
        calls = std::make_shared<LocalCalls>(script);
        history = std::make_shared<LocalCallHistory>();
        service->addFeature(std::make_shared<LocalProfile>());  // its profile push logs the app in
        service->addFeature(calls);
        service->addFeature(history);
        a = std::make_unique<Side>(loop, "a", root);
        b = std::make_unique<Side>(loop, "b", root);
    }

    void TearDown() override {
        for (Side* side : {a.get(), b.get()}) {
            if (side && side->app) {
                side->app.reset();
                side->archive->saveQueue().sync([] {});
            }
        }
        // A call's thread stopped from itself may still be ending its media, which reaches its
        // side's runtime: the sides stay until only the relay's thread runs.
        EXPECT_TRUE(waitFor([] { return CallNetworkThread::running() <= 1; }));
        service.reset();
        relayThread.sync([this] { relay.reset(); });
        std::error_code ignored;  // a voice engine may still be writing its render file
        std::filesystem::remove_all(root, ignored);
    }

    void start(Side& side) {
        HeadlessApp::Options options;
        options.hub.serviceDomain = "service.test";
        options.hub.serviceHost = "127.0.0.1";
        options.hub.servicePort = service->port();
        options.caFile = certificates->caFile();
        options.appGroupFolder = side.folder;
        options.calls.microphoneWav = kSpeech;
        options.calls.speakerWav = side.speaker;
        options.calls.loopback = true;
        options.calls.pushPort = 0;
        HeadlessApp::Parts parts{side.runtime, side.device, side.applicationState, side.analytics, side.crashLog};
        parts.archive = side.archive;
        parts.sendRequest = [](const platform::HttpRequest&, CUtilHTTPRequest::SendCompletion) {};
        parts.log = [&side](const std::string& line) { side.log.push_back(line); };
        parts.isReachable = [] { return true; };
        parts.timers = &side.timers;
        parts.endpoints = &side.endpoints;
        auto made = HeadlessApp::create(std::move(parts), options);
        ASSERT_TRUE(made.app) << made.error;
        side.app = std::move(made.app);
        side.app->start();
    }

    // Both apps logged in; each account has its number and relay credentials.
    void logInBoth() {
        start(*a);
        start(*b);
        ASSERT_TRUE(waitFor([&] {
            for (Side* side : {a.get(), b.get()}) {
                auto multiplexor = side->app->hub()->multiplexor();
                if (!multiplexor->logged() || !multiplexor->mainStream()->isReady()) return false;
            }
            return true;
        })) << (a->log.empty() ? "" : a->log.back()) << " / " << (b->log.empty() ? "" : b->log.back()) << " / connections "
            << service->connections().size();
        for (auto [side, number] : {std::pair{a.get(), kNumberA}, std::pair{b.get(), kNumberB}}) {
            calls->script().numbers[number] = side->address();
            calls->script().relayUsers[number] = {number, "pw-" + number};
            relayThread.sync([this, number = number] { relay->addCredentials(number, "pw-" + number); });
        }
        // The push service: a push for an account goes to its app's push port.
        calls->script().pushHostCode = "127.0.0.1.";
        calls->script().pushTo = [this](const std::string& node, const std::string& payload) {
            for (Side* side : {a.get(), b.get()}) {
                if (XmppJid(side->address()).contactJid().node() == node) sendLocalVoipPush(side->calls().pushPort(), payload);
            }
        };
    }

    LocalRelay::Counters relayCounters() {
        LocalRelay::Counters counters;
        relayThread.sync([&] { counters = relay->counters(); });
        return counters;
    }
    bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = platform::testing::kLoopbackWaitLimit) {
        return platform::testing::runLoopUntil(loop, done, limit);
    }
    // Real time passes while the loop serves the I/O (the audio and the networking threads run).
    void talkFor(std::chrono::milliseconds duration) {
        const auto until = std::chrono::steady_clock::now() + duration;
        waitFor([until] { return std::chrono::steady_clock::now() >= until; }, duration + 1s);
        // The apps' clocks follow, so that call times count the talk.
        a->clock.advanceBy(duration);
        b->clock.advanceBy(duration);
    }

    static inline std::unique_ptr<TestCertificates> certificates;
    platform::RunLoop loop;
    CallNetworkThread relayThread{"relay"};
    std::unique_ptr<LocalRelay> relay;
    std::unique_ptr<LocalService> service;
    std::shared_ptr<LocalCalls> calls;
    std::shared_ptr<LocalCallHistory> history;
    std::filesystem::path root;
    std::unique_ptr<Side> a, b;
};

TEST_F(CallsEndToEndTest, DeclinedAndUnansweredCalls) {
    ASSERT_NO_FATAL_FAILURE(logInBoth());
    // Declined: the caller's call ends.
    a->calls().manager().makeCall(a->app->hub()->findOrCreateEndpointForString(kNumberB));
    ASSERT_TRUE(waitFor([&] { return b->call() && b->call()->state() == RTPCallState::incoming; }));
    auto caller = a->call();
    b->calls().manager().endCall(b->call());
    ASSERT_TRUE(waitFor([&] { return caller->state() == RTPCallState::terminated; }));

    // Unanswered: declined after 30 s on the callee's clock.
    a->calls().manager().makeCall(a->app->hub()->findOrCreateEndpointForString(kNumberB));
    ASSERT_TRUE(waitFor([&] { return b->call() && b->call()->state() == RTPCallState::incoming; }));
    caller = a->call();
    auto ringing = b->call();
    b->clock.advanceBy(29s);
    EXPECT_EQ(ringing->state(), RTPCallState::incoming);
    b->clock.advanceBy(1100ms);
    EXPECT_EQ(ringing->state(), RTPCallState::terminated);
    ASSERT_TRUE(waitFor([&] { return caller->state() == RTPCallState::terminated; }));
}

// Each account's call log holds the calls the service routed for it, and only those: the caller's
// as outgoing, the callee's as incoming, missed when declined; each app's recents follow.
TEST_F(CallsEndToEndTest, RoutedCallsGoIntoEachAccountsOwnCallLog) {
    ASSERT_NO_FATAL_FAILURE(logInBoth());
    a->calls().manager().makeCall(a->app->hub()->findOrCreateEndpointForString(kNumberB));
    ASSERT_TRUE(waitFor([&] { return b->call() && b->call()->state() == RTPCallState::incoming; }));
    auto caller = a->call();
    b->calls().manager().endCall(b->call());
    ASSERT_TRUE(waitFor([&] { return caller->state() == RTPCallState::terminated; }));

    ASSERT_TRUE(waitFor([&] {
        return a->app->history()->mergedEvents().size() == 1 && b->app->history()->mergedEvents().size() == 1;
    })) << a->app->history()->mergedEvents().size() << " / " << b->app->history()->mergedEvents().size();
    struct Expected {
        Side* side;
        std::string other;
        bool outgoing, missed;
    };
    for (const auto& [side, other, outgoing, missed] : {Expected{a.get(), kNumberB, true, false}, Expected{b.get(), kNumberA, false, true}}) {
        SCOPED_TRACE(other);
        const auto& box = history->boxOf(side->address()).calls;
        ASSERT_EQ(box.size(), 1u);
        EXPECT_EQ(box[0].other, other);
        EXPECT_EQ(box[0].outgoing, outgoing);
        EXPECT_EQ(box[0].missed, missed);
        EXPECT_EQ(box[0].unread, missed);
        EXPECT_FALSE(box[0].established);
        EXPECT_EQ(box[0].id, caller->guid());
        const auto& row = side->app->history()->mergedEvents()[0];
        EXPECT_EQ(row->isOutgoing(), outgoing);
        EXPECT_EQ(row->isMissed(), missed);
        EXPECT_NE(row->phone().find(other.substr(1)), std::string::npos) << row->phone();
    }

    // Answered the second time: established on both sides, each log now has two.
    a->calls().manager().makeCall(a->app->hub()->findOrCreateEndpointForString(kNumberB));
    ASSERT_TRUE(waitFor([&] { return b->call() && b->call()->state() == RTPCallState::incoming; }));
    caller = a->call();
    b->calls().manager().acceptIncomingCall(b->call());
    ASSERT_TRUE(waitFor([&] { return caller->state() == RTPCallState::established; }));
    a->calls().manager().endCall(caller);
    ASSERT_TRUE(waitFor([&] {
        return history->boxOf(a->address()).calls.size() == 2 && history->boxOf(b->address()).calls.size() == 2;
    }));
    for (Side* side : {a.get(), b.get()}) {
        const auto& answered = history->boxOf(side->address()).calls[1];
        EXPECT_TRUE(answered.established);
        EXPECT_FALSE(answered.missed);
        EXPECT_GE(answered.duration, 0);
    }
    // Nobody else's log got a call.
    EXPECT_TRUE(history->boxOf("+15550009999@service.test").calls.empty());
}

// The service hands out SRTP keys per call: both ends of a call share them, and a second call
// between the same two numbers runs under keys of its own.
TEST_F(CallsEndToEndTest, EveryCallBetweenTheSameNumbersHasKeysOfItsOwn) {
    ASSERT_NO_FATAL_FAILURE(logInBoth());
    std::vector<Bytes> keys;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        a->calls().manager().makeCall(a->app->hub()->findOrCreateEndpointForString(kNumberB));
        ASSERT_TRUE(waitFor([&] { return b->call() && b->call()->state() == RTPCallState::incoming; }));
        auto caller = a->call();
        auto callee = b->call();
        b->calls().manager().acceptIncomingCall(callee);
        ASSERT_TRUE(waitFor([&] {
            return caller->state() == RTPCallState::established && callee->state() == RTPCallState::established;
        }));
        // A call is established once answered; its keys come with each side's relay reply, and
        // protect its voice from then on.
        ASSERT_TRUE(waitFor([&] { return caller->encrypted() && callee->encrypted(); }, 20s));
        auto callerConfig = caller->relayConfig();
        auto calleeConfig = callee->relayConfig();
        ASSERT_TRUE(callerConfig && calleeConfig);
        ASSERT_TRUE(callerConfig->srtpMasterKey && calleeConfig->srtpMasterKey);
        EXPECT_EQ(*callerConfig->srtpMasterKey, *calleeConfig->srtpMasterKey) << "both ends of one call share its keys";
        EXPECT_EQ(callerConfig->srtpSaltKey, calleeConfig->srtpSaltKey);
        keys.push_back(*callerConfig->srtpMasterKey);
        a->calls().manager().endCall(caller);
        ASSERT_TRUE(waitFor([&] { return callee->state() == RTPCallState::terminated; }));
        ASSERT_TRUE(waitFor([&] { return CallNetworkThread::running() <= 1; }));
    }
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_NE(keys[0], keys[1]) << "a second call between the same numbers reused the first call's key";
    ASSERT_EQ(calls->calls().size(), 2u);
    EXPECT_NE(calls->calls()[0].srtpKeys, calls->calls()[1].srtpKeys);
}

TEST_F(CallsEndToEndTest, DialRingAnswerTalkTouchTonesMuteHoldAndHangUp) {
    ASSERT_NO_FATAL_FAILURE(logInBoth());
    a->calls().manager().makeCall(a->app->hub()->findOrCreateEndpointForString(kNumberB));
    ASSERT_TRUE(waitFor([&] { return b->call() && b->call()->state() == RTPCallState::incoming; })) << a->lastLog();
    auto caller = a->call();
    auto callee = b->call();
    ASSERT_TRUE(caller);
    b->calls().manager().acceptIncomingCall(callee);
    ASSERT_TRUE(waitFor([&] {
        return caller->state() == RTPCallState::established && callee->state() == RTPCallState::established;
    })) << caller->state() << " / " << callee->state();

    // Speech frames reach each side's jitter ring through the relay (50 frames a second).
    ASSERT_TRUE(waitFor([&] { return a->framesDecoded() >= 50 && b->framesDecoded() >= 50; }, 20s))
        << "decoded by the caller " << a->framesDecoded() << ", by the callee " << b->framesDecoded()
        << "; relayed wrapped " << relayCounters().wrapped << ", bare " << relayCounters().bare;
    // With the keys the service handed out for the call, each direction from its own source.
    EXPECT_TRUE(caller->encrypted());
    EXPECT_TRUE(callee->encrypted());
    ASSERT_TRUE(a->calls().voice().upStream() && b->calls().voice().upStream());
    EXPECT_NE(a->calls().voice().upStream()->ssrc(), b->calls().voice().upStream()->ssrc());
    talkFor(2s);

    // Touch tones go out from the caller's voice engine.
    caller->sendDtmf("19#");
    ASSERT_TRUE(waitFor([&] { return a->logged("calls: touch tone"); }, 10s));

    caller->setMuted(true);
    EXPECT_TRUE(caller->muted());
    caller->setMuted(false);
    callee->setOnHold(true);
    EXPECT_TRUE(callee->onHold());
    callee->setOnHold(false);
    EXPECT_FALSE(callee->onHold());
    talkFor(1s);

    a->calls().manager().endCall(caller);
    ASSERT_TRUE(waitFor([&] {
        return caller->state() == RTPCallState::terminated && callee->state() == RTPCallState::terminated;
    }));
    EXPECT_GT(caller->duration(), 2.5);
    // The post-call screens follow on each app's clock.
    a->clock.advanceBy(3s);
    b->clock.advanceBy(3s);
    ASSERT_TRUE(waitFor([&] { return a->logged("calls: call with") && b->logged("calls: call with"); })) << a->lastLog();
    EXPECT_TRUE(a->logged("calls: call with +15550002222 ended after"));

    // Each side's speaker played the other's sentence.
    for (Side* side : {a.get(), b.get()}) {
        ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(side->speaker); }, 5s)) << side->speaker;
        const auto rendered = platform::readWavFile(side->speaker.string());
        ASSERT_TRUE(rendered);
        const auto samples = platform::Resampler::convert(rendered->samples, rendered->sampleRate, 8000);
        EXPECT_GT(testing::speechCorrelation(samples, testing::sentenceAt8k(kSpeech)), 0.8) << side->speaker;
    }
}

TEST_F(CallsEndToEndTest, ACalleeWhoNeverAnswersSendsNoVoiceWhateverTheCallerSends) {
    ASSERT_NO_FATAL_FAILURE(logInBoth());
    a->calls().manager().makeCall(a->app->hub()->findOrCreateEndpointForString(kNumberB));
    ASSERT_TRUE(waitFor([&] { return b->call() && b->call()->state() == RTPCallState::incoming; })) << a->lastLog();
    auto caller = a->call();
    auto callee = b->call();
    ASSERT_TRUE(caller);
    const std::string sid = caller->callID();
    const std::string answer =
        "<jin:content name=\"audio\"><rtp:description media=\"audio\" xmlns:rtp=\"urn:xmpp:jingle:apps:rtp:1\">"
        "<rtp:payload-type id=\"96\" name=\"opus\" clockrate=\"8000\"/>"
        "<rtp:payload-type id=\"101\" name=\"telephone-event\" clockrate=\"8000\"/></rtp:description></jin:content>";
    auto jingle = [&](const std::string& action, const std::string& inside) {
        return "<jin:jingle xmlns:jin=\"urn:xmpp:jingle:1\" action=\"" + action + "\" sid=\"" + sid + "\" initiator=\"\">" +
               inside + "</jin:jingle>";
    };

    // The caller plays its own side as answered, so that its voice engine listens for the callee.
    auto accepted = testing::parseElement(jingle("session-accept", answer));
    ASSERT_TRUE(accepted);
    a->calls().engine().callStanzaHandler()->handleIqWithStanza(accepted, "set", std::string(RTPCallNamespaces::kJingle),
                                                                "jingle");
    ASSERT_EQ(caller->state(), RTPCallState::established);
    ASSERT_TRUE(waitFor([&] { return a->calls().voice().voiceActive(); })) << a->lastLog();

    // Then it sends the callee what only the service may send, and an accept for good measure;
    // the service forwards each in the caller's name.
    const std::string calleeAddress = XmppJid(b->address()).contactJid().raw();
    auto iq = a->app->hub()->multiplexor()->mainStream()->iqHandler();
    ASSERT_TRUE(iq);
    for (const std::string& body :
         {jingle("session-auto-answered", "<will-transcode>0</will-transcode>" + answer),
          jingle("session-media-start", "<route has=\"false\" generation=\"0\"/>"), jingle("session-accept", answer)}) {
        iq->writeIqWithType("set", calleeAddress, body, {}, {});
    }
    ASSERT_TRUE(waitFor([&] {
        const auto& kinds = calls->calls().front().kinds;
        return std::count(kinds.begin(), kinds.end(), "session-accept") >= 1;
    }));
    talkFor(2s);

    // Still ringing; no voice left the callee's phone, none reached the caller.
    EXPECT_EQ(callee->state(), RTPCallState::incoming);
    EXPECT_FALSE(b->calls().voice().voiceActive());
    EXPECT_TRUE(a->calls().voice().voiceActive());
    EXPECT_EQ(a->framesDecoded(), 0u);
    a->calls().manager().endCall(caller);
    ASSERT_TRUE(waitFor([&] { return callee->state() == RTPCallState::terminated; }));
}

TEST_F(CallsEndToEndTest, ACallAnnouncedByAVoipPushRingsAndIsAnswered) {
    ASSERT_NO_FATAL_FAILURE(logInBoth());
    // The callee's app is in the background with its connection closed.
    b->app->hub()->multiplexor()->stop();
    ASSERT_TRUE(waitFor([&] {
        const auto& all = service->connections();
        return std::count_if(all.begin(), all.end(), [](const auto& c) { return c->isOpen(); }) == 1;
    }));

    a->calls().manager().makeCall(a->app->hub()->findOrCreateEndpointForString(kNumberB));
    // The push rings at once through CallKit, then the app connects and the call's signalling
    // arrives.
    ASSERT_TRUE(waitFor([&] { return !b->calls().callKit().reportOrder().empty(); })) << b->lastLog();
    const auto* reported = b->calls().callKit().call(b->calls().callKit().reportOrder().front());
    ASSERT_TRUE(reported);
    EXPECT_TRUE(reported->ringing);
    ASSERT_TRUE(waitFor([&] { return b->call() && b->call()->state() == RTPCallState::incoming; }, 20s)) << b->lastLog();
    ASSERT_EQ(calls->calls().size(), 1u);
    EXPECT_TRUE(calls->calls().front().pushed);
    EXPECT_EQ(b->calls().callKit().reportOrder().size(), 1u);

    auto caller = a->call();
    auto callee = b->call();
    // The user answers on the system's call screen; the system then hands the call its audio.
    const std::string uuid = b->calls().callKit().reportOrder().front();
    auto answer = b->calls().callKit().answer(uuid);
    ASSERT_TRUE(answer);
    b->calls().callKit().activateAudio(uuid);
    ASSERT_TRUE(waitFor([&] {
        return caller->state() == RTPCallState::established && callee->state() == RTPCallState::established;
    })) << caller->state() << " / " << callee->state();
    ASSERT_TRUE(waitFor([&] { return a->framesDecoded() >= 25 && b->framesDecoded() >= 25; }))
        << "decoded by the caller " << a->framesDecoded() << ", by the callee " << b->framesDecoded();
    b->calls().manager().endCall(callee);
    ASSERT_TRUE(waitFor([&] { return caller->state() == RTPCallState::terminated; }));
    ASSERT_TRUE(waitFor([&] { return b->calls().callKit().call(b->calls().callKit().reportOrder().front())->ended; }));
}

}  // namespace
}  // namespace qv
