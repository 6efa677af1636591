/*
 * Applies alpha, corner, border and blur effects to RGBA bytes whose colour is not multiplied by
 * alpha. Rounding and fading copy the picture through imageWithAlpha, then scale alpha bytes in
 * the copy and clear the colour of pixels they make fully transparent. The border effect copies
 * rows into a larger zeroed buffer. The backdrop effect blurs in premultiplied floats, converts
 * back to bytes, and lets a canvas scale the result and lay the tint over it.
 */
#include "foundation/UIImageEffects.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "foundation/BitmapCanvas.h"

namespace qv {

namespace {

using platform::Image;

// Share of the pixel (x, y) (pixel units, top left origin) inside the rounded rectangle,
// measured on a 4 x 4 grid of points within the pixel.
double roundedRectCoverage(double px, double py, double left, double top, double right, double bottom, double radius) {
    // Pixels wholly inside the cross the corners leave out are covered without sampling.
    const bool inBand = (px >= left + radius && px + 1 <= right - radius && py >= top && py + 1 <= bottom) ||
                        (py >= top + radius && py + 1 <= bottom - radius && px >= left && px + 1 <= right);
    if (inBand) return 1.0;
    constexpr int kGrid = 4;
    int inside = 0;
    for (int i = 0; i < kGrid; ++i) {
        for (int j = 0; j < kGrid; ++j) {
            const double x = px + (i + 0.5) / kGrid;
            const double y = py + (j + 0.5) / kGrid;
            if (x < left || x > right || y < top || y > bottom) continue;
            // Nearest point of the inner rectangle whose rounding makes the corners.
            const double cx = std::clamp(x, left + radius, right - radius);
            const double cy = std::clamp(y, top + radius, bottom - radius);
            // A point beside a straight edge has an offset of 0 on at least one axis, so only
            // points in the corner squares can fail the arc test. With radius 6 and the corner
            // centre at (6, 6), pixel (1, 2) has 13 of its 16 points inside, a share of 0.8125.
            const double dx = x - cx;
            const double dy = y - cy;
            if (dx * dx + dy * dy <= radius * radius) ++inside;
        }
    }
    return static_cast<double>(inside) / (kGrid * kGrid);
}

// Weights for offsets -reach to reach, stored at index offset + reach; sigma 10 gives reach 30 and
// 61 weights. Sigma must be above 0, since the middle exponent would otherwise be 0 / 0.
std::vector<float> gaussianKernel(double sigma) {
    const int reach = static_cast<int>(std::ceil(3 * sigma));
    std::vector<float> kernel(static_cast<std::size_t>(2 * reach + 1));
    double sum = 0;
    for (int i = -reach; i <= reach; ++i) {
        const double weight = std::exp(-(i * i) / (2 * sigma * sigma));
        kernel[static_cast<std::size_t>(i + reach)] = static_cast<float>(weight);
        sum += weight;
    }
    // The raw weights add up to about 25 at sigma 10; dividing by the sum keeps an even area at
    // its own brightness.
    for (float& weight : kernel) weight = static_cast<float>(weight / sum);
    return kernel;
}

// One pass of a separable blur over premultiplied RGBA; samples beyond the edge repeat the edge.
std::vector<float> blurPass(const std::vector<float>& in, uint32_t width, uint32_t height, const std::vector<float>& kernel,
                            bool horizontal) {
    std::vector<float> out(in.size(), 0.0f);
    const int reach = static_cast<int>(kernel.size() / 2);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            float acc[4] = {0, 0, 0, 0};
            for (int k = -reach; k <= reach; ++k) {
                // Signed 64-bit arithmetic lets x + k go below 0 before clamping: at column 0, k =
                // -30 reads column 0.
                const int64_t sx = horizontal ? std::clamp<int64_t>(int64_t{x} + k, 0, width - 1) : x;
                const int64_t sy = horizontal ? y : std::clamp<int64_t>(int64_t{y} + k, 0, height - 1);
                const float* p = &in[(static_cast<std::size_t>(sy) * width + static_cast<std::size_t>(sx)) * 4];
                const float w = kernel[static_cast<std::size_t>(k + reach)];
                for (int c = 0; c < 4; ++c) acc[c] += p[c] * w;
            }
            float* o = &out[(static_cast<std::size_t>(y) * width + x) * 4];
            for (int c = 0; c < 4; ++c) o[c] = acc[c];
        }
    }
    return out;
}

