/*
 * Encodes by arithmetic and decodes by table. An encoder shifts the sample into a smaller
 * magnitude domain, finds its segment, and packs the segment number and four step bits into a byte
 * whose XOR mask also carries the sign. The tables are built at compile time from the slow
 * decoders and serve both the single-sample and the block functions.
 */
#include "platform/audio/G711.h"

#include <array>

namespace qv::platform::g711 {
namespace {

// Segment ends of the 13-bit (A-law) and 14-bit (mu-law) magnitudes.
constexpr int kSegmentEndsALaw[8] = {0x1F, 0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF};
constexpr int kSegmentEndsULaw[8] = {0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF, 0x1FFF};
// 33 here. Adding it makes each segment start at a power of two, so the segment follows from the
// highest set bit.
constexpr int kULawBias = 0x84 >> 2;  // in the 14-bit domain
constexpr int kULawClip = 8159;

// Gives 8 when the value lies above the last end; the encoders turn that into the largest code.
int segmentOf(int value, const int (&ends)[8]) {
    for (int i = 0; i < 8; ++i) {
        if (value <= ends[i]) return i;
    }
    return 8;
}

// Code 0x00 inverts to 0xFF: (15 << 3) + 132 is 252, shifted by 7 is 32256, and removing the bias
// gives -32124.
constexpr int16_t decodeULawSlow(uint8_t code) {
    const int u = ~code & 0xFF;
    int t = ((u & 0x0F) << 3) + 0x84;
    t <<= (u & 0x70) >> 4;
    return static_cast<int16_t>((u & 0x80) ? (0x84 - t) : (t - 0x84));
}

constexpr int16_t decodeALawSlow(uint8_t code) {
    const int a = code ^ 0x55;
    int t = (a & 0x0F) << 4;
    const int segment = (a & 0x70) >> 4;
    if (segment == 0) {
        // Half of the 16-wide step, so the result is the middle of the interval; 0x108 below adds
        // the implied leading bit as well.
        t += 8;
    } else {
        t += 0x108;
        t <<= segment - 1;
    }
    return static_cast<int16_t>((a & 0x80) ? t : -t);
}

template <int16_t (*Decode)(uint8_t)>
constexpr std::array<int16_t, 256> makeTable() {
    std::array<int16_t, 256> table{};
    for (int i = 0; i < 256; ++i) table[static_cast<std::size_t>(i)] = Decode(static_cast<uint8_t>(i));
    return table;
}

constexpr auto kULawTable = makeTable<decodeULawSlow>();
constexpr auto kALawTable = makeTable<decodeALawSlow>();

}  // namespace

uint8_t linearToULaw(int16_t sample) {
    int value = sample >> 2;  // 14-bit magnitude domain
    int mask = 0xFF;
    if (value < 0) {
        value = -value;
        mask = 0x7F;
    }
    // Full scale clips to 8159, and the bias makes it 8192, one past the last segment end, hence
    // the branch for segment 8.
    if (value > kULawClip) value = kULawClip;
    value += kULawBias;
    const int segment = segmentOf(value, kSegmentEndsULaw);
    if (segment >= 8) return static_cast<uint8_t>(0x7F ^ mask);
    // Sample 1000: 250 + 33 = 283, segment 3, step (283 >> 4) & 15 = 1, so 0x31 ^ 0xFF gives 0xCE.
    const int code = (segment << 4) | ((value >> (segment + 1)) & 0x0F);
    return static_cast<uint8_t>(code ^ mask);
}

int16_t uLawToLinear(uint8_t code) { return kULawTable[code]; }

uint8_t linearToALaw(int16_t sample) {
    int value = sample >> 3;  // 13-bit magnitude domain
    int mask = 0xD5;
    if (value < 0) {
        // The extra 1 maps -1 to magnitude 0 and -32768 to 4095, which still fits the last
        // segment.
        value = -value - 1;
        mask = 0x55;
    }
    const int segment = segmentOf(value, kSegmentEndsALaw);
    if (segment >= 8) return static_cast<uint8_t>(0x7F ^ mask);
    int code = segment << 4;
    // Segments 0 and 1 have the same step width, so both shift by 1.
    code |= segment < 2 ? (value >> 1) & 0x0F : (value >> segment) & 0x0F;
    return static_cast<uint8_t>(code ^ mask);
}

int16_t aLawToLinear(uint8_t code) { return kALawTable[code]; }

void encodeULaw(const int16_t* samples, std::size_t count, uint8_t* out) {
    for (std::size_t i = 0; i < count; ++i) out[i] = linearToULaw(samples[i]);
}
void decodeULaw(const uint8_t* codes, std::size_t count, int16_t* out) {
    for (std::size_t i = 0; i < count; ++i) out[i] = kULawTable[codes[i]];
}
void encodeALaw(const int16_t* samples, std::size_t count, uint8_t* out) {
    for (std::size_t i = 0; i < count; ++i) out[i] = linearToALaw(samples[i]);
}
void decodeALaw(const uint8_t* codes, std::size_t count, int16_t* out) {
    for (std::size_t i = 0; i < count; ++i) out[i] = kALawTable[codes[i]];
}

}  // namespace qv::platform::g711
