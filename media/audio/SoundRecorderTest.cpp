/*
 * Tests the WAV header rewrite on plain byte vectors and the recorder on virtual time. The
 * recorder tests share a Rig, which joins a test runtime, an audio session, a manager and a
 * recorder fed with fixed samples. Time moves through settle(), after which the tests read the
 * completion count, the session category and the manager's request counters. Those counters show
 * whether each request taken was given back exactly once.
 */
#include <filesystem>

#include <gtest/gtest.h>

#include "media/audio/AudioTestSupport.h"
#include "media/audio/SoundRecorder.h"
#include "media/audio/WavHeader.h"
#include "media/rtp/RTPStreamTestSupport.h"
#include "platform/AtomicFile.h"
#include "platform/SerialQueue.h"
#include "platform/testing/TemporaryFolder.h"
#include "platform/testing/TestRuntime.h"

namespace qv {
namespace {

using testing::settle;

using namespace std::chrono_literals;

// Members are built in this order and destroyed in reverse, so the recorder goes before the
// manager, session and runtime it was made with. The completion captures this, so a Rig has to
// stay where it was built.
struct Rig {
    platform::testing::TestRuntime rt;
    platform::AudioSession session{rt.center};
    std::shared_ptr<platform::SerialQueue> queue = std::make_shared<platform::SerialQueue>(AudioManager::kQueueName);
    std::shared_ptr<AudioManager> audio = AudioManager::create({rt.runtime, session, queue, nullptr, nullptr});
    platform::testing::TemporaryFolder folder;
    std::string path = (folder / "greeting.wav").string();
    int completions = 0;
    // At 8000 samples a second this is ten seconds of one constant value, which makes the recorded
    // bytes predictable.
    std::vector<int16_t> microphone = std::vector<int16_t>(80000, 1234);
    std::shared_ptr<SoundRecorder> recorder;

