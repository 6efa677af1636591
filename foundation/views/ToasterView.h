#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/views/ToasterAttachmentView.h"
#include "platform/Clock.h"
#include "platform/ui/Constraint.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/VisualEffectView.h"

namespace qv {

// The app's in-app notification. As a banner it slides down from the top of a view with a
// title, a subtitle with an optional icon, up to three lines of body, an avatar, an optional
// picture thumbnail and an optional gear; it leaves by itself after a while, or when the user
// taps it, taps the gear or drags it up. As a pill (`showToastWithTitle`) it zooms in above a
// view or the bottom of the safe area, waits and fades out. Toasts are made with `make` (or a
// subclass's `make<T>`), never by a bare constructor. Main queue only; timers on the
// application's clock.
class ToasterView : public ui::View {
public:
    enum class HideStyle { slideUp = 0, zoomOut = 1, pop = 2 };

    // What a toast shows. A blank text (absent, empty, or only spaces and tabs) hides its label.
    struct Content {
        std::optional<std::string> title;
        std::optional<std::string> subtitle;
        ui::PictureRef subtitleIcon;
        std::optional<std::string> body;
        ui::PictureRef avatar;
        bool showAttachment = false;
        bool showGear = false;
    };

    // The identifier of the top constraint while a banner is shown.
    static constexpr const char* kSlideConstraintIdentifier = "toaster.slide.animation";
    // Bodies of this many characters or more put the thumbnail beside the body.
    static constexpr std::size_t kLongBody = 32;
    // How long a banner stays after being refilled while shown.
    static constexpr double kRefilledHideAfter = 6;

    // A toast of kind T built and filled with `content`.
    template <typename T = ToasterView>
    static std::shared_ptr<T> make(const Content& content) {
        auto toast = std::make_shared<T>();
        toast->setUp(content);
        return toast;
    }

    ~ToasterView() override;

    // Refills the toast, shown or not. A banner shown with a pending hide waits 6 s from now.
    virtual void configure(const Content& content, bool animated);
    // Adds the banner to `host` above its top and slides it in; it leaves `hideAfter` seconds
    // after the slide ends. Nothing without a host or while the toast is in a view.
    virtual void show(const std::shared_ptr<ui::View>& host, double hideAfter);
    virtual void slideIn(double hideAfter);
    virtual void hide(double duration, HideStyle style);
    virtual void addGearView();
    virtual void handlePan(ui::PanGestureRecognizer& recognizer);
    void handleTap();
    void handleGearTap();
    // Stops the pending hide and hides the banner `after` seconds from now.
    void startHideTimer(double after);

    // A label for a badge beside the subtitle: it gives way to its neighbours on both axes.
    static std::shared_ptr<ui::Label> makeToasterBadgeLabel();

    // The pill: made, shown in `host` and returned; it fades out by itself `hideAfter` seconds
    // after zooming in. An icon name that is no system symbol shows no icon.
    static std::shared_ptr<ToasterView> showToastWithTitle(const std::optional<std::string>& title,
                                                           const std::optional<std::string>& body,
                                                           const std::optional<std::string>& icon,
                                                           const std::shared_ptr<ui::View>& above,
                                                           const std::shared_ptr<ui::View>& host, double hideAfter);
    static std::shared_ptr<ToasterView> makePillToast(const std::optional<std::string>& title, const std::optional<std::string>& body,
                                                      const std::optional<std::string>& iconName,
                                                      const std::shared_ptr<ui::View>& above,
                                                      const std::shared_ptr<ui::View>& host, double hideAfter);
    void applyPillStyle(const std::optional<std::string>& iconName);
    void roundPillCorners();
    void pillTraitsChanged(const ui::TraitCollection& previous);
    void schedulePillFadeOut(double after);
    void fadeOutPill();

