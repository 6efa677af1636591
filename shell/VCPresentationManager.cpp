/*
 * Shows one modal screen at a time over the root screen and keeps others waiting in a queue. Apart
 * from showForced, the show functions wrap a screen in a PresentedThing for presentThing, which
 * shows it, queues it or lets it replace the current one. When a screen closes,
 * processControllerDismissed leads to popAndPresentNextThing, which brings up the next. A lock
 * with a counter marks a transition under way: callers who meet it try again later, and at a limit
 * it is released, so a missing callback can't hold up the queue for good.
 */
#include "shell/VCPresentationManager.h"

#include <algorithm>
#include <typeinfo>

#include "foundation/QVRNStrings.h"
#include "foundation/StringTable.h"
#include "foundation/views/BrowserController.h"
#include "foundation/views/PresentationFlags.h"
#include "platform/Clock.h"
#include "platform/ui/ImagePickerController.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Application.h"
#include "platform/ui/SplitViewController.h"
#include "platform/ui/Window.h"

namespace qv {

namespace {

// Empty until setInstance is called, so instance() can return null; showForced checks for that.
std::shared_ptr<VCPresentationManager>& sharedSlot() {
    static std::shared_ptr<VCPresentationManager> manager;
    return manager;
}

std::string localized(std::string_view text) { return StringTable::main().localizedString(text); }

}  // namespace

std::shared_ptr<PresentedThing> PresentedThing::thingForVC(std::shared_ptr<ui::ViewController> controller, int64_t priority) {
    auto thing = std::make_shared<PresentedThing>();
    thing->presentee = std::move(controller);
    thing->priority = priority;
    return thing;
}

// The manager must be owned by a shared_ptr: its callbacks and delegates use weak_from_this(),
// which would be empty otherwise.
std::shared_ptr<VCPresentationManager> VCPresentationManager::initInternal(Parts parts) {
    return std::make_shared<VCPresentationManager>(std::move(parts));
}

std::shared_ptr<VCPresentationManager> VCPresentationManager::instance() { return sharedSlot(); }

void VCPresentationManager::setInstance(const std::shared_ptr<VCPresentationManager>& manager) {
    sharedSlot() = manager;
    ModalPresentationQueue::setInstance(manager);
}

VCPresentationManager::VCPresentationManager(Parts parts) : parts_(std::move(parts)) {}

std::shared_ptr<ui::ViewController> VCPresentationManager::root() const {
    return parts_.rootViewController ? parts_.rootViewController() : nullptr;
}

// --- Presenting ---

bool VCPresentationManager::showAgnosticModalViewController(const std::shared_ptr<ui::ViewController>& controller, int priority) {
    if (!controller) return false;
    applyAgnosticPresentationStyle(*controller, weak_from_this());
    return presentThing(PresentedThing::thingForVC(controller, priority));
}

bool VCPresentationManager::showAgnosticModalSheetViewController(const std::shared_ptr<ui::ViewController>& controller) {
    if (!controller || ui::Application::shared().device().systemVersion < 15) return false;
    controller->setModalPresentationStyle(ui::ModalPresentationStyle::PageSheet);
    controller->setModalInPresentation(false);
    auto* sheet = controller->sheetPresentationController();
    if (!sheet) return false;
    sheet->setDelegate(weak_from_this());
    sheet->detents = {ui::PresentationController::Detent::Medium, ui::PresentationController::Detent::Large};
    sheet->prefersScrollingExpandsWhenScrolledToEdge = false;
    // The result is dropped: true from this function means the sheet could be set up, even if it
    // has to wait in the queue.
    presentThing(PresentedThing::thingForVC(controller, 1));
    return true;
}

bool VCPresentationManager::showPopoverViewController(const std::shared_ptr<ui::ViewController>& controller, unsigned arrowDir,
                                                      const std::shared_ptr<ui::View>& sourceView, ui::Rect sourceRect) {
    if (!controller || !sourceView) return false;
    controller->setModalPresentationStyle(ui::ModalPresentationStyle::Popover);
    // The anchor travels with the thing because the popover may have to wait; presentOverRoot
    // applies it just before showing.
    auto thing = PresentedThing::thingForVC(controller, 1);
    thing->arrowDir = arrowDir;
    thing->sourceView = sourceView;
    thing->sourceRect = sourceRect;
    return presentThing(thing);
}

bool VCPresentationManager::showOnce(const std::shared_ptr<ui::ViewController>& controller) {
    if (!controller) return false;
    const ui::ViewController& shown = *controller;
    if (hasQueuedControllerOfClass(typeid(shown))) return false;
    return showAgnosticModalViewController(controller, 1);
}

// Decides by priority. The current screen asked for again counts as shown, a lower priority waits
// in the queue and gives false, and an equal or higher one replaces the current screen. With a 1
// on screen another 1 takes over; with a 2 on screen it waits. True can also mean that the showing
// is still under way, since replaceCurrent and handleForeignScreen finish later.
bool VCPresentationManager::presentThing(const std::shared_ptr<PresentedThing>& thing) {
    if (!thing) return false;
    if (currentPresentation_ && thing->presentee == currentPresentation_->presentee) return true;
    if (currentPresentation_) {
        if (thing->priority < currentPresentation_->priority) {
            const bool duplicate = thing->sourceID && std::any_of(presentedQueue_.begin(), presentedQueue_.end(), [&](const auto& queued) {
                                       return queued->sourceID == thing->sourceID;
                                   });
            if (!duplicate) presentedQueue_.push_back(thing);
            return false;
        }
        replaceCurrent(thing);
        return true;
    }
    return presentOverRoot(thing);
}

void VCPresentationManager::retryLater(const std::shared_ptr<PresentedThing>& thing) {
    // The timer holds the thing strongly and the manager weakly: the waiting screen survives
    // between tries, but a pending timer doesn't keep the manager alive.
    std::weak_ptr<VCPresentationManager> weak = weak_from_this();
    parts_.runtime.clock.runAfter(platform::seconds(kRetryDelay), [weak, thing] {
        if (auto self = weak.lock()) self->presentThing(thing);
    });
}

void VCPresentationManager::replaceCurrent(const std::shared_ptr<PresentedThing>& thing) {
    // Another transition is running. The request is put off until countLockQuery reaches the limit
    // and releases the lock; the direct presentThing call then comes back here with the lock open
    // and goes on below.
    if (currentPresentationLocked_) {
        if (countLockQuery()) {
            retryLater(thing);
        } else {
            presentThing(thing);
        }
        return;
    }
    currentPresentationLocked_ = true;
    auto current = currentPresentation_;
    // The replaced screen goes to the back of the queue, where popAndPresentNextThing takes from,
    // so it returns when the new one closes unless something was queued after it.
    presentedQueue_.push_back(current);
    std::weak_ptr<VCPresentationManager> weak = weak_from_this();
    auto rest = [weak, current, thing] {
        auto self = weak.lock();
        if (!self) return;
        // Lock and current screen are cleared before presentThing runs, or the new thing would be
        // sent to replaceCurrent again. The comparison spares a screen that became current in the
        // meantime.
        self->releasePresentationLock();
        if (self->currentPresentation_ == current) self->currentPresentation_.reset();
        self->parts_.runtime.mainQueue.async([weak, thing] {
            if (auto manager = weak.lock()) manager->presentThing(thing);
        });
    };
    auto presentee = current->presentee;
    auto rootScreen = root();
    if (rootScreen && presentee->presentingViewController() == rootScreen) {
        presentee->dismiss(false, rest);
    } else {
        // A screen not presented by the root leaves the queue again, so it won't return, and rest
        // runs straight away instead of waiting for a dismissal callback.
        std::erase(presentedQueue_, current);
        presentee->dismiss(false);
        rest();
    }
}

bool VCPresentationManager::presentOverRoot(const std::shared_ptr<PresentedThing>& thing) {
    // currentPresentation_ is set below only past this check, which is why replaceCurrent can use
    // its presentee unchecked.
    if (!thing->presentee) return false;
    auto rootScreen = root();
    if (!rootScreen) return false;
    // presentThing comes here only without a current presentation, so whatever the root shows
    // isn't tracked, such as a screen from showForced. True means the thing was accepted, not that
    // it is visible.
    if (rootScreen->presentedViewController()) {
        handleForeignScreen(thing);
        return true;
    }
    // The root can't be presented over itself, so this request shows the split view's master side
    // instead. It never becomes the current presentation, and on success the queue moves on at
    // once.
    if (thing->presentee == rootScreen && std::dynamic_pointer_cast<ui::SplitViewController>(rootScreen)) {
        const bool shown = parts_.splitViewControllerShowMaster && parts_.splitViewControllerShowMaster();
        if (shown) popAndPresentNextThing();
        return shown;
    }
    // The thing may still be queued from an earlier request; left there, it would come up a second
    // time after closing.
    removeQueued(*thing->presentee);
    currentPresentation_ = thing;
    auto& presentee = *thing->presentee;
    if (thing->sourceView && presentee.popoverPresentationController()) {
        auto* popover = presentee.popoverPresentationController();
        popover->permittedArrowDirections = thing->arrowDir;
        popover->sourceView = thing->sourceView;
        popover->sourceRect = thing->sourceRect;
    } else if (presentee.modalPresentationStyle() == ui::ModalPresentationStyle::Popover) {
        // A popover without an anchor points at the root screen's view.
        presentee.presentationController().sourceView = rootScreen->view();
    } else if (isSwipeDownDissmisible(presentee)) {
        // Without the delegate a swipe would close the screen unnoticed, and currentPresentation_
        // would keep sending lower priorities to the queue.
        presentee.presentationController().setDelegate(weak_from_this());
    }
    // An image picker may always be swiped away (a popover stays one); the manager hears of it.
    if (dynamic_cast<ui::ImagePickerController*>(&presentee)) {
        if (presentee.modalPresentationStyle() != ui::ModalPresentationStyle::Popover) {
            presentee.setModalPresentationStyle(ui::ModalPresentationStyle::Automatic);
        }
        presentee.setModalInPresentation(false);
        presentee.presentationController().setDelegate(weak_from_this());
    }
    rootScreen->present(thing->presentee, thing->priority != 2);
    return true;
}

void VCPresentationManager::handleForeignScreen(const std::shared_ptr<PresentedThing>& thing) {
    // With the lock open, the first meeting only takes it and schedules a retry, which gives the
    // foreign screen time to leave by itself. Later ones count against the limit, and at the limit
    // the screen is dismissed.
    if (!currentPresentationLocked_) {
        currentPresentationLocked_ = true;
        retryLater(thing);
        return;
    }
    if (countLockQuery()) {
        retryLater(thing);
        return;
    }
    auto rootScreen = root();
    std::weak_ptr<VCPresentationManager> weak = weak_from_this();
    auto next = [weak, thing] {
        auto self = weak.lock();
        if (!self) return;
        self->parts_.runtime.notificationCenter.post(kModalScreenDismissedNotification, self);
        self->parts_.runtime.mainQueue.async([weak, thing] {
            if (auto manager = weak.lock()) manager->presentThing(thing);
        });
    };
    if (rootScreen && rootScreen->presentedViewController()) {
        rootScreen->dismiss(false, next);
    } else {
        next();
    }
}

bool VCPresentationManager::popAndPresentNextThing() {
    // Lock and current screen must be cleared first, or presentThing would measure the next screen
    // against the one just closed. The queue is read from the back: with A queued before B, B is
    // shown first.
    releasePresentationLock();
    currentPresentation_.reset();
    if (presentedQueue_.empty()) return false;
    auto next = presentedQueue_.back();
    presentedQueue_.pop_back();
    return presentThing(next);
}

// --- The lock ---

bool VCPresentationManager::takePresentationLock() {
    // A held lock is refused until the query limit. The caller who reaches it finds the lock
    // released by countLockQuery and takes it over.
    if (currentPresentationLocked_ && countLockQuery()) return false;
    currentPresentationLocked_ = true;
    return true;
}

void VCPresentationManager::releasePresentationLock() {
    lockedQueryCount_ = 0;
    currentPresentationLocked_ = false;
}

// True means "still locked, try again later". The count is shared, so several waiting callers use
// up the limit together. Were the limit 3, the calls would answer true, true, false, and the third
// would open the lock as a side effect.
bool VCPresentationManager::countLockQuery() {
    if (!currentPresentationLocked_) {
        lockedQueryCount_ = 0;
        return false;
    }
    if (++lockedQueryCount_ < kLockQueryLimit) return true;
    releasePresentationLock();
    return false;
}

// --- Dismissing ---

bool VCPresentationManager::removeQueued(const ui::ViewController& controller) {
    return std::erase_if(presentedQueue_, [&](const auto& queued) { return queued->presentee.get() == &controller; }) > 0;
}

// Passes true so that processControllerDismissed closes the screen itself; notifyAboutDismissal
// passes false for a screen that closes on its own.
void VCPresentationManager::dismissPresentedViewController(const std::shared_ptr<ui::ViewController>& controller,
                                                           std::function<void()> completion) {
    if (controller) processControllerDismissed(controller, true, std::move(completion));
}

void VCPresentationManager::notifyAboutDismissal(const std::shared_ptr<ui::ViewController>& controller) {
    if (controller) processControllerDismissed(controller, false, {});
}

void VCPresentationManager::presentationControllerDidDismiss(ui::PresentationController& presentation) {
    auto controller = presentation.presentedViewController().shared_from_this();
    willDismissWithSwipeDown(*controller);
    notifyAboutDismissal(controller);
}

// Serves both to close a screen and to hear that it closed. A controller that isn't current is
// just taken off the queue, and the result tells whether it was there. The current one ends in
// finish: at once if nothing presents it any more, after a wait if perform is false, or as the
// callback of the dismissal started here.
bool VCPresentationManager::processControllerDismissed(const std::shared_ptr<ui::ViewController>& controller, bool perform,
                                                       std::function<void()> completion) {
    auto& mainQueue = parts_.runtime.mainQueue;
    if (!currentPresentation_ || currentPresentation_->presentee != controller) {
        const bool removed = removeQueued(*controller);
        if (completion) mainQueue.async(std::move(completion));
        return removed;
    }
    std::weak_ptr<VCPresentationManager> weak = weak_from_this();
    // The caller's completion is queued even when the manager is gone. removeQueued has to come
    // before popAndPresentNextThing: the closed screen may also sit in the queue, and would be
    // shown again.
    auto finish = [weak, controller, completion, &mainQueue] {
        if (completion) mainQueue.async(completion);
        auto self = weak.lock();
        if (!self) return;
        self->removeQueued(*controller);
        self->popAndPresentNextThing();
    };
    if (!controller->presentingViewController()) {
        releasePresentationLock();
        finish();
        return true;
    }
    // A repeat starts from the top, so if another screen became current during the wait, it takes
    // the branch for non-current ones.
    auto repeat = [weak, controller, perform, completion] {
        if (auto self = weak.lock()) self->processControllerDismissed(controller, perform, completion);
    };
    if (!perform) {
        // The lock keeps other requests from replacing a screen that is still closing. If it is
        // still presented at the limit, the queue moves on regardless, and false tells that its
        // closing wasn't seen.
        if (!currentPresentationLocked_) currentPresentationLocked_ = true;
        if (countLockQuery()) {
            parts_.runtime.clock.runAfter(platform::seconds(kRetryDelay), repeat);
            return true;
        }
        finish();
        return false;
    }
    if (currentPresentationLocked_ && countLockQuery()) {
        parts_.runtime.clock.runAfter(platform::seconds(kRetryDelay), repeat);
        return true;
    }
    currentPresentationLocked_ = true;
    // Animated only when the queue is empty, so a waiting screen isn't held up. The lock taken
    // above is released by popAndPresentNextThing in finish.
    controller->dismiss(presentedQueue_.empty(), finish);
    return true;
}

void VCPresentationManager::purgeAllPresentations() {
    // Clears the bookkeeping only: nothing is dismissed, no completion runs and the lock keeps its
    // state.
    currentPresentation_.reset();
    presentedQueue_.clear();
}

// Clears away the top screen before completion runs. An untracked screen is dismissed; the current
// one is closed only if isTransientScreen says so and otherwise stays. With nothing above the
// root, completion runs at once.
void VCPresentationManager::dismissUnknownOrPostCallTopViewControllerIfPresented(std::function<void()> completion) {
    auto top = topPresentedViewController();
    if (!top || top == root()) {
        if (completion) completion();
        return;
    }
    if (currentPresentation_ && top == currentPresentation_->presentee) {
        if (parts_.isTransientScreen && parts_.isTransientScreen(*top)) {
            dismissPresentedViewController(top, std::move(completion));
        } else if (completion) {
            completion();
        }
        return;
    }
    std::string name = top->typeName();
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // Another screen may lie under the browser, so the function calls itself after the dismissal
    // and hands completion on to that pass. Other untracked screens get a single dismissal.
    if (name.find("safariwebbrowser") != std::string::npos) {
        std::weak_ptr<VCPresentationManager> weak = weak_from_this();
        top->dismiss(false, [weak, completion] {
            if (auto self = weak.lock()) self->dismissUnknownOrPostCallTopViewControllerIfPresented(completion);
            postBrowserDidDismissNotification();
        });
        return;
    }
    top->dismiss(false, std::move(completion));
    postBrowserDidDismissNotification();
}

// --- Queries ---

bool VCPresentationManager::hasQueuedControllerOfClass(std::type_index type) const {
    // Dereferencing gives typeid the runtime class, so a derived class doesn't match its base. The
    // null check comes first because typeid of a dereferenced null pointer throws.
    return std::any_of(presentedQueue_.begin(), presentedQueue_.end(), [&](const auto& queued) {
        return queued->presentee && std::type_index(typeid(*queued->presentee)) == type;
    });
}

std::vector<std::string> VCPresentationManager::okButtonArray() { return {QVRNStrings::shared().okButtonTitle()}; }

// Goes past the queue and the lock. The manager doesn't record the screen, so if it sits directly
// on the root, a later presentThing may treat it as foreign and dismiss it. Without a presenter or
// a controller nothing happens, and completion isn't called.
void VCPresentationManager::showForced(const std::shared_ptr<ui::ViewController>& controller, std::function<void()> completion) {
    auto manager = instance();
    auto top = manager ? manager->topPresentedViewController() : nullptr;
    if (!top) {
        auto window = ui::Application::shared().keyWindow();
        top = window ? window->rootViewController() : nullptr;
    }
    if (top && controller) top->present(controller, true, std::move(completion));
}

std::shared_ptr<ui::ViewController> VCPresentationManager::topPresentedViewController() const {
    auto top = root();
    while (top) {
        auto next = top->presentedViewController();
        // The walk stops below an alert: for the root, A and an alert over A, the result is A.
        if (!next || std::dynamic_pointer_cast<ui::AlertController>(next)) break;
        top = next;
    }
    return top;
}

bool VCPresentationManager::isSheetPresentationAvailable() {
    if (hasRegularSize()) return false;
    return ui::Application::shared().device().systemVersion >= 15;
}

// --- Alerts ---

std::shared_ptr<ui::ViewController> VCPresentationManager::makeAlert(bool sheet, const std::string& title, const std::string& message,
                                                                     const std::vector<std::string>& buttons,
                                                                     const std::optional<std::string>& cancelButtonTitle,
                                                                     PresentedThing::AlertCompletion completion) {
    using Action = ui::AlertController::Action;
    auto alert = std::make_shared<ui::AlertController>(
        title.empty() ? std::nullopt : std::optional<std::string>(title),
        sheet || message.empty() ? std::nullopt : std::optional<std::string>(message),
        sheet ? ui::AlertController::Style::ActionSheet : ui::AlertController::Style::Alert);
    std::weak_ptr<VCPresentationManager> weak = weak_from_this();
    // The alert owns its actions and they own this callback, so a strong pointer would form a
    // cycle and keep the alert alive.
    std::weak_ptr<ui::ViewController> weakAlert = alert;
    // Indexes follow buttons, with -1 for the cancel button: for {"A", "B"}, pressing B reports
    // (1, false) and cancel reports (-1, true).
    auto pressed = [weak, weakAlert, completion](int64_t index) {
        return [weak, weakAlert, completion, index] {
            auto self = weak.lock();
            auto closed = weakAlert.lock();
            std::function<void()> done;
            if (completion) done = [completion, index] { completion(index, index < 0); };
            // The alert closes by itself on a press, so perform is false and done goes along as
            // the completion. If the manager or the alert is gone, done is called directly and the
            // answer still arrives.
            if (self && closed) {
                self->processControllerDismissed(closed, false, std::move(done));
            } else if (done) {
                done();
            }
        };
    };
    alert->addAction(Action{cancelButtonTitle.value_or(QVRNStrings::shared().okButtonTitle()), Action::Style::Cancel, pressed(-1)});
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        const std::string& button = buttons[i];
        // A leading "!" marks a destructive button and isn't shown: "!Delete" becomes "Delete".
        // The empty check must come first, as front() of an empty string is undefined.
        const bool destructive = !button.empty() && button.front() == '!';
        alert->addAction(Action{destructive ? button.substr(1) : button,
                                destructive ? Action::Style::Destructive : Action::Style::Default,
                                pressed(static_cast<int64_t>(i))});
    }
    return alert;
}