// Clamping first keeps rounding errors in the float sums from wrapping the byte; 0.5 gives 127.5,
// rounded to 128.
uint8_t toByte(float unit) {
    return static_cast<uint8_t>(std::lround(std::clamp(unit, 0.0f, 1.0f) * 255.0f));
}

// Brightness shift and blur of the whole image, edges extended; same pixel size.
Image brightenedAndBlurred(const Image& image, double brightness, double sigma) {
    const uint32_t width = image.width();
    const uint32_t height = image.height();
    std::vector<float> pixels(static_cast<std::size_t>(width) * height * 4);
    const auto shift = static_cast<float>(brightness);
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        const uint8_t* p = image.pixels().data() + i;
        const float alpha = p[3] / 255.0f;
        // The shift is applied and clamped before premultiplying, so a fully transparent pixel
        // adds no colour to its neighbours, whatever its stored bytes.
        for (int c = 0; c < 3; ++c) pixels[i + c] = std::clamp(p[c] / 255.0f + shift, 0.0f, 1.0f) * alpha;
        pixels[i + 3] = alpha;
    }
    const std::vector<float> kernel = gaussianKernel(sigma);
    // Two one-dimensional passes equal the square blur with far fewer reads: 2 x 61 per pixel at
    // sigma 10, not 61 x 61.
    pixels = blurPass(blurPass(pixels, width, height, kernel, true), width, height, kernel, false);
    Bytes bytes(pixels.size());
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        const float alpha = pixels[i + 3];
        const float unpremultiply = alpha > 0 ? 1.0f / alpha : 0.0f;
        for (int c = 0; c < 3; ++c) bytes[i + c] = toByte(pixels[i + c] * unpremultiply);
        bytes[i + 3] = toByte(alpha);
    }
    return *Image::make(width, height, std::move(bytes), image.scale());
}

}  // namespace

bool hasAlpha(const Image& image) { return !image.isEmpty() && image.hasAlpha(); }

Image imageWithAlpha(const Image& image) {
    if (image.hasAlpha()) return image;
    // The skipped bytes are already 255: the same pixels, now read as fully opaque alpha.
    return *Image::make(image.width(), image.height(), image.pixels(), image.scale(), Image::Alpha::present);
}

std::optional<Image> roundedCornerImage(const Image& image, int cornerSize, int borderSize) {
    if (image.isEmpty()) return std::nullopt;
    Image out = imageWithAlpha(image);
    const double scale = image.scale() > 0 ? image.scale() : 1.0;
    const double inset = std::max(0, borderSize) * scale;
    const double left = inset;
    const double top = inset;
    const double right = image.width() - inset;
    const double bottom = image.height() - inset;
    if (right <= left || bottom <= top) {
        // The border leaves nothing inside.
        std::fill(out.pixelAt(0, 0), out.pixelAt(0, 0) + out.pixels().size(), 0);
        return out;
    }
    // Half the shorter side is the largest radius that keeps the corner centres from crossing,
    // which the clamps in roundedRectCoverage depend on. Corner 30 on a 20 x 20 picture becomes
    // 10.
    const double radius = std::clamp(std::max(0, cornerSize) * scale, 0.0,
                                     std::max(0.0, std::min(right - left, bottom - top) / 2));
    for (uint32_t y = 0; y < out.height(); ++y) {
        for (uint32_t x = 0; x < out.width(); ++x) {
            const double coverage = roundedRectCoverage(x, y, left, top, right, bottom, radius);
            if (coverage >= 1.0) continue;
            uint8_t* p = out.pixelAt(x, y);
            // Scales the alpha already there, so a translucent picture stays translucent: 255 at
            // 13/16 gives 207.
            p[3] = static_cast<uint8_t>(std::lround(p[3] * coverage));
            if (p[3] == 0) p[0] = p[1] = p[2] = 0;
        }
    }
    return out;
}

