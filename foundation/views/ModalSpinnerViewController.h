#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/Clock.h"
#include "platform/ui/Button.h"
#include "platform/ui/Controls.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"

namespace qv {

class ModalPresentationQueue;

// The dimmed full-screen wait a feature puts up while the service answers (a purchase being
// checked, a number being given up): an activity indicator, an optional title and icon and an
// optional action button. It hands itself to the presentation queue it is made with as soon as
// it is made and guards itself with a time-out counted from then: when the wait lasts too long it
// takes itself down and runs the time-out closure once it is gone. A caller's dismissal stops the
// time-out for good. Main queue only; holds its queue weakly.
class ModalSpinnerViewController : public ui::ViewController {
public:
    // Margin added to the service's activity time-out when no time-out is given.
    static constexpr double kLocalTimeout = 10;
    static constexpr double kBackgroundAlpha = 0.5;

    using Presentation = std::weak_ptr<ModalPresentationQueue>;

    // A spinner with an optional title and asset icon that times out after `timeoutInterval`
    // seconds (0: the service's activity time-out plus 10), already handed to `presentation`,
    // which also takes it down.
    static std::shared_ptr<ModalSpinnerViewController> make(Presentation presentation, std::optional<std::string> titleText,
                                                            std::optional<std::string> iconName, double timeoutInterval,
                                                            std::function<void()> timeoutClosure);
    static std::shared_ptr<ModalSpinnerViewController> make(Presentation presentation, std::optional<std::string> titleText,
                                                            double timeoutInterval, std::function<void()> timeoutClosure);
    // No title, the default time-out.
    static std::shared_ptr<ModalSpinnerViewController> make(Presentation presentation, std::function<void()> timeoutClosure);
    // No title, the default time-out, and the standard "Connection Issue" alert on time-out
    // (through the same queue).
    static std::shared_ptr<ModalSpinnerViewController> make(Presentation presentation);
    // The same, and `timeoutClosure` runs right after the alert is asked for.
    static std::shared_ptr<ModalSpinnerViewController> timeoutAlertSpinnerWithTimeoutClosure(Presentation presentation,
                                                                                            std::function<void()> timeoutClosure);

    // Where the default time-out comes from: the service settings' activity time-out, unless a
    // test or the shell sets another source (an empty one restores the settings).
    static void setActivityTimeoutSource(std::function<double()> source);

    // Shows the action button with `buttonLabelText`; a tap runs `action` and leaves the spinner up.
    void showActionButtonWithButtonLabelText(const std::string& buttonLabelText, std::function<void()> action);
    // Stops the time-out and takes the spinner down; `completion` runs once it is gone.
    void dismissActivityViewControllerWithCompletion(std::function<void()> completion);
    void buttonTapped();
    void activityTimedOut();

    double timeoutInterval() const { return timeoutInterval_; }
    bool hasTimer() const { return timer_.has_value(); }
    const std::shared_ptr<ui::Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<ui::Button>& actionButton() const { return actionButton_; }
    const std::shared_ptr<ui::ImageView>& iconView() const { return iconView_; }

    void loadView() override;
    void viewWillAppear(bool animated) override;

    // Use `make`: the spinner must be shared before it schedules its time-out and queues itself.
    ModalSpinnerViewController() = default;

private:
    void setUp(Presentation presentation, std::optional<std::string> titleText, std::optional<std::string> iconName,
               double timeoutInterval, std::function<void()> timeoutClosure);

    Presentation presentation_;
    std::shared_ptr<ui::Label> titleLabel_;
    std::shared_ptr<ui::Button> actionButton_;
    std::shared_ptr<ui::ImageView> iconView_;
    std::function<void()> actionButtonClosure_;
    std::function<void()> timeoutClosure_;
    std::optional<platform::TimerHandle> timer_;
    double timeoutInterval_ = 0;
};

}  // namespace qv
