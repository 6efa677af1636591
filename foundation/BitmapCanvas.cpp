#include "foundation/BitmapCanvas.h"

#include <algorithm>
#include <cmath>

namespace qv {

namespace {

struct Sample {
    float r = 0, g = 0, b = 0, a = 0;  // premultiplied
};

Sample premultipliedAt(const platform::Image& image, int64_t x, int64_t y) {
    x = std::clamp<int64_t>(x, 0, image.width() - 1);
    y = std::clamp<int64_t>(y, 0, image.height() - 1);
    const uint8_t* p = image.pixelAt(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
    const float alpha = p[3] / 255.0f;
    return {p[0] / 255.0f * alpha, p[1] / 255.0f * alpha, p[2] / 255.0f * alpha, alpha};
}

// `u` and `v` in pixels of the image from its top left corner.
Sample sample(const platform::Image& image, double u, double v, bool smooth) {
    if (!smooth) return premultipliedAt(image, static_cast<int64_t>(std::floor(u)), static_cast<int64_t>(std::floor(v)));
    const double x = u - 0.5;
    const double y = v - 0.5;
    const auto x0 = static_cast<int64_t>(std::floor(x));
    const auto y0 = static_cast<int64_t>(std::floor(y));
    const auto fx = static_cast<float>(x - static_cast<double>(x0));
    const auto fy = static_cast<float>(y - static_cast<double>(y0));
    const Sample s00 = premultipliedAt(image, x0, y0);
    const Sample s10 = premultipliedAt(image, x0 + 1, y0);
    const Sample s01 = premultipliedAt(image, x0, y0 + 1);
    const Sample s11 = premultipliedAt(image, x0 + 1, y0 + 1);
    auto mix = [&](float Sample::*field) {
        const float top = s00.*field + (s10.*field - s00.*field) * fx;
        const float bottom = s01.*field + (s11.*field - s01.*field) * fx;
        return top + (bottom - top) * fy;
    };
    return {mix(&Sample::r), mix(&Sample::g), mix(&Sample::b), mix(&Sample::a)};
}

uint8_t toByte(float unit) {
    return static_cast<uint8_t>(std::lround(std::clamp(unit, 0.0f, 1.0f) * 255.0f));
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
    if (static_cast<uint64_t>(width) * height > platform::Image::kMaxPixels) return std::nullopt;
    return BitmapCanvas(width, height, opaque);
}

void BitmapCanvas::drawImage(const platform::Image& image, const CGRect& rect, bool smooth, double opacity) {
    if (image.isEmpty() || rect.width <= 0 || rect.height <= 0) return;
    const CGAffineTransform toUser = transform_.inverted();
    if (transform_.determinant() == 0) return;
    const auto alpha = static_cast<float>(std::clamp(opacity, 0.0, 1.0));
    const double uScale = image.width() / rect.width;
    const double vScale = image.height() / rect.height;
    for (uint32_t row = 0; row < height_; ++row) {
        for (uint32_t column = 0; column < width_; ++column) {
            // The pixel's centre in device space (y up), then in user space.
            double x = 0;
            double y = 0;
            toUser.apply(column + 0.5, static_cast<double>(height_) - (row + 0.5), x, y);
            if (x < rect.x || x >= rect.x + rect.width || y <= rect.y || y > rect.y + rect.height) continue;
            const double u = (x - rect.x) * uScale;
            const double v = (rect.y + rect.height - y) * vScale;
            Sample s = sample(image, u, v, smooth);
            float* out = &pixels_[(static_cast<std::size_t>(row) * width_ + column) * 4];
            const float keep = 1.0f - s.a * alpha;
            out[0] = s.r * alpha + out[0] * keep;
            out[1] = s.g * alpha + out[1] * keep;
            out[2] = s.b * alpha + out[2] * keep;
            out[3] = opaque_ ? 1.0f : s.a * alpha + out[3] * keep;
        }
    }
}

void BitmapCanvas::fill(double red, double green, double blue, double alpha) {
    const auto a = static_cast<float>(std::clamp(alpha, 0.0, 1.0));
    const float r = static_cast<float>(std::clamp(red, 0.0, 1.0)) * a;
    const float g = static_cast<float>(std::clamp(green, 0.0, 1.0)) * a;
    const float b = static_cast<float>(std::clamp(blue, 0.0, 1.0)) * a;
    for (std::size_t i = 0; i < pixels_.size(); i += 4) {
        const float keep = 1.0f - a;
        pixels_[i] = r + pixels_[i] * keep;
        pixels_[i + 1] = g + pixels_[i + 1] * keep;
        pixels_[i + 2] = b + pixels_[i + 2] * keep;
        pixels_[i + 3] = opaque_ ? 1.0f : a + pixels_[i + 3] * keep;
    }
}

platform::Image BitmapCanvas::image(double scale) const {
    Bytes bytes(pixels_.size());
    for (std::size_t i = 0; i < pixels_.size(); i += 4) {
        const float a = pixels_[i + 3];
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
