#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/Bytes.h"

namespace qv::platform {

// 16-bit linear PCM in RIFF/WAVE files: reading walks the chunks (any order, any extra chunks,
// odd sizes padded) and takes the "fmt " and "data" chunks; writing gives the canonical 44-byte
// header. Pure functions; any thread.
struct WavAudio {
    uint32_t sampleRate = 0;
    uint16_t channels = 0;
    std::vector<int16_t> samples;  // interleaved
};

// Where the sample bytes of a WAVE file lie, or none when the bytes are no 16-bit PCM WAVE.
struct WavDataChunk {
    uint32_t sampleRate = 0;
    uint16_t channels = 0;
    std::size_t offset = 0;  // of the first sample byte
    std::size_t length = 0;  // whole samples' bytes present (a truncated chunk gives what is there)
    std::size_t bytes = 0;   // every byte of the chunk present, a trailing partial sample included
};
std::optional<WavDataChunk> findWavData(const Bytes& file);

std::optional<WavAudio> parseWav(const Bytes& file);
// Files above this size are refused (some minutes of audio are far less).
inline constexpr std::size_t kMaxWavFileSize = 64u << 20;
std::optional<WavAudio> readWavFile(const std::string& path);

// The canonical file of the samples. A WAVE file counts its bytes in 32 bits, so it holds at
// most some 4 GiB of samples: whole frames up to that (`wavSamplesThatFit`) are written, never a
// header that miscounts the data after it; and a trailing part frame is left out.
Bytes encodeWav(const WavAudio& audio);
std::size_t wavSamplesThatFit(std::size_t samples, uint16_t channels);
// Writes atomically (temporary file, then rename). False on failure.
bool writeWavFile(const std::string& path, const WavAudio& audio);

}  // namespace qv::platform
