#pragma once

#include <cstdint>
#include <vector>

namespace qv {

// The local key tones of the twelve telephone-event codes (0-9, 10 "*", 11 "#"): 16-bit mono
// PCM at 8000 Hz, each the standard pair of its key, 1158 samples long (key 0: 1367), peak
// about 16000. Made once on first use (do that off the audio thread); then read-only.
const std::vector<int16_t>& dtmfToneClip(uint8_t code);

// The row and column frequencies of a key, in Hz; {0, 0} for a code above 11.
struct DtmfPair {
    double low;
    double high;
};
DtmfPair dtmfFrequencies(uint8_t code);

}  // namespace qv