    Rig() {
        std::string error;
        recorder = SoundRecorder::create(rt.runtime, audio, path, [this] { ++completions; }, &error, microphone);
        settle(rt, *queue);
        // Drops the session calls made during set-up, so that a test starts from an empty list.
        session.clearCalls();
    }
};

// Golden bytes of the header for four sample bytes, from the layout: "RIFF", 40, "WAVEfmt ",
// 16, 1, 1, 8000, 16000, 2, 16, "data", 4 (little-endian).
TEST(WavHeader, WritesTheCanonicalHeader) {
    const Bytes expected{'R', 'I', 'F', 'F', 40, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 0x10, 0, 0, 0, 1, 0, 1, 0,
                         0x40, 0x1F, 0, 0, 0x80, 0x3E, 0, 0, 2, 0, 0x10, 0, 'd', 'a', 't', 'a', 4, 0, 0, 0};
    EXPECT_EQ(wavHeader(4), expected);
    // Twenty seconds of sound make the lengths span three bytes, which checks the byte order:
    // 320000 is 0x0004E200, stored as 00 E2 04 00.
    const Bytes twenty = wavHeader(20 * 8000 * 2);
    EXPECT_EQ(Bytes(twenty.begin() + 4, twenty.begin() + 8), (Bytes{0x24, 0xE2, 0x04, 0x00}));  // 320036
    EXPECT_EQ(Bytes(twenty.begin() + 40, twenty.end()), (Bytes{0x00, 0xE2, 0x04, 0x00}));    // 320000
}

// Goes through both ways of finding the samples, by the data chunk or by skipping 44 bytes, and
// the sizes on either side of the 44-byte limit.
TEST(WavHeader, RewritesWhatFollowsTheHeaderOrTheDataChunk) {
    const Bytes fortyFour(44, 7);
    EXPECT_EQ(wavWithNewHeader(fortyFour), fortyFour);
    // A WAVE file of no more than a header comes back as it is too, even when its data chunk
    // claims bytes it does not have.
    Bytes claims = wavHeader(0);
    // The size field now reads 4 + 6 * 65536 = 393220 bytes, with none behind it. The length check
    // returns the input before any chunk is looked for.
    claims[40] = 4;
    claims[42] = 6;
    EXPECT_EQ(wavWithNewHeader(claims), claims);
    const Bytes shortWave(claims.begin(), claims.begin() + 40);
    EXPECT_EQ(wavWithNewHeader(shortWave), shortWave);
    // Bytes that are all 7 hold no WAVE chunks, so the first 44 are taken as a header and one
    // sample byte is left. The new sizes are then 1 + 36 = 37 and 1.
    const Bytes fortyFive(45, 7);
    const Bytes rewritten = wavWithNewHeader(fortyFive);
    ASSERT_EQ(rewritten.size(), 45u);
    EXPECT_EQ(rewritten[4], 37);
    EXPECT_EQ(rewritten[40], 1);
    EXPECT_EQ(rewritten[44], 7);
    // A recorder's own 45-byte file (its header and one byte) keeps that byte.
    Bytes oneByte = wavHeader(1);
    oneByte.push_back(9);
    const Bytes kept = wavWithNewHeader(oneByte);
    ASSERT_EQ(kept.size(), 45u);
    EXPECT_EQ(kept[40], 1);
    EXPECT_EQ(kept[44], 9);
    // A recorder's file pads its header to 4096 bytes: the samples are the data chunk's, not
    // the filler behind byte 44.
    Bytes padded = wavHeader(0);
    // Cutting at 36 keeps the RIFF and format parts and drops the data chunk's eight-byte head. A
    // filler chunk of 16 bytes follows, then the real data chunk, whose samples start at byte 60
    // of 64. Skipping just 44 bytes would return 20 bytes instead of these 4.
    padded.resize(36);
    padded.insert(padded.end(), {'F', 'L', 'L', 'R', 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 'd', 'a', 't', 'a', 4, 0, 0, 0, 1, 2, 3, 4});
    const Bytes fixed = wavWithNewHeader(padded);
    EXPECT_EQ(fixed.size(), 48u);
    EXPECT_EQ(Bytes(fixed.begin() + 44, fixed.end()), (Bytes{1, 2, 3, 4}));
}

TEST(SoundRecorder, RecordsForItsDurationHoldingTheRecordOnlySession) {
    Rig rig;
    ASSERT_TRUE(rig.recorder->record(2.0));
    EXPECT_TRUE(rig.recorder->isRecordInProgress());
    // Read without settling first, so the record category has to be in force by the time record()
    // returns.
    EXPECT_EQ(rig.session.category(), platform::AudioSessionCategory::record);
    EXPECT_EQ(rig.audio->counters().recordCategoryRequestCount, 1);
    EXPECT_EQ(rig.audio->counters().mixingDisableRequestCount, 1);
    settle(rig.rt, *rig.queue, 2s);
    EXPECT_FALSE(rig.recorder->isRecordInProgress());
    EXPECT_EQ(rig.completions, 1);
    EXPECT_EQ(rig.audio->counters().mixingDisableRequestCount, 0);
    EXPECT_EQ(rig.session.category(), platform::AudioSessionCategory::ambient);
    const auto file = platform::AtomicFile::read(rig.path, 1 << 20);
    ASSERT_TRUE(file);
    // Two seconds at 8000 samples of two bytes give 32000 bytes behind the platform's own header,
    // which the rewrite swaps for the 44-byte one.
    EXPECT_EQ(file->size(), platform::AudioRecorder::kHeaderSize + 32000u);
    const Bytes greeting = wavWithNewHeader(*file);
    ASSERT_EQ(greeting.size(), 44u + 32000u);
    // 1234 is 0x04D2, so the low byte D2 comes first and 04 second.
    EXPECT_EQ(greeting[44], 1234 & 0xFF);
    EXPECT_EQ(greeting[45], 1234 >> 8);
}

// Stopping gives the requests back and completes; the platform's late report of the same end
// neither gives them back again nor completes again.
TEST(SoundRecorder, AStoppedRecordingEndsOnceThoughReportedTwice) {
    Rig rig;
    rig.audio->requestMixingDisable();  // another user's request must survive
    settle(rig.rt, *rig.queue);
    ASSERT_TRUE(rig.recorder->record(20.0));
    settle(rig.rt, *rig.queue, 1s);
    rig.recorder->stop();
    EXPECT_EQ(rig.completions, 1);
    settle(rig.rt, *rig.queue, 1s);  // the late end report
    EXPECT_EQ(rig.completions, 1);
    // Just the other user's request is left; giving the recorder's back twice would have brought
    // the count to 0.
    EXPECT_EQ(rig.audio->counters().mixingDisableRequestCount, 1);
    rig.recorder->stop();
    EXPECT_EQ(rig.completions, 1);
}

TEST(SoundRecorder, ACallStopsTheRecording) {
    Rig rig;
    // A call with no recording under way must not reach the completion, which the early return in
    // stop() ensures.
    rig.rt.center.post(SoundRecorder::kCallIncomingNotification);
    settle(rig.rt, *rig.queue);
    EXPECT_EQ(rig.completions, 0);
    ASSERT_TRUE(rig.recorder->record(20.0));
    rig.rt.center.post(SoundRecorder::kCallOutgoingNotification);
    settle(rig.rt, *rig.queue);
    EXPECT_FALSE(rig.recorder->isRecordInProgress());
    EXPECT_EQ(rig.completions, 1);
    EXPECT_EQ(rig.audio->counters().recordCategoryRequestCount, 0);
}

TEST(SoundRecorder, AnInterruptionPausesAndResumesOnlyWhileRecording) {
    Rig rig;
    ASSERT_TRUE(rig.recorder->record(2.0));
    rig.session.postInterruption(platform::kAudioSessionInterruptionBegan);
    settle(rig.rt, *rig.queue);
    // The platform recorder is paused here, yet isRecordInProgress() would still be true; that is
    // what lets the later notification resume it.
    EXPECT_FALSE(rig.recorder->recorder().isRecording());
    settle(rig.rt, *rig.queue, 5s);  // paused time does not count
    EXPECT_EQ(rig.completions, 0);
    rig.session.postInterruption(platform::kAudioSessionInterruptionEnded);
    settle(rig.rt, *rig.queue);
    EXPECT_TRUE(rig.recorder->recorder().isRecording());
    settle(rig.rt, *rig.queue, 2s);
    EXPECT_EQ(rig.completions, 1);
    // The same notification after the recording has ended must not start the recorder again.
    rig.session.postInterruption(platform::kAudioSessionInterruptionEnded);
    settle(rig.rt, *rig.queue);
    EXPECT_FALSE(rig.recorder->recorder().isRecording());
}

TEST(SoundRecorder, ARecordingThatDoesNotStartGivesItsRequestsBackAtOnce) {
    Rig rig;
    rig.audio->requestMixingDisable();
    settle(rig.rt, *rig.queue);
    // The refusal makes recordForDuration() fail after the requests were taken, which is the path
    // that returns them without a completion.
    rig.recorder->recorder().setRefusesToRecord(true);
    EXPECT_FALSE(rig.recorder->record(2.0));
    EXPECT_EQ(rig.audio->counters().recordCategoryRequestCount, 0);
    EXPECT_EQ(rig.audio->counters().mixingDisableRequestCount, 1);
    // Waits longer than the two seconds asked for, so a completion arriving late would be counted.
    settle(rig.rt, *rig.queue, 3s);
    EXPECT_EQ(rig.completions, 0);
    std::string error;
    // Settings other than the recorder's own mono ones reach the platform here, to show that a
    // failed creation fills in the error text.
    platform::AudioRecorder::Settings stereo;
    stereo.channels = 2;
    EXPECT_FALSE(platform::AudioRecorder::create(rig.path, stereo, rig.rt.clock, {}, &error));
    EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace qv
