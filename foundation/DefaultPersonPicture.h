#pragma once

#include <optional>
#include <string_view>

#include "platform/Bytes.h"

namespace qv {

// The picture of a person who has none of their own, as PNG data: white text (a "#", or
// initials) centred on the app's 64 by 64 gradient square, with a soft dark shadow. Drawn with
// `BitmapCanvas`, so both deliverables make the same picture without the UI kit. Any thread.
struct DefaultPersonPicture {
    static constexpr double kSide = 64;
    static constexpr double kFontSize = 22.4;

    // The drawing of `text`; none when the PNG could not be encoded.
    static std::optional<Bytes> makePicturePNG(std::string_view text);
    // The picture of "#", made once per process on first use (from any thread) and kept.
    static const std::optional<Bytes>& defaultPersonPictureData();
};

}  // namespace qv