    // The toast's parts.
    const std::shared_ptr<ui::Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<ui::Label>& subtitleLabel() const { return subtitleLabel_; }
    const std::shared_ptr<ui::Label>& bodyLabel() const { return bodyLabel_; }
    const std::shared_ptr<ui::ImageView>& bodyIcon() const { return bodyIcon_; }
    const std::shared_ptr<ui::VisualEffectView>& backgroundView() const { return backgroundView_; }
    const std::shared_ptr<ui::ImageView>& avatarImg() const { return avatarImg_; }
    const std::shared_ptr<ui::ImageView>& subtitleIcon() const { return subtitleIcon_; }
    const std::shared_ptr<ToasterAttachmentView>& attachView() const { return attachView_; }
    const std::shared_ptr<ui::StackView>& hStack() const { return hStack_; }
    const std::shared_ptr<ui::StackView>& hSubtitleStack() const { return hSubtitleStack_; }
    const std::shared_ptr<ui::StackView>& vStack() const { return vStack_; }
    const std::shared_ptr<ui::StackView>& hBodyStack() const { return hBodyStack_; }
    // Made on first use.
    const std::shared_ptr<ui::View>& gearView();
    const std::shared_ptr<ui::TapGestureRecognizer>& tapGestureRecognizer() const { return tapRecognizer_; }
    const std::shared_ptr<ui::PanGestureRecognizer>& dragUpGestureRecognizer() const { return dragRecognizer_; }

    void setOnTapHandler(std::function<void()> handler) { onTapHandler_ = std::move(handler); }
    void setOnGearTapHandler(std::function<void()> handler) { onGearTapHandler_ = std::move(handler); }
    void setTraitsDidChangeHandler(std::function<void(const ui::TraitCollection&)> handler) {
        traitsDidChangeHandler_ = std::move(handler);
    }

    bool hasPendingHide() const { return hideTimer_.isActive(); }
    ui::ConstraintRef slideAnimationConstraint() const { return slideAnimationConstraint_.lock(); }
    double slideAnimationYOffset() const { return slideAnimationYOffset_; }
    double startY() const { return startY_; }

    // The toast's size with its content laid out within `size.width` (its own width when 0).
    ui::Size sizeThatFits(ui::Size size) const override;
    void traitCollectionDidChange(const ui::TraitCollection& previous) override;

    // Made through `make` only: the recognisers need the toast to be shared.
    ToasterView();

protected:
    // Builds the view tree and the recognisers, then fills the toast without animation.
    void setUp(const Content& content);

private:
    void layOut();
    void layOutBanner();
    void layOutPill();
    void setFrameAndGear(ui::Rect frame);
    std::shared_ptr<ToasterView> self();

    std::shared_ptr<ui::Label> titleLabel_ = std::make_shared<ui::Label>();
    std::shared_ptr<ui::Label> subtitleLabel_ = std::make_shared<ui::Label>();
    std::shared_ptr<ui::Label> bodyLabel_ = std::make_shared<ui::Label>();
    std::shared_ptr<ui::ImageView> bodyIcon_ = std::make_shared<ui::ImageView>();
    std::shared_ptr<ui::VisualEffectView> backgroundView_;
    std::shared_ptr<ui::ImageView> avatarImg_ = std::make_shared<ui::ImageView>();
    std::shared_ptr<ui::ImageView> subtitleIcon_ = std::make_shared<ui::ImageView>();
    std::shared_ptr<ToasterAttachmentView> attachView_;
    std::shared_ptr<ui::StackView> hStack_ = std::make_shared<ui::StackView>();
    std::shared_ptr<ui::StackView> hSubtitleStack_ = std::make_shared<ui::StackView>();
    std::shared_ptr<ui::StackView> vStack_ = std::make_shared<ui::StackView>();
    std::shared_ptr<ui::StackView> hBodyStack_ = std::make_shared<ui::StackView>();
    std::function<void()> onTapHandler_;
    std::function<void()> onGearTapHandler_;
    std::function<void(const ui::TraitCollection&)> traitsDidChangeHandler_;
    std::shared_ptr<ui::View> gearView_;
    std::shared_ptr<ui::TapGestureRecognizer> tapRecognizer_;
    std::shared_ptr<ui::PanGestureRecognizer> dragRecognizer_;
    platform::TimerHandle hideTimer_;
    std::weak_ptr<ui::LayoutConstraint> slideAnimationConstraint_;
    double slideAnimationYOffset_ = 0;
    double startY_ = 0;
    // The pill's place: the view it sits above (none: the safe area's bottom).
    bool isPill_ = false;
    std::weak_ptr<ui::View> pillAbove_;
};

}  // namespace qv