bool VCPresentationManager::showAlertWithTitle(const std::string& title, const std::string& message, std::function<void()> completion) {
    return showAlertWithTitle(title, message, {}, std::nullopt, 1, [completion = std::move(completion)](int64_t, bool) {
        if (completion) completion();
    });
}

bool VCPresentationManager::showAlertWithTitle(const std::string& title, const std::string& message,
                                               const std::vector<std::string>& buttonTitlesArray,
                                               const std::optional<std::string>& cancelButtonTitle, int64_t priority,
                                               PresentedThing::AlertCompletion completion,
                                               const std::optional<std::string>& alertIdentifier) {
    // makeAlert gets a copy of completion, so this line has to stay ahead of the move below.
    auto thing = PresentedThing::thingForVC(makeAlert(false, title, message, buttonTitlesArray, cancelButtonTitle, completion), priority);
    thing->alertCompletionBlock = std::move(completion);
    thing->sourceID = alertIdentifier;
    return presentThing(thing);
}

bool VCPresentationManager::showSheetWithTitle(const std::string& title, const std::vector<std::string>& buttonTitlesArray,
                                               const std::optional<std::string>& cancelButtonTitle, int64_t priority,
                                               const std::shared_ptr<ui::View>& sourceView, ui::Rect sourceRect,
                                               PresentedThing::AlertCompletion completion) {
    if (!completion) completion = [](int64_t, bool) {};
    auto sheet = makeAlert(true, title, {}, buttonTitlesArray, cancelButtonTitle, completion);
    if (sourceView && ui::Application::shared().device().idiom == ui::InterfaceIdiom::Pad) {
        return showPopoverViewController(sheet, ui::PresentationController::ArrowAny, sourceView, sourceRect);
    }
    auto thing = PresentedThing::thingForVC(sheet, priority);
    thing->alertCompletionBlock = std::move(completion);
    return presentThing(thing);
}

