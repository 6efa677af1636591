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
#include "media/ice/CallNetworkThread.h"
#include "media/rtp/RTPDownStream.h"
#include "media/rtp/RTPManager.h"
#include "platform/audio/Resampler.h"
#include "platform/audio/WavFile.h"
#include "platform/testing/RunLoopWait.h"
#include "platform/testing/TestCertificates.h"
#include "platform/VirtualClock.h"
#include "tools/LocalCalls.h"
#include "tools/LocalProfile.h"
#include "tools/LocalRelay.h"
#include "tools/LocalService.h"
#include "tools/LocalVoipPush.h"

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
        : clock(&loop), center(loop), runtime{loop, clock, center, random}, device{DeviceInfo{}, clock}, timers{runtime},
          crashLog(root / (name + "-crash.log")), folder(root / name), speaker(root / (name + "-speaker.wav")) {}

    platform::VirtualClock clock;
    platform::NotificationCenter center;
    platform::FixedRandom random{1.0};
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
        calls = std::make_shared<LocalCalls>(script);
        service->addFeature(std::make_shared<LocalProfile>());  // its profile push logs the app in
        service->addFeature(calls);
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
        service.reset();
        relayThread.sync([this] { relay.reset(); });
        std::filesystem::remove_all(root);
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

    bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 15s) {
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

}  // namespace
}  // namespace qv
