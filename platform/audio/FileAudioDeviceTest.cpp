/*
 * Drives the device through its public calls and checks the samples that cross it in both
 * directions. The client passes itself as context to both callbacks, stores the microphone frames
 * it receives and renders a rising counter, so a lost or repeated sample shows up in the numbers.
 * Some tests step the device by hand with runCycle; others start it on a virtual clock or on its
 * own thread. Formats and callbacks are set before initialize, because the format setters refuse
 * afterwards and the callback setters refuse once the unit runs.
 */
#include <chrono>
#include <filesystem>
#include <future>
#include <numeric>

#include <gtest/gtest.h>

#include "platform/audio/FileAudioDevice.h"
#include "platform/audio/WavFile.h"
#include "platform/testing/TemporaryFolder.h"
#include "platform/testing/TestRuntime.h"

namespace qv::platform {
namespace {

using namespace std::chrono_literals;

// A layout that isSupportedFormat accepts at a positive rate, so a test can spoil one field and
// know which one caused the refusal.
AudioStreamDescription pcm(double rate) {
    return {rate, kAudioFormatLinearPCM, kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked, 2, 1, 2, 1, 16, 0};
}

// A client that records what the microphone gave and renders a counter.
struct Client {
    FileAudioDevice* device = nullptr;
    std::vector<int16_t> captured;
    int16_t next = 1;
    // Lets the test thread sleep until the fifth render instead of polling a counter that the I/O
    // thread writes.
    std::promise<void> fifth;
    int renders = 0;

    static void onInput(void* context, uint32_t frames) {
        auto* self = static_cast<Client*>(context);
        std::vector<int16_t> buffer(frames);
        AudioBuffer audio{1, frames * 2, reinterpret_cast<uint8_t*>(buffer.data())};
        // The frames must be taken here, since renderInput works only during the callback. A
        // refusal adds nothing and shows up as a captured size that is too short.
        if (self->device->renderInput(audio, frames)) self->captured.insert(self->captured.end(), buffer.begin(), buffer.end());
    }
    static void onRender(void* context, AudioBuffer& out, bool& silence) {
        auto* self = static_cast<Client*>(context);
        auto* samples = reinterpret_cast<int16_t*>(out.data);
        // Counts on across calls: with 160-frame periods the first holds 1 to 160 and the second
        // 161 to 320.
        for (uint32_t i = 0; i < out.dataByteSize / 2; ++i) samples[i] = self->next++;
        silence = false;
        // The test is for equality because a promise takes one value; a second set_value would
        // throw, and the device may go on rendering after the fifth period.
        if (++self->renders == 5) self->fifth.set_value();
    }

