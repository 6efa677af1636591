/*
 * Builds the alert banner's views in code, fills them from a configuration and fits their shape to
 * the signed-in profile. loadView() creates the views and constraints that viewDidLoad() then
 * styles and wires, so the first must finish before the second. A configuration goes straight to
 * the views once they exist and is otherwise held until viewIsAppearing(). Taps on the banner and
 * on its button end in the same stored action, and a profile notification runs the shape update
 * again.
 */
#include "foundation/views/PYXAlertViewController.h"

#include <utility>

#include "foundation/QVRNStrings.h"
#include "foundation/styles/QVRNButtonStyle.h"
#include "foundation/styles/UIColorPalette.h"
#include "foundation/styles/UIImageIcons.h"
#include "foundation/views/SignedInProfile.h"
#include "platform/ui/Application.h"
#include "platform/ui/ScrollView.h"

namespace qv {

namespace {
constexpr double kRoundedCorner = 12;
// Also the margin loadView() starts with, so a banner shown before any profile is known is already
// inset.
constexpr double kRoundedMargin = 4;
}  // namespace

std::optional<PYXAlertPriority> alertPriorityFromRaw(std::int8_t raw) {
    // The range is checked before the cast, since a cast of 3 or -1 would give an enum value that
    // no enumerator names. A raw 1 gives connecting.
    if (raw < 0 || raw > 2) return std::nullopt;
    return static_cast<PYXAlertPriority>(raw);
}

const PYXAlertConfig& PYXAlertConfig::noInternet() {
    // The values are positional and follow the member order of PYXAlertConfig, so reordering its
    // members changes their meaning here. The title is read on the first call and kept for the
    // life of the process.
    static const PYXAlertConfig config{QVRNStrings::shared().noInternetAlertTitle(), 45, false, UIColor::qvrnRed(),
                                       PYXAlertPriority::noInternet, UIImage::icNoWifi(), false};
    return config;
}

const PYXAlertConfig& PYXAlertConfig::connecting() {
    // No icon and progress on, so show() hides the icon and reveals the activity indicator, the
    // reverse of noInternet().
    static const PYXAlertConfig config{QVRNStrings::shared().connectingAlertTitle(), 45, false, UIColor::qvrnOrange(),
                                       PYXAlertPriority::connecting, nullptr, true};
    return config;
}

PYXAlertViewController::PYXAlertViewController() = default;
PYXAlertViewController::~PYXAlertViewController() = default;

void PYXAlertViewController::loadView() {
    // The banner: a container inset from the screen's sides holding the icon, the line of text,
    // the activity indicator and the action button in a row.
    auto root = std::make_shared<ui::View>();
    containerView_ = std::make_shared<ui::View>();
    containerView_->setAccessibilityIdentifier("alert.container");
    containerView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    icon_ = std::make_shared<ui::ImageView>();
    label_ = std::make_shared<ui::Label>();
    label_->setAccessibilityIdentifier("alert.text");
    activityIndicator_ = std::make_shared<ui::ActivityIndicator>();
    // Stopping must not hide the indicator by itself, because show() decides its visibility
    // through setHidden().
    activityIndicator_->setHidesWhenStopped(false);
    actionButton_ = std::make_shared<ui::Button>();
    actionButton_->setAccessibilityIdentifier("alert.action");
    actionButton_->setImage(ui::Picture::systemNamed("chevron.right"), ui::ControlStateNormal);
    auto row = std::make_shared<ui::StackView>();
    row->setAlignment(ui::StackView::Alignment::Center);
    row->setSpacing(8);
    for (const auto& view : std::initializer_list<std::shared_ptr<ui::View>>{icon_, label_, activityIndicator_, actionButton_}) {
        row->addArrangedSubview(view);
    }
    row->setTranslatesAutoresizingMaskIntoConstraints(false);
    containerView_->addSubview(row);
    root->addSubview(containerView_);
    // Both side constraints are kept as members because updateShapeForAds() changes their
    // constants later.
    leftMarginConstraint_ = containerView_->leftAnchor().constraintEqualTo(root->leftAnchor(), kRoundedMargin);
    // Written from the root to the container so that a positive constant insets this side too, and
    // both sides can take the same number. In a root 390 points wide, 4 and 4 leave the container
    // 382.
    rightMarginConstraint_ = root->rightAnchor().constraintEqualTo(containerView_->rightAnchor(), kRoundedMargin);
    // Activated only after the views are in one hierarchy, which constraints between them need.
    // The container is pinned to the root's top and bottom, so its height of 36 becomes the
    // banner's height. The row's trailing constant is negative because it runs from the row to the
    // container.
    ui::LayoutConstraint::activate({
        leftMarginConstraint_,
        rightMarginConstraint_,
        containerView_->topAnchor().constraintEqualTo(root->topAnchor()),
        containerView_->bottomAnchor().constraintEqualTo(root->bottomAnchor()),
        containerView_->heightAnchor().constraintEqualToConstant(36),
        row->leadingAnchor().constraintEqualTo(containerView_->leadingAnchor(), 12),
        row->trailingAnchor().constraintEqualTo(containerView_->trailingAnchor(), -12),
        row->centerYAnchor().constraintEqualTo(containerView_->centerYAnchor()),
    });
    tapRecognizer_ = std::make_shared<ui::TapGestureRecognizer>();
    // shared_from_this() requires the controller to be owned by a shared_ptr already. The action
    // holds a weak pointer, since the controller owns the button and a strong one would keep both
    // alive for ever.
    std::weak_ptr<PYXAlertViewController> weak = std::static_pointer_cast<PYXAlertViewController>(shared_from_this());
    actionButton_->addAction(ui::ControlEventTouchUpInside, [weak](ui::Control&) {
        if (auto self = weak.lock()) self->actionButtonTapped();
    });
    setView(root);
}

void PYXAlertViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    UIView::styleShadowWith(*label_, 1);
    UIView::styleShadowWith(*icon_, 1);
    UIView::styleShadowWith(*containerView_, 1);
    std::weak_ptr<PYXAlertViewController> weak = std::static_pointer_cast<PYXAlertViewController>(shared_from_this());
    // The recognizer was made in loadView() and gets its action here, again through a weak pointer
    // to avoid a cycle.
    tapRecognizer_->addAction([weak](ui::GestureRecognizer&) {
        if (auto self = weak.lock()) self->alertTapped();
    });
    view()->addGestureRecognizer(tapRecognizer_);
    // Sets the shape from the present profile; the observer below covers only later changes.
    updateShapeForAds();
    observers_ = std::make_unique<ObserverOwner>(ui::Application::shared().runtime());
    observers_->observeNotification(kVCardUpdatedNotification, [weak](const platform::Notification&) {
        if (auto self = weak.lock()) self->updateShapeForAds();
    });
}

