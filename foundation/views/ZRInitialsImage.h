#pragma once

#include <memory>
#include <string>

#include "foundation/BoundedCache.h"
#include "platform/ui/Color.h"
#include "platform/ui/Picture.h"

namespace qv {

// The pictures shown in place of a contact's photo: the contact's initials (or "#") on the app's
// gradient square, small (38 points) for lists and large (84 points) for details. Each text is
// drawn at most once per size while it stays in the cache, and every contact with the same
// initials shares that picture. Main queue only (the drawing uses views).
class ZRInitialsImage {
public:
    // Texts whose pictures are kept; the least recently used one goes first.
    static constexpr std::size_t kCacheCapacity = 256;

    const ui::PictureRef& smallImage() const { return small_; }
    void setSmallImage(ui::PictureRef image) { small_ = std::move(image); }
    const ui::PictureRef& largeImage() const { return large_; }
    void setLargeImage(ui::PictureRef image) { large_ = std::move(image); }

    // The pictures drawn so far, by text; made on first use.
    static BoundedCache<std::shared_ptr<ZRInitialsImage>>& cache();

    // The picture of `text`: the cached one of that size, or a new drawing, kept in the cache.
    // The text is in `foreground` on the first drawing of each size (every caller passes white);
    // `background` is not used: the background is always the gradient picture.
    static ui::PictureRef createDefaultPhotoFromString(const std::string& text, const ui::ColorRef& foreground,
                                                       const ui::ColorRef& background, bool isLarge);

private:
    ui::PictureRef small_;
    ui::PictureRef large_;
};

}  // namespace qv
