#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "platform/Bytes.h"

namespace qv {

// The largest output `gzipInflate` produces unless told otherwise: the largest payload a frame
// of the service connection may carry (0x7FFFFFE bytes).
inline constexpr std::size_t kDefaultInflateLimit = 0x7FFFFFE;

// Gzip-compresses `data` (default level, 32 KiB window, gzip wrapper). Empty input gives empty
// output; none when zlib cannot be set up.
std::optional<Bytes> gzipDeflate(const Bytes& data);

// Inflates one complete gzip or zlib stream; bytes after its end are ignored. Empty input gives
// empty output. None when the input is not a complete stream, or when the output would exceed
// `maxOutput` bytes.
std::optional<Bytes> gzipInflate(const Bytes& data, std::size_t maxOutput = kDefaultInflateLimit);

// Inflates one gzip or zlib stream after the other with one zlib state that is reset between
// them, for a caller that inflates many payloads (the frames of a connection). Each call gives
// what `gzipInflate` gives for the same input. One thread at a time; owns its zlib state.
class GzipInflater {
public:
    GzipInflater();
    ~GzipInflater();
    GzipInflater(const GzipInflater&) = delete;
    GzipInflater& operator=(const GzipInflater&) = delete;

    std::optional<Bytes> inflate(std::span<const uint8_t> data, std::size_t maxOutput = kDefaultInflateLimit);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The standard CRC-32 (ISO 3309, ITU-T V.42) of `data`, started from 0.
uint32_t crc32(const Bytes& data);

}  // namespace qv