void PYXAlertViewController::viewIsAppearing(bool animated) {
    if (pendedConfig_) {
        // Takes a copy and empties the member first. apply() resets pendedConfig_ before showing,
        // so a reference into it would be to a destroyed value.
        const PYXAlertConfig config = *std::exchange(pendedConfig_, std::nullopt);
        apply(config);
    }
    ui::ViewController::viewIsAppearing(animated);
}

void PYXAlertViewController::apply(const PYXAlertConfig& config) {
    if (!isViewLoaded()) {
        // The label and the other views are still null here. A later call before loading replaces
        // this value, so the last configuration wins.
        pendedConfig_ = config;
        return;
    }
    // Drops an older waiting configuration. If A was given before loading and B after it but
    // before the view appears, A would otherwise overwrite B in viewIsAppearing().
    pendedConfig_.reset();
    show(config);
}

// Requires a loaded view. It sets each part on every call, so nothing of the former configuration
// remains; the priority is not used for drawing.
void PYXAlertViewController::show(const PYXAlertConfig& config) {
    label_->setText(config.text);
    UILabel::styleWith(*label_, config.fontStyle);
    containerView_->setBackgroundColor(config.backgroundColor);
    activityIndicator_->setHidden(!config.showProgress);
    icon_->setHidden(!config.icon);
    icon_->setImage(config.icon);
    actionButton_->setHidden(!config.actionButtonEnabled);
}

void PYXAlertViewController::alertTapped() {
    // Calling an empty std::function throws, so a banner without an action ignores the tap.
    if (tappedAction_) tappedAction_();
}

void PYXAlertViewController::actionButtonTapped() {
    if (tappedAction_) tappedAction_();
}

void PYXAlertViewController::updateShapeForAds() {
    auto profile = SignedInProfile::currentVCardInfo();
    // The container is null until loadView() has run, and the margin constraints are made in that
    // same method, so this one check covers them too.
    if (!profile || !containerView_) return;
    const bool edgeToEdge = profile->hasAnyAds();
    // Radius and margins change together: with ads all are 0, without them the radius is 12 and
    // the margins 4.
    containerView_->layer().cornerRadius = edgeToEdge ? 0 : kRoundedCorner;
    leftMarginConstraint_->setConstant(edgeToEdge ? 0 : kRoundedMargin);
    rightMarginConstraint_->setConstant(edgeToEdge ? 0 : kRoundedMargin);
}

}  // namespace qv
