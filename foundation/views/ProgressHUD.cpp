/*
 * Puts progress overlays on the root view and takes them down again when a timer, a notification
 * or the caller says so. The hide methods look the root view up anew, so they act on the root view
 * of that moment, not on the one used for showing. Callbacks that capture this also hold a weak
 * copy of alive_ and check it before touching the HUD. Two kinds of hide exist: hide() cancels the
 * pending time-out as well, while hideForRootView() leaves it running.
 */
#include "foundation/views/ProgressHUD.h"

#include <algorithm>
#include <memory>

#include "foundation/QVRNStrings.h"
#include "foundation/views/ModalPresentationQueue.h"
#include "platform/ui/Window.h"

namespace qv {

namespace {

// Forgets the handles of timers that have fired.
void prune(std::vector<platform::TimerHandle>& timers) {
    std::erase_if(timers, [](const platform::TimerHandle& t) { return !t.isActive(); });
}

}  // namespace

ProgressHUD::ProgressHUD(ui::Application& application, NamedTimers& timers) : app_(application), timers_(timers) {}

ProgressHUD::~ProgressHUD() = default;

ProgressHUD& ProgressHUD::shared() {
    // The HUD of the application that runs now: one made later (each test makes its own) gets a
    // HUD of its own instead of one still bound to an application that has gone.
    static std::unique_ptr<ProgressHUD> hud;
    static const ui::Application* boundTo = nullptr;
    auto& application = ui::Application::shared();
    if (!hud || boundTo != &application) {
        hud = std::make_unique<ProgressHUD>(application, NamedTimers::shared());
        boundTo = &application;
    }
    return *hud;
}

std::shared_ptr<ui::View> ProgressHUD::rootView() const {
    auto window = app_.keyWindow();
    if (!window && !app_.windows().empty()) window = app_.windows().front();
    auto root = window ? window->rootViewController() : nullptr;
    return root ? root->view() : nullptr;
}

void ProgressHUD::showWithDefaultTimeout() {
    auto root = rootView();
    if (!root) return;
    auto overlay = ProgressOverlayView::forView(*root);
    overlay->setGraceTime(kGraceTime);
    root->addSubview(overlay);
    overlay->showAnimated(true);

    std::weak_ptr<ProgressOverlayView> weakOverlay = overlay;
    auto timeout = app_.runtime().clock.schedule(platform::seconds(kDefaultTimeout), [weakOverlay, presentation = presentation_] {
        auto shown = weakOverlay.lock();
        if (!shown || !shown->superview()) return;  // hidden in time
        shown->hideAnimated(true);
        // The optional tells two cases apart: with no queue given the process-wide one is used,
        // but a given queue that has since gone locks to null and no alert is shown. The value is
        // copied at show time, so a later setPresentation does not affect this time-out.
        if (auto queue = presentation ? presentation->lock() : ModalPresentationQueue::instance()) {
            queue->showAlertWithTitle(QVRNStrings::shared().timeoutTitle(), QVRNStrings::shared().timeoutMessage(), {});
        }
    });
    prune(releasedTimeouts_);
    // With shows at 0 s and 5 s, the first time-out is moved here and fires at 20 s; hide() at 6 s
    // cancels the one due at 25 s.
    if (pendingTimeout_.isActive()) releasedTimeouts_.push_back(std::move(pendingTimeout_));
    pendingTimeout_ = std::move(timeout);
}

void ProgressHUD::hide() {
    pendingTimeout_.cancel();
    if (auto root = rootView()) ProgressOverlayView::hideFor(*root, true);
}

bool ProgressHUD::shouldHide() const {
    auto root = rootView();
    return root && ProgressOverlayView::topOverlay(*root) != nullptr;
}

void ProgressHUD::showWhileContactsUpdated(std::function<void()> block) {
    showWithDefaultTimeout();
    // One observation per request, ended by its first notification.
    auto wait = std::make_shared<ObserverOwner>(app_.runtime());
    std::weak_ptr<bool> alive = alive_;
    std::weak_ptr<ObserverOwner> weakWait = wait;
    // The 20-second time-out does not end this observation: an update at 25 s still runs block.
    wait->observeNotificationOnce(kContactsUpdatedNotification, [this, alive, weakWait, block = std::move(block)](const platform::Notification&) {
        if (alive.expired()) return;
        // Hidden before block runs, so an overlay that block shows is not the one taken down.
        hide();
        if (block) block();
        std::erase_if(contactsWaits_, [&](const auto& w) { return w == weakWait.lock(); });
    });
    contactsWaits_.push_back(std::move(wait));
}

void ProgressHUD::showForRootView() {
    if (auto root = rootView()) ProgressOverlayView::showAddedTo(root, true);
}

void ProgressHUD::hideForRootView() {
    // A time-out from showWithDefaultTimeout keeps running, but once its overlay has been removed
    // here it finds no superview and does nothing.
    if (auto root = rootView()) ProgressOverlayView::hideFor(*root, true);
}

void ProgressHUD::hideForRootViewAfterDelay(double seconds) {
    std::weak_ptr<bool> alive = alive_;
    prune(delayedHides_);
    delayedHides_.push_back(app_.runtime().clock.schedule(platform::seconds(seconds), [this, alive] {
        if (!alive.expired()) hideForRootView();
    }));
}

void ProgressHUD::hideForRootViewAfterVCardUpdatedWithTimeout(double timeout, std::function<void(bool)> completion) {
    if (profileWait_) {
        if (completion) completion(true);
        return;
    }
    profileWait_ = std::make_shared<ObserverOwner>(app_.runtime());
    // Whichever comes first ends the other: the update ends the watch, the watch drops the
    // observation with the holder.
    auto shared = std::make_shared<std::function<void(bool)>>(std::move(completion));
    std::weak_ptr<bool> alive = alive_;
    timers_.watchBegin(kProfileWatchName, timeout, [this, alive, shared] {
        if (alive.expired()) return;
        // Cleared before the completion runs, so isWaitingForProfile() is already false inside it.
        profileWait_.reset();
        hideForRootView();
        if (*shared) (*shared)(true);
    });
    profileWait_->observeNotification(kVCardUpdatedNotification, [this, alive, shared](const platform::Notification&) {
        // An update delivered after the watch has ended finds no holder and stops here, so the
        // completion is not told twice.
        if (alive.expired() || !profileWait_) return;
        profileWait_.reset();
        timers_.watchEnd(kProfileWatchName);
        hideForRootView();
        if (*shared) (*shared)(false);
    });
}

}  // namespace qv
