#include "media/audio/WavHeader.h"

#include "platform/audio/WavFile.h"

namespace qv {

void appendUInt32LE(Bytes& data, int32_t value) {
    const auto v = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) data.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void appendUInt8(Bytes& data, uint8_t value) { data.push_back(value); }

Bytes wavHeader(int32_t dataLength) {
    Bytes header;
    header.reserve(44);
    for (char c : {'R', 'I', 'F', 'F'}) appendUInt8(header, static_cast<uint8_t>(c));
    appendUInt32LE(header, dataLength + 36);
    for (char c : {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '}) appendUInt8(header, static_cast<uint8_t>(c));
    for (uint8_t b : {0x10, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00}) appendUInt8(header, b);
    appendUInt32LE(header, 8000);
    appendUInt32LE(header, 16000);
    for (uint8_t b : {0x02, 0x00, 0x10, 0x00}) appendUInt8(header, b);
    for (char c : {'d', 'a', 't', 'a'}) appendUInt8(header, static_cast<uint8_t>(c));
    appendUInt32LE(header, dataLength);
    return header;
}

Bytes wavWithNewHeader(const Bytes& recorded) {
    constexpr std::size_t kCanonicalHeader = 44;
    constexpr std::size_t kMaxSamples = 2147483603;  // so that L + 44 fits a signed 32-bit size
    // No more than a header: nothing to put behind a new one (a WAVE file's too).
    if (recorded.size() <= kCanonicalHeader) return recorded;
    std::size_t offset = kCanonicalHeader;
    std::size_t length = recorded.size() - kCanonicalHeader;
    if (const auto chunk = platform::findWavData(recorded)) {
        // Every recorded byte is kept, an odd last one too: the rewrite changes the header only.
        offset = chunk->offset;
        length = chunk->bytes;
    }
    if (length > kMaxSamples) length = kMaxSamples;
    Bytes out = wavHeader(static_cast<int32_t>(length));
    out.insert(out.end(), recorded.begin() + static_cast<std::ptrdiff_t>(offset),
               recorded.begin() + static_cast<std::ptrdiff_t>(offset + length));
    return out;
}

}  // namespace qv
