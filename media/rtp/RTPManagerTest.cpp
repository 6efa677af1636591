/*
 * Runs the voice engine end to end without real audio hardware or a network, and checks what it
 * reports and how it drives its collaborators. A rig builds an engine whose audio unit, session
 * and controller the test controls, then hands packets that leave the send stream straight back to
 * the engine. Time passes only when a test advances the virtual clock, so packet counts can be
 * compared exactly. Most checks therefore follow one order: start voice, cause an event, advance
 * the clock, read the state. The last test leaves the rig aside and covers the process-wide shared
 * engine.
 */
#include <gtest/gtest.h>

#include "media/rtp/RTPAudioUnit.h"
#include "media/rtp/RTPDownStream.h"
#include "media/rtp/RTPManager.h"
#include "media/rtp/RTPOpusCodec.h"
#include "media/rtp/RTPStreamTestSupport.h"
#include "media/rtp/RTPUpStream.h"
#include "platform/audio/FileAudioDevice.h"
#include "platform/testing/TestRuntime.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

// A file device that counts how often it is initialised (a restart initialises it again) and
// can refuse to start.
class CountingDevice : public platform::FileAudioDevice {
public:
    // The counter is taken by reference because the engine gets the device through the factory,
    // while the test reads the count from the rig. The counter must outlive the device.
    CountingDevice(Config config, int& initialisations, bool startFails)
        : FileAudioDevice(std::move(config)), initialisations_(initialisations), startFails_(startFails) {}

private:
    bool doInitialize() override {
        // Counted before the base call, so a failed initialisation counts too.
        ++initialisations_;
        return FileAudioDevice::doInitialize();
    }
    // With startFails_ set the base start is not called at all, so the device has initialised but
    // never runs.
    bool doStart() override { return !startFails_ && FileAudioDevice::doStart(); }

    int& initialisations_;
    bool startFails_;
};

// The engine on virtual time: the networking thread is the test's main loop, the audio unit a
// file device paced by the test's clock, the call's path a loop back into the engine itself:
// a far end that echoes what it hears with a source of its own or, with `reflect`, the engine's
// own packets sent straight back.
struct EngineRig : UpStreamReceiver {
    platform::testing::TestRuntime rt;
    platform::AudioSession session{rt.center};
    std::shared_ptr<testing::FakeAudioController> controller = std::make_shared<testing::FakeAudioController>();
    // Declared before `engine`, and so destroyed after it: devices hold a reference to this
    // counter.
    int initialisations = 0;
    // This flag and startFails are read when the factory runs, so a test has to set them before it
    // starts voice. Changing them later does not affect a device that already exists.
    bool unitMissing = false;
    bool startFails = false;
    std::shared_ptr<RTPManager> engine;
    std::shared_ptr<platform::RunLoop> thread = testing::borrowed(rt.loop);
    int packets = 0;
    bool reflect = false;
    testing::FarEndEcho farEnd;
    // The deleter does nothing because the rig is owned by the test's scope. This pointer only
    // gives the stream something to hold weakly for as long as the rig lives.
    std::shared_ptr<UpStreamReceiver> self{this, [](UpStreamReceiver*) {}};  // the stream holds its receiver weakly

    EngineRig() {
        // The factory captures `this`, so a rig must stay at one address while its engine exists.
        platform::VoiceProcessingIOFactory factory = [this]() -> std::unique_ptr<platform::VoiceProcessingIO> {
            if (unitMissing) return nullptr;
            platform::FileAudioDevice::Config config;
            config.pacingClock = &rt.clock;
            return std::make_unique<CountingDevice>(config, initialisations, startFails);
        };
        engine = RTPManager::create({rt.runtime, session, factory}, controller);
    }
    ~EngineRig() override {
        // Stopping here, in the destructor body, happens while the members the factory and the
        // receiver use are still alive. It also lets a test end with voice running.
        if (engine->voiceActive()) engine->networkStopVoice();
    }

    bool start(std::shared_ptr<RTPAudioCodec> codec, std::string& error) {
        const bool started = engine->networkStartVoice(codec, RTPAudioCodec::dtmfCodec(101), nullptr, thread, error);
        // The send stream is asked for only after a successful start. After a refused second start
        // the receiver set by the first one stays in place.
        if (started) engine->upStream()->setPacketReceiver(self);
        return started;
    }

