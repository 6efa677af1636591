/*
 * Builds the tone each telephone key plays, as two summed sine waves from the key's row and column
 * frequency. The clips are rendered together on first request and then handed out by reference.
 */
#include "media/rtp/RTPDtmfTones.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace qv {

DtmfPair dtmfFrequencies(uint8_t code) {
    constexpr double kRows[] = {697, 770, 852, 941};
    constexpr double kColumns[] = {1209, 1336, 1477};
    if (code == 0) return {941, 1336};
    if (code == 10) return {941, 1209};
    if (code == 11) return {941, 1477};
    if (code > 11) return {0, 0};
    // Keys 1 to 9 fill the grid row by row: code 6 gives 5 / 3 = row 1 (770 Hz) and 5 % 3 = column
    // 2 (1477 Hz).
    return {kRows[(code - 1) / 3], kColumns[(code - 1) % 3]};
}

const std::vector<int16_t>& dtmfToneClip(uint8_t code) {
    static const std::array<std::vector<int16_t>, 12> clips = [] {
        std::array<std::vector<int16_t>, 12> made;
        for (uint8_t c = 0; c < 12; ++c) {
            const DtmfPair pair = dtmfFrequencies(c);
            const std::size_t length = c == 0 ? 1367 : 1158;
            auto& clip = made[c];
            clip.resize(length);
            for (std::size_t i = 0; i < length; ++i) {
                // A 4 ms ramp at both ends keeps the tone free of clicks.
                const double edge = std::min({1.0, static_cast<double>(i) / 32.0, static_cast<double>(length - 1 - i) / 32.0});
                const double t = static_cast<double>(i) / 8000.0;
                const double v = 8000.0 * (std::sin(2 * M_PI * pair.low * t) + std::sin(2 * M_PI * pair.high * t));
                clip[i] = static_cast<int16_t>(std::lround(v * edge));
            }
        }
        return made;
    }();
    static const std::vector<int16_t> none;
    // A code above 11 gets a shared empty clip, so the returned reference is valid for any input.
    return code < 12 ? clips[code] : none;
}

}  // namespace qv
