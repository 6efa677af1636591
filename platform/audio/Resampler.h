#pragma once

#include <cstdint>
#include <vector>

struct SpeexResamplerState_;

namespace qv::platform {

// Converts the rate of 16-bit mono audio (speexdsp's resampler). One thread at a time;
// `process` allocates nothing.
class Resampler {
public:
    // `quality` 0-10 (speexdsp's scale; 3 is its voice default).
    Resampler(uint32_t inputRate, uint32_t outputRate, int quality = 5);
    ~Resampler();
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;

    bool isValid() const { return state_ != nullptr; }
    // Consumes up to `inputCount` samples and writes up to `outputCapacity`; both counts are
    // updated to what was consumed and produced.
    void process(const int16_t* input, uint32_t& inputCount, int16_t* output, uint32_t& outputCapacity);

    // A whole clip at once, with the filter's tail flushed.
    static std::vector<int16_t> convert(const std::vector<int16_t>& input, uint32_t inputRate, uint32_t outputRate);

private:
    SpeexResamplerState_* state_ = nullptr;
};

}  // namespace qv::platform
