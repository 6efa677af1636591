/*
 * Checks device choice and echo cancelling. The device tests name a card that is not expected to
 * exist, so opening has to fail and the factory has to fall back to the file device. The processor
 * test builds its own echo from noise with a fixed seed, so runs of one build repeat, and judges
 * the result by energy.
 */
#include <cmath>
#include <random>

#include <gtest/gtest.h>

#include "platform/audio/AlsaAudioDevice.h"
#include "platform/audio/VoiceProcessor.h"

namespace qv::platform {
namespace {

TEST(AlsaAudioDevice, GivesNoneWhenTheCardDoesNotOpen) {
    AlsaAudioDevice::Config config;
    // In ALSA's naming this is card 97, device 0.
    config.captureDevice = "hw:97,0";
    config.playbackDevice = "hw:97,0";
    EXPECT_EQ(AlsaAudioDevice::open(config), nullptr);
    EXPECT_EQ(AlsaAudioDevice::hardwarePeriodFrames(48000), 960u);
    EXPECT_EQ(AlsaAudioDevice::hardwarePeriodFrames(44100), 882u);
}

TEST(AlsaAudioDevice, TheDefaultFactoryFallsBackToTheFileDevice) {
    AlsaAudioDevice::Config missing;
    // Playback stays "default", so the fallback is expected even when capture alone cannot open.
    missing.captureDevice = "hw:97,0";
    auto device = defaultVoiceProcessingIOFactory(FileAudioDevice::Config{}, missing)();
    ASSERT_NE(device, nullptr);
    EXPECT_NE(dynamic_cast<FileAudioDevice*>(device.get()), nullptr);
}

// Sums in double because one squared sample can reach 2^30, too much for a 32-bit total.
double energy(const std::vector<int16_t>& samples, std::size_t from, std::size_t to) {
    double sum = 0;
    for (std::size_t i = from; i < to; ++i) sum += static_cast<double>(samples[i]) * samples[i];
    return sum;
}

// The speaker's sound comes back into the microphone 5 ms later at half the level; once the
// canceller has converged the microphone keeps far less of it (at least 10 dB less).
TEST(VoiceProcessor, CancelsTheEchoOfWhatWasPlayed) {
    constexpr uint32_t kFrame = 160;
    constexpr std::size_t kFrames = 300;  // 6 s at 8 kHz
    VoiceProcessor processor(8000, kFrame);
    ASSERT_TRUE(processor.isValid());
    std::mt19937 engine(7);
    std::normal_distribution<double> noise(0, 3000);
    // The 40 leading zeros make the delay: the processor's reference starts after them, so
    // captured[i] is half of reference sample i - 40, and 40 / 8000 s is 5 ms.
    std::vector<int16_t> played(kFrame * kFrames + 40, 0);
    for (std::size_t i = 40; i < played.size(); ++i) played[i] = static_cast<int16_t>(std::clamp(noise(engine), -32000.0, 32000.0));
    std::vector<int16_t> captured(kFrame * kFrames);
    for (std::size_t i = 0; i < captured.size(); ++i) captured[i] = static_cast<int16_t>(played[i] / 2);  // 40 samples late
    std::vector<int16_t> out(captured.size());
    for (std::size_t f = 0; f < kFrames; ++f) {
        processor.process(captured.data() + f * kFrame, played.data() + 40 + f * kFrame, out.data() + f * kFrame);
    }
    // Five seconds are left for converging before the measured one.
    const std::size_t lastSecond = captured.size() - 8000;
    EXPECT_LT(energy(out, lastSecond, out.size()), energy(captured, lastSecond, captured.size()) / 10);

    VoiceProcessor bypassed(8000, kFrame);
    bypassed.setBypass(true);
    bypassed.process(captured.data(), played.data(), out.data());
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + kFrame, captured.begin()));
}

}  // namespace
}  // namespace qv::platform
