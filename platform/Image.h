#pragma once

#include <cstdint>
#include <optional>

#include "platform/Bytes.h"

namespace qv::platform {

// A bitmap: 8-bit RGBA pixels (not premultiplied), rows top to bottom without padding, and the
// scale factor between its pixels and points. PNG and JPEG read and write through libpng and
// libjpeg. A plain value; no thread of its own. Decoders refuse images wider or higher than
// `kMaxSide` or larger than `kMaxPixels`, and any input the libraries cannot read.
class Image {
public:
    static constexpr uint32_t kMaxSide = 16384;
    static constexpr uint64_t kMaxPixels = 64ull * 1024 * 1024;

    Image() = default;
    // None when a side or the area is beyond the limits or `pixels` is not width * height * 4
    // bytes. A side of 0 gives an empty image.
    static std::optional<Image> make(uint32_t width, uint32_t height, Bytes pixels, double scale = 1.0);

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

    // PNG or JPEG, told apart by their signatures.
    static std::optional<Image> decode(const Bytes& data);
    static std::optional<Image> decodePng(const Bytes& data);
    // JPEG pixels come back opaque (alpha 255).
    static std::optional<Image> decodeJpeg(const Bytes& data);

    // None for an empty image.
    std::optional<Bytes> pngData() const;
    // `quality` from 0 (smallest) to 1 (best); the alpha channel is dropped.
    std::optional<Bytes> jpegData(double quality) const;

    bool operator==(const Image& other) const = default;

private:
    uint32_t width_ = 0;
    uint32_t height_ = 0;
    Bytes pixels_;
    double scale_ = 1.0;
};

}  // namespace qv::platform
