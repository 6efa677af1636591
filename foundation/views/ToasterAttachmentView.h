#pragma once

#include <memory>
#include <variant>

#include "foundation/views/AnimatedImageView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/View.h"

namespace qv {

// The small square beside a toast's text about a picture: until the picture arrives, a
// placeholder symbol in a box with a stroke running round its rounded border; the picture then
// pops in over it. Main queue only.
class ToasterAttachmentView : public ui::View {
public:
    // No picture, a still one or an animated one.
    using Image = std::variant<std::monostate, ui::PictureRef, AnimatedPictureRef>;

    // `size` is the side of the placeholder box; the view is 4 points larger.
    ToasterAttachmentView(ui::PictureRef placeholder, double size, double cornerRadius);
    static std::shared_ptr<ToasterAttachmentView> make(ui::PictureRef placeholder, double size, double cornerRadius);

    double sz() const { return sz_; }
    double cornerRadius() const { return cornerRadius_; }
    const std::shared_ptr<ui::ImageView>& placeholderImgView() const { return placeholderImgView_; }
    const std::shared_ptr<ui::View>& strokeView() const { return strokeView_; }
    const std::shared_ptr<ui::View>& imgPadView() const { return imgPadView_; }
    const std::shared_ptr<AnimatedImageView>& imageView() const { return imageView_; }

    Image image() const;
    // None goes back to the placeholder at once. A picture shows at once while the view has no
    // superview; otherwise it pops in over 0.3 s, after which the placeholder box hides.
    void setImage(Image image);
    // Tints the view, its placeholder, its stroke and its picture alike.
    void setTintColor(ui::ColorRef color);

    ui::Size sizeThatFits(ui::Size) const override { return {sz_ + 4, sz_ + 4}; }
    // Lays the box and the picture out and starts the stroke at the first layout with a size.
    void layoutSubviews() override;
    // A change between light and dark gives the stroke the tint colour again.
    void traitCollectionDidChange(const ui::TraitCollection& previous) override;

private:
    void build();

    double sz_;
    double cornerRadius_;
    std::shared_ptr<ui::ImageView> placeholderImgView_;
    std::shared_ptr<ui::View> strokeView_ = std::make_shared<ui::View>();
    std::shared_ptr<ui::View> imgPadView_;
    std::shared_ptr<AnimatedImageView> imageView_ = std::make_shared<AnimatedImageView>();
};

// Small pictures views put inline, drawn into bitmaps. Main queue only.
namespace UIImage {
// The red exclamation mark of a failed message, 16 points, made on first use (read or write)
// and kept; `setAlertThumbnail` replaces it.
ui::PictureRef alertThumbnail();
void setAlertThumbnail(ui::PictureRef image);
// `image` in a 22-point rounded square (aspect fill); the empty rounded square without one.
ui::PictureRef alertThumbnailFor(const ui::PictureRef& image);
// The system symbol in a 16-point square in `tint`, or none when there is no such symbol.
ui::PictureRef symbolThumbnail(const std::string& systemName, const ui::ColorRef& tint);
}  // namespace UIImage

}  // namespace qv
