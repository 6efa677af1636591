#include "platform/audio/AudioPlayer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "platform/audio/AudioSession.h"
#include "platform/audio/Mp3File.h"
#include "platform/audio/WavFile.h"
#include "platform/testing/TestRuntime.h"

namespace qv::platform {
namespace {

using namespace std::chrono_literals;

// Two seconds of a 440 Hz tone, mono at 8 kHz, encoded once with lame at 8 kbit/s: 30 frames of
// 576 samples, 2.16 s with the encoder's delay and padding (frames this small carry no gapless
// header to trim them).
Bytes fixtureMp3() {
    std::ifstream in(std::string(QV_TESTDATA_DIR) + "/voicemail-2s.mp3", std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

Bytes wavOf(uint32_t rate, uint16_t channels, std::size_t frames) {
    WavAudio audio{rate, channels, std::vector<int16_t>(frames * channels, 100)};
    return encodeWav(audio);
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes withId3Tag(const Bytes& body, uint32_t declaredSize) {
    Bytes file = {'I', 'D', '3', 4, 0, 0};
    for (int shift = 21; shift >= 0; shift -= 7) file.push_back(static_cast<uint8_t>((declaredSize >> shift) & 0x7F));
    file.insert(file.end(), declaredSize <= 64 ? declaredSize : 0, 0);
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

class Finished : public AudioPlayer::Delegate {
public:
    void audioPlayerDidFinishPlaying(AudioPlayer&, bool successfully) override { finished += successfully ? 1 : 0; }
    void audioPlayerDecodeErrorDidOccur(AudioPlayer&) override {}
    int finished = 0;
};

TEST(AudioPlayer, ReadsMp3AndWavAndRefusesOtherBytes) {
    const Bytes mp3 = fixtureMp3();
    ASSERT_GT(mp3.size(), 1000u);
    Bytes truncatedMp3(mp3.begin(), mp3.begin() + static_cast<std::ptrdiff_t>(mp3.size() / 2));
    Bytes brokenSync = mp3;
    brokenSync[1] = 0x00;  // no frame header where the stream should begin

    struct Case {
        const char* name;
        Bytes file;
        std::optional<double> seconds;  // none: no player
        uint32_t channels;
    };
    const Case cases[] = {
        {"mp3", mp3, 2.16, 1},
        {"mp3 behind an ID3 tag", withId3Tag(mp3, 20), 2.16, 1},
        {"mp3 cut in half plays what is there", truncatedMp3, 1.08, 1},
        {"wav", wavOf(16000, 2, 8000), 0.5, 2},
        {"empty", {}, std::nullopt, 0},
        {"text", text("Not audio at all, just words."), std::nullopt, 0},
        {"frame sync lost", brokenSync, std::nullopt, 0},
        {"ID3 tag longer than the file", withId3Tag({}, 1000), std::nullopt, 0},
        {"ID3 tag and nothing after it", withId3Tag({}, 20), std::nullopt, 0},
        {"ID3 tag then text", withId3Tag(text("hello there, no frames"), 4), std::nullopt, 0},
    };
    testing::TestRuntime rt;
    for (const auto& c : cases) {
        const auto player = AudioPlayer::create(c.file, rt.runtime);
        if (!c.seconds) {
            EXPECT_EQ(player, nullptr) << c.name;
            continue;
        }
        ASSERT_NE(player, nullptr) << c.name;
        // A cut stream ends on a frame boundary (72 ms at this rate).
        EXPECT_NEAR(player->duration(), *c.seconds, 0.08) << c.name;
        EXPECT_EQ(readSoundClip(c.file)->channels, c.channels) << c.name;
    }
    EXPECT_EQ(readMp3(mp3)->frames, 30u * 576u);
}

TEST(AudioPlayer, PositionMovesWithTheClockAndStopsWhenPaused) {
    testing::TestRuntime rt;
    auto player = AudioPlayer::create(fixtureMp3(), rt.runtime);
    ASSERT_NE(player, nullptr);
    auto delegate = std::make_shared<Finished>();
    player->setDelegate(delegate);
    EXPECT_TRUE(player->prepareToPlay());

    ASSERT_TRUE(player->play());
    rt.advanceBy(1200ms);
    EXPECT_NEAR(player->currentTime(), 1.2, 1e-6);
    player->pause();
    rt.advanceBy(5s);
    EXPECT_NEAR(player->currentTime(), 1.2, 1e-6);
    EXPECT_EQ(delegate->finished, 0);  // a paused clip does not end

    // Seeking back and playing goes on from there and ends after the rest of the clip.
    player->setCurrentTime(0.5);
    ASSERT_TRUE(player->play());
    rt.advanceBy(1400ms);
    EXPECT_NEAR(player->currentTime(), 1.9, 1e-6);
    EXPECT_EQ(delegate->finished, 0);
    rt.advanceBy(260ms);
    EXPECT_EQ(delegate->finished, 1);
    EXPECT_FALSE(player->isPlaying());
    EXPECT_EQ(player->currentTime(), 0);

    // Seeking while playing moves the end too; positions outside the clip are clamped.
    ASSERT_TRUE(player->play());
    player->setCurrentTime(1.5);
    rt.advanceBy(659ms);
    EXPECT_EQ(delegate->finished, 1);
    rt.advanceBy(1ms);
    EXPECT_EQ(delegate->finished, 2);
    for (double wild : {-3.0, 99.0, std::nan("")}) {
        player->setCurrentTime(wild);
        EXPECT_GE(player->currentTime(), 0) << wild;
        EXPECT_LE(player->currentTime(), player->duration()) << wild;
    }
}

// Played through a session, the players leave there what a person would have heard: a clip
// played once to its end, a looping one until it is stopped, a pause; a player with no session
// records nothing.
TEST(AudioPlayer, APlayerRecordsWhatItPlaysOnTheSessionItPlaysThrough) {
    using Event = AudioSession::Playback::Event;
    testing::TestRuntime rt;
    AudioSession session(rt.center);
    auto once = AudioPlayer::create(wavOf(8000, 1, 8000), rt.runtime);  // one second
    auto ring = AudioPlayer::create(wavOf(8000, 1, 4000), rt.runtime);
    auto silent = AudioPlayer::create(wavOf(8000, 1, 4000), rt.runtime);
    ASSERT_TRUE(once && ring && silent);
    once->playThrough(session, "tone.caf");
    ring->playThrough(session, "ring.caf");
    ring->setNumberOfLoops(-1);

    ASSERT_TRUE(once->play());
    ASSERT_TRUE(ring->play());
    ASSERT_TRUE(silent->play());
    EXPECT_EQ(session.soundsPlaying(), (std::vector<std::string>{"tone.caf", "ring.caf"}));
    rt.advanceBy(1500ms);  // the tone ended, the ring goes on
    EXPECT_EQ(session.soundsPlaying(), std::vector<std::string>{"ring.caf"});
    ring->pause();
    EXPECT_TRUE(session.soundsPlaying().empty());
    ASSERT_TRUE(ring->play());
    ring->stop();
    ring->stop();  // not playing: nothing more to record
    EXPECT_TRUE(session.soundsPlaying().empty());

    std::vector<std::string> record;
    for (const auto& p : session.playbacks()) {
        const char* names[] = {"start", "pause", "stop", "end"};
        record.push_back(p.sound + " " + names[static_cast<int>(p.event)] + (p.event == Event::start ? " " + std::to_string(p.loops) : ""));
    }
    EXPECT_EQ(record, (std::vector<std::string>{"tone.caf start 0", "ring.caf start -1", "tone.caf end", "ring.caf pause", "ring.caf start -1",
                                                "ring.caf stop"}));
    const auto playbacks = session.playbacks();
    EXPECT_EQ(playbacks[2].at - playbacks[0].at, 1s);  // on the clock
}

}  // namespace
}  // namespace qv::platform
