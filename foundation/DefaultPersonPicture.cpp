#include "foundation/DefaultPersonPicture.h"

#include <cmath>
#include <mutex>

#include "foundation/BitmapCanvas.h"

namespace qv {

std::optional<Bytes> DefaultPersonPicture::makePicturePNG(std::string_view text) {
    const auto side = static_cast<uint32_t>(kSide);
    auto canvas = BitmapCanvas::make(side, side, false);
    if (!canvas) return std::nullopt;
    // The app's gradient, blue at the top left to green at the bottom right (the colours of the
    // asset "ic_gradient_64x64").
    constexpr double from[] = {0x1F / 255.0, 0x7A / 255.0, 0xE0 / 255.0};
    constexpr double to[] = {0x2F / 255.0, 0xB3 / 255.0, 0x5A / 255.0};
    Bytes pixels;
    pixels.reserve(static_cast<std::size_t>(side) * side * 4);
    for (uint32_t y = 0; y < side; ++y) {
        for (uint32_t x = 0; x < side; ++x) {
            const double t = (x + y + 1.0) / (2.0 * side);
            for (int c = 0; c < 3; ++c) pixels.push_back(static_cast<uint8_t>(std::lround((from[c] + (to[c] - from[c]) * t) * 255)));
            pixels.push_back(255);
        }
    }
    auto gradient = platform::Image::make(side, side, std::move(pixels));
    if (!gradient) return std::nullopt;
    canvas->drawImage(*gradient, {0, 0, kSide, kSide}, false);
    // The label's shadow: opacity 0.4, one point right and one down (y is up here).
    const CGRect box{0, 0, kSide, kSide};
    canvas->drawText(text, "Arial Rounded MT Bold", true, kFontSize, {box.x + 1, box.y - 1, box.width, box.height},
                     BitmapCanvas::TextAlignment::Center, {0, 0, 0, 0.4});
    canvas->drawText(text, "Arial Rounded MT Bold", true, kFontSize, box, BitmapCanvas::TextAlignment::Center,
                     {1, 1, 1, 1});
    return canvas->image().pngData();
}

const std::optional<Bytes>& DefaultPersonPicture::defaultPersonPictureData() {
    static std::once_flag once;
    static std::optional<Bytes> picture;
    std::call_once(once, [] { picture = makePicturePNG("#"); });
    return picture;
}

}  // namespace qv
