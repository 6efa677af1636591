#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "media/audio/AudioTestSupport.h"
#include "media/audio/SoundPlayer.h"
#include "media/rtp/RTPStreamTestSupport.h"
#include "platform/SerialQueue.h"
#include "platform/testing/TemporaryFolder.h"
#include "platform/testing/TestRuntime.h"

namespace qv {
namespace {

using testing::settle;

using namespace std::chrono_literals;
using Calls = std::vector<std::string>;

// Players on virtual time with the program's own sound resources; "audiomanager.queue" is the
// test's loop, so work queued there runs when time moves.
struct Rig {
    platform::testing::TestRuntime rt;
    platform::AudioSession session{rt.center};
    std::shared_ptr<platform::SerialQueue> queue = std::make_shared<platform::SerialQueue>(AudioManager::kQueueName);
    std::shared_ptr<AudioManager> audio = AudioManager::create({rt.runtime, session, queue, nullptr, nullptr});
    platform::SystemSound vibration{rt.runtime};
    ApplicationState appState{AppState::active};
    NamedTimers timers{rt.runtime};
    SoundPlayer::Environment env{rt.runtime, audio, QV_SOUND_RESOURCES_DIR, vibration, appState, timers};

    Rig() {
        settle(rt, *queue);
        session.clearCalls();
    }
    Calls calls() {
        auto made = session.calls();
        session.clearCalls();
        return made;
    }
};

TEST(SoundPlayer, ResolvesResourceNames) {
    const std::string dir = QV_SOUND_RESOURCES_DIR;
    struct Case { const char* name; std::optional<std::string> path; };
    const Case cases[] = {{"dtmf-star", dir + "/dtmf-star.caf"},
                          {"end-call.caf", dir + "/end-call.caf"},
                          {"dtmf-star.mp3", std::nullopt},  // no such file
                          {"a.b.c", std::nullopt},
                          {"missing", std::nullopt},
                          {"../sounds/end-call", std::nullopt},
                          {"", std::nullopt}};
    for (const auto& c : cases) EXPECT_EQ(SoundPlayer::soundResourceURL(dir, c.name), c.path) << c.name;
}

TEST(SoundPlayer, PlaysTheKeyToneOfAnIndex) {
    Rig rig;
    const auto star = SoundPlayer::playWithDtmfDigit(rig.env, 10);
    ASSERT_TRUE(star);
    EXPECT_EQ(star->name(), "dtmf-star");
    EXPECT_EQ(SoundPlayer::playWithDtmfDigit(rig.env, 11)->name(), "dtmf-pound");
    EXPECT_FALSE(SoundPlayer::playWithDtmfDigit(rig.env, -1));
    EXPECT_FALSE(SoundPlayer::playWithDtmfDigit(rig.env, 12));
    EXPECT_EQ(SoundPlayer::activePlayerCount(), 2u);
    settle(rig.rt, *rig.queue, 1s);  // both ended: the class operation lets them go
    EXPECT_EQ(SoundPlayer::activePlayerCount(), 0u);
    EXPECT_EQ(rig.calls(), Calls{});  // key tones mix and take no requests
}

TEST(SoundPlayer, AForegroundOnlySoundIsNotPlayedInTheBackground) {
    Rig rig;
    rig.appState.setAppState(AppState::background);
    EXPECT_FALSE(SoundPlayer::play(rig.env, std::string("end-call"), true, false, false, true));
    settle(rig.rt, *rig.queue, 1s);
    EXPECT_EQ(rig.calls(), Calls{});
    EXPECT_EQ(SoundPlayer::activePlayerCount(), 0u);
}

// A ring that must not mix and vibrates holds a solo-ambient active session and vibrates every
// 0.25 s after each vibration ends; stopped early, it gives everything back and vibrates no more.
TEST(SoundPlayer, ALoopingVibratingRingStoppedEarlyGivesEverythingBack) {
    Rig rig;
    const auto ring = SoundPlayer::play(rig.env, std::string("new-ring-outbound"), true, true, true, true);
    ASSERT_TRUE(ring);
    settle(rig.rt, *rig.queue);
    EXPECT_EQ(rig.calls(), (Calls{"setCategory:SoloAmbient:Default:0", "setActive:1"}));
    EXPECT_EQ(rig.audio->counters().activationRequests, 2);
    EXPECT_EQ(rig.vibration.vibrations(), 1);
    settle(rig.rt, *rig.queue, 400ms + 250ms);
    EXPECT_EQ(rig.vibration.vibrations(), 2);
    settle(rig.rt, *rig.queue, 400ms);  // the second vibration ends: the next is pending
    ring->stop();
    settle(rig.rt, *rig.queue, 5s);
    EXPECT_EQ(rig.vibration.vibrations(), 2);
    EXPECT_EQ(SoundPlayer::vibrationRepeatsLeft(), 0);
    EXPECT_EQ(rig.calls(), (Calls{"setCategory:Ambient:Default:0", "setActive:0:notify"}));
    EXPECT_EQ(rig.audio->counters().activationRequests, 0);
    EXPECT_EQ(SoundPlayer::activePlayerCount(), 0u);
}

// The owner of a manager stops the sounds playing through it before its session goes; sounds
// through another manager play on.
TEST(SoundPlayer, StoppingAllThroughAManagerStopsOnlyItsSounds) {
    Rig rig;
    platform::AudioSession otherSession{rig.rt.center};
    const auto otherAudio = AudioManager::create({rig.rt.runtime, otherSession, rig.queue, nullptr, nullptr});
    SoundPlayer::Environment otherEnv = rig.env;
    otherEnv.audio = otherAudio;
    const auto ring = SoundPlayer::play(rig.env, std::string("new-ring-outbound"), true, false, true, true);
    const auto otherRing = SoundPlayer::play(otherEnv, std::string("new-ring-outbound"), true, false, true, true);
    ASSERT_TRUE(ring && otherRing);
    settle(rig.rt, *rig.queue);
    EXPECT_EQ(rig.audio->counters().activationRequests, 2);
    EXPECT_EQ(otherAudio->counters().activationRequests, 2);
    SoundPlayer::stopAllThrough(*rig.audio);
    settle(rig.rt, *rig.queue);
    EXPECT_EQ(rig.audio->counters().activationRequests, 0);  // everything given back at once
    EXPECT_EQ(otherAudio->counters().activationRequests, 2);
    EXPECT_EQ(SoundPlayer::activePlayerCount(), 1u);
    otherRing->stop();
    settle(rig.rt, *rig.queue);
    EXPECT_EQ(SoundPlayer::activePlayerCount(), 0u);
}

TEST(SoundPlayer, StopAfterTheEndDoesNotCompleteAgain) {
    Rig rig;
    int completions = 0;
    auto player = std::make_shared<SoundPlayer>(rig.env, std::string(QV_SOUND_RESOURCES_DIR) + "/dtmf-1.caf", SoundPlayer::kSpeaker,
                                                std::nullopt, [&] { ++completions; });
    EXPECT_EQ(player->name(), "file://" + std::string(QV_SOUND_RESOURCES_DIR) + "/dtmf-1.caf");
    player->start(0);
    settle(rig.rt, *rig.queue);
    EXPECT_EQ(rig.audio->counters().speakerRequestCount, 1);
    settle(rig.rt, *rig.queue, 200ms);  // the tone is 145 ms long
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(rig.audio->counters().speakerRequestCount, 0);
    player->stop();
    settle(rig.rt, *rig.queue, 1s);
    EXPECT_EQ(completions, 1);
}

TEST(SoundPlayer, AVibrateOnceSoundEndsAnotherPlayersRepeatedVibration) {
    Rig rig;
    const auto ring = SoundPlayer::play(rig.env, std::string("new-ring-outbound"), false, true, true, false);
    settle(rig.rt, *rig.queue);
    EXPECT_EQ(SoundPlayer::vibrationRepeatsLeft(), SoundPlayer::kLoopVibrations);
    SoundPlayer::play(rig.env, std::string("end-call"), false, true, false, false);
    settle(rig.rt, *rig.queue);
    EXPECT_EQ(SoundPlayer::vibrationRepeatsLeft(), 1);
    settle(rig.rt, *rig.queue, 3s);
    EXPECT_EQ(rig.vibration.vibrations(), 3);  // the ring's, the tone's, and one more
    ring->stop();
    settle(rig.rt, *rig.queue);
}

// An interruption pauses a playing ring and ends its repeated vibration for good; when it ends
// the ring plays on, and its requests stayed taken throughout.
TEST(SoundPlayer, AnInterruptionPausesTheSoundAndEndsItsVibration) {
    Rig rig;
    const auto ring = SoundPlayer::play(rig.env, std::string("new-ring-outbound"), true, true, true, false);
    settle(rig.rt, *rig.queue);
    rig.session.postInterruption(platform::kAudioSessionInterruptionBegan);
    settle(rig.rt, *rig.queue, 2s);
    EXPECT_EQ(SoundPlayer::vibrationRepeatsLeft(), 0);
    EXPECT_EQ(rig.vibration.vibrations(), 1);
    EXPECT_EQ(rig.audio->counters().mixingDisableRequestCount, 1);
    rig.session.postInterruption(platform::kAudioSessionInterruptionEnded);
    settle(rig.rt, *rig.queue, 2s);
    EXPECT_EQ(rig.vibration.vibrations(), 1);
    ring->stop();  // only a playing sound gives its requests back when stopped: it played again
    settle(rig.rt, *rig.queue);
    EXPECT_EQ(rig.audio->counters().mixingDisableRequestCount, 0);
}

TEST(SoundPlayer, AFileThatCannotBePlayedCompletesWithoutRequests) {
    Rig rig;
    const platform::testing::TemporaryFolder folder;
    const auto& dir = folder.path();
    std::ofstream(dir / "broken.caf") << "not a sound";
    auto env = rig.env;
    env.resourcesPath = dir.string();
    const auto player = SoundPlayer::play(env, std::string("broken"), true, false, false, false);
    ASSERT_TRUE(player);
    settle(rig.rt, *rig.queue);
    EXPECT_EQ(rig.calls(), Calls{});
    EXPECT_EQ(SoundPlayer::activePlayerCount(), 0u);
}

}  // namespace
}  // namespace qv
