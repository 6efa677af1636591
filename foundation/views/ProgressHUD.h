#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "foundation/NamedTimers.h"
#include "foundation/Observers.h"
#include "foundation/views/ProgressOverlayView.h"
#include "platform/Clock.h"
#include "platform/ui/Application.h"

namespace qv {

class ModalPresentationQueue;

// The app's progress overlay over the whole window while it waits for the service: always on
// the root view (the view of the root screen of the application's key window), with a
// 20-second safety time-out that puts up the "Connection Issue" alert, and a wait for the
// profile update that follows an account change. The app has one, `shared()`; a test builds
// its own on its application and named timers. The time-out alert goes through the presentation
// queue the overlay is given, else the process-wide one. Main queue only.
class ProgressHUD {
public:
    static constexpr double kGraceTime = 0.5;
    static constexpr double kDefaultTimeout = 20;
    // The named watch the profile wait runs on.
    static constexpr const char* kProfileWatchName = "progress.hud.vcard.update";
    static constexpr const char* kVCardUpdatedNotification = "vcard updated";
    static constexpr const char* kContactsUpdatedNotification = "ContactsUpdated";

    ProgressHUD(ui::Application& application, NamedTimers& timers);
    ~ProgressHUD();
    ProgressHUD(const ProgressHUD&) = delete;
    ProgressHUD& operator=(const ProgressHUD&) = delete;

    static ProgressHUD& shared();

    // The presentation queue the time-out alert goes through.
    void setPresentation(std::weak_ptr<ModalPresentationQueue> presentation) { presentation_ = std::move(presentation); }

    // A new overlay with a 0.5-second grace time on the root view, and a 20-second time-out
    // that, if the overlay is still up then, hides it and queues the time-out alert. A time-out
    // pending from an earlier call is let go, not stopped.
    void showWithDefaultTimeout();
    // Stops the pending time-out and hides the root view's top overlay.
    void hide();
    // True when the root view has an overlay.
    bool shouldHide() const;
    // Shows as `showWithDefaultTimeout`, then on the next contacts update hides and runs `block`.
    void showWhileContactsUpdated(std::function<void()> block);
    // An overlay at once, without grace time or time-out.
    void showForRootView();
    void hideForRootView();
    void hideForRootViewAfterDelay(double seconds);
    // Hides the overlay once the profile update arrives or `timeout` seconds have passed,
    // whichever comes first, then tells `completion` whether it timed out. While a wait runs, a
    // second one is refused: its completion is told true at once.
    void hideForRootViewAfterVCardUpdatedWithTimeout(double timeout, std::function<void(bool timedOut)> completion);

    // Whether a profile wait is running.
    bool isWaitingForProfile() const { return profileWait_ != nullptr; }

private:
    std::shared_ptr<ui::View> rootView() const;

    ui::Application& app_;
    NamedTimers& timers_;
    std::optional<std::weak_ptr<ModalPresentationQueue>> presentation_;
    platform::TimerHandle pendingTimeout_;
    // The time-outs let go by later overlays, still running.
    std::vector<platform::TimerHandle> releasedTimeouts_;
    std::vector<platform::TimerHandle> delayedHides_;
    std::shared_ptr<ObserverOwner> profileWait_;
    std::vector<std::shared_ptr<ObserverOwner>> contactsWaits_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace qv
