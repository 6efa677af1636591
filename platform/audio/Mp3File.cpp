#include "platform/audio/Mp3File.h"

#include <mpg123.h>

#include <memory>
#include <vector>

namespace qv::platform {
namespace {

struct HandleDeleter {
    void operator()(mpg123_handle* handle) const { mpg123_delete(handle); }
};

bool libraryReady() {
    // mpg123_init is a no-op on current libraries but still required by older ones.
    static const bool ready = mpg123_init() == MPG123_OK;
    return ready;
}

}  // namespace

std::optional<std::size_t> skipId3v2Tag(const Bytes& file) {
    if (file.size() < 10 || file[0] != 'I' || file[1] != 'D' || file[2] != '3') return std::size_t{0};
    // Version 2.2-2.4, then flags, then a 28-bit synchsafe size (each byte below 0x80).
    if (file[3] == 0xFF || file[4] == 0xFF) return std::nullopt;
    std::size_t size = 0;
    for (int i = 6; i < 10; ++i) {
        if (file[i] & 0x80) return std::nullopt;
        size = (size << 7) | file[i];
    }
    const bool footer = (file[5] & 0x10) != 0;
    const std::size_t end = 10 + size + (footer ? 10 : 0);
    if (end > file.size()) return std::nullopt;
    return end;
}

bool isMpegFrameHeader(const Bytes& file, std::size_t at) {
    if (at > file.size() || file.size() - at < 4) return false;
    const uint8_t* h = file.data() + at;
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) return false;
    const int version = (h[1] >> 3) & 0x3;   // 1 is reserved
    const int layer = (h[1] >> 1) & 0x3;     // 0 is reserved
    const int bitrate = (h[2] >> 4) & 0xF;   // 15 is invalid
    const int rate = (h[2] >> 2) & 0x3;      // 3 is reserved
    return version != 1 && layer != 0 && bitrate != 15 && rate != 3;
}

std::optional<Mp3Info> readMp3(const Bytes& file) {
    if (file.size() > kMaxMp3FileSize) return std::nullopt;
    const auto start = skipId3v2Tag(file);
    if (!start || !isMpegFrameHeader(file, *start) || !libraryReady()) return std::nullopt;

    int error = MPG123_OK;
    std::unique_ptr<mpg123_handle, HandleDeleter> handle(mpg123_new(nullptr, &error));
    if (!handle || error != MPG123_OK) return std::nullopt;
    mpg123_param(handle.get(), MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_NO_RESYNC, 0.0);
    mpg123_param(handle.get(), MPG123_RESYNC_LIMIT, 0, 0.0);
    // One output encoding: signed 16-bit at whatever rate and channels the stream has.
    mpg123_format_none(handle.get());
    const long* rates = nullptr;
    std::size_t rateCount = 0;
    mpg123_rates(&rates, &rateCount);
    for (std::size_t i = 0; i < rateCount; ++i)
        mpg123_format(handle.get(), rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    if (mpg123_open_feed(handle.get()) != MPG123_OK) return std::nullopt;
    if (mpg123_feed(handle.get(), file.data() + *start, file.size() - *start) != MPG123_OK) return std::nullopt;

    Mp3Info info;
    std::vector<unsigned char> out(64 * 1024);
    for (;;) {
        std::size_t done = 0;
        const int result = mpg123_read(handle.get(), out.data(), out.size(), &done);
        if (result == MPG123_NEW_FORMAT) {
            long rate = 0;
            int channels = 0;
            int encoding = 0;
            if (mpg123_getformat(handle.get(), &rate, &channels, &encoding) != MPG123_OK || rate <= 0 || channels <= 0)
                return std::nullopt;
            if (info.sampleRate != 0 && (info.sampleRate != static_cast<uint32_t>(rate) || info.channels != static_cast<uint32_t>(channels)))
                return std::nullopt;  // a stream that changes format midway is not one clip
            info.sampleRate = static_cast<uint32_t>(rate);
            info.channels = static_cast<uint32_t>(channels);
            continue;
        }
        if (info.channels > 0) info.frames += done / (2u * info.channels);
        if (result == MPG123_OK) continue;
        if (result == MPG123_NEED_MORE || result == MPG123_DONE) break;
        // A broken frame after good ones ends the clip there; before any, the file is no MP3.
        if (info.frames == 0) return std::nullopt;
        break;
    }
    if (info.sampleRate == 0 || info.frames == 0) return std::nullopt;
    return info;
}

}  // namespace qv::platform
