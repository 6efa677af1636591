#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Constraint.h"
#include "platform/ui/ImageView.h"

namespace qv {

// An image view that shows a ring (its own image, in its tint) behind a smaller inner picture
// inset by the border width: the small service badge on avatars and in the conversation title.
// Border width and ring image take effect at the next `setupBorder`. Main queue only.
class BorderedImageView : public ui::ImageView {
public:
    static constexpr const char* defaultBorderImageName = "ic_circle_48x48";

    // A view with the inner picture, border width and ring (the default ring when none), set up.
    static std::shared_ptr<BorderedImageView> make(ui::PictureRef borderedImage, double borderWidth, ui::PictureRef borderImage);

    double borderWidth() const { return borderWidth_; }
    void setBorderWidth(double width) { borderWidth_ = width; }
    const ui::PictureRef& borderImage() const { return borderImage_; }
    void setBorderImage(ui::PictureRef image) { borderImage_ = std::move(image); }
    const ui::PictureRef& borderedImage() const { return borderedImage_; }
    void setBorderedImage(ui::PictureRef image);
    const ui::ColorRef& borderColor() const { return borderColor_; }
    void setBorderColor(ui::ColorRef color);
    const std::shared_ptr<ui::ImageView>& internalImageView() const { return internalImageView_; }

    // Shows the ring and the inner picture and places the picture `borderWidth` in from each edge
    // (replacing the placement of an earlier setup).
    void setupBorder();

    void awakeFromNib() override;
    void layoutSubviews() override;

    BorderedImageView();

private:
    double borderWidth_ = 1;
    ui::PictureRef borderImage_;
    ui::PictureRef borderedImage_;
    ui::ColorRef borderColor_;
    std::shared_ptr<ui::ImageView> internalImageView_;
    std::vector<ui::ConstraintRef> placement_;
    double placedInset_ = 0;
};

namespace UIImageView {
// Bubble sides of `addMaskLayer`.
enum class BubbleSide { left = 1, right = 2 };
// Masks the image view's layer with the left (1) or right (2) speech bubble for its bounds and
// makes it clip; a layer that has a mask already only has the mask moved to its bounds. Any
// other side sets no mask.
void addMaskLayer(ui::ImageView& imageView, int side);
}  // namespace UIImageView

}  // namespace qv
