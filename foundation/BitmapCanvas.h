#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/CGGeometry.h"
#include "platform/graphics/FontRasterizer.h"
#include "platform/Image.h"
#include "platform/graphics/Color.h"

namespace qv {

// A drawing surface for the image helpers and the view renderer: premultiplied RGBA in floating
// point, drawn into like a bitmap context. User space has its origin at the bottom left with y
// going up, in pixels, mapped to the surface by the current transform; images are drawn upright
// into rectangles of user space and blended over what is there. Shapes and text are
// anti-aliased. Drawing is limited to the clip in force (the whole surface at first). A plain
// value; no thread of its own.
class BitmapCanvas {
public:
    // Colours are components from 0 to 1, not premultiplied.
    using Color = platform::ui::RGBA;
    enum class TextAlignment { Left, Center, Right };

    // `opaque` surfaces start black and keep no alpha (what is drawn is blended onto black);
    // others start transparent. None when a side is 0 or the surface would exceed the image limits.
    static std::optional<BitmapCanvas> make(uint32_t width, uint32_t height, bool opaque);

    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }

    // Shapes and text take the transform's scale and translation; rectangles stay upright.
    void setTransform(const CGAffineTransform& transform) { transform_ = transform; }
    const CGAffineTransform& transform() const { return transform_; }
    // Keeps the transform and the clip until the matching `restoreState`.
    void saveState();
    void restoreState();
    // Limits later drawing to the rounded rectangle as well (a radius of 0 for a plain one).
    void clipToRoundedRect(const CGRect& rect, double radius);

    // Nearest-pixel sampling when `smooth` is false, bilinear otherwise (edges clamped). With a
    // tint, the image's alpha is drawn in the tint colour (a template picture).
    void drawImage(const platform::Image& image, const CGRect& rect, bool smooth, double opacity = 1.0,
                   const std::optional<Color>& tint = std::nullopt);
    // Blends one colour over the whole surface (within the clip).
    void fill(double red, double green, double blue, double alpha);
    // Blends a colour over a rounded rectangle (a radius of 0 for a plain one), limited to half
    // the shorter side.
    void fillRoundedRect(const CGRect& rect, double radius, const Color& color);
    // Erases what lies under a rounded rectangle (smooth edges keep part of it).
    void clearRoundedRect(const CGRect& rect, double radius);
    // Blends a colour along the inside of a rounded rectangle's edge, `lineWidth` wide (a border).
    void strokeRoundedRect(const CGRect& rect, double radius, double lineWidth, const Color& color);
    // The soft shadow of a rounded rectangle: its shape blurred by a Gaussian whose radius is
    // `blur` user units (three box passes), in `color`, blended over what is there.
    void drawShadow(const CGRect& rect, double radius, double blur, const Color& color);
    // Blends a colour over the points of user space where `inside` holds, looked for within
    // `bounds` and sampled 4 by 4 a pixel (shapes of paths).
    void fillRegion(const CGRect& bounds, const std::function<bool(double x, double y)>& inside, const Color& color);
    // A linear gradient over a rounded rectangle: `colors` at `locations` (0 to 1; spread evenly
    // when not one per colour) along the line from `start` to `end` in user space, the ends held
    // beyond them.
    void fillLinearGradient(const CGRect& rect, double radius, const std::vector<Color>& colors,
                            const std::vector<double>& locations, platform::ui::Point start, platform::ui::Point end);
    // The advances of `text` in user units at `pointSize`, as `drawText` would place them, with
    // the font's line height. None when no font is found.
    std::optional<TextAdvances> measureText(std::string_view text, const std::string& family, bool bold, double pointSize) const;
    // One line of text of `family` at `pointSize` user units, placed in `box` by `alignment`
    // across and centred down, the font's line box as its height. Text that does not fit runs
    // out of the box. Draws nothing when no font is found.
    void drawText(std::string_view text, const std::string& family, bool bold, double pointSize, const CGRect& box,
                  TextAlignment alignment, const Color& color);

    // The surface as a bitmap; an opaque surface gives one without alpha.
    platform::Image image(double scale = 1.0) const;
    // The mean relative luminance (0 black .. 1 white) of what is drawn in a user-space
    // rectangle, over white where the surface is not opaque; 1 for an empty rectangle.
    double meanLuminance(const CGRect& rect) const;

private:
    BitmapCanvas(uint32_t width, uint32_t height, bool opaque);

    struct Sample {
        float r = 0, g = 0, b = 0, a = 0;  // premultiplied
    };
    // The pixels a user-space rectangle covers: columns [x0, x1) and rows [y0, y1), top down.
    struct PixelBox {
        uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    };
    PixelBox pixelsCovering(const CGRect& rect) const;
    // Blends `s` over the pixel at `index` (of pixels, not floats) with `coverage`, limited by the clip.
    void blend(std::size_t index, const Sample& s, float coverage);
    // How much of the pixel the rounded rectangle covers, sampled 4 by 4 in user space.
    float roundedRectCoverage(const CGRect& rect, double radius, uint32_t column, uint32_t row) const;
    // The centre of the pixel's sub-sample in user space.
    void toUser(double column, double row, double& x, double& y) const;

    uint32_t width_;
    uint32_t height_;
    bool opaque_;
    CGAffineTransform transform_;
    std::vector<float> pixels_;  // premultiplied RGBA, rows top to bottom
    // Coverage per pixel; none while nothing is clipped. Shared with the saved states, since a
    // clip never changes once made: saving a state costs no copy of the surface's worth of floats.
    std::shared_ptr<const std::vector<float>> clip_;
    struct State {
        CGAffineTransform transform;
        std::shared_ptr<const std::vector<float>> clip;
    };
    std::vector<State> saved_;
};

}  // namespace qv
