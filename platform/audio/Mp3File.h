#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/Bytes.h"

namespace qv::platform {

// What an MPEG audio (MP3) file holds: its rate, channels and decoded length. Reading skips a
// leading ID3v2 tag, requires an MPEG frame header right after it and decodes the rest with
// libmpg123 without resynchronising, so text or other files are not taken for sound. Files
// above `kMaxMp3FileSize` are refused. Pure function; any thread.
struct Mp3Info {
    uint32_t sampleRate = 0;
    uint32_t channels = 0;
    uint64_t frames = 0;  // decoded sample frames
};

inline constexpr std::size_t kMaxMp3FileSize = 32u << 20;

std::optional<Mp3Info> readMp3(const Bytes& file);

// The offset of the first byte after a leading ID3v2 tag (0 without one); none when the tag's
// size runs past the end of the file or is not a valid synchsafe number.
std::optional<std::size_t> skipId3v2Tag(const Bytes& file);

// Whether the four bytes at `at` form a plausible MPEG audio frame header.
bool isMpegFrameHeader(const Bytes& file, std::size_t at);

}  // namespace qv::platform
