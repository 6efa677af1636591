/*
 * Makes pictures and derives changed copies of them. The factories fill a Description and move it
 * into a shared const Picture, with a null PictureRef standing for no picture. A variant copies
 * the whole description of its source and alters one field, so holders of the source see no
 * change, and both pictures share one bitmap object.
 */
#include "platform/graphics/Picture.h"

#include <cstdio>
#include <set>


namespace qv::platform::ui {

PictureRef Picture::systemNamed(const std::string& name) {
    // The symbols the system offers that the app's screens ask for.
    static const std::set<std::string, std::less<>> symbols = {
        "arrow.clockwise", "bell.fill", "chevron.right", "message", "pencil", "phone", "recordingtape", "tag", "trash.slash", "bell.slash.fill", "camera.on.rectangle", "checkmark", "checkmark.circle.fill",
        "doc.on.doc", "exclamationmark.circle.fill", "exclamationmark.triangle.fill", "gearshape.fill", "heart.fill",
        "info.circle", "info.circle.fill", "link", "lock.fill", "message.fill", "mic.slash.fill", "minus", "person.crop.circle", "person.fill",
        "phone.fill", "photo", "plus", "speaker.wave.2.fill", "square.and.arrow.up", "star", "star.fill", "trash",
        "wifi.slash", "xmark", "xmark.circle.fill", "camera", "camera.fill", "video", "video.fill", "paperclip", "chevron.left",
        "chevron.down", "clock", "checklist", "ear.badge.checkmark", "bubble.left.and.bubble.right.fill", "face.smiling", "play.fill",
        "pause.fill", "minus.circle.fill", "plus.circle.fill", "exclamationmark",
    };
    // The match is exact and respects case, so "Trash" finds nothing and gives null; callers must
    // be ready for that.
    if (!symbols.contains(name)) return nullptr;
    Description d;
    d.name = name;
    d.size = {20, 20};
    d.renderingMode = RenderingMode::AlwaysTemplate;
    d.symbol = true;
    return std::make_shared<const Picture>(std::move(d));
}

PictureRef Picture::withBitmap(std::shared_ptr<const platform::Image> bitmap) {
    if (!bitmap) return nullptr;
    // A scale of zero or below counts as 1, which keeps the division below from giving infinite or
    // negative sizes. A bitmap 120 pixels wide at scale 3 is 40 points wide.
    const double scale = bitmap->scale() > 0 ? bitmap->scale() : 1;
    Description d;
    d.size = {bitmap->width() / scale, bitmap->height() / scale};
    d.scale = scale;
    // The move comes after the size is worked out, because that reads the bitmap through this
    // pointer.
    d.bitmap = std::move(bitmap);
    return std::make_shared<const Picture>(std::move(d));
}

PictureRef Picture::withRenderingMode(RenderingMode mode) const {
    Description d = d_;
    d.renderingMode = mode;
    return std::make_shared<const Picture>(std::move(d));
}

PictureRef Picture::resizableWithCapInsets(EdgeInsets insets) const {
    Description d = d_;
    d.capInsets = insets;
    return std::make_shared<const Picture>(std::move(d));
}

std::string Picture::describe() const {
    std::string out = d_.name;
    if (out.empty()) {
        char text[48];
        // %g drops trailing zeros, so a width of 64 prints as "64" and one of 21.5 as "21.5".
        std::snprintf(text, sizeof text, "bitmap %gx%g", d_.size.width, d_.size.height);
        out = text;
    }
    if (isTemplate()) out += "(template)";
    return out;
}

std::string describe(const PictureRef& picture) { return picture ? picture->describe() : "none"; }

}  // namespace qv::platform::ui
