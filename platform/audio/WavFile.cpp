/*
 * Turns 16-bit WAVE bytes into samples and back. Reading goes from the file's bytes to
 * findWavData, which locates and bounds the sample data, and then to parseWav, which copies the
 * samples out. Writing first cuts the samples to what the header's counts can hold and then emits
 * header and data in one buffer. Numbers are put together byte by byte, so the host's byte order
 * plays no part.
 */
#include "platform/audio/WavFile.h"

#include <algorithm>
#include <limits>

#include <cstring>

#include "platform/AtomicFile.h"

namespace qv::platform {
namespace {

uint32_t le32(const uint8_t* p) {
    // Each byte is widened before its shift, so a top byte of 0x80 or more doesn't land in the
    // sign bit of an int.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

void put32(Bytes& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void put16(Bytes& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

}  // namespace

std::optional<WavDataChunk> findWavData(const Bytes& file) {
    if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0 || std::memcmp(file.data() + 8, "WAVE", 4) != 0) {
        return std::nullopt;
    }
    bool haveFormat = false;
    WavDataChunk result;
    std::size_t pos = 12;
    // `pos` never passes the end of the file, because the check before each step bounds it, so
    // this subtraction cannot wrap.
    while (file.size() - pos >= 8) {
        const uint8_t* header = file.data() + pos;
        const std::size_t size = le32(header + 4);
        const std::size_t body = pos + 8;
        const std::size_t available = file.size() - body;
        if (std::memcmp(header, "fmt ", 4) == 0) {
            // Both the declared size and the bytes present must cover the 16 bytes read below.
            if (size < 16 || available < 16) return std::nullopt;
            const uint8_t* f = file.data() + body;
            const uint16_t format = le16(f);
            const uint16_t bits = le16(f + 14);
            // 1 is PCM; 0xFFFE (extensible) is accepted when it carries 16-bit samples.
            if ((format != 1 && format != 0xFFFE) || bits != 16) return std::nullopt;
            result.channels = le16(f + 2);
            result.sampleRate = le32(f + 4);
            if (result.channels == 0 || result.sampleRate == 0) return std::nullopt;
            haveFormat = true;
        } else if (std::memcmp(header, "data", 4) == 0) {
            // The channel count from the format is needed to round the length, so data that comes
            // first is refused.
            if (!haveFormat) return std::nullopt;
            result.offset = body;
            result.bytes = size < available ? size : available;
            // Rounds down to whole frames: 10 bytes present give 10 for mono but 8 for stereo,
            // where a frame is 4 bytes.
            result.length = result.bytes - result.bytes % (2u * result.channels);
            return result;
        }
        // Chunks are padded to even sizes; a last odd chunk whose pad byte is missing ends the file.
        if (size > available || (size & 1) > available - size) break;
        pos = body + size + (size & 1);
    }
    return std::nullopt;
}

std::optional<WavAudio> parseWav(const Bytes& file) {
    const auto chunk = findWavData(file);
    if (!chunk) return std::nullopt;
    WavAudio audio;
    audio.sampleRate = chunk->sampleRate;
    audio.channels = chunk->channels;
    audio.samples.resize(chunk->length / 2);
    const uint8_t* p = file.data() + chunk->offset;
    // The length is a multiple of two, so the last read stays inside the chunk. The cast restores
    // the sign: bytes FE FF become 0xFFFE, which is -2.
    for (std::size_t i = 0; i < audio.samples.size(); ++i) audio.samples[i] = static_cast<int16_t>(le16(p + 2 * i));
    return audio;
}

std::optional<WavAudio> readWavFile(const std::string& path) {
    const auto bytes = AtomicFile::read(path, kMaxWavFileSize);
    if (!bytes) return std::nullopt;
    return parseWav(*bytes);
}

std::size_t wavSamplesThatFit(std::size_t samples, uint16_t channels) {
    // Zero channels count as mono, as in encodeWav, which also avoids dividing by zero.
    const std::size_t frameBytes = 2u * (channels == 0 ? 1u : channels);
    // The RIFF size (the data's bytes and 36 more) is a 32-bit count, and so is the data's.
    const std::size_t maxFrames = (std::numeric_limits<uint32_t>::max() - 36u) / frameBytes;
    // Three stereo samples are 6 bytes, or one frame of 4, so the result is 2 samples.
    const std::size_t frames = samples * 2u / frameBytes;  // whole frames only
    return std::min(frames, maxFrames) * frameBytes / 2u;
}

Bytes encodeWav(const WavAudio& audio) {
    const uint16_t channels = audio.channels == 0 ? 1 : audio.channels;
    const std::size_t samples = wavSamplesThatFit(audio.samples.size(), channels);
    // The cap in wavSamplesThatFit keeps this within 32 bits, even with the 36 added for the RIFF
    // size.
    const auto dataBytes = static_cast<uint32_t>(samples * 2);
    Bytes out;
    out.reserve(44u + dataBytes);
    auto tag = [&out](const char (&name)[5]) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(name[i]));
    };
    tag("RIFF");
    put32(out, dataBytes + 36);
    tag("WAVE");
    tag("fmt ");
    put32(out, 16);
    put16(out, 1);
    put16(out, channels);
    put32(out, audio.sampleRate);
    // Bytes per second, then bytes per frame: 8000 Hz mono gives 16000 and 2.
    put32(out, audio.sampleRate * channels * 2);
    put16(out, static_cast<uint16_t>(channels * 2));
    put16(out, 16);
    tag("data");
    put32(out, dataBytes);
    for (std::size_t i = 0; i < samples; ++i) put16(out, static_cast<uint16_t>(audio.samples[i]));
    return out;
}

bool writeWavFile(const std::string& path, const WavAudio& audio) { return AtomicFile::write(path, encodeWav(audio), 0644); }

}  // namespace qv::platform