    // Runs once for each packet the engine sends and feeds the answer back within the same call,
    // so the engine's receive path is entered from inside its send path.
    void upStream(RTPUpStream&, const uint8_t* packet, std::size_t length) override {
        ++packets;
        if (reflect) {
            engine->networkReceivedData(packet, length);
        } else if (auto echoed = farEnd.echo(packet, length)) {
            engine->networkReceivedData(echoed->data(), echoed->size());
        }
    }
    // The rig never holds the engine back, so a missing packet in a count comes from the engine.
    bool upStreamCanSend(RTPUpStream&) override { return true; }
};

// Follows one call from start to stop, with a refused second start in the middle. The checks after
// the stop show that streams, statistics and the controller's grant are all given up.
TEST(RTPManager, StartsVoiceAndStopsItInOrder) {
    EngineRig rig;
    std::string error = "unset";
    ASSERT_TRUE(rig.start(RTPAudioCodec::uLaw(), error)) << error;
    EXPECT_TRUE(error.empty());
    EXPECT_TRUE(rig.engine->voiceActive());
    EXPECT_EQ(rig.controller->requests, 1);
    EXPECT_EQ(rig.session.preferredSampleRate(), 8000);
    // Compared with a tolerance because the duration is a floating-point number of seconds; 0.02
    // is one 20 ms packet.
    EXPECT_NEAR(rig.session.preferredIOBufferDuration(), 0.02, 1e-6);
    const auto unit = rig.engine->audioUnit();
    ASSERT_TRUE(unit);
    EXPECT_EQ(unit->state(), RTPAudioUnit::kStarted);
    EXPECT_EQ(unit->renderQuality(), 127);
    EXPECT_EQ(unit->outputStreamFormat(), RTPAudioCodec::uLaw()->transportFormat());

    // A second start leaves the running voice alone.
    EXPECT_FALSE(rig.start(RTPAudioCodec::aLaw(), error));
    EXPECT_EQ(error, RTPManager::kAlreadyActive);
    // The same unit object shows that the refused start did not rebuild anything.
    EXPECT_EQ(rig.engine->audioUnit(), unit);

    rig.rt.advanceBy(200ms);
    // One packet per 20 ms: 200 / 20 = 10.
    EXPECT_EQ(rig.packets, 10);
    EXPECT_GT(rig.engine->downStream()->totalPacketsReceivedFromNet(), 0u);
    EXPECT_TRUE(rig.engine->qosSnapshot());

    rig.engine->networkStopVoice();
    EXPECT_FALSE(rig.engine->voiceActive());
    EXPECT_FALSE(rig.engine->qosSnapshot());
    EXPECT_FALSE(rig.engine->upStream());
    EXPECT_EQ(rig.controller->releases, 1);
    rig.rt.advanceBy(200ms);
    EXPECT_EQ(rig.packets, 10);  // nothing runs after the stop
}

// The receive stream knows the send stream's source: packets that come back with it are our
// own, reflected, and never reach the ring; the far end's are taken.
TEST(RTPManager, OwnPacketsSentBackAreNotTakenAsTheFarEnds) {
    EngineRig rig;
    // Set before the start so that the very first packet is already a reflected one.
    rig.reflect = true;
    std::string error;
    ASSERT_TRUE(rig.start(RTPAudioCodec::uLaw(), error)) << error;
    rig.rt.advanceBy(200ms);
    EXPECT_EQ(rig.packets, 10);
    EXPECT_EQ(rig.engine->downStream()->totalPacketsReceivedFromNet(), 0u);
    rig.reflect = false;
    rig.rt.advanceBy(200ms);
    // Exactly the ten packets of the second 200 ms are counted. This also proves that the receive
    // path worked during the first 200 ms and dropped those packets because of their source.
    EXPECT_EQ(rig.engine->downStream()->totalPacketsReceivedFromNet(), 10u);
}

