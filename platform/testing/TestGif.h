#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/Bytes.h"

namespace qv::platform::testing {

// Writes an animated GIF from the format: a screen with a four-colour global table (red, green,
// blue, white), then per frame a graphic control extension and the frame, its pixels coded as
// a clear code before every index (codes stay 3 bits wide; the table never grows).
struct FrameSpec {
    uint16_t left, top, width, height;
    int disposal;
    uint16_t delay;  // hundredths
    std::vector<uint8_t> indices;
    int transparent = -1;
};
inline Bytes animatedGif(uint16_t width, uint16_t height, const std::vector<FrameSpec>& frames) {
    Bytes out = {'G', 'I', 'F', '8', '9', 'a', static_cast<uint8_t>(width), static_cast<uint8_t>(width >> 8),
                 static_cast<uint8_t>(height), static_cast<uint8_t>(height >> 8), 0x81, 0x00, 0x00,
                 0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    for (const auto& f : frames) {
        const uint8_t flags = static_cast<uint8_t>((f.disposal << 2) | (f.transparent >= 0 ? 1 : 0));
        Bytes gce = {0x21, 0xF9, 0x04, flags, static_cast<uint8_t>(f.delay), static_cast<uint8_t>(f.delay >> 8),
                     static_cast<uint8_t>(f.transparent >= 0 ? f.transparent : 0), 0x00};
        out.insert(out.end(), gce.begin(), gce.end());
        Bytes descriptor = {0x2C, static_cast<uint8_t>(f.left), static_cast<uint8_t>(f.left >> 8), static_cast<uint8_t>(f.top),
                            static_cast<uint8_t>(f.top >> 8), static_cast<uint8_t>(f.width), static_cast<uint8_t>(f.width >> 8),
                            static_cast<uint8_t>(f.height), static_cast<uint8_t>(f.height >> 8), 0x00, 0x02};
        out.insert(out.end(), descriptor.begin(), descriptor.end());
        Bytes codes;
        uint32_t bits = 0;
        int count = 0;
        auto put = [&](unsigned code) {
            bits |= code << count;
            count += 3;
            while (count >= 8) {
                codes.push_back(static_cast<uint8_t>(bits));
                bits >>= 8;
                count -= 8;
            }
        };
        for (uint8_t index : f.indices) {
            put(4);
            put(index);
        }
        put(5);
        if (count > 0) codes.push_back(static_cast<uint8_t>(bits));
        for (std::size_t at = 0; at < codes.size(); at += 255) {
            const std::size_t n = std::min<std::size_t>(255, codes.size() - at);
            out.push_back(static_cast<uint8_t>(n));
            out.insert(out.end(), codes.begin() + static_cast<std::ptrdiff_t>(at), codes.begin() + static_cast<std::ptrdiff_t>(at + n));
        }
        out.push_back(0x00);
    }
    out.push_back(0x3B);
    return out;
}

}  // namespace qv::platform::testing
