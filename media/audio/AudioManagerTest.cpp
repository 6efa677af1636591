/*
 * Drives one AudioManager against a platform session that records the calls made to it, and
 * compares that list, in order, with what the requests should cause. A test asks through
 * `offMain`, where the manager acts at once, or directly from the test's thread, where session
 * work waits on the queue. `calls()` lets the queue and the main loop go idle and then hands over
 * the recorded list, so expectations on it come after the work is done. The counters are read
 * beside the list, because a request that crosses no 0/1 boundary leaves no trace in the session.
 */
#include <thread>

#include <gtest/gtest.h>

#include "media/audio/AudioManager.h"
#include "media/audio/AudioTestSupport.h"
#include "media/rtp/RTPStreamTestSupport.h"
#include "platform/SerialQueue.h"
#include "platform/testing/TestRuntime.h"

namespace qv {
namespace {

using testing::settle;

using namespace std::chrono_literals;
using platform::AudioSessionCategory;
using Calls = std::vector<std::string>;

// The manager on virtual time. The test's thread is the main thread, so session work asked for
// there is queued on "audiomanager.queue"; `offMain` runs a step on another thread, where the
// manager acts at once.
struct Rig {
    // Declaration order matters: the session is built on `rt.center`, so `rt` has to come first.
    // `manager` is last, so the rig lets go of it before the session, queue and flags that it was
    // given.
    platform::testing::TestRuntime rt;
    platform::AudioSession session{rt.center};
    std::shared_ptr<platform::SerialQueue> queue = std::make_shared<platform::SerialQueue>(AudioManager::kQueueName);
    bool callKitCall = false;
    std::vector<uint8_t> keyTones;
    std::shared_ptr<AudioManager> manager;

