/*
 * Draws images, shapes, gradients, shadows and text in software onto a surface of premultiplied
 * floats. Images and shapes turn their user-space rectangle into a box of pixels with
 * pixelsCovering, work out a colour and a coverage for the pixels in it, and pass them to blend,
 * which applies the clip and composites. User space has y going up while rows are stored top down,
 * so positions are flipped through height_ before the inverse transform is applied. Erasing scales
 * the stored pixels directly, and image() converts the surface to bytes with straight alpha.
 */
#include "foundation/BitmapCanvas.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/graphics/FontRasterizer.h"

namespace qv {

namespace {

// Premultiplied components of one sample of an image.
struct ImageSample {
    float r = 0, g = 0, b = 0, a = 0;
};

// Positions outside the image take the nearest edge pixel, which lets the bilinear sampler ask for
// neighbours at -1 or at the width. The image must not be empty, or the clamp bounds would be
// reversed; drawImage checks that first.
ImageSample premultipliedAt(const platform::Image& image, int64_t x, int64_t y) {
    x = std::clamp<int64_t>(x, 0, image.width() - 1);
    y = std::clamp<int64_t>(y, 0, image.height() - 1);
    const uint8_t* p = image.pixelAt(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
    const float alpha = p[3] / 255.0f;
    return {p[0] / 255.0f * alpha, p[1] / 255.0f * alpha, p[2] / 255.0f * alpha, alpha};
}

// `u` and `v` in pixels of the image from its top left corner.
ImageSample sample(const platform::Image& image, double u, double v, bool smooth) {
    if (!smooth) return premultipliedAt(image, static_cast<int64_t>(std::floor(u)), static_cast<int64_t>(std::floor(v)));
    // Pixel centres lie at half positions, so the shift makes whole numbers fall on centres. A u
    // of 2.5 becomes 2.0 and gives pixel 2 alone, while 3.0 becomes 2.5 and mixes pixels 2 and 3
    // equally.
    const double x = u - 0.5;
    const double y = v - 0.5;
    const auto x0 = static_cast<int64_t>(std::floor(x));
    const auto y0 = static_cast<int64_t>(std::floor(y));
    const auto fx = static_cast<float>(x - static_cast<double>(x0));
    const auto fy = static_cast<float>(y - static_cast<double>(y0));
    const ImageSample s00 = premultipliedAt(image, x0, y0);
    const ImageSample s10 = premultipliedAt(image, x0 + 1, y0);
    const ImageSample s01 = premultipliedAt(image, x0, y0 + 1);
    const ImageSample s11 = premultipliedAt(image, x0 + 1, y0 + 1);
    // Mixes along the two rows first and then between them. The components are already
    // premultiplied, so the hidden colour of a transparent neighbour adds nothing to the result.
    auto mix = [&](float ImageSample::*field) {
        const float top = s00.*field + (s10.*field - s00.*field) * fx;
        const float bottom = s01.*field + (s11.*field - s01.*field) * fx;
        return top + (bottom - top) * fy;
    };
    return {mix(&ImageSample::r), mix(&ImageSample::g), mix(&ImageSample::b), mix(&ImageSample::a)};
}

// The clamp comes before the conversion because a value outside 0 to 255 would not fit the byte.
// Halves round up: 0.5 gives 127.5 and so 128.
uint8_t toByte(float unit) {
    return static_cast<uint8_t>(std::lround(std::clamp(unit, 0.0f, 1.0f) * 255.0f));
}

float unit(double value) { return static_cast<float>(std::clamp(value, 0.0, 1.0)); }

// Whether a point of user space is inside the rounded rectangle.
bool insideRoundedRect(const CGRect& rect, double radius, double x, double y) {
    if (x < rect.x || x > rect.maxX() || y < rect.y || y > rect.maxY()) return false;
    if (radius <= 0) return true;
    // Takes the nearest point of the rectangle shrunk by the radius and compares the distance to
    // it. With a radius of 10 and a corner at (0, 0), the point (3, 4) is measured from (10, 10):
    // 49 + 36 = 85 is at most 100, so it is inside, while (1, 2) gives 145 and is outside. The
    // radius must not exceed half the shorter side, or the clamp bounds would cross; the callers
    // limit it.
    const double cx = std::clamp(x, rect.x + radius, rect.maxX() - radius);
    const double cy = std::clamp(y, rect.y + radius, rect.maxY() - radius);
    const double dx = x - cx;
    const double dy = y - cy;
    return dx * dx + dy * dy <= radius * radius;
}

}  // namespace

BitmapCanvas::BitmapCanvas(uint32_t width, uint32_t height, bool opaque)
    : width_(width), height_(height), opaque_(opaque), pixels_(static_cast<std::size_t>(width) * height * 4, 0.0f) {
    if (opaque_) {
        for (std::size_t i = 3; i < pixels_.size(); i += 4) pixels_[i] = 1.0f;
    }
}

std::optional<BitmapCanvas> BitmapCanvas::make(uint32_t width, uint32_t height, bool opaque) {
    if (width == 0 || height == 0) return std::nullopt;
    if (width > platform::Image::kMaxSide || height > platform::Image::kMaxSide) return std::nullopt;
    // Multiplied in 64 bits, because a 32-bit product could wrap round to a small number and pass
    // the check.
    if (static_cast<uint64_t>(width) * height > platform::Image::kMaxPixels) return std::nullopt;
    return BitmapCanvas(width, height, opaque);
}

void BitmapCanvas::saveState() { saved_.push_back({transform_, clip_}); }

void BitmapCanvas::restoreState() {
    // A restore without a matching save leaves the transform and the clip as they are.
    if (saved_.empty()) return;
    transform_ = saved_.back().transform;
    clip_ = std::move(saved_.back().clip);
    saved_.pop_back();
}

// Turns a row counted from the top into a device y counted from the bottom before undoing the
// transform: on a surface 100 high, row 0.5 is y 99.5.
void BitmapCanvas::toUser(double column, double row, double& x, double& y) const {
    transform_.inverted().apply(column, static_cast<double>(height_) - row, x, y);
}

double BitmapCanvas::meanLuminance(const CGRect& rect) const {
    const PixelBox box = pixelsCovering(rect);
    double sum = 0;
    std::size_t count = 0;
    for (uint32_t row = box.y0; row < box.y1; ++row) {
        for (uint32_t column = box.x0; column < box.x1; ++column) {
            const float* p = &pixels_[(static_cast<std::size_t>(row) * width_ + column) * 4];
            const double white = 1.0 - p[3];  // premultiplied: what is not covered shows white
            // Adding the uncovered share to a premultiplied component composites it over white:
            // black at alpha 0.5 counts as 0.5. The three weights add up to 1, so plain white
            // gives 1.
            sum += 0.2126 * (p[0] + white) + 0.7152 * (p[1] + white) + 0.0722 * (p[2] + white);
            ++count;
        }
    }
    return count ? sum / static_cast<double>(count) : 1.0;
}

// Maps all four corners, since under a rotation or a flip any of them may become the leftmost or
// the topmost, and takes the box around them. The result is clamped to the surface, so callers can
// index pixels from it without further checks.
BitmapCanvas::PixelBox BitmapCanvas::pixelsCovering(const CGRect& rect) const {
    double left = INFINITY, right = -INFINITY, bottom = INFINITY, top = -INFINITY;
    for (const auto& [x, y] : {std::pair{rect.x, rect.y}, {rect.maxX(), rect.y}, {rect.x, rect.maxY()}, {rect.maxX(), rect.maxY()}}) {
        double dx = 0;
        double dy = 0;
        transform_.apply(x, y, dx, dy);
        left = std::min(left, dx);
        right = std::max(right, dx);
        bottom = std::min(bottom, dy);
        top = std::max(top, dy);
    }
    // The clamp has to come before the cast, because converting a negative or too large double to
    // an unsigned integer is undefined.
    auto column = [this](double v) { return static_cast<uint32_t>(std::clamp(v, 0.0, static_cast<double>(width_))); };
    auto row = [this](double v) { return static_cast<uint32_t>(std::clamp(v, 0.0, static_cast<double>(height_))); };
    // A NaN loses the comparisons in min and max, so a side that got no usable value keeps its
    // starting infinity and ends here with an empty box.
    if (!std::isfinite(left) || !std::isfinite(right) || !std::isfinite(bottom) || !std::isfinite(top)) return {};
    // Rounds outwards so that partly covered pixels are included, and swaps top and bottom for the
    // row order. On a surface 100 high, a top of 80.2 and a bottom of 60.5 give rows 19 up to, but
    // not including, 40.
    return {column(std::floor(left)), row(std::floor(height_ - top)), column(std::ceil(right)), row(std::ceil(height_ - bottom))};
}

// Source-over compositing of premultiplied colours, in which coverage scales the colour and its
// alpha alike. A sample with red 0.5 and alpha 0.5 at coverage 0.5 adds 0.25 red and keeps 0.75 of
// what was there.
void BitmapCanvas::blend(std::size_t index, const Sample& s, float coverage) {
    if (clip_) coverage *= (*clip_)[index];
    if (coverage <= 0) return;
    float* out = &pixels_[index * 4];
    const float keep = 1.0f - s.a * coverage;
    out[0] = s.r * coverage + out[0] * keep;
    out[1] = s.g * coverage + out[1] * keep;
    out[2] = s.b * coverage + out[2] * keep;
    // Written as exactly 1 on an opaque surface, so rounding over many blends cannot make it
    // drift.
    out[3] = opaque_ ? 1.0f : s.a * coverage + out[3] * keep;
}

float BitmapCanvas::roundedRectCoverage(const CGRect& rect, double radius, uint32_t column, uint32_t row) const {
    // Under an upright transform most pixels lie wholly inside or outside: no need to sample them.
    const CGAffineTransform toUserSpace = transform_.inverted();
    const double top = static_cast<double>(height_);
    // With b and c at zero there is no rotation or skew, so the pixel is an upright rectangle in
    // user space too and can be compared by its edges. The swaps below put those edges in order
    // when the scale is negative.
    if (transform_.b == 0 && transform_.c == 0) {
        double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        toUserSpace.apply(column, top - row, x0, y0);
        toUserSpace.apply(column + 1.0, top - (row + 1.0), x1, y1);
        if (x0 > x1) std::swap(x0, x1);
        if (y0 > y1) std::swap(y0, y1);
        if (x1 <= rect.x || x0 >= rect.maxX() || y1 <= rect.y || y0 >= rect.maxY()) return 0.0f;
        const bool within = x0 >= rect.x && x1 <= rect.maxX() && y0 >= rect.y && y1 <= rect.maxY();
        // A pixel between the corner columns or between the corner rows cannot touch a rounded
        // corner. With a radius of 10 on a rectangle 100 wide, columns from 10 to 90 are clear at
        // any height.
        const bool clearOfCorners = radius <= 0 || (x0 >= rect.x + radius && x1 <= rect.maxX() - radius) ||
                                    (y0 >= rect.y + radius && y1 <= rect.maxY() - radius);
        if (within && clearOfCorners) return 1.0f;
    }
    // Tests 16 points, at 1/8, 3/8, 5/8 and 7/8 of the pixel in both directions; 4 of them inside
    // give a coverage of 0.25.
    int inside = 0;
    for (int j = 0; j < 4; ++j) {
        for (int i = 0; i < 4; ++i) {
            double x = 0;
            double y = 0;
            toUserSpace.apply(column + (i + 0.5) / 4, top - (row + (j + 0.5) / 4), x, y);
            if (insideRoundedRect(rect, radius, x, y)) ++inside;
        }
    }
    return static_cast<float>(inside) / 16.0f;
}

void BitmapCanvas::clipToRoundedRect(const CGRect& rect, double radius) {
    if (transform_.determinant() == 0) return;
    radius = std::clamp(radius, 0.0, std::max(0.0, std::min(rect.width, rect.height) / 2));
    // Starts at zero, so pixels outside the box below are clipped away without being visited.
    std::vector<float> clip(static_cast<std::size_t>(width_) * height_, 0.0f);
    const PixelBox box = pixelsCovering(rect);
    for (uint32_t row = box.y0; row < box.y1; ++row) {
        for (uint32_t column = box.x0; column < box.x1; ++column) {
            const std::size_t index = static_cast<std::size_t>(row) * width_ + column;
            // Multiplying by the clip in force intersects the two, so a clip can shrink but not
            // grow: 0.5 within an older 0.5 leaves 0.25. Widening it again takes a restoreState.
            clip[index] = roundedRectCoverage(rect, radius, column, row) * (clip_ ? (*clip_)[index] : 1.0f);
        }
    }
    // Installs a new mask instead of editing the old one, which saved states may still share.
    clip_ = std::make_shared<const std::vector<float>>(std::move(clip));
}

void BitmapCanvas::drawImage(const platform::Image& image, const CGRect& rect, bool smooth, double opacity,
                             const std::optional<Color>& tint) {
    if (image.isEmpty() || rect.width <= 0 || rect.height <= 0) return;
    if (transform_.determinant() == 0) return;
    const CGAffineTransform toUserSpace = transform_.inverted();
    const float alpha = unit(opacity);
    // Image pixels per user unit, so the rectangle's size alone sets the stretch: an image 200
    // wide in a rectangle 50 wide moves 4 image pixels per unit.
    const double uScale = image.width() / rect.width;
    const double vScale = image.height() / rect.height;
    const PixelBox box = pixelsCovering(rect);
    for (uint32_t row = box.y0; row < box.y1; ++row) {
        for (uint32_t column = box.x0; column < box.x1; ++column) {
            // The pixel's centre in device space (y up), then in user space.
            double x = 0;
            double y = 0;
            toUserSpace.apply(column + 0.5, static_cast<double>(height_) - (row + 0.5), x, y);
            // A pixel is in or out by its centre, so image edges are not anti-aliased. The left
            // and top edges belong to the rectangle and the right and bottom ones do not, so a
            // centre on the line between two adjoining images is drawn by one of them and not
            // blended twice.
            if (x < rect.x || x >= rect.x + rect.width || y <= rect.y || y > rect.y + rect.height) continue;
            const double u = (x - rect.x) * uScale;
            // Measured down from the top edge, because image rows run downwards while y runs up.
            const double v = (rect.y + rect.height - y) * vScale;
            const ImageSample picked = sample(image, u, v, smooth);
            Sample s{picked.r, picked.g, picked.b, picked.a};
            if (tint) {
                // The picture's own colour is dropped and its alpha scales the tint: an alpha of
                // 0.5 under a red tint of alpha 0.5 gives red 0.25 and alpha 0.25.
                const float a = picked.a * unit(tint->alpha);
                s = {unit(tint->red) * a, unit(tint->green) * a, unit(tint->blue) * a, a};
            }
            blend(static_cast<std::size_t>(row) * width_ + column, s, alpha);
        }
    }
}

void BitmapCanvas::fill(double red, double green, double blue, double alpha) {
    const float a = unit(alpha);
    const Sample s{unit(red) * a, unit(green) * a, unit(blue) * a, a};
    // Visits the pixels by index and ignores the transform; the clip still applies, inside blend.
    for (std::size_t i = 0; i < pixels_.size() / 4; ++i) blend(i, s, 1.0f);
}

void BitmapCanvas::fillRoundedRect(const CGRect& rect, double radius, const Color& color) {
    if (rect.width <= 0 || rect.height <= 0 || transform_.determinant() == 0) return;
    radius = std::clamp(radius, 0.0, std::min(rect.width, rect.height) / 2);
    const float a = unit(color.alpha);
    const Sample s{unit(color.red) * a, unit(color.green) * a, unit(color.blue) * a, a};
    const PixelBox box = pixelsCovering(rect);
    for (uint32_t row = box.y0; row < box.y1; ++row) {
        for (uint32_t column = box.x0; column < box.x1; ++column) {
            // Pixels of the box that the shape misses come back with coverage 0, for which blend
            // returns without writing.
            blend(static_cast<std::size_t>(row) * width_ + column, s, roundedRectCoverage(rect, radius, column, row));
        }
    }
}

void BitmapCanvas::clearRoundedRect(const CGRect& rect, double radius) {
    if (rect.width <= 0 || rect.height <= 0 || transform_.determinant() == 0) return;
    radius = std::clamp(radius, 0.0, std::min(rect.width, rect.height) / 2);
    const PixelBox box = pixelsCovering(rect);
    for (uint32_t row = box.y0; row < box.y1; ++row) {
        for (uint32_t column = box.x0; column < box.x1; ++column) {
            const std::size_t index = static_cast<std::size_t>(row) * width_ + column;
            // Does not go through blend, as there is no colour to add: the stored values are
            // scaled down by the coverage, so the clip has to be applied here as well. A coverage
            // of 0.25 keeps 0.75 of the pixel.
            float coverage = roundedRectCoverage(rect, radius, column, row);
            if (clip_) coverage *= (*clip_)[index];
            const float keep = 1.0f - coverage;
            float* out = &pixels_[index * 4];
            out[0] *= keep;
            out[1] *= keep;
            out[2] *= keep;
            // An opaque surface keeps its alpha of 1, so what is erased there turns black and not
            // transparent.
            if (!opaque_) out[3] *= keep;
        }
    }
}

void BitmapCanvas::strokeRoundedRect(const CGRect& rect, double radius, double lineWidth, const Color& color) {
    if (rect.width <= 0 || rect.height <= 0 || lineWidth <= 0) return;
    radius = std::clamp(radius, 0.0, std::min(rect.width, rect.height) / 2);
    // A line wider than half the shorter side has no hole left: on a 100 by 40 rectangle, a width
    // of 30 is cut to 20, the inner height becomes 0 and the whole shape is filled.
    const double w = std::min(lineWidth, std::min(rect.width, rect.height) / 2);
    const CGRect inner{rect.x + w, rect.y + w, rect.width - 2 * w, rect.height - 2 * w};
    // Reducing the radius by the line width keeps both curves on the same centre, so the border is
    // equally wide round the corners: 10 with a line of 4 gives 6.
    const double innerRadius = std::max(0.0, radius - w);
    const bool hollow = inner.width > 0 && inner.height > 0;
    // The ring between the outer rounded rectangle and the inner one, a line width in.
    fillRegion(rect, [&](double x, double y) {
        return insideRoundedRect(rect, radius, x, y) && !(hollow && insideRoundedRect(inner, innerRadius, x, y));
    }, color);
}

void BitmapCanvas::drawShadow(const CGRect& rect, double radius, double blur, const Color& color) {
    if (rect.width <= 0 || rect.height <= 0 || transform_.determinant() == 0) return;
    radius = std::clamp(radius, 0.0, std::min(rect.width, rect.height) / 2);
    // The square root of the area factor gives one length scale, since the blur runs on device
    // pixels: a transform that doubles both sides has determinant 4 and scale 2.
    const double scale = std::sqrt(std::fabs(transform_.determinant()));
    // The platform's shadow radius is about two standard deviations of the blur.
    const double sigma = std::max(0.0, blur) * scale / 2;
    // Three standard deviations in user units, beyond which a Gaussian is almost nothing. A blur
    // of 8 at scale 2 has a sigma of 8 pixels and a reach of 12 units, which is 24 pixels.
    const double reach = std::max(0.0, blur) * 1.5;
    const PixelBox box = pixelsCovering({rect.x - reach, rect.y - reach, rect.width + 2 * reach, rect.height + 2 * reach});
    if (box.x1 <= box.x0 || box.y1 <= box.y0) return;
    const std::size_t w = box.x1 - box.x0;
    const std::size_t h = box.y1 - box.y0;
    std::vector<float> coverage(w * h);
    for (std::size_t y = 0; y < h; ++y) {
        for (std::size_t x = 0; x < w; ++x) {
            // Holds the unblurred shape without the clip, which blend applies afterwards, so the
            // clip's own edge is not blurred.
            coverage[y * w + x] = roundedRectCoverage(rect, radius, box.x0 + static_cast<uint32_t>(x), box.y0 + static_cast<uint32_t>(y));
        }
    }
    // Three box blurs in each direction come close to a Gaussian of `sigma`.
    const int half = sigma > 0.3 ? static_cast<int>(std::lround((std::sqrt(4 * sigma * sigma + 1) - 1) / 2)) : 0;
    // A box of 2 * half + 1 pixels has variance ((2 * half + 1)^2 - 1) / 12, and variances add up
    // over the three rounds; solving for sigma gives the formula above. A sigma of 8 gives about
    // 7.5, rounded to 8, so the window is 17 pixels wide. At half 0 the shape stays sharp.
    if (half > 0) {
        std::vector<float> line;
        // Blurs `lines` runs of `count` values, where stride separates neighbours within a run and
        // lineStride separates the starts of the runs. The same code thus serves rows and columns.
        auto pass = [&](std::size_t count, std::size_t stride, std::size_t lines, std::size_t lineStride) {
            line.resize(count);
            const float norm = 1.0f / static_cast<float>(2 * half + 1);
            for (std::size_t l = 0; l < lines; ++l) {
                float* base = &coverage[l * lineStride];
                // Works from a copy, because the results overwrite values that the window still
                // has to subtract later.
                for (std::size_t i = 0; i < count; ++i) line[i] = base[i * stride];
                // A running sum over the window, zero outside.
                double sum = 0;
                for (int k = 0; k <= half && static_cast<std::size_t>(k) < count; ++k) sum += line[static_cast<std::size_t>(k)];
                for (std::size_t i = 0; i < count; ++i) {
                    base[i * stride] = static_cast<float>(sum) * norm;
                    // Slides the window by one so that the cost does not depend on its width. With
                    // half at 2, after index 3 is written index 6 enters and index 1 leaves, which
                    // makes the window 2 to 6 for index 4.
                    const std::ptrdiff_t enter = static_cast<std::ptrdiff_t>(i) + half + 1;
                    const std::ptrdiff_t leave = static_cast<std::ptrdiff_t>(i) - half;
                    if (enter < static_cast<std::ptrdiff_t>(count)) sum += line[static_cast<std::size_t>(enter)];
                    if (leave >= 0) sum -= line[static_cast<std::size_t>(leave)];
                }
            }
        };
        for (int round = 0; round < 3; ++round) {
            // Rows first (neighbours 1 apart, rows w apart), then columns (neighbours w apart,
            // columns 1 apart).
            pass(w, 1, h, w);
            pass(h, w, w, 1);
        }
    }
    const float a = unit(color.alpha);
    const Sample s{unit(color.red) * a, unit(color.green) * a, unit(color.blue) * a, a};
    for (std::size_t y = 0; y < h; ++y) {
        for (std::size_t x = 0; x < w; ++x) {
            const float c = coverage[y * w + x];
            // The running sum can leave tiny rounding errors, so values at or below zero are
            // skipped and those above 1 are capped.
            if (c > 0) blend((box.y0 + y) * width_ + box.x0 + x, s, std::min(c, 1.0f));
        }
    }
}

void BitmapCanvas::fillRegion(const CGRect& bounds, const std::function<bool(double, double)>& inside, const Color& color) {
    // An empty function is turned away here because calling it would throw.
    if (bounds.width <= 0 || bounds.height <= 0 || transform_.determinant() == 0 || !inside) return;
    const float a = unit(color.alpha);
    const Sample s{unit(color.red) * a, unit(color.green) * a, unit(color.blue) * a, a};
    const PixelBox box = pixelsCovering(bounds);
    const CGAffineTransform toUserSpace = transform_.inverted();  // once, not once a sample
    const double top = static_cast<double>(height_);
    for (uint32_t row = box.y0; row < box.y1; ++row) {
        for (uint32_t column = box.x0; column < box.x1; ++column) {
            int covered = 0;
            for (int j = 0; j < 4; ++j) {
                for (int i = 0; i < 4; ++i) {
                    double x = 0;
                    double y = 0;
                    toUserSpace.apply(column + (i + 0.5) / 4, top - (row + (j + 0.5) / 4), x, y);
                    // Called 16 times for a pixel, with points that may lie slightly outside
                    // `bounds`, since the box is rounded outwards to whole pixels.
                    if (inside(x, y)) ++covered;
                }
            }
            if (covered > 0) blend(static_cast<std::size_t>(row) * width_ + column, s, covered / 16.0f);
        }
    }
}

void BitmapCanvas::fillLinearGradient(const CGRect& rect, double radius, const std::vector<Color>& colors,
                                      const std::vector<double>& locations, platform::ui::Point start, platform::ui::Point end) {
    if (colors.empty() || rect.width <= 0 || rect.height <= 0 || transform_.determinant() == 0) return;
    radius = std::clamp(radius, 0.0, std::min(rect.width, rect.height) / 2);
    std::vector<double> stops = locations;
    if (stops.size() != colors.size()) {
        stops.clear();
        // Three colours get the stops 0, 0.5 and 1; a single one gets 0, which avoids dividing by
        // zero.
        for (std::size_t i = 0; i < colors.size(); ++i) stops.push_back(colors.size() == 1 ? 0.0 : static_cast<double>(i) / (colors.size() - 1));
    }
    const double dx = end.x - start.x;
    const double dy = end.y - start.y;
    const double length2 = dx * dx + dy * dy;
    auto colorAt = [&](double t) {
        if (t <= stops.front()) return colors.front();
        // Finds the first stop not below t, so the stops need to be in rising order. With stops 0
        // and 0.5, a t of 0.25 lies halfway between their colours. Two equal stops make a hard
        // edge, and a t exactly on it takes the earlier colour.
        for (std::size_t i = 1; i < stops.size(); ++i) {
            if (t <= stops[i]) {
                const double span = stops[i] - stops[i - 1];
                const double f = span > 0 ? (t - stops[i - 1]) / span : 1.0;
                const Color& p = colors[i - 1];
                const Color& q = colors[i];
                return Color{p.red + (q.red - p.red) * f, p.green + (q.green - p.green) * f, p.blue + (q.blue - p.blue) * f,
                             p.alpha + (q.alpha - p.alpha) * f};
            }
        }
        return colors.back();
    };
    const PixelBox box = pixelsCovering(rect);
    for (uint32_t row = box.y0; row < box.y1; ++row) {
        for (uint32_t column = box.x0; column < box.x1; ++column) {
            const float coverage = roundedRectCoverage(rect, radius, column, row);
            if (coverage <= 0) continue;
            double x = 0;
            double y = 0;
            toUser(column + 0.5, row + 0.5, x, y);
            // Projects the pixel's centre onto the gradient line as a fraction of its length. From
            // (0, 0) to (0, 100), a point at y 25 gives 2500 / 10000 = 0.25 whatever its x. A line
            // without length uses 0 throughout.
            const double t = length2 > 0 ? ((x - start.x) * dx + (y - start.y) * dy) / length2 : 0.0;
            const Color c = colorAt(t);
            // Premultiplied after the interpolation, because colorAt mixes plain components.
            const float a = unit(c.alpha);
            blend(static_cast<std::size_t>(row) * width_ + column, {unit(c.red) * a, unit(c.green) * a, unit(c.blue) * a, a}, coverage);
        }
    }
}

std::optional<TextAdvances> BitmapCanvas::measureText(std::string_view text, const std::string& family, bool bold,
                                                      double pointSize) const {
    const double scale = std::sqrt(std::fabs(transform_.determinant()));
    if (scale == 0) return std::nullopt;
    // Measured at the device size that drawText rasterizes at and then divided back, so both agree
    // on the widths. At scale 2, 12 units are measured as 24 pixels, and an advance of 14 pixels
    // is returned as 7 units.
    auto measured = FontRasterizer::measure(text, family, bold, pointSize * scale);
    if (!measured) return std::nullopt;
    for (double& advance : measured->advances) advance /= scale;
    measured->ascent /= scale;
    measured->descent /= scale;
    return measured;
}

void BitmapCanvas::drawText(std::string_view text, const std::string& family, bool bold, double pointSize, const CGRect& box,
                            TextAlignment alignment, const Color& color) {
    const double scale = std::sqrt(std::fabs(transform_.determinant()));
    if (scale == 0) return;
    const auto mask = FontRasterizer::rasterize(text, family, bold, pointSize * scale);
    if (!mask) return;
    // The box in device pixels, rows counted down from the top.
    double left = 0, bottom = 0, right = 0, top = 0;
    // Two opposite corners are enough because text boxes stay upright; the swaps cover a transform
    // that mirrors.
    transform_.apply(box.x, box.y, left, bottom);
    transform_.apply(box.maxX(), box.maxY(), right, top);
    if (left > right) std::swap(left, right);
    if (bottom > top) std::swap(bottom, top);
    double x = left;
    // For a box from 20 to 120 and a mask 40 wide, centring gives 50 and right alignment 80. A
    // mask wider than the box gives a start left of it, so the text runs out on both sides or on
    // the left.
    if (alignment == TextAlignment::Center) x = left + (right - left - mask->width) / 2;
    if (alignment == TextAlignment::Right) x = right - mask->width;
    // On a surface 200 high, a box from 110 to 150 starts at row 50, and a mask 20 high is placed
    // 10 further down, at row 60.
    const double y = (height_ - top) + ((top - bottom) - mask->height) / 2;
    // Whole pixels, so the mask is copied without resampling. The origin is signed because text
    // may begin left of or above the surface; those pixels are skipped one by one below.
    const long originX = std::lround(x);
    const long originY = std::lround(y);
    const float a = unit(color.alpha);
    const Sample s{unit(color.red) * a, unit(color.green) * a, unit(color.blue) * a, a};
    for (uint32_t my = 0; my < mask->height; ++my) {
        const long row = originY + static_cast<long>(my);
        if (row < 0 || row >= static_cast<long>(height_)) continue;
        for (uint32_t mx = 0; mx < mask->width; ++mx) {
            const long column = originX + static_cast<long>(mx);
            if (column < 0 || column >= static_cast<long>(width_)) continue;
            const uint8_t coverage = mask->at(mx, my);
            if (coverage == 0) continue;
            blend(static_cast<std::size_t>(row) * width_ + static_cast<std::size_t>(column), s, coverage / 255.0f);
        }
    }
}

platform::Image BitmapCanvas::image(double scale) const {
    Bytes bytes(pixels_.size());
    for (std::size_t i = 0; i < pixels_.size(); i += 4) {
        const float a = pixels_[i + 3];
        // Undoes the premultiplication, as the image holds straight alpha: red 0.25 at alpha 0.5
        // becomes 0.5 and is stored as 128. Fully transparent pixels use 0 to avoid dividing by
        // zero, and come out as transparent black.
        const float unpremultiply = a > 0 ? 1.0f / a : 0.0f;
        bytes[i] = toByte(pixels_[i] * unpremultiply);
        bytes[i + 1] = toByte(pixels_[i + 1] * unpremultiply);
        bytes[i + 2] = toByte(pixels_[i + 2] * unpremultiply);
        bytes[i + 3] = toByte(a);
    }
    // The sides are within the limits (checked by `make`), so this cannot fail.
    return *platform::Image::make(width_, height_, std::move(bytes), scale,
                                  opaque_ ? platform::Image::Alpha::none : platform::Image::Alpha::present);
}

}  // namespace qv
