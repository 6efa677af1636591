/*
 * Draws a text centred on a gradient picture and caches the result by text, with one slot for each
 * of two sizes. A request that finds no picture of its size puts the text on that size's shared
 * label, renders the view tree and stores the result. The label and views live on between
 * drawings, so a text must be set and rendered before the next request begins.
 */
#include "foundation/views/ZRInitialsImage.h"

#include "foundation/styles/AppAssetCatalog.h"
#include "foundation/views/GraphicsImageRenderer.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace qv {

namespace {

// A label on the gradient picture and the renderer of one picture size, made on first use of
// that size and reused for every drawing.
struct DrawingSet {
    DrawingSet(double side, double fontSize, const ui::ColorRef& foreground) : renderer({side, side}) {
        ensureFoundationResources();
        const ui::Rect frame{0, 0, side, side};
        label->setFrame(frame);
        label->setTextAlignment(ui::TextAlignment::Center);
        label->setFont(ui::Font::named("ArialRoundedMTBold", fontSize));
        label->setTextColor(foreground ? foreground : ui::Color::white());
        picture->setFrame(frame);
        picture->setBackgroundColor(ui::Color::clear());
        picture->setContentMode(ui::ContentMode::ScaleToFill);
        picture->setImage(ui::Picture::named("ic_gradient_64x64"));
        // As a subview the label is drawn with the gradient, so rendering `picture` gives both.
        picture->addSubview(label);
    }

    std::shared_ptr<ui::Label> label = std::make_shared<ui::Label>();
    std::shared_ptr<ui::ImageView> picture = std::make_shared<ui::ImageView>();
    GraphicsImageRenderer renderer;
};

DrawingSet& drawingSet(bool large, const ui::ColorRef& foreground) {
    if (large) {
        static DrawingSet set(84, 33.6, foreground);
        return set;
    }
    static DrawingSet set(38, 13.3, foreground);
    return set;
}

}  // namespace

BoundedCache<std::shared_ptr<ZRInitialsImage>>& ZRInitialsImage::cache() {
    static BoundedCache<std::shared_ptr<ZRInitialsImage>> pictures(kCacheCapacity);
    return pictures;
}

ui::PictureRef ZRInitialsImage::createDefaultPhotoFromString(const std::string& text, const ui::ColorRef& foreground,
                                                             const ui::ColorRef& /*background*/, bool isLarge) {
    std::shared_ptr<ZRInitialsImage> entry = cache().find(text).value_or(nullptr);
    if (entry) {
        const ui::PictureRef& cached = isLarge ? entry->largeImage() : entry->smallImage();
        // An entry may hold just one size: after a small "AB", the first large "AB" finds the
        // entry but no picture, is drawn, and fills the empty slot of the same entry.
        if (cached) return cached;
    }
    DrawingSet& set = drawingSet(isLarge, foreground);
    set.label->setText(text);
    ui::PictureRef drawn = set.renderer.picture(*set.picture);
    if (!entry) {
        entry = std::make_shared<ZRInitialsImage>();
        cache().insert(text, entry);
    }
    if (isLarge) {
        entry->setLargeImage(drawn);
    } else {
        entry->setSmallImage(drawn);
    }
    return drawn;
}

}  // namespace qv