std::optional<Image> transparentBorderImage(const Image& image, int borderSize) {
    if (image.isEmpty() || borderSize < 0) return std::nullopt;
    const double scale = image.scale() > 0 ? image.scale() : 1.0;
    const auto border = static_cast<uint64_t>(std::lround(borderSize * scale));
    const uint64_t width = image.width() + 2 * border;
    const uint64_t height = image.height() + 2 * border;
    if (width > Image::kMaxSide || height > Image::kMaxSide || width * height > Image::kMaxPixels) return std::nullopt;
    Bytes bytes(static_cast<std::size_t>(width * height * 4), 0);
    const std::size_t rowBytes = static_cast<std::size_t>(image.width()) * 4;
    for (uint32_t y = 0; y < image.height(); ++y) {
        const uint8_t* from = image.pixelAt(0, y);
        // Row y starts border rows down and border pixels in. For a 5-wide picture with border 1
        // the new width is 7, so row 0 starts at pixel 8, byte 32.
        std::copy(from, from + rowBytes, bytes.begin() + static_cast<std::ptrdiff_t>(((y + border) * width + border) * 4));
    }
    return Image::make(static_cast<uint32_t>(width), static_cast<uint32_t>(height), std::move(bytes), image.scale());
}

std::optional<Image> imageByApplyingAlpha(const Image& image, double alpha) {
    if (image.isEmpty()) return std::nullopt;
    // Multiplying onto a transparent background leaves the colour and scales the coverage.
    const double opacity = std::isnan(alpha) ? 0.0 : std::clamp(alpha, 0.0, 1.0);
    Image out = imageWithAlpha(image);
    for (uint32_t y = 0; y < out.height(); ++y) {
        for (uint32_t x = 0; x < out.width(); ++x) {
            uint8_t* p = out.pixelAt(x, y);
            p[3] = static_cast<uint8_t>(std::lround(p[3] * opacity));
            if (p[3] == 0) p[0] = p[1] = p[2] = 0;
        }
    }
    return out;
}

std::optional<Image> blurWithFrame(const Image& image, double frameWidth, double frameHeight, bool useDarkMode) {
    if (image.isEmpty()) return std::nullopt;
    // The negated comparisons also turn away NaN, and the upper limits come before the casts to 32
    // bits.
    if (!(frameWidth > 0) || !(frameHeight > 0) || frameWidth > Image::kMaxSide || frameHeight > Image::kMaxSide) {
        return std::nullopt;
    }
    auto canvas = BitmapCanvas::make(static_cast<uint32_t>(std::ceil(frameWidth)),
                                     static_cast<uint32_t>(std::ceil(frameHeight)), false);
    if (!canvas) return std::nullopt;

    // Sigma counts bitmap pixels before scaling, so a 40-wide picture drawn 30 wide shows a blur
    // of 7.5 frame pixels.
    const Image blurred = brightenedAndBlurred(image, useDarkMode ? -0.15 : 0.1, 10.0);
    const double w = image.width();
    const double h = image.height();
    CGRect target;
    // The match is to one side of the frame, so the other may overhang or fall short: a 100 x 100
    // picture in a 30 x 60 frame is 60 wide at x = -15.
    if (h >= w) {
        target.height = frameHeight;
        target.width = w * frameHeight / h;
        target.x = (frameWidth - target.width) / 2;
    } else {
        target.width = frameWidth;
        target.height = h * frameWidth / w;
        target.y = (frameHeight - target.height) / 2;
    }
    canvas->drawImage(blurred, target, true);
    // Filled after the picture and across the whole canvas, so bands the picture leaves empty
    // carry the tint alone.
    if (useDarkMode) {
        canvas->fill(0, 0, 0, 0.1);
    } else {
        canvas->fill(1, 1, 1, 0.3);
    }
    return canvas->image(1.0);
}

}  // namespace qv
