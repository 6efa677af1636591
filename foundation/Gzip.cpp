#include "foundation/Gzip.h"

#include <zlib.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <span>

namespace qv {
namespace {

// zlib counts bytes in `uInt`; buffers larger than that are handed over in pieces.
constexpr std::size_t kMaxZlibChunk = std::numeric_limits<uInt>::max();

constexpr int kGzipWindowBits = 15 + 16;        // 32 KiB window, gzip wrapper
constexpr int kAutoDetectWindowBits = 15 + 32;  // 32 KiB window, gzip or zlib header
constexpr int kMemoryLevel = 8;
constexpr std::size_t kDeflateMinimumBuffer = 16384;

uInt chunkOf(std::size_t remaining) { return static_cast<uInt>(std::min(remaining, kMaxZlibChunk)); }

// Hands zlib the next piece of input once it has used up the previous one.
void feedInput(z_stream& stream, std::span<const uint8_t> data, std::size_t& consumed) {
    if (stream.avail_in == 0 && consumed < data.size()) {
        // zlib never writes through next_in; the cast only satisfies its older C interface.
        stream.next_in = const_cast<Bytef*>(data.data() + consumed);
        stream.avail_in = chunkOf(data.size() - consumed);
        consumed += stream.avail_in;
    }
}

// The most deflate can expand its input: a stream never inflates to more than this many times
// its own length.
constexpr std::size_t kMaxDeflateRatio = 1032;
constexpr std::size_t kGzipTrailerSize = 8;  // CRC-32 and ISIZE
constexpr std::size_t kGzipMinimumSize = 10 + kGzipTrailerSize;
// zlib decodes with its fast loop only while this much output room is left; a little room beyond
// the stated size keeps the last bytes of a payload on that loop too.
constexpr std::size_t kInflateFastSlack = 258;

// Where to start the output buffer. A gzip member ends with its inflated length modulo 2^32
// (ISIZE, little-endian), which normally sizes the buffer in one allocation. It is only a
// hint: bytes may follow the member, and a sender may lie, so it is used when it is within what
// deflate can produce from this input; otherwise one and a half times the input, grown as needed.
std::size_t initialCapacity(std::span<const uint8_t> data, std::size_t capacityLimit) {
    std::size_t capacity = data.size() + data.size() / 2;
    if (data.size() >= kGzipMinimumSize && data[0] == 0x1f && data[1] == 0x8b) {
        const uint8_t* isize = data.data() + data.size() - 4;
        const std::size_t stated = static_cast<std::size_t>(isize[0]) | static_cast<std::size_t>(isize[1]) << 8 |
                                   static_cast<std::size_t>(isize[2]) << 16 |
                                   static_cast<std::size_t>(isize[3]) << 24;
        if (stated > 0 && stated / kMaxDeflateRatio <= data.size()) capacity = stated + kInflateFastSlack;
    }
    return std::min(capacity, capacityLimit);
}

}  // namespace

std::optional<Bytes> gzipDeflate(const Bytes& data) {
    if (data.empty()) return Bytes{};

    z_stream stream{};
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kGzipWindowBits, kMemoryLevel,
                     Z_DEFAULT_STRATEGY) != Z_OK) {
        return std::nullopt;
    }
    // The bound is what a single finishing call needs, so the buffer normally never grows.
    Bytes out(std::max<std::size_t>(deflateBound(&stream, chunkOf(data.size())), kDeflateMinimumBuffer));
    std::size_t consumed = 0;
    std::size_t written = 0;
    int status = Z_OK;
    while (status == Z_OK || status == Z_BUF_ERROR) {
        if (written == out.size()) out.resize(out.size() * 2);
        feedInput(stream, data, consumed);
        stream.next_out = out.data() + written;
        stream.avail_out = chunkOf(out.size() - written);
        const uInt offered = stream.avail_out;
        const int flush = consumed == data.size() ? Z_FINISH : Z_NO_FLUSH;
        status = deflate(&stream, flush);
        written += offered - stream.avail_out;
        if (status == Z_BUF_ERROR && stream.avail_out != 0) break;  // no progress possible
    }
    deflateEnd(&stream);
    if (status != Z_STREAM_END) return std::nullopt;
    out.resize(written);
    return out;
}

struct GzipInflater::State {
    z_stream stream{};
    bool initialized = false;
};

GzipInflater::GzipInflater() : state_(std::make_unique<State>()) {}

GzipInflater::~GzipInflater() {
    if (state_->initialized) inflateEnd(&state_->stream);
}

std::optional<Bytes> GzipInflater::inflate(std::span<const uint8_t> data, std::size_t maxOutput) {
    if (data.empty()) return Bytes{};

    z_stream& stream = state_->stream;
    if (!state_->initialized) {
        if (inflateInit2(&stream, kAutoDetectWindowBits) != Z_OK) return std::nullopt;
        state_->initialized = true;
    } else if (inflateReset(&stream) != Z_OK) {
        return std::nullopt;
    }
    // What the last input left unread (bytes after its stream) belongs to that input.
    stream.next_in = nullptr;
    stream.avail_in = 0;

    // Room for one byte beyond the cap is enough to tell that the output would exceed it.
    const std::size_t capacityLimit =
        maxOutput == std::numeric_limits<std::size_t>::max() ? maxOutput : maxOutput + 1;
    Bytes out(initialCapacity(data, capacityLimit));
    std::size_t consumed = 0;
    std::size_t written = 0;
    int status = Z_OK;
    for (;;) {
        if (written == out.size()) {
            if (out.size() == capacityLimit) break;  // the output would exceed the cap
            const std::size_t doubled =
                out.size() > capacityLimit / 2 ? capacityLimit : std::max<std::size_t>(out.size() * 2, 64);
            out.resize(std::min(doubled, capacityLimit));
        }
        feedInput(stream, data, consumed);
        stream.next_out = out.data() + written;
        stream.avail_out = chunkOf(out.size() - written);
        const uInt offered = stream.avail_out;
        // Finishing in one call when the buffer is large enough lets zlib skip its sliding window.
        // Short of the end it answers Z_BUF_ERROR, after which it goes on with more room or input.
        status = ::inflate(&stream, Z_FINISH);
        written += offered - stream.avail_out;
        if (status != Z_BUF_ERROR) break;
        if (stream.avail_out == 0) continue;                           // wants more room
        if (stream.avail_in == 0 && consumed < data.size()) continue;  // wants the next piece
        break;                                                         // the stream is cut short
    }
    if (status != Z_STREAM_END || written > maxOutput) return std::nullopt;
    out.resize(written);
    return out;
}

std::optional<Bytes> gzipInflate(const Bytes& data, std::size_t maxOutput) {
    if (data.empty()) return Bytes{};
    return GzipInflater().inflate(data, maxOutput);
}

uint32_t crc32(const Bytes& data) {
    uLong crc = ::crc32(0L, Z_NULL, 0);
    for (std::size_t offset = 0; offset < data.size();) {
        const uInt length = chunkOf(data.size() - offset);
        crc = ::crc32(crc, data.data() + offset, length);
        offset += length;
    }
    return static_cast<uint32_t>(crc);
}

}  // namespace qv
