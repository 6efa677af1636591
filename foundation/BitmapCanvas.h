#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "foundation/CGGeometry.h"
#include "platform/Image.h"

namespace qv {

// A drawing surface for the image helpers: premultiplied RGBA in floating point, drawn into
// like a bitmap context. User space has its origin at the bottom left with y going up, in
// pixels, mapped to the surface by the current transform; images are drawn upright into
// rectangles of user space and blended over what is there. A plain value; no thread of its own.
class BitmapCanvas {
public:
    // `opaque` surfaces start black and keep no alpha (what is drawn is blended onto black);
    // others start transparent. None when a side is 0 or the surface would exceed the image limits.
    static std::optional<BitmapCanvas> make(uint32_t width, uint32_t height, bool opaque);

    void setTransform(const CGAffineTransform& transform) { transform_ = transform; }
    // Nearest-pixel sampling when `smooth` is false, bilinear otherwise (edges clamped).
    void drawImage(const platform::Image& image, const CGRect& rect, bool smooth, double opacity = 1.0);
    // Blends one colour (components 0 to 1, not premultiplied) over the whole surface.
    void fill(double red, double green, double blue, double alpha);

    // The surface as a bitmap; an opaque surface gives one without alpha.
    platform::Image image(double scale = 1.0) const;

private:
    BitmapCanvas(uint32_t width, uint32_t height, bool opaque);

    uint32_t width_;
    uint32_t height_;
    bool opaque_;
    CGAffineTransform transform_;
    std::vector<float> pixels_;  // premultiplied RGBA, rows top to bottom
};

}  // namespace qv
