/*
 * Wraps a one-channel speexdsp state that the object owns; a null state marks an invalid
 * resampler, which consumes and produces nothing. The one-shot conversion runs a temporary
 * instance over a zero-padded copy and trims the result to the length the rates call for.
 */
#include "platform/audio/Resampler.h"

#include <speex/speex_resampler.h>

namespace qv::platform {

Resampler::Resampler(uint32_t inputRate, uint32_t outputRate, int quality) {
    int error = 0;
    if (inputRate > 0 && outputRate > 0) state_ = speex_resampler_init(1, inputRate, outputRate, quality, &error);
    if (error != RESAMPLER_ERR_SUCCESS && state_) {
        speex_resampler_destroy(state_);
        state_ = nullptr;
    }
    // Drops the filter's leading delay so that output lines up with input; this must precede the
    // first process call.
    if (state_) speex_resampler_skip_zeros(state_);
}

Resampler::~Resampler() {
    if (state_) speex_resampler_destroy(state_);
}

void Resampler::process(const int16_t* input, uint32_t& inputCount, int16_t* output, uint32_t& outputCapacity) {
    if (!state_) {
        inputCount = 0;
        outputCapacity = 0;
        return;
    }
    spx_uint32_t in = inputCount;
    spx_uint32_t out = outputCapacity;
    speex_resampler_process_int(state_, 0, input, &in, output, &out);
    inputCount = in;
    outputCapacity = out;
}

std::vector<int16_t> Resampler::convert(const std::vector<int16_t>& input, uint32_t inputRate, uint32_t outputRate) {
    if (inputRate == outputRate) return input;
    Resampler resampler(inputRate, outputRate);
    // Also keeps a zero input rate from reaching the division below.
    if (!resampler.isValid()) return {};
    // Multiplied in 64 bits to avoid overflow: 16000 samples from 16000 to 8000 Hz give 8000.
    const auto expected = static_cast<std::size_t>(static_cast<uint64_t>(input.size()) * outputRate / inputRate);
    std::vector<int16_t> output(expected + 64);
    // Trailing zeros push the filter's delayed tail out.
    std::vector<int16_t> padded(input);
    // Adds 20 ms, 320 zeros at 16 kHz; the output they cause beyond the expected length is cut off
    // below.
    padded.resize(input.size() + inputRate / 50, 0);
    uint32_t in = static_cast<uint32_t>(padded.size());
    uint32_t out = static_cast<uint32_t>(output.size());
    resampler.process(padded.data(), in, output.data(), out);
    output.resize(out < expected ? out : expected);
    return output;
}

}  // namespace qv::platform
