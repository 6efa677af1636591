/*
 * Builds a picture preview sized to the picture's own proportions. Loading the view picks the
 * animated picture if its first frame exists, otherwise the still one, and records that size
 * before layout runs. Layout turns the size into constraints, measures the result and publishes it
 * as the preferred content size.
 */
#include "messaging/screens/ContextMenuAttachmentViewController.h"

#include <utility>

#include "platform/ui/Application.h"
#include "platform/ui/Constraint.h"

namespace qv {

ContextMenuAttachmentViewController::ContextMenuAttachmentViewController(ui::PictureRef still, AnimatedPictureRef animated)
    : still_(std::move(still)), animated_(std::move(animated)) {}

const std::shared_ptr<AnimatedImageView>& ContextMenuAttachmentViewController::imgView() {
    // Created on first use, so callers may ask for the view before loading; later calls return the
    // same one.
    if (!imgView_) {
        imgView_ = std::make_shared<AnimatedImageView>();
        imgView_->setAccessibilityIdentifier("picturePreview");
    }
    return imgView_;
}

void ContextMenuAttachmentViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    if (animated_ && !animated_->frames.empty() && animated_->frames.front()) {
        imgSize_ = animated_->frames.front()->size();
        // Given on the next turn, as the platform's animated views take their frames.
        std::weak_ptr<AnimatedImageView> view = imgView();
        // The block holds its own reference to the picture but only a weak one to the view, so a
        // preview dismissed before the next turn is not kept alive.
        auto animated = animated_;
        ui::Application::shared().runtime().mainQueue.async([view, animated] {
            if (auto v = view.lock()) v->setAnimatedImage(animated);
        });
    } else if (still_) {
        imgView()->setStillImage(still_);
        imgSize_ = still_->size();
    }
    layoutPreview();
}

void ContextMenuAttachmentViewController::layoutPreview() {
    // Without a positive width the aspect division below has no meaning, so nothing is added or
    // resized.
    if (!imgSize_ || imgSize_->width <= 0) return;
    auto& card = *view();
    auto& picture = *imgView();
    picture.setTranslatesAutoresizingMaskIntoConstraints(false);
    card.addSubview(imgView_);
    const bool pad = ui::Application::shared().device().idiom == ui::InterfaceIdiom::Pad;
    const double width = pad ? kPadWidth : card.frame().width;
    ui::LayoutConstraint::activate({
        card.widthAnchor().constraintEqualToConstant(width),
        picture.leftAnchor().constraintEqualTo(card.leftAnchor()),
        picture.rightAnchor().constraintEqualTo(card.rightAnchor()),
        picture.topAnchor().constraintEqualTo(card.topAnchor()),
        picture.bottomAnchor().constraintEqualTo(card.bottomAnchor()),
        picture.heightAnchor().constraintEqualTo(picture.widthAnchor(), imgSize_->height / imgSize_->width, 0),
    });
    // Width is held at priority 1000 while the height target of 0 is weak, letting the aspect
    // decide: 400x200 at width 375 gives 187.5.
    const auto size = card.systemLayoutSizeFitting({width, 0}, 1000, ui::View::fittingSizeLevel);
    card.setFrame({0, 0, size.width, size.height});
    card.layoutIfNeeded();
    setPreferredContentSize(card.bounds().size());
}

}  // namespace qv