void VCPresentationManager::simpleAlert(const std::string& title, const std::string& message, std::function<void()> completion) {
    // Both texts are keys for the string table. An empty title skips the lookup, and makeAlert
    // then leaves the title out.
    showAlertWithTitle(title.empty() ? title : localized(title), localized(message), {}, std::nullopt, 1,
                       [completion = std::move(completion)](int64_t, bool) {
                           if (completion) completion();
                       });
}

void VCPresentationManager::showNoConnectionAlertWithCompletion(std::function<void()> completion) {
    simpleAlert("No Internet Connection", "Please try again when a connection is available.", std::move(completion));
}

void VCPresentationManager::showConnectingAlertWithCompletion(std::function<void()> completion) {
    simpleAlert("Vormelian is connecting", "Please try again in a few seconds.", std::move(completion));
}

void VCPresentationManager::showEmergencyServiceAlertWithCompletion(std::function<void()> completion) {
    // Recorded when the alert is requested, even if presentThing puts it in the queue.
    if (parts_.trackEvent) parts_.trackEvent("attempt_911");
    simpleAlert("",
                "911 EMERGENCY SERVICE IS NOT AVAILABLE THROUGH VORMELIAN.\nIf available, please use your mobile device's "
                "native phone dialer to contact 911.",
                std::move(completion));
}

