// Feeds arbitrary bytes to the PNG and JPEG decoders; a decoded image must encode again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/Image.h"

using qv::Bytes;
using qv::platform::Image;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Bytes input(data, data + size);
    (void)Image::decodePng(input);
    (void)Image::decodeJpeg(input);
    auto image = Image::decode(input);
    if (image && image->width() * static_cast<uint64_t>(image->height()) <= 256 * 256 && !image->pngData()) std::abort();
    return 0;
}
