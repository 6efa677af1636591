#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/Observers.h"
#include "foundation/styles/QVRNFontStyle.h"
#include "platform/ui/Button.h"
#include "platform/ui/Controls.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"

namespace qv {

// Which lasting condition an alert banner is about; the alert manager chooses among active
// ones by it. Priorities compare by their raw values.
enum class PYXAlertPriority : std::int8_t { noInternet = 0, connecting = 1, callForwarding = 2 };

// The priority of a raw value, or none for anything but 0, 1 and 2.
std::optional<PYXAlertPriority> alertPriorityFromRaw(std::int8_t raw);

// What the alert banner shows: one line of text in a style, on a background colour, with an
// optional icon, activity indicator and action button. A plain value.
struct PYXAlertConfig {
    std::string text;
    QVRNFontStyle fontStyle;
    bool actionButtonEnabled;
    ui::ColorRef backgroundColor;
    PYXAlertPriority priority;
    ui::PictureRef icon;
    bool showProgress;

    // The two shared configurations, made once on first use.
    static const PYXAlertConfig& noInternet();
    static const PYXAlertConfig& connecting();
};

// The slim banner across the top of the main screen while a lasting condition holds (no
// network, still connecting, calls forwarded). The alert manager makes it once, keeps it, hands
// it the configuration to show and sets its tap action; a configuration given before the view
// loads waits until the view appears. Its shape follows the signed-in profile: edge to edge for
// users with ads, rounded and inset otherwise. Main queue only.
class PYXAlertViewController : public ui::ViewController {
public:
    static constexpr const char* kVCardUpdatedNotification = "vcard updated";

    PYXAlertViewController();
    ~PYXAlertViewController() override;

    void apply(const PYXAlertConfig& config);
    const std::optional<PYXAlertConfig>& pendedConfig() const { return pendedConfig_; }

    const std::function<void()>& tappedAction() const { return tappedAction_; }
    void setTappedAction(std::function<void()> action) { tappedAction_ = std::move(action); }
    // The banner's and the action button's actions: each runs the tap action, if any.
    void alertTapped();
    void actionButtonTapped();

    // Edge to edge when the signed-in profile has ads, corner radius 12 and side margins of 4
    // otherwise; nothing changes without a profile.
    void updateShapeForAds();

    // The outlets the view connects.
    const std::shared_ptr<ui::Label>& label() const { return label_; }
    const std::shared_ptr<ui::TapGestureRecognizer>& tapRecognizer() const { return tapRecognizer_; }
    const std::shared_ptr<ui::Button>& actionButton() const { return actionButton_; }
    const std::shared_ptr<ui::ActivityIndicator>& activityIndicator() const { return activityIndicator_; }
    const std::shared_ptr<ui::ImageView>& icon() const { return icon_; }
    const std::shared_ptr<ui::View>& containerView() const { return containerView_; }
    const ui::ConstraintRef& leftMarginConstraint() const { return leftMarginConstraint_; }
    const ui::ConstraintRef& rightMarginConstraint() const { return rightMarginConstraint_; }

    void loadView() override;
    void viewDidLoad() override;
    void viewIsAppearing(bool animated) override;

private:
    void show(const PYXAlertConfig& config);

    std::function<void()> tappedAction_;
    std::optional<PYXAlertConfig> pendedConfig_;
    std::shared_ptr<ui::Label> label_;
    std::shared_ptr<ui::TapGestureRecognizer> tapRecognizer_;
    std::shared_ptr<ui::Button> actionButton_;
    std::shared_ptr<ui::ActivityIndicator> activityIndicator_;
    std::shared_ptr<ui::ImageView> icon_;
    std::shared_ptr<ui::View> containerView_;
    ui::ConstraintRef leftMarginConstraint_;
    ui::ConstraintRef rightMarginConstraint_;
    std::unique_ptr<ObserverOwner> observers_;
};

}  // namespace qv
