/*
 * Runs each microphone frame through speexdsp's echo canceller and then its preprocessor, which
 * share state made once in the constructor.
 */
#include "platform/audio/VoiceProcessor.h"

#include <speex/speex_echo.h>
#include <speex/speex_preprocess.h>

#include <cstring>

namespace qv::platform {

VoiceProcessor::VoiceProcessor(uint32_t sampleRate, uint32_t frameSize, uint32_t tailMs) : frameSize_(frameSize) {
    // The tail is counted in samples: 16000 Hz and 200 ms give 3200.
    const auto tail = static_cast<int>(sampleRate * tailMs / 1000);
    echo_ = speex_echo_state_init(static_cast<int>(frameSize), tail);
    preprocess_ = speex_preprocess_state_init(static_cast<int>(frameSize), static_cast<int>(sampleRate));
    // If one state failed, the other stays for the destructor to free, and process() only copies.
    if (!echo_ || !preprocess_) return;
    int rate = static_cast<int>(sampleRate);
    speex_echo_ctl(echo_, SPEEX_ECHO_SET_SAMPLING_RATE, &rate);
    speex_preprocess_ctl(preprocess_, SPEEX_PREPROCESS_SET_ECHO_STATE, echo_);
    setAutomaticGainControl(false);
}

VoiceProcessor::~VoiceProcessor() {
    // The preprocessor refers to the echo state, so it goes first.
    if (preprocess_) speex_preprocess_state_destroy(preprocess_);
    if (echo_) speex_echo_state_destroy(echo_);
}

void VoiceProcessor::setAutomaticGainControl(bool enable) {
    if (!preprocess_) return;
    int on = enable ? 1 : 0;
    speex_preprocess_ctl(preprocess_, SPEEX_PREPROCESS_SET_AGC, &on);
}

void VoiceProcessor::process(const int16_t* captured, const int16_t* played, int16_t* out) {
    if (bypass_ || !isValid()) {
        std::memcpy(out, captured, frameSize_ * sizeof(int16_t));
        return;
    }
    // The canceller fills `out`, which the preprocessor then changes in place, so the order
    // matters.
    speex_echo_cancellation(echo_, captured, played, out);
    speex_preprocess_run(preprocess_, out);
}

}  // namespace qv::platform
