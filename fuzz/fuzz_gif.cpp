// Feeds arbitrary bytes to the GIF reader; a drawn first frame must have the size it claims
// and stay within the bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/Gif.h"

using qv::Bytes;
using qv::platform::Gif;
using qv::platform::Image;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Bytes input(data, data + size);
    auto image = Gif::firstFrame(input);
    if (!image) return 0;
    const uint64_t pixels = uint64_t{image->width()} * image->height();
    if (pixels == 0 || pixels > Gif::kMaxPixels || image->pixels().size() != pixels * 4 || !image->hasAlpha()) std::abort();
    return 0;
}