    // Returns void because the ASSERT macros need it; a failed one leaves this helper, not the
    // calling test.
    void attach(FileAudioDevice& d, double rate) {
        device = &d;
        ASSERT_TRUE(d.setEnableInputIO(true));
        ASSERT_TRUE(d.setEnableOutputIO(true));
        ASSERT_TRUE(d.setOutputStreamFormat(pcm(rate)));
        ASSERT_TRUE(d.setInputStreamFormat(pcm(rate)));
        ASSERT_TRUE(d.setInputCallback(&Client::onInput, this));
        ASSERT_TRUE(d.setRenderCallback(&Client::onRender, this));
    }
};

// At 8000 Hz a 20 ms period is 160 frames, so two cycles ask for 320 frames of a 250-frame clip:
// indexes 0 to 249 hold 1 to 250 and the other 70 are silence.
TEST(FileAudioDevice, PlaysTheClipToTheMicrophoneAndKeepsWhatIsRendered) {
    FileAudioDevice::Config config;
    config.capture.resize(250);
    std::iota(config.capture.begin(), config.capture.end(), int16_t{1});
    FileAudioDevice device(config);
    Client client;
    client.attach(device, 8000);
    ASSERT_TRUE(device.initialize());
    EXPECT_EQ(device.periodFrames(), 160u);
    device.runCycle();
    device.runCycle();
    ASSERT_EQ(client.captured.size(), 320u);
    EXPECT_EQ(client.captured[0], 1);
    EXPECT_EQ(client.captured[249], 250);
    EXPECT_EQ(client.captured[250], 0);  // silence after the clip
    const auto rendered = device.renderedSamples();
    ASSERT_EQ(rendered.size(), 320u);
    EXPECT_EQ(rendered[319], 320);
    // The buffer is large enough, 160 frames of 2 bytes being 320, so the refusal comes from the
    // call being made outside the input callback.
    AudioBuffer outside{1, 320, reinterpret_cast<uint8_t*>(client.captured.data())};
    EXPECT_FALSE(device.renderInput(outside, 160));  // only inside a capture
}

TEST(FileAudioDevice, RefusesFormatsItCannotCarry) {
    FileAudioDevice device({});
    auto stereo = pcm(8000);
    stereo.channelsPerFrame = 2;
    EXPECT_FALSE(device.setOutputStreamFormat(stereo));
    // The refused format was not stored, so clientRate has no positive rate to give, and start in
    // turn fails because the unit is not initialised.
    EXPECT_FALSE(device.initialize());  // no rate known
    EXPECT_FALSE(device.start());
}

TEST(FileAudioDevice, BringsTheClipToTheClientRateAndWritesWhatWasRendered) {
    const testing::TemporaryFolder folder;
    const auto path = (folder / "file-device-render.wav").string();
    FileAudioDevice::Config config;
    config.capture.assign(16000, 1000);  // one second at 16 kHz
    config.captureRate = 16000;
    config.renderPath = path;
    {
        FileAudioDevice device(config);
        Client client;
        client.attach(device, 8000);
        ASSERT_TRUE(device.initialize());
        // 55 periods of 160 frames make 8800, which runs 800 frames past the converted clip and
        // keeps the client's counter within int16_t.
        for (int i = 0; i < 55; ++i) device.runCycle();
        ASSERT_EQ(client.captured.size(), 55u * 160u);
        // Taken from the middle of the clip, away from the filter's edges; the tolerance leaves
        // room for ripple and rounding.
        EXPECT_NEAR(client.captured[4000], 1000, 20);
        EXPECT_EQ(client.captured[8100], 0);  // one second of clip is 8000 frames here
        // Writes the WAV file, so it must come before the read below. It is not refused, because
        // runCycle was used without start.
        ASSERT_TRUE(device.uninitialize());
    }
    const auto written = readWavFile(path);
    ASSERT_TRUE(written);
    EXPECT_EQ(written->sampleRate, 8000u);
    EXPECT_EQ(written->samples.size(), 55u * 160u);
}

TEST(FileAudioDevice, RunsOnTheVirtualClock) {
    testing::TestRuntime rt;
    FileAudioDevice::Config config;
    config.pacingClock = &rt.clock;
    FileAudioDevice device(config);
    Client client;
    client.attach(device, 8000);
    ASSERT_TRUE(device.initialize());
    ASSERT_TRUE(device.start());
    rt.advanceBy(100ms);
    EXPECT_EQ(device.cycles(), 5u);
    ASSERT_TRUE(device.stop());
    rt.advanceBy(100ms);
    // The same 100 ms that gave five cycles before now gives none, which shows that stop ended the
    // pacing.
    EXPECT_EQ(device.cycles(), 5u);
}

TEST(FileAudioDevice, RunsOnItsOwnThreadInRealTime) {
    FileAudioDevice device({});
    Client client;
    client.attach(device, 8000);
    ASSERT_TRUE(device.initialize());
    // Read before start, so the measured span cannot be shorter than the time the device really
    // ran.
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(device.start());
    ASSERT_EQ(client.fifth.get_future().wait_for(5s), std::future_status::ready);
    // Five periods of 20 ms cannot come sooner than 100 ms of real time.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 95ms);
    ASSERT_TRUE(device.stop());
    const auto cycles = device.cycles();
    // At least five, not exactly: the thread may complete more periods before stop takes effect.
    EXPECT_GE(cycles, 5u);
}

}  // namespace
}  // namespace qv::platform
