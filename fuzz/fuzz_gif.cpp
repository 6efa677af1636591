// Feeds arbitrary bytes to the GIF reader; a drawn first frame must have the size it claims
// and stay within the bounds, and every frame of the animation must share the first frame's
// size, keep within the animation's bounds, wait a positive time and begin with the first frame.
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
    // Small bounds, so that a run reaches them often.
    const Gif::Limits limits{.maxFrames = 16, .maxTotalPixels = 1024 * 1024};
    auto animation = Gif::allFrames(input, limits);
    if (!image) {
        if (animation) std::abort();
        return 0;
    }
    const uint64_t pixels = uint64_t{image->width()} * image->height();
    if (pixels == 0 || pixels > Gif::kMaxPixels || image->pixels().size() != pixels * 4 || !image->hasAlpha()) std::abort();

    if (!animation || animation->frames.empty() || animation->frames.size() > limits.maxFrames) std::abort();
    if (!(animation->frames.front().image == *image)) std::abort();
    uint64_t total = 0;
    for (const auto& frame : animation->frames) {
        if (frame.image.width() != image->width() || frame.image.height() != image->height()) std::abort();
        if (frame.image.pixels().size() != pixels * 4 || !(frame.delay > 0)) std::abort();
        total += pixels;
    }
    if (animation->frames.size() > 1 && total > limits.maxTotalPixels) std::abort();
    return 0;
}