// Breaks one step of the start at a time and expects the message of that step. It also pins down
// what a failed start leaves behind: voice counts as active and must be stopped before a new
// start, except when there is no controller.
TEST(RTPManager, ReportsTheStepThatFailed) {
    // The codec descriptions are copied before they are changed, so the ones that RTPAudioCodec
    // hands out stay as they are.
    auto noInstance = std::make_shared<RTPAudioCodec>(*RTPAudioCodec::opus(96, 8000));
    noInstance->customCodecClass = [](uint64_t) -> std::shared_ptr<RTPCustomAudioCodec> { return nullptr; };
    auto unknownFormat = std::make_shared<RTPAudioCodec>(*RTPAudioCodec::uLaw());
    unknownFormat->formatId = platform::fourCharCode("zzzz");
    struct Case {
        const char* message;
        std::function<void(EngineRig&)> arrange;
        std::shared_ptr<RTPAudioCodec> codec;
        // How often the controller has been asked when the step fails. It is 0 for the codec,
        // which is made before the controller is asked, and 1 for the later steps.
        int requests;
    };
    const Case cases[] = {
        {RTPManager::kCodecFailed, [](EngineRig&) {}, noInstance, 0},
        {RTPManager::kSampleRateFailed, [](EngineRig& r) { r.session.setFailing(platform::AudioSession::Operation::setPreferredSampleRate, true); },
         RTPAudioCodec::uLaw(), 1},
        {RTPManager::kBuffersFailed,
         [](EngineRig& r) { r.session.setFailing(platform::AudioSession::Operation::setPreferredIOBufferDuration, true); },
         RTPAudioCodec::uLaw(), 1},
        {RTPManager::kUnitFailed, [](EngineRig& r) { r.unitMissing = true; }, RTPAudioCodec::uLaw(), 1},
        {RTPManager::kUpStreamFailed, [](EngineRig&) {}, unknownFormat, 1},
        {RTPManager::kStartFailed, [](EngineRig& r) { r.startFails = true; }, RTPAudioCodec::uLaw(), 1},
    };
    for (const auto& c : cases) {
        // A new rig for each case keeps failure switches and counters from carrying over into the
        // next one.
        EngineRig rig;
        c.arrange(rig);
        std::string error;
        EXPECT_FALSE(rig.start(c.codec, error));
        EXPECT_EQ(error, c.message);
        EXPECT_EQ(rig.controller->requests, c.requests) << c.message;
        // The half-started voice stays until it is stopped.
        EXPECT_FALSE(rig.start(RTPAudioCodec::uLaw(), error));
        EXPECT_EQ(error, RTPManager::kAlreadyActive) << c.message;
        rig.engine->networkStopVoice();
        // Releases must match requests: the stop after a codec failure gives back nothing, because
        // nothing was requested.
        EXPECT_EQ(rig.controller->releases, c.requests) << c.message;
    }
    EngineRig orphan;
    // Drops the rig's reference after the engine was created. The expected message depends on the
    // engine not keeping the controller alive itself.
    orphan.controller.reset();
    std::string error;
    EXPECT_FALSE(orphan.start(RTPAudioCodec::uLaw(), error));
    EXPECT_EQ(error, RTPManager::kNoController);
    // Unlike the failures above, a start without a controller leaves nothing half-started, so no
    // stop is needed.
    EXPECT_FALSE(orphan.engine->voiceActive());
}

TEST(RTPManager, AnInterruptionStopsReceivedAudioUntilItEnds) {
    EngineRig rig;
    std::string error;
    ASSERT_TRUE(rig.start(RTPAudioCodec::uLaw(), error));
    rig.session.postInterruption(platform::kAudioSessionInterruptionBegan);
    EXPECT_FALSE(rig.engine->playReceivedAudio());
    EXPECT_EQ(rig.engine->audioUnit()->state(), RTPAudioUnit::kStopped);
    // Later counts are compared with this one, so the test does not depend on how many packets
    // came before the interruption.
    const auto received = rig.engine->downStream()->totalPacketsReceivedFromNet();
    rig.rt.advanceBy(100ms);
    EXPECT_EQ(rig.engine->downStream()->totalPacketsReceivedFromNet(), received);
    rig.session.postInterruption(platform::kAudioSessionInterruptionEnded);
    EXPECT_TRUE(rig.engine->playReceivedAudio());
    EXPECT_EQ(rig.engine->audioUnit()->state(), RTPAudioUnit::kStarted);
    rig.rt.advanceBy(100ms);
    EXPECT_GT(rig.engine->downStream()->totalPacketsReceivedFromNet(), received);
}

// Gain control follows the loudspeaker: turning it on restarts the unit once with gain control
// on; a route change that leaves it as it was does not touch the unit.
TEST(RTPManager, ARouteChangeRestartsTheUnitOnlyWhenGainControlMustChange) {
    EngineRig rig;
    std::string error;
    ASSERT_TRUE(rig.start(RTPAudioCodec::uLaw(), error));
    EXPECT_FALSE(rig.engine->audioUnit()->automaticGainControl());
    EXPECT_EQ(rig.initialisations, 1);
    rig.session.postRouteChange();
    // Still 1: the route change was handled, but gain control was already as it should be.
    EXPECT_EQ(rig.initialisations, 1);
    // Set before the outputs change, because the engine reacts within setCurrentOutputs: the next
    // check sees the restart without the clock being advanced.
    rig.controller->speaker = true;
    rig.session.setCurrentOutputs({{platform::kAudioSessionPortBuiltInSpeaker, "Speaker"}});
    EXPECT_EQ(rig.initialisations, 2);
    EXPECT_TRUE(rig.engine->audioUnit()->automaticGainControl());
    EXPECT_EQ(rig.engine->audioUnit()->state(), RTPAudioUnit::kStarted);
}

