#pragma once

#include <cstdint>
#include <vector>

struct SpeexEchoState_;
struct SpeexPreprocessState_;

namespace qv::platform {

// What a voice-processing unit does to the microphone on a sound card: cancels the echo of
// what the speaker played (speexdsp's echo canceller, with the played frames as reference) and,
// when asked, evens out the level (speexdsp's automatic gain control). Works on frames of a
// fixed size at one rate. One thread at a time (the audio I/O thread); allocates only when made.
class VoiceProcessor {
public:
    // `frameSize` samples per call; the echo tail covers `tailMs` milliseconds.
    VoiceProcessor(uint32_t sampleRate, uint32_t frameSize, uint32_t tailMs = 200);
    ~VoiceProcessor();
    VoiceProcessor(const VoiceProcessor&) = delete;
    VoiceProcessor& operator=(const VoiceProcessor&) = delete;

    bool isValid() const { return echo_ != nullptr && preprocess_ != nullptr; }
    void setAutomaticGainControl(bool enable);
    void setBypass(bool bypass) { bypass_ = bypass; }

    // `captured` and `played` hold `frameSize` samples each (what the microphone took and what
    // the speaker played in the same period); writes the cleaned frame into `out`.
    void process(const int16_t* captured, const int16_t* played, int16_t* out);

    uint32_t frameSize() const { return frameSize_; }

private:
    uint32_t frameSize_;
    bool bypass_ = false;
    SpeexEchoState_* echo_ = nullptr;
    SpeexPreprocessState_* preprocess_ = nullptr;
};

}  // namespace qv::platform