    Rig() {
        // Both callbacks capture `this`, so a rig must stay where it was built. The flag is read
        // at call time, which lets a test set `callKitCall` after construction.
        manager = AudioManager::create({rt.runtime, session, queue, [this] { return callKitCall; },
                                        [this](uint8_t code) { keyTones.push_back(code); }});
        // Whatever creation itself queues or calls is run and dropped here, so a test's first
        // `calls()` holds only the test's own work.
        settle(rt, *queue);
        session.clearCalls();
    }
    void offMain(const std::function<void()>& step) {
        // The join makes the step finished when this returns, which is why steps may capture the
        // test's locals by reference.
        std::thread other(step);
        other.join();
    }
    // Returns the session calls made since the last time and empties the record. Tests also call
    // it for its effect alone, to run queued work and throw away calls that they do not check.
    Calls calls() {
        settle(rt, *queue);
        auto made = session.calls();
        session.clearCalls();
        return made;
    }
};

TEST(AudioManager, AVoiceCallTakesPlayAndRecordAndGivesItBack) {
    Rig rig;
    rig.offMain([&] { rig.manager->requestCallConfiguration(); });
    // One call request raises four counters from 0 to 1, yet the session sees two calls: the
    // category first, then the activation.
    EXPECT_EQ(rig.calls(), (Calls{"setCategory:PlayAndRecord:Default:4", "setActive:1"}));
    auto c = rig.manager->counters();
    EXPECT_EQ(c.callConfigurationRequests, 1);
    EXPECT_EQ(c.playAndRecordCategoryRequestCount, 1);
    EXPECT_EQ(c.mixingDisableRequestCount, 1);
    EXPECT_EQ(c.activationRequests, 1);
    EXPECT_TRUE(rig.manager->isCallConfigurationActive());
    rig.offMain([&] { rig.manager->releaseCallConfiguration(); });
    // The way back keeps the same order: the category returns to ambient before the session is
    // deactivated.
    EXPECT_EQ(rig.calls(), (Calls{"setCategory:Ambient:Default:0", "setActive:0:notify"}));
    c = rig.manager->counters();
    EXPECT_EQ(c.activationRequests, 0);
    EXPECT_FALSE(c.isSessionActive);
    // A release with nothing outstanding changes nothing.
    rig.manager->releaseCallConfiguration();
    rig.manager->releaseActiveSession();
    rig.manager->releaseSpeakerphone();
    EXPECT_EQ(rig.calls(), Calls{});
}

TEST(AudioManager, TheLoudspeakerStaysUntilItsLastRequestGoes) {
    Rig rig;
    rig.manager->requestSpeakerphone();
    rig.manager->requestSpeakerphone();
    // The second request moves the count from 1 to 2, which crosses no boundary, so the list holds
    // one category change and one override for two requests.
    EXPECT_EQ(rig.calls(), (Calls{"setCategory:PlayAndRecord:Default:9", "override:speaker"}));
    rig.manager->releaseSpeakerphone();
    // Count 2 to 1: the loudspeaker is still wanted, so the session is left alone. The next
    // release takes it to 0 and undoes both settings.
    EXPECT_EQ(rig.calls(), Calls{});
    rig.manager->releaseSpeakerphone();
    EXPECT_EQ(rig.calls(), (Calls{"setCategory:Ambient:Default:0", "override:none"}));
}

TEST(AudioManager, ACallReportedToCallKitIsPreparedAndActivatedBySystem) {
    Rig rig;
    rig.callKitCall = true;
    rig.offMain([&] { rig.manager->prepareForCallKitAudio(); });
    rig.offMain([&] { rig.manager->requestCallConfiguration(); });
    // Preparing and then requesting set the category one time between them, and no `setActive`
    // follows because the system activates the session for such a call. The activation count
    // therefore stays at 0, and the release has no activation to give back.
    EXPECT_EQ(rig.calls(), (Calls{"setCategory:PlayAndRecord:Default:4"}));
    auto c = rig.manager->counters();
    EXPECT_EQ(c.callConfigurationRequests, 1);
    EXPECT_EQ(c.activationRequests, 0);
    rig.offMain([&] { rig.manager->releaseCallConfiguration(); });
    EXPECT_EQ(rig.calls(), (Calls{"setCategory:Ambient:Default:0"}));  // no deactivation by us
    c = rig.manager->counters();
    EXPECT_EQ(c.callConfigurationRequests, 0);
    EXPECT_EQ(c.mixingDisableRequestCount, 0);
    EXPECT_EQ(c.playAndRecordCategoryRequestCount, 0);
}

// As the sound player asks on "audiomanager.queue": the solo-ambient step takes the first
// activation, the player's own request the second; the reverse gives both back.
TEST(AudioManager, ASoundThatMustNotMixHoldsASoloAmbientActiveSession) {
    Rig rig;
    rig.offMain([&] {
        rig.manager->requestMixingDisable();
        rig.manager->requestActiveSession();
    });
    EXPECT_EQ(rig.calls(), (Calls{"setCategory:SoloAmbient:Default:0", "setActive:1"}));
    EXPECT_EQ(rig.manager->counters().activationRequests, 2);
    rig.offMain([&] {
        // The activation count goes from 2 to 1 to 0 over these two releases. The session is
        // deactivated at 0, after the category has already gone back to ambient.
        rig.manager->releaseMixingDisable();
        rig.manager->releaseActiveSession();
    });
    EXPECT_EQ(rig.calls(), (Calls{"setCategory:Ambient:Default:0", "setActive:0:notify"}));
    EXPECT_EQ(rig.manager->counters().activationRequests, 0);
}

// A player's play-and-record requests are counted: the first takes the category, the last
// gives it back, and a release with none held changes nothing.
TEST(AudioManager, PlayAndRecordRequestsAreCountedAndNeverGoBelowZero) {
    Rig rig;
    rig.manager->releasePlayAndRecordCategory();
    rig.calls();
    EXPECT_EQ(rig.manager->counters().playAndRecordCategoryRequestCount, 0);
    rig.manager->requestPlayAndRecordCategory();
    rig.manager->requestPlayAndRecordCategory();
    // Requests from the main thread leave their session work on the queue, so it has to run before
    // the category is read.
    rig.calls();
    EXPECT_EQ(rig.manager->counters().playAndRecordCategoryRequestCount, 2);
    EXPECT_EQ(rig.session.category(), platform::AudioSessionCategory::playAndRecord);
    rig.manager->releasePlayAndRecordCategory();
    rig.calls();
    EXPECT_EQ(rig.session.category(), platform::AudioSessionCategory::playAndRecord);
    rig.manager->releasePlayAndRecordCategory();
    // One release more than was requested. If the count went to -1, the next request would bring
    // it to 0 instead of 1 and would not take the category.
    rig.manager->releasePlayAndRecordCategory();
    rig.calls();
    EXPECT_EQ(rig.manager->counters().playAndRecordCategoryRequestCount, 0);
    EXPECT_EQ(rig.session.category(), platform::AudioSessionCategory::ambient);
}

TEST(AudioManager, RecordingDuringACallTakesTheRecordOnlyCategory) {
    Rig rig;
    rig.offMain([&] { rig.manager->requestCallConfiguration(); });
    rig.calls();
    rig.manager->beginRecording();
    // Recording outranks the call's play-and-record request: the category changes although that
    // request is still held, and the call configuration stops counting as active.
    EXPECT_EQ(rig.calls(), (Calls{"setCategory:Record:Default:4"}));
    EXPECT_FALSE(rig.manager->counters().isPlayAndRecordCategoryActive);
    EXPECT_FALSE(rig.manager->isCallConfigurationActive());
    rig.manager->endRecording();
    // The 1 left is the call's own no-mixing request; ending the recording must not take that one
    // away.
    EXPECT_EQ(rig.manager->counters().mixingDisableRequestCount, 1);
}

TEST(AudioManager, AnEndedInterruptionReactivatesOnlyWhileActivationIsRequested) {
    Rig rig;
    // With no activation requested, the end of an interruption must not wake the session.
    rig.session.postInterruption(platform::kAudioSessionInterruptionEnded);
    EXPECT_EQ(rig.calls(), Calls{});
    rig.offMain([&] { rig.manager->requestActiveSession(); });
    rig.calls();
    rig.session.postInterruption(platform::kAudioSessionInterruptionBegan);
    // Neither a beginning nor a notice posted without a type leads to a session call.
    rig.session.postInterruption(std::nullopt);
    EXPECT_EQ(rig.calls(), Calls{});
    rig.session.postInterruption(platform::kAudioSessionInterruptionEnded);
    EXPECT_EQ(rig.calls(), (Calls{"setActive:1"}));
    // Reactivation repeats the session call without counting as a new request; otherwise one
    // release would no longer bring the count back to 0.
    EXPECT_EQ(rig.manager->counters().activationRequests, 1);
}

TEST(AudioManager, ClampsTheRateForBluetoothDuringACall) {
    struct Case { double hardware; bool call; bool bluetooth; const char* change; };
    // The first three rows vary the hardware rate: 8000 is raised to 10000, 48000 is lowered to
    // 44100, and 16000 lies between and is left alone. The last two rows repeat 8000 with the call
    // or the Bluetooth port taken away, since both are needed for a change. A null `change` means
    // that no session call is expected.
    const Case cases[] = {{8000, true, true, "preferredSampleRate:10000"},
                          {48000, true, true, "preferredSampleRate:44100"},
                          {16000, true, true, nullptr},
                          {8000, false, true, nullptr},
                          {8000, true, false, nullptr}};
    for (const auto& c : cases) {
        // A new rig for each row, so that no counter or preferred rate carries over from the row
        // before.
        Rig rig;
        rig.session.setHardwareSampleRate(c.hardware);
        if (c.call) rig.offMain([&] { rig.manager->requestCallConfiguration(); });
        // Drops the calls that the call configuration made, leaving only those caused by the route
        // change below.
        rig.calls();
        const char* port = c.bluetooth ? platform::kAudioSessionPortBluetoothHFP : platform::kAudioSessionPortHeadphones;
        // Notices are handled on the thread that posts them, so changing the outputs from another
        // thread has the manager act directly.
        rig.offMain([&] { rig.session.setCurrentOutputs({{port, "Headset"}}); });
        const auto calls = rig.calls();
        // On failure the row's inputs are printed without gaps: 8000 with call and Bluetooth shows
        // as "800011".
        EXPECT_EQ(calls, c.change ? Calls{c.change} : Calls{}) << c.hardware << c.call << c.bluetooth;
    }
}

TEST(AudioManager, PostsRouteUpdatesAndAnswersRouteQuestions) {
    Rig rig;
    int updates = 0;
    auto token = rig.rt.center.addObserver(AudioManager::kAudioRouteUpdatedNotification, nullptr, [&](const platform::Notification&) { ++updates; });
    rig.session.postRouteChange();
    settle(rig.rt, *rig.queue);
    EXPECT_EQ(updates, 1);
    // Two outputs at once let one route answer several questions: the speaker port turns
    // `speakerRouteOverrideOn` true, and the A2DP port answers for both Bluetooth and AirPods Pro.
    rig.session.setCurrentOutputs({{platform::kAudioSessionPortBuiltInSpeaker, "Speaker"}, {platform::kAudioSessionPortBluetoothA2DP, "AirPods Pro"}});
    rig.rt.runUntilIdle();
    EXPECT_TRUE(rig.manager->speakerRouteOverrideOn());
    EXPECT_TRUE(rig.manager->bluetoothOutputAvailable());
    EXPECT_TRUE(rig.manager->airpodsProOutputAvailable());
    // False even with the speaker in the route, so this question must not be used to ask whether
    // sound goes to the speaker now; `speakerRouteOverrideOn` is the one that follows the route.
    EXPECT_FALSE(rig.manager->buildInSpeakerAvailable());
    EXPECT_EQ(rig.manager->currentOutputPortTypes(), (std::vector<std::string>{"Speaker", "BluetoothA2DPOutput"}));
    EXPECT_TRUE(rig.manager->microphoneInputAvailable());
    EXPECT_EQ(rig.manager->audioInputCount(), 1);
    // An absent input list, as opposed to an empty one, has to read as no inputs: false for the
    // questions and 0 for the count.
    rig.session.setAvailableInputs(std::nullopt);
    EXPECT_FALSE(rig.manager->microphoneInputAvailable());
    EXPECT_FALSE(rig.manager->otherInputAvailable());
    EXPECT_EQ(rig.manager->audioInputCount(), 0);
    EXPECT_FALSE(rig.manager->onHoldPCMAudioData());
}

TEST(AudioManager, PlaysKeyTonesOfTheTwelveKeysOnly) {
    Rig rig;
    // Codes 11 and 12 sit on either side of the limit, and 200 is far beyond it. No settling is
    // needed before the check, since the tone callback is expected to run inside `dtmfDigit`.
    for (uint8_t code : {uint8_t{0}, uint8_t{10}, uint8_t{11}, uint8_t{12}, uint8_t{200}}) rig.manager->dtmfDigit(code);
    EXPECT_EQ(rig.keyTones, (std::vector<uint8_t>{0, 10, 11}));
}

// Requests and releases from several threads at once leave every counter balanced.
TEST(AudioManager, CountersStayBalancedUnderRequestsFromManyThreads) {
    Rig rig;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // These are not the main thread, so requests act at once and compete for the manager's
        // lock. In all, 4 threads times 500 rounds times 3 pairs make 6000 requests and as many
        // releases.
        threads.emplace_back([&] {
            for (int i = 0; i < 500; ++i) {
                rig.manager->requestActiveSession();
                rig.manager->requestSpeakerphone();
                rig.manager->requestCallConfiguration();
                rig.manager->releaseCallConfiguration();
                rig.manager->releaseSpeakerphone();
                rig.manager->releaseActiveSession();
            }
        });
    }
    // Joining comes before the counters are read, and it also keeps `rig` alive for the threads
    // that captured it by reference.
    for (auto& t : threads) t.join();
    const auto c = rig.manager->counters();
    EXPECT_EQ(c.activationRequests, 0);
    EXPECT_EQ(c.speakerRequestCount, 0);
    EXPECT_EQ(c.callConfigurationRequests, 0);
    EXPECT_EQ(c.mixingDisableRequestCount, 0);
    EXPECT_FALSE(c.isSessionActive);
}

}  // namespace
}  // namespace qv
