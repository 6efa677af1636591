/*
 * Builds a toast's view tree, fills it, and moves it on and off screen as a banner or a pill. A
 * banner goes from `setUp` through `configure`, `show` and `slideIn` to a timer that calls `hide`;
 * a pill is made, zoomed in and faded out by a chain of completions of its own. Constraints are
 * declared, but frames are also computed by hand from the same numbers, so a change to one has to
 * be made in the other. The slide constraint doubles as the mark of a shown banner: without it,
 * layout, sliding and hiding do nothing.
 */
#include "foundation/views/ToasterView.h"

#include <algorithm>
#include <cmath>

#include "foundation/StringHelpers.h"
#include "foundation/cells/ViewLayoutExtensions.h"
#include "foundation/views/HapticHelper.h"
#include "platform/ui/Application.h"

namespace qv {

namespace {

constexpr ui::EdgeInsets kMargins{16, 16, 16, 16};
// One inset is 8 wider than in `kMargins`, to make room for the gear; `configure` switches back to
// `kMargins` when the gear goes.
constexpr ui::EdgeInsets kGearMargins{16, 16, 16, 24};
constexpr double kCornerRadius = 16;
constexpr double kMaxBannerWidth = 410;
constexpr double kMaxPillWidth = 400;

// The result points into `text`, so the optional passed in must outlive it; a temporary would
// leave the view dangling.
std::optional<std::string_view> view(const std::optional<std::string>& text) {
    return text ? std::optional<std::string_view>(*text) : std::nullopt;
}

// The host's safe area in its own coordinates.
ui::Rect safeArea(const ui::View& host) {
    // For a 400 by 800 host with insets of 50 at the top and 30 at the bottom this gives {0, 50,
    // 400, 720}.
    const ui::Rect b = host.bounds();
    const ui::EdgeInsets in = host.safeAreaInsets();
    return {b.x + in.left, b.y + in.top, b.width - in.left - in.right, b.height - in.top - in.bottom};
}

void fixSize(ui::View& v, double width, double height) {
    // Otherwise the constraints made from the view's autoresizing mask could conflict with the
    // fixed size.
    v.setTranslatesAutoresizingMaskIntoConstraints(false);
    ui::LayoutConstraint::activate({v.widthAnchor().constraintEqualToConstant(width), v.heightAnchor().constraintEqualToConstant(height)});
}

}  // namespace

ToasterView::ToasterView() = default;

ToasterView::~ToasterView() = default;

// Works only once a `shared_ptr` owns the toast, so it can't be used in a constructor. This is why
// `make` creates the object first and calls `setUp` afterwards.
std::shared_ptr<ToasterView> ToasterView::self() { return std::static_pointer_cast<ToasterView>(shared_from_this()); }

// Has to run before any other method, since `backgroundView_`, `attachView_` and the recognisers
// do not exist until then. The filling comes last because `configure` uses all the stacks and the
// thumbnail.
void ToasterView::setUp(const Content& content) {
    titleLabel_->setFont(ui::Font::system(15, ui::FontWeight::Bold));
    // Low hugging lets the title stretch beyond its text, so the spare width of the row goes to
    // the text rather than to the views beside it.
    titleLabel_->setContentHuggingPriority(249, Axis::Horizontal);
    subtitleLabel_->setFont(ui::Font::system(13, ui::FontWeight::Semibold));
    subtitleLabel_->setAlpha(0.7);
    bodyLabel_->setFont(ui::Font::system(15));
    bodyLabel_->setNumberOfLines(3);
    bodyLabel_->setContentHuggingPriority(249, Axis::Horizontal);
    fixSize(*bodyIcon_, 16, 16);
    bodyIcon_->setTintColor(ui::Color::secondaryLabel());
    bodyIcon_->setContentMode(ui::ContentMode::ScaleAspectFit);
    // `configure` hides this icon again on each fill, so code that wants it must show it after
    // filling.
    bodyIcon_->setHidden(true);
    backgroundView_ = std::make_shared<ui::VisualEffectView>(ui::VisualEffect::blur(ui::BlurStyle::SystemThinMaterial));
    backgroundView_->setClipsToBounds(true);
    fixSize(*avatarImg_, 38, 38);
    avatarImg_->setTintColor(ui::Color::secondaryLabel());
    fixSize(*subtitleIcon_, 15, 15);
    subtitleIcon_->setTintColor(ui::Color::secondaryLabel());
    subtitleIcon_->setContentMode(ui::ContentMode::ScaleAspectFit);
    subtitleIcon_->setHidden(true);
    attachView_ = ToasterAttachmentView::make(ui::Picture::systemNamed("camera.on.rectangle"), 38, 8);
    attachView_->setTintColor(ui::Color::tertiaryLabel());
    // The thumbnail keeps its full width when the text is long; the labels are squeezed instead.
    attachView_->setContentCompressionResistancePriority(1000, Axis::Horizontal);
    hStack_->setSpacing(8);
    hStack_->setClipsToBounds(true);
    hSubtitleStack_->setSpacing(4);
    hSubtitleStack_->setAlignment(ui::StackView::Alignment::Center);
    vStack_->setAxis(ui::StackView::Axis::Vertical);
    vStack_->setSpacing(2);
    vStack_->setDistribution(ui::StackView::Distribution::EqualSpacing);
    vStack_->setAlignment(ui::StackView::Alignment::Fill);
    hBodyStack_->setSpacing(8);
    hBodyStack_->setAlignment(ui::StackView::Alignment::Center);

    // The toast owns its recognisers, so a strong pointer in their closures would form a cycle and
    // the toast would not be released.
    std::weak_ptr<ToasterView> weak = self();
    tapRecognizer_ = std::make_shared<ui::TapGestureRecognizer>([weak](ui::GestureRecognizer&) {
        if (auto toast = weak.lock()) toast->handleTap();
    });
    addGestureRecognizer(tapRecognizer_);
    dragRecognizer_ = std::make_shared<ui::PanGestureRecognizer>([weak](ui::GestureRecognizer& recognizer) {
        if (auto toast = weak.lock()) toast->handlePan(static_cast<ui::PanGestureRecognizer&>(recognizer));
    });
    addGestureRecognizer(dragRecognizer_);

    layer().cornerRadius = kCornerRadius;
    layer().cornerCurve = ui::Layer::CornerCurve::Continuous;
    layer().shadowOffset = {0, 10};
    layer().shadowRadius = 10;
    layer().shadowOpacity = 0.18f;
    setTranslatesAutoresizingMaskIntoConstraints(false);
    UIView::pin(backgroundView_, shared_from_this(), {}, std::nullopt);
    // The radius is set twice because the background clips its blur to its own layer, while the
    // toast's layer is left unclipped so that its shadow can show outside the bounds. Change both
    // together, as `roundPillCorners` does.
    backgroundView_->layer().cornerRadius = kCornerRadius;
    backgroundView_->layer().cornerCurve = ui::Layer::CornerCurve::Continuous;
    // The name "hStack" identifies the margin constraints: `sizeThatFits` reads them back by it
    // and `updatePinnedMargins` changes them by it. Renaming it in one place would make the
    // measured margins 0.
    UIView::pin(hStack_, shared_from_this(), kMargins, "hStack");
    hStack_->addArrangedSubview(avatarImg_);
    hStack_->addArrangedSubview(vStack_);
    vStack_->addArrangedSubview(titleLabel_);
    vStack_->addArrangedSubview(hSubtitleStack_);
    vStack_->addArrangedSubview(hBodyStack_);
    hSubtitleStack_->addArrangedSubview(subtitleIcon_);
    hSubtitleStack_->addArrangedSubview(subtitleLabel_);
    hBodyStack_->addArrangedSubview(bodyIcon_);
    hBodyStack_->addArrangedSubview(bodyLabel_);
    // The call is virtual and is made outside the constructor, so a subclass's override runs for
    // the first fill too.
    configure(content, false);
}

void ToasterView::configure(const Content& content, bool animated) {
    avatarImg_->setImage(content.avatar);
    avatarImg_->setHidden(!content.avatar);
    // Each fill drops the previous thumbnail, so the caller sets the new picture after
    // `configure`, not before.
    attachView_->setImage(std::monostate{});
    attachView_->setHidden(!content.showAttachment);
    titleLabel_->setText(content.title);
    titleLabel_->setHidden(isBlank(view(content.title)));
    subtitleLabel_->setText(content.subtitle);
    subtitleLabel_->setHidden(isBlank(view(content.subtitle)));
    bodyLabel_->setText(content.body);
    bodyLabel_->setHidden(isBlank(view(content.body)));
    subtitleIcon_->setImage(content.subtitleIcon);
    // An icon without subtitle text stays hidden, or it would stand alone in an empty row.
    subtitleIcon_->setHidden(!content.subtitleIcon || isBlank(view(content.subtitle)));
    bodyIcon_->setHidden(true);

    // The body's length decides two things. With a title, 40 characters reach `kLongBody`, so the
    // row aligns Leading and the thumbnail goes beside the body; 20 characters keep the row
    // centred with the thumbnail at its end. A long body with neither title nor subtitle stays
    // centred but still takes the thumbnail into its own row.
    const std::size_t bodyLength = characterCount(view(content.body));
    const bool headed = !isBlank(view(content.title)) || !isBlank(view(content.subtitle));
    hStack_->setAlignment(headed && bodyLength >= kLongBody ? ui::StackView::Alignment::Leading : ui::StackView::Alignment::Center);

    // A refill may move the thumbnail from one stack to the other, so it is taken out of its old
    // place before being added again.
    attachView_->removeFromSuperview();
    if (content.showAttachment) {
        if (bodyLength >= kLongBody) {
            hBodyStack_->addArrangedSubview(attachView_);
        } else {
            hStack_->addArrangedSubview(attachView_);
        }
    }

    if (content.showGear) {
        addGearView();
    } else if (gearView_ && gearView_->superview()) {
        gearView_->removeFromSuperview();
        UIView::updatePinnedMargins(*this, "hStack", kMargins);
    }

    if (animated && superview()) {
        std::weak_ptr<ToasterView> weak = self();
        ui::View::animateWithSpring(0.3, 0, 0.85, 5, ui::AnimationOptionNone, [weak] {
            if (auto toast = weak.lock()) toast->layOut();
        });
    } else {
        layOut();
    }

    // The timer is active only between the end of the slide and the hide. A refill during the
    // slide-in therefore changes nothing here, and the `hideAfter` given to `slideIn` still
    // applies.
    if (hideTimer_.isActive()) startHideTimer(kRefilledHideAfter);
}

// Measures with the margins in force rather than the constants, so gear and pill margins count
// without special cases. With margins of 16, a width of 366 gives the stack 334 and the height is
// the stack's plus 32. A width of 0 falls back to the frame's; if that is 0 too, the stack is
// measured unbounded and the result has its natural width.
ui::Size ToasterView::sizeThatFits(ui::Size size) const {
    ui::EdgeInsets margins;
    for (const auto& c : constraints()) {
        const std::string& name = c->identifier();
        if (name == "hStack.margin.left") margins.left = c->constant();
        if (name == "hStack.margin.right") margins.right = c->constant();
        if (name == "hStack.margin.top") margins.top = c->constant();
        if (name == "hStack.margin.bottom") margins.bottom = c->constant();
    }
    const double width = size.width > 0 ? size.width : frame().width;
    const double inner = width > 0 ? std::max(0.0, width - margins.left - margins.right) : 0;
    const ui::Size content = hStack_->sizeThatFits({inner, 0});
    return {width > 0 ? width : content.width + margins.left + margins.right, content.height + margins.top + margins.bottom};
}

void ToasterView::layOut() {
    // A banner that is not shown has no slide constraint, so filling a toast before `show` lays
    // nothing out.
    if (isPill_) {
        layOutPill();
    } else if (slideAnimationConstraint()) {
        layOutBanner();
    }
}

void ToasterView::setFrameAndGear(ui::Rect frame) {
    setFrame(frame);
    // The gear's constraints, solved: in the top trailing corner.
    if (gearView_ && gearView_->superview().get() == this) gearView_->setFrame({frame.width - 36, 0, 36, 36});
}

void ToasterView::layOutBanner() {
    auto host = superview();
    auto top = slideAnimationConstraint();
    if (!host || !top) return;
    // The width constraints, solved: the safe area less 24, at most 410, centred.
    const ui::Rect guide = safeArea(*host);
    // A safe area 390 wide gives 366, one 768 wide gives the maximum of 410, and one narrower than
    // 24 gives 0 instead of a negative width.
    const double width = std::max(0.0, std::min(guide.width - 24, kMaxBannerWidth));
    const double height = sizeThatFits({width, 0}).height;
    // The constraint's constant is the single source of the vertical position: changing it and
    // calling this again, as the slides do, moves the banner.
    setFrameAndGear({guide.midX() - width / 2, guide.y + top->constant(), width, height});
}

void ToasterView::layOutPill() {
    auto host = superview();
    if (!host) return;
    const ui::Rect guide = safeArea(*host);
    const double natural = sizeThatFits({0, 0}).width;
    // For a first layout with a natural width of 500 in a safe area 390 wide this is min(500, 400,
    // 326) = 326. The height is measured afterwards, because a narrower pill may wrap its text
    // onto more lines.
    const double width = std::min({natural, kMaxPillWidth, std::max(0.0, guide.width - 64)});
    const double height = sizeThatFits({width, 0}).height;
    double bottom = guide.maxY() - 4;
    if (auto above = pillAbove_.lock(); above && above->superview()) {
        // The frame of `above` is in its superview's coordinates, so the superview does the
        // conversion to the host's. If `above` has gone or has left its superview, the pill falls
        // back to 4 points above the bottom of the safe area.
        bottom = above->superview()->convertPointTo(above->frame().origin(), host.get()).y - 4;
    }
    setFrameAndGear({guide.midX() - width / 2, bottom - height, width, height});
}

void ToasterView::show(const std::shared_ptr<ui::View>& host, double hideAfter) {
    if (!host || superview()) return;
    host->addSubview(shared_from_this());
    // The -1000 keeps the banner far above the screen until its height is known and the real
    // offset can be worked out.
    auto top = topAnchor().constraintEqualTo(host->safeAreaAnchor(ui::LayoutAttribute::Top), -1000);
    top->setIdentifier(kSlideConstraintIdentifier);
    auto width = widthAnchor().constraintEqualTo(host->safeAreaAnchor(ui::LayoutAttribute::Width), 1, -24);
    // From system version 15 the width gives way to the maximum instead of conflicting with it.
    if (ui::Application::shared().device().systemVersion >= 15) width->setPriority(999);
    auto maximum = widthAnchor().constraintLessThanOrEqualToConstant(kMaxBannerWidth);
    auto centre = centerXAnchor().constraintEqualTo(host->safeAreaAnchor(ui::LayoutAttribute::CenterX));
    ui::LayoutConstraint::activate({top, width, maximum, centre});
    // Kept weakly, so that the getter returns null once the constraint is gone; the other methods
    // take null to mean that no banner is shown.
    slideAnimationConstraint_ = top;

    // Laid out once to learn its height, then parked just above the top of the screen.
    layOutBanner();
    // With a height of 70 and a safe area starting at 50 the offset is -120, which puts the top at
    // 50 - 120 = -70 and the bottom edge exactly at 0. `hide` slides back to this offset and
    // `handlePan` takes its downward limit from it.
    slideAnimationYOffset_ = -(frame().height + safeArea(*host).y);
    top->setConstant(slideAnimationYOffset_);
    layOutBanner();
    slideIn(hideAfter);
}

void ToasterView::slideIn(double hideAfter) {
    auto top = slideAnimationConstraint();
    if (!superview() || !top) return;
    // A hide still pending from before could otherwise fire in the middle of the slide.
    hideTimer_.cancel();
    std::weak_ptr<ToasterView> weak = self();
    ui::View::animateWithSpring(0.5, 0, 0.8, 5, ui::AnimationOptionCurveEaseOut, [this, top] {
        top->setConstant(3);
        layOutBanner();
    }, [weak, hideAfter](bool) {
        // The wait counts from the end of the slide, whether or not the animation ran to its
        // finish. The weak pointer keeps the completion from prolonging the toast's life.
        if (auto toast = weak.lock()) toast->startHideTimer(hideAfter);
    });
}

void ToasterView::startHideTimer(double after) {
    // One pending hide at a time: an earlier timer would otherwise take the banner away before the
    // new delay is over.
    hideTimer_.cancel();
    std::weak_ptr<ToasterView> weak = self();
    hideTimer_ = ui::Application::shared().runtime().clock.schedule(platform::seconds(after), [weak] {
        if (auto toast = weak.lock()) toast->hide(0.3, HideStyle::slideUp);
    });
}

// Serves banners only. A pill has no slide constraint, so for it the call ends at the guard and
// the pill leaves by its own fade. The timer is cancelled before the guard, so a pending hide is
// dropped either way.
void ToasterView::hide(double duration, HideStyle style) {
    hideTimer_.cancel();
    auto top = slideAnimationConstraint();
    if (!superview() || !top) return;
    std::weak_ptr<ToasterView> weak = self();
    std::weak_ptr<ui::LayoutConstraint> leaving = top;
    // Only the banner the animation started on leaves: a toast shown again meanwhile stays.
    auto done = [weak, leaving](bool) {
        auto toast = weak.lock();
        auto constraint = leaving.lock();
        if (!toast || !constraint || toast->slideAnimationConstraint() != constraint) return;
        // The reset comes with the removal, so that the toast counts as not shown and `show` can
        // start over with a new constraint.
        toast->removeFromSuperview();
        toast->slideAnimationConstraint_.reset();
    };
    switch (style) {
        case HideStyle::slideUp:
            ui::View::animate(duration, 0, ui::AnimationOptionCurveEaseOut, [this, top] {
                top->setConstant(slideAnimationYOffset_);
                layOutBanner();
            }, done);
            break;
        case HideStyle::zoomOut:
            ui::View::animateWithSpring(duration, 0, 0.5, 10, ui::AnimationOptionNone, [this] {
                setAlpha(0);
                setTransform(ui::AffineTransform::scale(0.3, 0.3));
            }, done);
            break;
        case HideStyle::pop:
            // For the 0.3 s that `handleTap` passes, the toast swells to 1.08 during the first
            // 0.21 s, then shrinks and half fades in the remaining 0.09 s.
            ui::View::animateKeyframes(duration, 0, ui::AnimationOptionNone, [this] {
                ui::View::addKeyframe(0, 0.7, [this] { setTransform(ui::AffineTransform::scale(1.08, 1.08)); });
                ui::View::addKeyframe(0.7, 0.3, [this] {
                    setTransform(ui::AffineTransform::scale(0.3, 0.3));
                    setAlpha(0.5);
                });
            }, done);
            break;
    }
}

void ToasterView::handleTap() {
    // Without a handler a tap gives no haptic and leaves the toast where it is.
    if (!onTapHandler_) return;
    HapticHelper::tap();
    hide(0.3, HideStyle::pop);
    // Runs a copy, so the handler may replace `onTapHandler_` without destroying the function
    // being executed. `handleGearTap` does the same.
    auto handler = onTapHandler_;
    handler();
}

void ToasterView::handleGearTap() {
    if (!onGearTapHandler_) return;
    HapticHelper::tap();
    hide(0.2, HideStyle::zoomOut);
    auto handler = onGearTapHandler_;
    handler();
}

void ToasterView::handlePan(ui::PanGestureRecognizer& recognizer) {
    switch (recognizer.state()) {
        case ui::GestureRecognizer::State::Began:
            // Stops the banner from leaving under the finger. The centre noted below is the base
            // for each later translation, which counts from the start of the drag.
            hideTimer_.cancel();
            HapticHelper::lightTap();
            ui::View::animate(0.25, [this] { setTransform(ui::AffineTransform::scale(0.98, 0.98)); });
            startY_ = center().y;
            break;
        case ui::GestureRecognizer::State::Changed: {
            // Up as far as the finger goes; down only a third of the way the banner came in.
            const double t = recognizer.translationIn(this).y;
            // With an offset of -120 the limit is 40: a pull down of 39 moves the banner, while
            // one of 40 or more leaves it at its last place. Upward translations are negative and
            // always pass.
            if (t < std::fabs(slideAnimationYOffset_) / 3) setCenter({center().x, startY_ + t});
            break;
        }
        case ui::GestureRecognizer::State::Ended:
            // The banner leaves when the drag ends, whichever way it was pulled.
            hide(0.2, HideStyle::slideUp);
            break;
        default:
            break;
    }
}

const std::shared_ptr<ui::View>& ToasterView::gearView() {
    if (gearView_) return gearView_;
    auto icon = std::make_shared<ui::ImageView>(ui::Picture::systemNamed("gearshape.fill"));
    icon->setTintColor(ui::Color::tertiaryLabel());
    auto effect = std::make_shared<ui::VisualEffectView>(ui::VisualEffect::vibrancy(ui::BlurStyle::SystemMaterial));
    fixSize(*effect, 16, 16);
    icon->setTranslatesAutoresizingMaskIntoConstraints(false);
    // A visual effect view takes its subviews in its content view; added directly to it, the icon
    // would not get the effect.
    effect->contentView()->addSubview(icon);
    UIView::pinToSuperview(*icon);
    auto container = std::make_shared<ui::View>(ui::Rect{0, 0, 36, 36});
    container->setAccessibilityIdentifier("toaster.gear");
    fixSize(*container, 36, 36);
    container->addSubview(effect);
    // This is the solution of the two constraints below: x = 36 - 6 - 16 = 14 and y = 6. The
    // container is larger than the 16-point icon, which gives the tap more room.
    effect->setFrame({14, 6, 16, 16});
    ui::LayoutConstraint::activate({effect->topAnchor().constraintEqualTo(container->topAnchor(), 6),
                                    effect->trailingAnchor().constraintEqualTo(container->trailingAnchor(), -6)});
    std::weak_ptr<ToasterView> weak = self();
    container->addGestureRecognizer(std::make_shared<ui::TapGestureRecognizer>([weak](ui::GestureRecognizer&) {
        if (auto toast = weak.lock()) toast->handleGearTap();
    }));
    gearView_ = container;
    return gearView_;
}

void ToasterView::addGearView() {
    const auto& gear = gearView();
    // A gear already in place is left alone, or its constraints would be added a second time.
    if (gear->superview()) return;
    addSubview(gear);
    ui::LayoutConstraint::activate({gear->topAnchor().constraintEqualTo(topAnchor()),
                                    gear->trailingAnchor().constraintEqualTo(trailingAnchor())});
    UIView::updatePinnedMargins(*this, "hStack", kGearMargins);
    // Keeps the toast's current size and just places the gear; the height for the wider margin
    // comes with the next `layOut`, which `configure` runs after this.
    setFrameAndGear(frame());
}

void ToasterView::traitCollectionDidChange(const ui::TraitCollection& previous) {
    if (traitsDidChangeHandler_) traitsDidChangeHandler_(previous);
}

std::shared_ptr<ui::Label> ToasterView::makeToasterBadgeLabel() {
    auto label = std::make_shared<ui::Label>();
    for (auto axis : {Axis::Horizontal, Axis::Vertical}) {
        label->setContentCompressionResistancePriority(250, axis);
        label->setContentHuggingPriority(240, axis);
    }
    return label;
}

std::shared_ptr<ToasterView> ToasterView::showToastWithTitle(const std::optional<std::string>& title,
                                                             const std::optional<std::string>& body,
                                                             const std::optional<std::string>& icon,
                                                             const std::shared_ptr<ui::View>& above,
                                                             const std::shared_ptr<ui::View>& host, double hideAfter) {
    return makePillToast(title, body, icon, above, host, hideAfter);
}

std::shared_ptr<ToasterView> ToasterView::makePillToast(const std::optional<std::string>& title,
                                                        const std::optional<std::string>& body,
                                                        const std::optional<std::string>& iconName,
                                                        const std::shared_ptr<ui::View>& above,
                                                        const std::shared_ptr<ui::View>& host, double hideAfter) {
    Content content;
    // The pill's title goes into the subtitle label, and the title label stays hidden for lack of
    // text.
    content.subtitle = title;
    content.body = body;
    auto toast = make(content);
    // Styling comes before any layout, because its fonts, icon and margins decide the size that
    // `layOutPill` measures.
    toast->applyPillStyle(iconName);
    // A pill has no slide constraint, so the `hide` that ends a drag could not make it leave.
    toast->dragRecognizer_->setEnabled(false);
    toast->isPill_ = true;
    toast->pillAbove_ = above;
    if (host) {
        host->addSubview(toast);
        ui::LayoutConstraint::activate({
            [&] {
                // The -64 matches the width in `layOutPill`, 32 on each side. The lambda sets the
                // priority before the constraint is activated with the others.
                auto fit = toast->widthAnchor().constraintLessThanOrEqualTo(host->safeAreaAnchor(ui::LayoutAttribute::Width), -64);
                fit->setPriority(ui::LayoutPriority::defaultHigh);
                return fit;
            }(),
            toast->centerXAnchor().constraintEqualTo(host->safeAreaAnchor(ui::LayoutAttribute::CenterX)),
            toast->widthAnchor().constraintLessThanOrEqualToConstant(kMaxPillWidth),
        });
        // `above` must share an ancestor with the toast, as a constraint can't join unrelated view
        // trees.
        auto bottom = above ? toast->bottomAnchor().constraintEqualTo(above->topAnchor(), -4)
                            : toast->bottomAnchor().constraintEqualTo(host->safeAreaAnchor(ui::LayoutAttribute::Bottom), -4);
        bottom->setActive(true);
        toast->layOutPill();
    }
    // Placing and rounding happen before the scale is set, since under a transform the frame no
    // longer gives the laid-out width.
    toast->roundPillCorners();

    toast->setAlpha(0);
    toast->setTransform(ui::AffineTransform::scale(0.5, 0.5));
    std::weak_ptr<ToasterView> weak = toast;
    ui::View::animateWithSpring(0.4, 0, 0.7, 5, ui::AnimationOptionNone, [weak] {
        if (auto pill = weak.lock()) {
            pill->setAlpha(1);
            pill->setTransform(ui::AffineTransform::identity());
        }
    }, [weak, hideAfter](bool) {
        if (auto pill = weak.lock()) pill->schedulePillFadeOut(hideAfter);
    });
    // The toast owns this handler, so a strong pointer in it would keep the pill alive for good.
    toast->setTraitsDidChangeHandler([weak](const ui::TraitCollection& previous) {
        if (auto pill = weak.lock()) pill->pillTraitsChanged(previous);
    });
    return toast;
}

// Each call inserts a new icon, so it is meant to run once for a toast, as `makePillToast` does.
void ToasterView::applyPillStyle(const std::optional<std::string>& iconName) {
    layer().borderColor = ui::Color::tertiaryLabel();
    layer().borderWidth = 0.5;
    layer().shadowRadius = 5;
    layer().shadowOffset = {0, 5};
    const ui::PictureRef symbol = iconName ? ui::Picture::systemNamed(*iconName) : nullptr;
    auto icon = std::make_shared<ui::ImageView>(symbol);
    fixSize(*icon, 20, 20);
    icon->setTintColor(ui::Color::secondaryLabel());
    subtitleLabel_->setFont(ui::Font::system(12, ui::FontWeight::Bold));
    bodyLabel_->setFont(ui::Font::system(12));
    // A long body may have made `configure` choose Leading; a pill is centred whatever its length.
    hStack_->setAlignment(ui::StackView::Alignment::Center);
    if (symbol) {
        hStack_->insertArrangedSubview(icon, 0);
        UIView::updatePinnedMargins(*this, "hStack", {10, 16, 10, 20});
    } else {
        UIView::updatePinnedMargins(*this, "hStack", {10, 20, 10, 20});
    }
    backgroundView_->setEffect(ui::VisualEffect::blur(ui::BlurStyle::SystemMaterial));
}

void ToasterView::roundPillCorners() {
    // Half the height makes the ends half circles: a pill 40 high gets a radius of 20.
    const double radius = sizeThatFits({frame().width, 0}).height / 2;
    layer().cornerRadius = radius;
    backgroundView_->layer().cornerRadius = radius;
}

void ToasterView::pillTraitsChanged(const ui::TraitCollection& previous) {
    const ui::TraitCollection now = traitCollection();
    if (now.horizontalSizeClass != previous.horizontalSizeClass || now.verticalSizeClass != previous.verticalSizeClass) {
        // New size classes can change the width and with it the height, so the layout has to come
        // before the corners, which are measured from the new frame.
        layOut();
        roundPillCorners();
    } else if (now.interfaceStyle != previous.interfaceStyle) {
        // A layer's colour does not follow a switch between light and dark by itself, so it is set
        // again.
        layer().borderColor = ui::Color::tertiaryLabel();
    }
}

void ToasterView::schedulePillFadeOut(double after) {
    std::weak_ptr<ToasterView> weak = self();
    // Nothing stops or shortens a pill: the timer is nobody's to cancel.
    ui::Application::shared().runtime().clock.runAfter(platform::seconds(after), [weak] {
        if (auto pill = weak.lock()) pill->fadeOutPill();
    });
}

void ToasterView::fadeOutPill() {
    std::weak_ptr<ToasterView> weak = self();
    ui::View::animate(0.3, [this] {
        setAlpha(0.5);
        setTransform(ui::AffineTransform::scale(0.1, 0.1));
    }, [weak](bool) {
        // Removal waits for the end of the animation, or the fade would not be seen.
        if (auto pill = weak.lock()) pill->removeFromSuperview();
    });
}

}  // namespace qv
