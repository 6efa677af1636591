#pragma once

#include "platform/ui/Picture.h"
#include "platform/ui/View.h"

namespace qv::platform::ui {

// Shows a picture; a template picture takes the view's tint colour.
class ImageView : public View {
public:
    ImageView() { setUserInteractionEnabled(false); }
    explicit ImageView(PictureRef image) : image_(std::move(image)) { setUserInteractionEnabled(false); }

    const PictureRef& image() const { return image_; }
    void setImage(PictureRef image) {
        image_ = std::move(image);
        invalidateIntrinsicContentSize();
    }
    const PictureRef& highlightedImage() const { return highlightedImage_; }
    void setHighlightedImage(PictureRef image) { highlightedImage_ = std::move(image); }

    // The picture's size.
    Size sizeThatFits(Size size) const override;
    // The image's size; none without an image.
    Size intrinsicContentSize() const override;
    bool isInteractiveByDefault() const override { return false; }
    void describe(ViewDescription& out) const override;

private:
    PictureRef image_;
    PictureRef highlightedImage_;
};

}  // namespace qv::platform::ui
