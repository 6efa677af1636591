/*
 * Gives the registration screens their common look and carries the flow's state between them. The
 * first screen creates the RegistrationInfo when its view loads, and each segue hands the same
 * object to the next registration screen, so they all read and change one state. Server errors and
 * the final step go to RegistrationFlow, and callbacks that may come late hold the screen weakly.
 * The navigation controller at the end styles the bar for the whole stack.
 */
#include "account/screens/RegistrationViewController.h"

#include "foundation/styles/UIColorPalette.h"
#include "platform/ui/Constraint.h"
#include "platform/ui/Picture.h"

namespace qv {

namespace ui = platform::ui;

// The parts must not be null. flow_ reads from parts_ because the argument is empty after the
// move, so parts_ has to be declared before flow_ in the class.
RegistrationViewController::RegistrationViewController(std::shared_ptr<const RegistrationScreenParts> parts)
    : parts_(std::move(parts)), flow_(parts_->flow) {}

void RegistrationViewController::viewDidLoad() {
    auto root = view();
    // Behind the background picture: white texts stay readable until it is drawn.
    root->setBackgroundColor(UIColor::qvrnBlue());
    background_ = std::make_shared<ui::ImageView>(ui::Picture::named("registration_bg"));
    background_->setContentMode(ui::ContentMode::ScaleAspectFill);
    background_->setAccessibilityIdentifier("registration.background");
    background_->setTranslatesAutoresizingMaskIntoConstraints(false);
    // Index 0 puts the picture behind views that loadView has already added.
    root->insertSubview(background_, 0);
    ui::LayoutConstraint::activate({
        background_->widthAnchor().constraintEqualTo(root->widthAnchor()),
        background_->heightAnchor().constraintEqualTo(root->heightAnchor()),
        background_->leftAnchor().constraintEqualTo(root->leftAnchor()),
        background_->topAnchor().constraintEqualTo(root->topAnchor()),
    });
    navigationItem().setBackButtonTitle("");
    removeNavBarBackground();
    // A screen reached by a segue already has the info from the one before it; replacing it here
    // would cut it off from the shared state.
    if (!info()) setInfo(std::make_shared<RegistrationInfo>());
}

// A screen outside a navigation stack has no bar, so nothing is done.
void RegistrationViewController::removeNavBarBackground() {
    auto stack = navigationController();
    if (!stack) return;
    stack->view()->setBackgroundColor(ui::Color::clear());
    stack->navigationBar()->setBackgroundColor(ui::Color::clear());
}

void RegistrationViewController::prepareForSegue(const std::string& identifier,
                                                 const std::shared_ptr<ui::ViewController>& destination) {
    (void)identifier;
    // For a destination of another class the cast gives null, and it gets no flow state.
    if (auto next = std::dynamic_pointer_cast<RegistrationViewController>(destination)) next->setInfo(info());
}

void RegistrationViewController::processServerErrorWithStatus(const std::optional<std::string>& status,
                                                              std::shared_ptr<StreamReadyHUDStanzaOperation> failed,
                                                              std::function<void(const std::string&)> didHandle) {
    flow_.processServerErrorWithStatus(status, std::move(failed), std::move(didHandle));
}

// Works on a copy of the flow parts, so the callback tied to this screen does not end up in the
// parts shared by the others. The callback must be set before the copy is moved into the flow.
void RegistrationViewController::finishRegistration(const std::string& status) {
    // The paid-plan offer is this screen's segue; the flow asks for it only in its last step.
    RegistrationFlow::Parts flowParts = parts_->flow;
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    // The flow may call this after the screen is gone; then it does nothing.
    flowParts.showQvrnPlus = [weak] {
        if (auto self = weak.lock()) self->performSegue("showQvrnPlus");
    };
    RegistrationFlow finishing(std::move(flowParts), info());
    finishing.finishRegistration(status);
}

void RegistrationViewController::trackEvent(const std::string& event, const platform::Value::Map& info) const {
    // The tracker is optional. Calling an empty std::function would throw, so without one the
    // event is dropped.
    if (parts_->flow.trackEvent) parts_->flow.trackEvent(event, info);
}

// No reply gives nullopt, which processServerErrorWithStatus accepts as a status, so callers need
// no null check of their own.
std::optional<std::string> RegistrationViewController::statusOf(const std::shared_ptr<ZRStanza>& reply) {
    if (!reply) return std::nullopt;
    return reply->status();
}

void RegistrationViewController::afterDelay(platform::Clock::Duration delay,
                                            std::function<void(RegistrationViewController&)> work) {
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    // Waiting does not keep the screen alive: if it is gone by then, the work is skipped. While
    // the work runs, the locked pointer holds the screen, so the reference stays valid. The cast
    // is sound because the weak pointer was taken from this class.
    runtime().clock.runAfter(delay, [weak, work = std::move(work)] {
        if (auto self = std::static_pointer_cast<RegistrationViewController>(weak.lock())) work(*self);
    });
}

void RegistrationNavigationController::viewDidLoad() {
    NavigationController::viewDidLoad();
    auto bar = navigationBar();
    // Every screen of the flow lies on the blue backdrop, its bar clear over it: the back
    // chevron, bar items, plain buttons and the screens' titles are white.
    view()->setTintColor(ui::Color::white());
    bar->setTitleTextAttributes(ui::TextAttributes{std::nullopt, ui::Color::white(), std::nullopt});
    auto line = std::make_shared<ui::View>();
    line->setBackgroundColor(ui::Color::white());
    line->setAlpha(0.5);
    line->setAccessibilityIdentifier("registration.barLine");
    const ui::Rect frame = bar->bounds();
    // Lies on the bottom point of the bar at twice its width: a bar of 390 by 44 gives (0, 43,
    // 780, 1). The frame is fixed at load, so the extra width keeps the line across a bar that
    // later grows wider, up to double.
    line->setFrame(ui::Rect{0, frame.height - 1, frame.width * 2, 1});
    bar->addSubview(line);
}

}  // namespace qv
