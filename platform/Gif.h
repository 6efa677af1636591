#pragma once

#include <cstdint>
#include <optional>

#include "platform/Bytes.h"
#include "platform/Image.h"

namespace qv::platform {

// A GIF reader (GIF87a and GIF89a) that draws the first frame: the logical screen, the global or
// the frame's own colour table, the graphic control extension's transparent colour (other
// extensions are skipped), LZW with its growing code size and its clear and end codes, and
// interlaced rows. The frame is drawn on a transparent canvas of the logical screen's size
// (the frame's own extent when the screen gives none) and clipped to it.
//
// Bad input is bounded: sides beyond `Image::kMaxSide`, a canvas or frame over `kMaxPixels`, a
// frame without any colour table, or a file that ends before its first frame's picture data
// give none. A code the table does not hold yet, or data that ends early, stops the decoding:
// the pixels decoded so far are kept and the rest of the frame stays transparent, as picture
// viewers show a partly received file. Pure function; any thread.
class Gif {
public:
    static constexpr uint64_t kMaxPixels = 16ull * 1024 * 1024;

    static bool hasSignature(const Bytes& data);
    // The first frame as an RGBA bitmap with alpha; none when `data` holds no drawable frame.
    static std::optional<Image> firstFrame(const Bytes& data);
};

}  // namespace qv::platform
