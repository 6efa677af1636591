/*
 * Builds a dimmed waiting screen that removes itself when its time runs out. The make() overloads
 * and the alert variant all end in setUp(), which starts the timer, hands the controller to the
 * queue and then fills in the title and icon. A caller's dismissal and the time-out share one way
 * down, dismissActivityViewControllerWithCompletion(), which drops the timer, asks the queue to
 * dismiss and disconnects the action button. The queue is held weakly and locked at each use; once
 * it has gone, nothing is presented or dismissed and no completion is called.
 */
#include "foundation/views/ModalSpinnerViewController.h"

#include "foundation/QVRNStrings.h"
#include "foundation/styles/AppAssetCatalog.h"
#include "foundation/styles/QVRNButtonStyle.h"
#include "foundation/views/ModalPresentationQueue.h"
#include "platform/ui/Application.h"
#include "platform/ui/ScrollView.h"
#include "session/ServerSettings.h"

namespace qv {

namespace {

// Returns a reference to a static created on first use, so the setter and the reader work on the
// same process-wide object whatever the order of static initialization.
std::function<double()>& activityTimeoutSource() {
    static std::function<double()> source;
    return source;
}

// setUp() asks for this once per spinner, so changing the source affects spinners made later and
// not those already waiting.
double activityTimeout() {
    const auto& source = activityTimeoutSource();
    return source ? source() : ServerSettings::sharedSettings().activityTimeout();
}

void showTimeoutAlert(const std::weak_ptr<ModalPresentationQueue>& presentation) {
    if (auto queue = presentation.lock()) {
        queue->showAlertWithTitle(QVRNStrings::shared().timeoutTitle(), QVRNStrings::shared().timeoutMessage(), {});
    }
}

}  // namespace

void ModalSpinnerViewController::setActivityTimeoutSource(std::function<double()> source) {
    activityTimeoutSource() = std::move(source);
}

// The object must be owned by a shared_ptr before setUp() runs, because setUp() calls
// shared_from_this(). Doing that work in the constructor would throw std::bad_weak_ptr.
std::shared_ptr<ModalSpinnerViewController> ModalSpinnerViewController::make(Presentation presentation,
                                                                             std::optional<std::string> titleText,
                                                                             std::optional<std::string> iconName,
                                                                             double timeoutInterval,
                                                                             std::function<void()> timeoutClosure) {
    auto spinner = std::make_shared<ModalSpinnerViewController>();
    spinner->setUp(std::move(presentation), std::move(titleText), std::move(iconName), timeoutInterval, std::move(timeoutClosure));
    return spinner;
}

std::shared_ptr<ModalSpinnerViewController> ModalSpinnerViewController::make(Presentation presentation,
                                                                             std::optional<std::string> titleText,
                                                                             double timeoutInterval,
                                                                             std::function<void()> timeoutClosure) {
    return make(std::move(presentation), std::move(titleText), std::nullopt, timeoutInterval, std::move(timeoutClosure));
}

std::shared_ptr<ModalSpinnerViewController> ModalSpinnerViewController::make(Presentation presentation,
                                                                             std::function<void()> timeoutClosure) {
    // The 0 is not a zero wait: setUp() replaces it with the default time-out.
    return make(std::move(presentation), std::nullopt, std::nullopt, 0, std::move(timeoutClosure));
}

std::shared_ptr<ModalSpinnerViewController> ModalSpinnerViewController::make(Presentation presentation) {
    // `presentation` is copied both into the argument and into the closure. Moving it into the
    // argument could empty it before the capture reads it, since the order in which arguments are
    // evaluated is unspecified.
    return make(presentation, [presentation] { showTimeoutAlert(presentation); });
}

std::shared_ptr<ModalSpinnerViewController> ModalSpinnerViewController::timeoutAlertSpinnerWithTimeoutClosure(
    Presentation presentation, std::function<void()> timeoutClosure) {
    // The whole closure is run as the completion of the dismissal, so the alert is asked for after
    // the spinner has gone and the two do not compete for the screen. An empty caller's closure
    // leaves just the alert.
    return make(presentation, [presentation, timeoutClosure = std::move(timeoutClosure)] {
        showTimeoutAlert(presentation);
        if (timeoutClosure) timeoutClosure();
    });
}

void ModalSpinnerViewController::setUp(Presentation presentation, std::optional<std::string> titleText,
                                       std::optional<std::string> iconName, double timeoutInterval,
                                       std::function<void()> timeoutClosure) {
    presentation_ = std::move(presentation);
    // Only an exact 0 selects the default: with an activity time-out of 30 seconds it becomes 30 +
    // 10 = 40, while a given 5 stays 5 and gets no margin.
    timeoutInterval_ = timeoutInterval == 0 ? activityTimeout() + kLocalTimeout : timeoutInterval;
    timeoutClosure_ = std::move(timeoutClosure);
    // The timer's callback holds the spinner weakly; a strong pointer would let a pending time-out
    // keep alive a spinner that everyone else has let go.
    std::weak_ptr<ModalSpinnerViewController> weak = std::static_pointer_cast<ModalSpinnerViewController>(shared_from_this());
    // Scheduled before the spinner is queued, so time spent waiting behind another screen counts
    // towards the limit too.
    timer_ = ui::Application::shared().runtime().clock.schedule(platform::seconds(timeoutInterval_), [weak] {
        if (auto self = weak.lock()) self->activityTimedOut();
    });
    setModalPresentationStyle(ui::ModalPresentationStyle::OverCurrentContext);
    // view() brings about loadView(), which creates the label, button and icon view. It has to
    // come before their first use below, because the queue may be gone and then nothing else would
    // load them.
    view()->setBackgroundColor(ui::Color::make(0, 0, 0, kBackgroundAlpha));
    if (auto queue = presentation_.lock()) queue->showAgnosticModalViewController(shared_from_this(), 1);
    // It is the absence of a title that hides the label; an empty string still counts as a title
    // and leaves it visible.
    if (titleText) {
        titleLabel_->setText(std::move(titleText));
    } else {
        titleLabel_->setHidden(true);
    }
    actionButton_->setHidden(true);
    ensureFoundationResources();
    // A name without a matching asset gives a null picture and ends in the same branch as no name
    // at all, so a missing icon never stops the spinner.
    ui::PictureRef icon = iconName ? ui::Picture::named(*iconName) : nullptr;
    if (icon) {
        iconView_->setHidden(false);
        iconView_->setImage(icon);
        iconView_->setTintColor(ui::Color::white());
        iconView_->layoutIfNeeded();
    } else {
        iconView_->setHidden(true);
    }
}

void ModalSpinnerViewController::loadView() {
    // The wait in the middle of the dimmed screen: the icon, the indicator, the title and the
    // action button in a column.
    auto root = std::make_shared<ui::View>(ui::Application::shared().screenBounds());
    auto indicator = std::make_shared<ui::ActivityIndicator>(ui::ActivityIndicator::Style::Large);
    indicator->setColor(ui::Color::white());
    indicator->startAnimating();
    iconView_ = std::make_shared<ui::ImageView>();
    titleLabel_ = std::make_shared<ui::Label>();
    titleLabel_->setTextColor(ui::Color::white());
    titleLabel_->setTextAlignment(ui::TextAlignment::Center);
    // Zero lifts the limit on lines, so a long title wraps within the column.
    titleLabel_->setNumberOfLines(0);
    actionButton_ = std::make_shared<ui::Button>();
    actionButton_->setAccessibilityIdentifier("spinner.action");
    auto column = std::make_shared<ui::StackView>();
    column->setAxis(ui::StackView::Axis::Vertical);
    column->setAlignment(ui::StackView::Alignment::Center);
    column->setSpacing(16);
    for (const auto& view : std::initializer_list<std::shared_ptr<ui::View>>{iconView_, indicator, titleLabel_, actionButton_}) {
        column->addArrangedSubview(view);
    }
    column->setTranslatesAutoresizingMaskIntoConstraints(false);
    root->addSubview(column);
    // The column is centred, so a minimum of 24 on the leading side also keeps 24 free on the
    // trailing side: on a screen 390 wide it can grow to 342 at most.
    ui::LayoutConstraint::activate({
        column->centerXAnchor().constraintEqualTo(root->centerXAnchor()),
        column->centerYAnchor().constraintEqualTo(root->centerYAnchor()),
        column->leadingAnchor().constraintGreaterThanOrEqualTo(root->leadingAnchor(), 24),
    });
    setView(root);
}

void ModalSpinnerViewController::showActionButtonWithButtonLabelText(const std::string& buttonLabelText,
                                                                     std::function<void()> action) {
    // Kept in a member and not in the button's action, so that a dismissal can clear it and
    // buttonTapped() can also be called directly.
    actionButtonClosure_ = std::move(action);
    actionButton_->setTitle(buttonLabelText, ui::ControlStateNormal);
    actionButton_->setHidden(false);
    // Without this a second call would add another action beside the first, and one tap would then
    // run the new closure twice.
    actionButton_->removeAllActions();
    std::weak_ptr<ModalSpinnerViewController> weak = std::static_pointer_cast<ModalSpinnerViewController>(shared_from_this());
    // The spinner owns the button and the button owns this action, so a strong capture would close
    // a cycle and the spinner would never be freed.
    actionButton_->addAction(ui::ControlEventTouchUpInside, [weak](ui::Control&) {
        if (auto self = weak.lock()) self->buttonTapped();
    });
    UIButton::styleWith(*actionButton_, 6);
}

void ModalSpinnerViewController::buttonTapped() {
    if (actionButtonClosure_) actionButtonClosure_();
}

void ModalSpinnerViewController::dismissActivityViewControllerWithCompletion(std::function<void()> completion) {
    timer_.reset();  // cancels a pending time-out
    if (auto queue = presentation_.lock()) {
        queue->dismissPresentedViewController(shared_from_this(), std::move(completion));
    }
    // Both steps are needed: the first disconnects the control's events, the second makes a direct
    // buttonTapped() do nothing.
    actionButton_->removeAllActions();
    actionButtonClosure_ = nullptr;
}

// Passes the time-out closure as the completion, so it runs after the spinner has gone and finds
// the screen free for whatever it presents next.
void ModalSpinnerViewController::activityTimedOut() { dismissActivityViewControllerWithCompletion(timeoutClosure_); }

void ModalSpinnerViewController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    // Acts only on a handle that is still held but no longer active, meaning the time ran out
    // before the spinner appeared. A running timer passes, and so does an empty one, which is what
    // a dismissal leaves. The dismissal here has no completion, so the time-out closure does not
    // run on this path.
    if (timer_ && !timer_->isActive()) {
        timer_.reset();
        if (auto queue = presentation_.lock()) queue->dismissPresentedViewController(shared_from_this(), {});
    }
}

}  // namespace qv