void VCPresentationManager::showContactsNotReadyAlert() {
    simpleAlert("Contacts unavailable", "Contacts are not ready yet, please try again later", {});
}

void VCPresentationManager::showMicAccessAlert() {
    showAlertForAppSettingsWithTitle(
        localized("Microphone access required"),
        localized("In order for the person you are calling to hear you, you must grant microphone access permission to "
                  "Vormelian. You can do this through the iOS Settings on your device."));
}

void VCPresentationManager::showPhotosPermissionAlert() {
    showAlertForAppSettingsWithTitle(
        localized("Photo Library Access"),
        localized("Please enable camera and/or photo library access in Settings to be able to save images."));
}

void VCPresentationManager::showAlertForAppSettingsWithTitle(const std::string& title, const std::string& message) {
    std::weak_ptr<VCPresentationManager> weak = weak_from_this();
    if (!parts_.runtime.mainQueue.isCurrent()) {
        parts_.runtime.mainQueue.async([weak, title, message] {
            if (auto self = weak.lock()) self->showAlertForAppSettingsWithTitle(title, message);
        });
        return;
    }
    // Settings sits in the cancel slot and OK is an ordinary button. Pressing Settings therefore
    // reports (-1, true), so cancelled is the sign to open the settings page; OK reports (0,
    // false) and just closes the alert.
    showAlertWithTitle(title, message, {QVRNStrings::shared().okButtonTitle()}, localized("Settings"), 1,
                       [weak](int64_t, bool cancelled) {
                           auto manager = weak.lock();
                           if (manager && cancelled) manager->openAppSettingsPage();
                       });
}

