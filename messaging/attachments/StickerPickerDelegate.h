#pragma once

#include <functional>
#include <optional>

#include "platform/Bytes.h"
#include "platform/Image.h"

namespace qv {

// A picture chosen for the composer: a still picture, or an animated one kept as its GIF bytes.
struct PickedPicture {
    std::optional<platform::Image> still;
    std::optional<Bytes> gif;
    bool isAnimated() const { return gif.has_value(); }
};

// What opens the sticker picker for a pick and hears its answer; the app's flow manager
// implements it. The closure hears (the sticker as an animated picture, 2, not cancelled) once
// a sticker is chosen, and nothing when the user leaves the picker without one. Main queue only.
class StickerPickerDelegate {
public:
    using ResultClosure = std::function<void(std::optional<PickedPicture> picture, int sourceType, bool cancelled)>;

    virtual ~StickerPickerDelegate() = default;
    virtual void changeDetailToStickersWithResultClosure(ResultClosure resultClosure) = 0;
};

}  // namespace qv