TEST(RTPManager, AppliesQualityOnTheNetworkingThreadOnly) {
    EngineRig rig;
    std::string error;
    ASSERT_TRUE(rig.start(RTPAudioCodec::opus(96, 8000), error));
    // The engine hands out the base type; the cast is needed to read the bit rate.
    auto opus = std::dynamic_pointer_cast<RTPOpusCodec>(rig.engine->customCodecInstance());
    ASSERT_TRUE(opus);
    std::thread other([&] { rig.engine->networkAdjustEncodingQuality(3.0f, 5, true); });
    // Joined before going on, so the foreign call is over and cannot overlap the calls from the
    // test's own thread.
    other.join();
    rig.engine->networkAdjustEncodingQuality(-1.0f, -1, true);  // the configuration's unset quality
    // A new quality is applied only by the next encode, so the clock must run for at least one
    // frame before the rate is read.
    rig.rt.advanceBy(40ms);
    // 7 × 2142, the codec's initial rate. Had the other thread's quality 3 been accepted, it would
    // be 3 × 2142 = 6426.
    EXPECT_EQ(opus->bitrate(), 14994);
    rig.engine->networkAdjustEncodingQuality(10.0f, 10, true);
    rig.rt.advanceBy(40ms);
    EXPECT_EQ(opus->bitrate(), 21420);
}

// Shows that mute and hold differ for digits: a digit goes out while the send side is muted, but
// not while it is on hold.
TEST(RTPManager, MuteHoldAndDigitsReachTheStreams) {
    EngineRig rig;
    EXPECT_FALSE(rig.engine->upMuted());
    rig.engine->setUpMuted(true);  // no streams: nothing to do
    EXPECT_FALSE(rig.engine->upMuted());
    std::string error;
    ASSERT_TRUE(rig.start(RTPAudioCodec::uLaw(), error));
    rig.engine->setUpMuted(true);
    rig.engine->setDownMuted(true);
    EXPECT_TRUE(rig.engine->upMuted());
    EXPECT_TRUE(rig.engine->downMuted());
    rig.engine->networkSendDtmf("4");
    rig.rt.advanceBy(40ms);
    EXPECT_EQ(rig.controller->digits, (std::vector<uint8_t>{4}));
    rig.engine->setUpHolded(true);
    EXPECT_TRUE(rig.engine->upHolded());
    rig.engine->networkSendDtmf("5");
    // Ten times the wait that was enough for the first digit, so a digit that was merely late
    // would still show up.
    rig.rt.advanceBy(400ms);
    EXPECT_EQ(rig.controller->digits, (std::vector<uint8_t>{4}));
}

// The shared engine belongs to the process. The first check holds only if nothing registered a
// controller earlier in the same run.
TEST(RTPManager, TheSharedEngineExistsOnceAControllerRegistered) {
    EXPECT_FALSE(RTPManager::sharedManager());
    platform::testing::TestRuntime rt;
    platform::AudioSession session(rt.center);
    // Configuration comes before registration, since registering is what brings the engine into
    // being. The null factory is enough because no voice is started here.
    RTPManager::configureShared({rt.runtime, session, nullptr});
    auto controller = std::make_shared<testing::FakeAudioController>();
    RTPManager::registerAudioController(controller);
    const auto engine = RTPManager::sharedManager();
    ASSERT_TRUE(engine);
    EXPECT_EQ(RTPManager::sharedManager(), engine);
    EXPECT_EQ(engine->keepAliveInterval(), 10.0);
    EXPECT_EQ(engine->retryInterval(), 0.13);
    EXPECT_EQ(engine->cancelInterval(), 2.0);
    engine->setRetryInterval(0.5);
    // Read through a new call to show that the setting lives in the one shared engine.
    EXPECT_EQ(RTPManager::sharedManager()->retryInterval(), 0.5);
}

}  // namespace
}  // namespace qv
