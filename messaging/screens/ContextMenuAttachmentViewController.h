#pragma once

#include <memory>
#include <optional>

#include "foundation/views/AnimatedImageView.h"
#include "platform/ui/ViewController.h"

namespace qv {

// The preview above a picture bubble's context menu: the picture alone, as wide as the menu
// allows (320 points on a pad) and as tall as its aspect makes it. Main queue only.
class ContextMenuAttachmentViewController : public ui::ViewController {
public:
    static constexpr double kPadWidth = 320;

    // The bubble's animated picture when it has one, else its still picture.
    ContextMenuAttachmentViewController(ui::PictureRef still, AnimatedPictureRef animated);

    const std::shared_ptr<AnimatedImageView>& imgView();
    const std::optional<ui::Size>& imgSize() const { return imgSize_; }

    void viewDidLoad() override;
    void layoutPreview();

private:
    std::shared_ptr<AnimatedImageView> imgView_;
    ui::PictureRef still_;
    AnimatedPictureRef animated_;
    std::optional<ui::Size> imgSize_;
};

}  // namespace qv
