#include "foundation/Gzip.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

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
void feedInput(z_stream& stream, const Bytes& data, std::size_t& consumed) {
    if (stream.avail_in == 0 && consumed < data.size()) {
        // zlib never writes through next_in; the cast only satisfies its older C interface.
        stream.next_in = const_cast<Bytef*>(data.data() + consumed);
        stream.avail_in = chunkOf(data.size() - consumed);
        consumed += stream.avail_in;
    }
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

std::optional<Bytes> gzipInflate(const Bytes& data, std::size_t maxOutput) {
    if (data.empty()) return Bytes{};

    z_stream stream{};
    if (inflateInit2(&stream, kAutoDetectWindowBits) != Z_OK) return std::nullopt;

    // Room for one byte beyond the cap is enough to tell that the output would exceed it.
    const std::size_t capacityLimit =
        maxOutput == std::numeric_limits<std::size_t>::max() ? maxOutput : maxOutput + 1;
    // Start at one and a half times the input and double from there: small inputs that expand
    // a lot reach their size in a few steps.
    Bytes out(std::min(data.size() + data.size() / 2, capacityLimit));
    std::size_t consumed = 0;
    std::size_t written = 0;
    int status = Z_OK;
    while (status == Z_OK) {
        if (written == out.size()) {
            if (out.size() == capacityLimit) break;  // the output would exceed the cap
            const std::size_t doubled =
                out.size() > capacityLimit / 2 ? capacityLimit : out.size() * 2;
            out.resize(std::min(doubled, capacityLimit));
        }
        feedInput(stream, data, consumed);
        stream.next_out = out.data() + written;
        stream.avail_out = chunkOf(out.size() - written);
        const uInt offered = stream.avail_out;
        status = inflate(&stream, Z_SYNC_FLUSH);
        written += offered - stream.avail_out;
    }
    const bool complete = status == Z_STREAM_END && written <= maxOutput;
    if (inflateEnd(&stream) != Z_OK || !complete) return std::nullopt;
    out.resize(written);
    return out;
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
