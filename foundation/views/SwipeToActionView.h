#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/Observers.h"
#include "platform/ui/Constraint.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

namespace qv {

// Slide to confirm, for actions that must not fire by an accidental tap (blocking a caller from
// the call screen): a pill-shaped track with a title, a round handle at its left end and a
// subtitle below. Dragged to within 5 points of the right end the handle fires the action once,
// the control pops and vanishes and stays spent until it is given a new action; released early
// the handle springs back. While idle a glow can sweep along the track every 2.5 seconds. Its
// width is its container's. Main queue only.
class SwipeToActionView : public ui::View {
public:
    static std::shared_ptr<SwipeToActionView> make(std::optional<std::string> title, std::optional<std::string> subtitle);

    const std::function<void()>& actionHandler() const { return actionHandler_; }
    void setActionHandler(std::function<void()> handler) { actionHandler_ = std::move(handler); }
    const std::optional<std::string>& title() const { return title_; }
    void setTitle(std::optional<std::string> title);
    const std::optional<std::string>& subTitle() const { return subTitle_; }
    void setSubTitle(std::optional<std::string> subTitle);
    void setDragImage(ui::PictureRef image);
    void setHighlightImage(ui::PictureRef image);
    void setTitleColor(ui::ColorRef color);
    void setSubTitleColor(ui::ColorRef color);
    void setTitleBackgroundColor(ui::ColorRef color);

    double dragButtonSize() const { return dragButtonSize_; }
    double gap() const { return gap_; }
    bool isAnimated() const { return isAnimated_; }

    // The glow: starts on the next turn of the main queue, stops at once.
    void startHighlightAnimation();
    void stopHighlightAnimation();
    // The app came back to the foreground: a glow that was running starts again.
    void onAppActive();
    void handlePan(ui::PanGestureRecognizer& pan);

    const std::shared_ptr<ui::Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<ui::Label>& subTitleLabel() const { return subTitleLabel_; }
    const std::shared_ptr<ui::ImageView>& dragIconView() const { return dragIconView_; }
    const std::shared_ptr<ui::View>& leftSupportView() const { return leftSupportView_; }
    const std::shared_ptr<ui::View>& rightSupportView() const { return rightSupportView_; }
    const std::shared_ptr<ui::ImageView>& highlightImageView() const { return highlightImageView_; }
    const std::shared_ptr<ui::View>& buttonView() const { return buttonView_; }
    const ui::ConstraintRef& dragHorizontalContstraint() const { return dragHorizontalContstraint_; }

    void layoutSubviews() override;

    SwipeToActionView() = default;

private:
    void setUp();
    void setUpConstraints();
    void runHighlightAnimation();

    std::function<void()> actionHandler_;
    std::optional<std::string> title_;
    std::optional<std::string> subTitle_;
    ui::ColorRef titleColor_ = ui::Color::systemRed();
    ui::ColorRef subTitleColor_ = ui::Color::black();
    ui::ColorRef titleBackgroundColor_ = ui::Color::black();
    double dragButtonSize_ = 32;
    double gap_ = 4;
    bool isAnimated_ = false;
    std::shared_ptr<ui::Label> titleLabel_ = std::make_shared<ui::Label>();
    std::shared_ptr<ui::Label> subTitleLabel_ = std::make_shared<ui::Label>();
    std::shared_ptr<ui::ImageView> dragIconView_ = std::make_shared<ui::ImageView>();
    std::shared_ptr<ui::View> leftSupportView_ = std::make_shared<ui::View>();
    std::shared_ptr<ui::View> rightSupportView_ = std::make_shared<ui::View>();
    std::shared_ptr<ui::ImageView> highlightImageView_ = std::make_shared<ui::ImageView>();
    std::shared_ptr<ui::View> buttonView_ = std::make_shared<ui::View>();
    ui::ConstraintRef dragHorizontalContstraint_;
    std::unique_ptr<ObserverOwner> observers_;
};

}  // namespace qv
