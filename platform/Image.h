#pragma once

#include <cstdint>
#include <optional>

#include "platform/Bytes.h"

namespace qv::platform {

// A bitmap: 8-bit RGBA pixels (not premultiplied), rows top to bottom without padding, the
// scale factor between its pixels and points, and whether it has an alpha channel (an opaque
// picture such as a photo has none). PNG and JPEG read and write through libpng and libjpeg.
// A plain value; no thread of its own. Decoders refuse images wider or higher than `kMaxSide`
// or larger than `kMaxPixels`, and any input the libraries cannot read.
class Image {
public:
    static constexpr uint32_t kMaxSide = 16384;
    static constexpr uint64_t kMaxPixels = 64ull * 1024 * 1024;

    // Without an alpha channel the fourth byte of every pixel is skipped: it is kept at 255.
    enum class Alpha { none, present };

    Image() = default;
    // None when a side or the area is beyond the limits or `pixels` is not width * height * 4
    // bytes. A side of 0 gives an empty image. With `Alpha::none` every fourth byte becomes 255.
    static std::optional<Image> make(uint32_t width, uint32_t height, Bytes pixels, double scale = 1.0,
                                     Alpha alpha = Alpha::present);

    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }
    bool isEmpty() const { return width_ == 0 || height_ == 0; }
    const Bytes& pixels() const { return pixels_; }
    // The four bytes of the pixel at column `x` and row `y`; both must be inside the image.
    uint8_t* pixelAt(uint32_t x, uint32_t y) { return pixels_.data() + (static_cast<std::size_t>(y) * width_ + x) * 4; }
    const uint8_t* pixelAt(uint32_t x, uint32_t y) const {
        return pixels_.data() + (static_cast<std::size_t>(y) * width_ + x) * 4;
    }
    double scale() const { return scale_; }
    void setScale(double scale) { scale_ = scale; }
    Alpha alpha() const { return alpha_; }
    bool hasAlpha() const { return alpha_ == Alpha::present; }

    // PNG or JPEG, told apart by their signatures.
    static std::optional<Image> decode(const Bytes& data);
    // With alpha when the file has an alpha channel or a transparency chunk.
    static std::optional<Image> decodePng(const Bytes& data);
    // Without alpha: JPEG pictures are opaque.
    static std::optional<Image> decodeJpeg(const Bytes& data);

    // None for an empty image. Without alpha the file has none either (RGB).
    std::optional<Bytes> pngData() const;
    // `quality` from 0 (smallest) to 1 (best); the alpha channel is dropped.
    std::optional<Bytes> jpegData(double quality) const;

    bool operator==(const Image& other) const = default;

private:
    uint32_t width_ = 0;
    uint32_t height_ = 0;
    Bytes pixels_;
    double scale_ = 1.0;
    Alpha alpha_ = Alpha::present;
};

}  // namespace qv::platform