std::shared_ptr<AlertPresenter> VCPresentationManager::alertPresenter() {
    // Fits the manager to the AlertPresenter interface. The weak pointer lets an adapter outlive
    // the manager; it then returns false without calling completion. A missing title becomes "",
    // which makeAlert turns back into none.
    class Adapter : public AlertPresenter {
    public:
        explicit Adapter(std::weak_ptr<VCPresentationManager> manager) : manager_(std::move(manager)) {}
        bool showAlertWithTitle(std::optional<std::string> title, std::string message, std::vector<std::string> buttonTitlesArray,
                                std::optional<std::string> cancelButtonTitle, int priority,
                                std::function<void(int, bool)> completion) override {
            auto manager = manager_.lock();
            if (!manager) return false;
            return manager->showAlertWithTitle(title.value_or(""), message, buttonTitlesArray, cancelButtonTitle, priority,
                                               [completion = std::move(completion)](int64_t index, bool cancelled) {
                                                   if (completion) completion(static_cast<int>(index), cancelled);
                                               });
        }

    private:
        std::weak_ptr<VCPresentationManager> manager_;
    };
    return std::make_shared<Adapter>(weak_from_this());
}

void VCPresentationManager::openAppSettingsPage() {
    if (parts_.openAppSettingsPage) parts_.openAppSettingsPage();
}

}  // namespace qv
