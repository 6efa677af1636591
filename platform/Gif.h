#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/Bytes.h"
#include "platform/Image.h"

namespace qv::platform {

// A GIF reader (GIF87a and GIF89a) that draws the first frame, or every frame with its delay: the
// logical screen, the global or
// the frame's own colour table, the graphic control extension's transparent colour (other
// extensions are skipped), LZW with its growing code size and its clear and end codes, and
// interlaced rows. The frame is drawn on a transparent canvas of the logical screen's size
// (the frame's own extent when the screen gives none) and clipped to it. Later frames are drawn
// over what the earlier ones left, as the graphic control extension's disposal method says (keep,
// clear the frame's rectangle to transparent, or put back the screen as it was before it).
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

    // Every frame as the screen shows it, with how long it stays (seconds). A file whose first
    // frame cannot be drawn gives none; a later frame that is damaged ends the animation after
    // the frames before it (one whose picture data ends early is kept, partly drawn). The
    // frames kept are bounded in count and in the pixels they hold together; past a bound the
    // animation ends there and says it was cut short.
    struct Limits {
        std::size_t maxFrames = 1000;
        uint64_t maxTotalPixels = 32ull * 1024 * 1024;
    };
    struct Frame {
        Image image;
        double delay = 0;
    };
    struct Animation {
        std::vector<Frame> frames;
        bool truncated = false;
        // How many times the frames play, from the looping extension: 0 for ever, and for ever
        // when the file has no such extension.
        unsigned loopCount = 0;
    };
    // The delay given to frames that ask for less than two hundredths of a second.
    static constexpr double kShortDelayReplacement = 0.1;
    static std::optional<Animation> allFrames(const Bytes& data);
    static std::optional<Animation> allFrames(const Bytes& data, Limits limits);
};

}  // namespace qv::platform
