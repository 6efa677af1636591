/*
 * Implements a slide-to-confirm control whose handle position lives in the constant of one
 * horizontal constraint. The pan handler writes that constant and forces a layout pass, and
 * layoutSubviews turns it into the handle's frame. The stored action doubles as the armed state:
 * firing empties it, which stops further firing and the spring back. A separate flag records
 * whether the glow should be running, and layout, firing and the return to the foreground all
 * consult or change it.
 */
#include "foundation/views/SwipeToActionView.h"

#include <algorithm>

#include "platform/ui/Application.h"

namespace qv {

namespace {
// How close to the end the handle must come to fire.
constexpr double kFireDistance = 5;
// Seconds for one sweep. The keyframe times below are fractions of it, so 0.1 is a quarter of a
// second.
constexpr double kGlowDuration = 2.5;
}  // namespace

// Setup cannot run in the constructor, because shared_from_this needs an object already owned by a
// shared_ptr. The texts are stored first because setUp copies them into the labels. It also
// creates the constraint that layout and dragging depend on, so a control has to come from here to
// be usable.
std::shared_ptr<SwipeToActionView> SwipeToActionView::make(std::optional<std::string> title, std::optional<std::string> subtitle) {
    auto control = std::make_shared<SwipeToActionView>();
    control->title_ = std::move(title);
    control->subTitle_ = std::move(subtitle);
    control->setUp();
    return control;
}

void SwipeToActionView::setUp() {
    setBackgroundColor(ui::Color::clear());
    titleLabel_->setTextAlignment(ui::TextAlignment::Center);
    titleLabel_->setFont(ui::Font::system(16, ui::FontWeight::Semibold));
    subTitleLabel_->setTextAlignment(ui::TextAlignment::Center);
    subTitleLabel_->setFont(ui::Font::system(13));
    subTitleLabel_->setAlpha(0.7);
    // The order sets the stacking: the glow is added after the title and before the handle's
    // holder, so it passes over the text and under the handle.
    for (const auto& view : std::initializer_list<std::shared_ptr<ui::View>>{rightSupportView_, titleLabel_, highlightImageView_, leftSupportView_}) {
        buttonView_->addSubview(view);
    }
    leftSupportView_->addSubview(dragIconView_);
    addSubview(subTitleLabel_);
    addSubview(buttonView_);
    for (const auto& view : std::initializer_list<std::shared_ptr<ui::View>>{subTitleLabel_, buttonView_, rightSupportView_, titleLabel_,
                                                                              highlightImageView_, leftSupportView_, dragIconView_}) {
        view->setTranslatesAutoresizingMaskIntoConstraints(false);
    }
    titleLabel_->setText(title_);
    titleLabel_->setTextColor(titleColor_);
    subTitleLabel_->setText(subTitle_);
    subTitleLabel_->setTextColor(subTitleColor_);
    // The glow is three times as tall as the track and waits to the left of it, so the track has
    // to clip it.
    buttonView_->setClipsToBounds(true);
    buttonView_->setBackgroundColor(titleBackgroundColor_);
    highlightImageView_->setAlpha(0);
    setUpConstraints();

    // The recognizer and the observer belong to views and members that this control owns. A strong
    // capture would form a cycle and keep the control alive for good.
    std::weak_ptr<SwipeToActionView> weak = std::static_pointer_cast<SwipeToActionView>(shared_from_this());
    dragIconView_->addGestureRecognizer(std::make_shared<ui::PanGestureRecognizer>([weak](ui::GestureRecognizer& recognizer) {
        if (auto self = weak.lock()) self->handlePan(static_cast<ui::PanGestureRecognizer&>(recognizer));
    }));
    // The pan recognizer sits on an image view, which must accept touches for a drag to begin.
    dragIconView_->setUserInteractionEnabled(true);
    observers_ = std::make_unique<ObserverOwner>(ui::Application::shared().runtime());
    observers_->observeNotification(ui::Application::willEnterForegroundNotification, [weak](const platform::Notification&) {
        if (auto self = weak.lock()) self->onAppActive();
    });
}

// The track gets its height from the handle's holder: 32 points plus a gap of 4 above and below
// makes 40. The subtitle hangs below the track and is pinned to the control's bottom edge, which
// ties the control's height to its content.
void SwipeToActionView::setUpConstraints() {
    const double s = dragButtonSize_;
    const double g = gap_;
    const auto& track = buttonView_;
    // Kept in a member because dragging changes its constant; 0 is the resting place at the left
    // end.
    dragHorizontalContstraint_ = dragIconView_->centerXAnchor().constraintEqualTo(leftSupportView_->centerXAnchor(), 0);
    ui::LayoutConstraint::activate({
        leftSupportView_->widthAnchor().constraintEqualToConstant(s),
        leftSupportView_->heightAnchor().constraintEqualToConstant(s),
        leftSupportView_->leftAnchor().constraintEqualTo(track->leftAnchor(), g),
        leftSupportView_->topAnchor().constraintEqualTo(track->topAnchor(), g),
        leftSupportView_->bottomAnchor().constraintEqualTo(track->bottomAnchor(), -g),
        titleLabel_->leftAnchor().constraintEqualTo(leftSupportView_->rightAnchor(), 8),
        titleLabel_->rightAnchor().constraintEqualTo(track->rightAnchor(), -s / 2),
        titleLabel_->centerYAnchor().constraintEqualTo(leftSupportView_->centerYAnchor()),
        subTitleLabel_->centerXAnchor().constraintEqualTo(track->centerXAnchor()),
        subTitleLabel_->topAnchor().constraintEqualTo(track->bottomAnchor(), g),
        subTitleLabel_->bottomAnchor().constraintEqualTo(bottomAnchor()),
        rightSupportView_->rightAnchor().constraintEqualTo(track->rightAnchor(), -g),
        rightSupportView_->centerYAnchor().constraintEqualTo(titleLabel_->centerYAnchor()),
        rightSupportView_->widthAnchor().constraintEqualToConstant(s),
        rightSupportView_->heightAnchor().constraintEqualToConstant(s),
        dragIconView_->widthAnchor().constraintEqualTo(leftSupportView_->widthAnchor()),
        dragIconView_->heightAnchor().constraintEqualTo(leftSupportView_->heightAnchor()),
        dragIconView_->centerYAnchor().constraintEqualTo(leftSupportView_->centerYAnchor()),
        dragHorizontalContstraint_,
        highlightImageView_->heightAnchor().constraintEqualTo(track->heightAnchor(), 3, 0),
        highlightImageView_->widthAnchor().constraintEqualTo(highlightImageView_->heightAnchor()),
        highlightImageView_->rightAnchor().constraintEqualTo(track->leftAnchor()),
        highlightImageView_->centerYAnchor().constraintEqualTo(titleLabel_->centerYAnchor()),
        track->leftAnchor().constraintEqualTo(leftAnchor()),
        track->rightAnchor().constraintEqualTo(rightAnchor()),
        track->topAnchor().constraintEqualTo(topAnchor()),
    });
}

// For a width of 300 the track is 40 high, the handle's holder is at x 4, the right-hand one at
// 264 and the title runs from 44 for 240 points. The handle's frame is relative to its holder, so
// the constraint's constant serves directly as its x. Code that changes the constant must request
// a layout for it to show.
void SwipeToActionView::layoutSubviews() {
    View::layoutSubviews();
    // Headless layout of the constraints above for the control's width.
    const double s = dragButtonSize_;
    const double g = gap_;
    const double w = bounds().width;
    const double trackHeight = s + 2 * g;
    buttonView_->setFrame({0, 0, w, trackHeight});
    leftSupportView_->setFrame({g, g, s, s});
    rightSupportView_->setFrame({w - g - s, g, s, s});
    dragIconView_->setFrame({dragHorizontalContstraint_->constant(), 0, s, s});
    // The lower bound keeps the width from going negative on controls narrower than 60 points.
    titleLabel_->setFrame({g + s + 8, g, std::max(0.0, w - s / 2 - (g + s + 8)), s});
    const double glow = 3 * trackHeight;
    // At rest the glow is a 120-point square just left of the track, at x -120 and y -40. During a
    // sweep it is left alone, since a layout pass, which each drag step forces, would throw it
    // back to the start.
    if (!isAnimated_) highlightImageView_->setFrame({-glow, (trackHeight - glow) / 2, glow, glow});
    subTitleLabel_->setFrame({0, trackHeight + g, w, std::max(0.0, bounds().height - trackHeight - g)});
    buttonView_->layer().cornerRadius = trackHeight / 2;
}

void SwipeToActionView::setTitle(std::optional<std::string> title) {
    title_ = std::move(title);
    titleLabel_->setText(title_);
}

void SwipeToActionView::setSubTitle(std::optional<std::string> subTitle) {
    subTitle_ = std::move(subTitle);
    subTitleLabel_->setText(subTitle_);
}

void SwipeToActionView::setDragImage(ui::PictureRef image) { dragIconView_->setImage(std::move(image)); }

void SwipeToActionView::setHighlightImage(ui::PictureRef image) { highlightImageView_->setImage(std::move(image)); }

void SwipeToActionView::setTitleColor(ui::ColorRef color) {
    titleColor_ = std::move(color);
    titleLabel_->setTextColor(titleColor_);
}

void SwipeToActionView::setSubTitleColor(ui::ColorRef color) {
    subTitleColor_ = std::move(color);
    subTitleLabel_->setTextColor(subTitleColor_);
}

void SwipeToActionView::setTitleBackgroundColor(ui::ColorRef color) {
    titleBackgroundColor_ = std::move(color);
    buttonView_->setBackgroundColor(titleBackgroundColor_);
}

// Follows one drag from start to finish: the handle grows slightly when gripped, moves with the
// finger, fires near the right end, and returns to its normal size when the finger lifts or the
// gesture is cancelled.
void SwipeToActionView::handlePan(ui::PanGestureRecognizer& pan) {
    if (!dragHorizontalContstraint_) return;
    using State = ui::GestureRecognizer::State;
    switch (pan.state()) {
        case State::Began:
            dragIconView_->setTransform(ui::AffineTransform::scale(1.1, 1.1));
            break;
        case State::Changed: {
            // Measured in the holder's coordinates, because the holder stays still while the
            // handle itself moves.
            const double t = pan.translationIn(leftSupportView_.get()).x;
            // A finger at or left of its starting point moves nothing, so the handle stays where
            // the last rightward step put it.
            if (t <= 0) return;
            // The full travel is the distance between the two holders' centres: 280 - 20 = 260 for
            // a width of 300. The action then fires once the finger has moved more than 255, and
            // the handle stops at 260 however far the finger goes.
            const double m = rightSupportView_->center().x - leftSupportView_->center().x;
            dragHorizontalContstraint_->setConstant(std::min(t, m));
            setNeedsLayout();
            layoutIfNeeded();
            // A spent control still lets its handle be dragged but goes no further than that.
            if (!actionHandler_) return;
            if (t > m - kFireDistance) {
                // The handler is taken out and the member emptied before the call, so later steps
                // of the same drag cannot fire it again. It also means that a new handler set from
                // inside the action is not wiped afterwards.
                auto action = std::move(actionHandler_);
                actionHandler_ = nullptr;
                // With the flag cleared, a return to the foreground does not restart the glow on a
                // spent control.
                isAnimated_ = false;
                highlightImageView_->layer().removeAllAnimations();
                action();
                std::weak_ptr<View> weak = weak_from_this();
                // The control swells to 1.05 within the first 0.1 seconds. The second animation
                // waits 0.3 seconds, then shrinks and fades it over another 0.3, so it is gone
                // after about 0.6 seconds.
                View::animate(0.1, [weak] {
                    if (auto self = weak.lock()) self->setTransform(ui::AffineTransform::scale(1.05, 1.05));
                });
                View::animate(0.3, 0.3, ui::AnimationOptionNone, [weak] {
                    if (auto self = weak.lock()) {
                        self->setTransform(ui::AffineTransform::scale(0.3, 0.3));
                        self->setAlpha(0);
                    }
                });
            }
            break;
        }
        case State::Ended:
        case State::Cancelled:
            dragIconView_->setTransform(ui::AffineTransform::identity());
            // Only a handle that has moved and has not fired springs back. After firing the
            // handler is empty, so the handle stays at the right end while the control vanishes.
            if (dragHorizontalContstraint_->constant() > 0 && actionHandler_) {
                std::weak_ptr<SwipeToActionView> weak = std::static_pointer_cast<SwipeToActionView>(shared_from_this());
                View::animate(0.2, [weak] {
                    if (auto self = weak.lock()) {
                        self->dragHorizontalContstraint_->setConstant(0);
                        self->setNeedsLayout();
                        // Layout is forced inside the animation block so that the handle's change
                        // of frame is what gets animated; a later pass would make it jump.
                        self->layoutIfNeeded();
                    }
                });
            }
            break;
        default:
            break;
    }
}

// The flag changes at once, while the sweep itself waits for the next main-queue turn and reads
// the control's width then. If the control is gone by that time, nothing happens.
void SwipeToActionView::startHighlightAnimation() {
    isAnimated_ = true;
    std::weak_ptr<SwipeToActionView> weak = std::static_pointer_cast<SwipeToActionView>(shared_from_this());
    ui::Application::shared().runtime().mainQueue.async([weak] {
        if (auto self = weak.lock()) self->runHighlightAnimation();
    });
}

void SwipeToActionView::runHighlightAnimation() {
    std::weak_ptr<SwipeToActionView> weak = std::static_pointer_cast<SwipeToActionView>(shared_from_this());
    const double width = bounds().width;
    // The sweep repeats until its animations are removed. The glow fades in during the first
    // quarter second and out during the last, while its centre travels for the whole 2.5 seconds,
    // from -60 to 300 on a control 300 wide. Its height on the track does not change.
    View::animateKeyframes(
        kGlowDuration, 0, ui::AnimationOptionRepeat,
        [this, width] {
            View::addKeyframe(0, 0.1, [this] { highlightImageView_->setAlpha(1); });
            View::addKeyframe(0.9, 0.1, [this] { highlightImageView_->setAlpha(0); });
            View::addKeyframe(0, 1, [this, width] { highlightImageView_->setCenter({width, highlightImageView_->center().y}); });
        },
        [weak](bool) {
            if (auto self = weak.lock()) self->highlightImageView_->layer().removeAllAnimations();
        });
}

// Clearing the flag also lets the next layout pass put the glow back to the left of the track.
void SwipeToActionView::stopHighlightAnimation() {
    isAnimated_ = false;
    highlightImageView_->layer().removeAllAnimations();
}

// Going to the background does not clear the flag, so it still tells here whether a sweep was
// wanted. A control outside a window is skipped.
void SwipeToActionView::onAppActive() {
    if (window() && isAnimated_) startHighlightAnimation();
}

}  // namespace qv
