#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <vector>

#include "foundation/AlertPresenting.h"
#include "foundation/views/ModalPresentationQueue.h"
#include "platform/Runtime.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/ViewController.h"

namespace qv {

// Marks the screens shown after a call (rating, review request, post-call actions): cleared
// from the top before navigation that comes from outside the app.
class PostCallViewControllerProtocol {
public:
    virtual ~PostCallViewControllerProtocol() = default;
};

// One requested presentation.
struct PresentedThing {
    // The alert completion: the pressed button's index among the button titles (from 0), or -1
    // for the cancel button, and whether it was the cancel button.
    using AlertCompletion = std::function<void(int64_t index, bool cancelled)>;

    std::shared_ptr<ui::ViewController> presentee;
    int64_t priority = 1;
    std::optional<std::string> sourceID;
    AlertCompletion alertCompletionBlock;
    std::shared_ptr<ui::View> sourceView;
    unsigned arrowDir = ui::PresentationController::ArrowAny;
    ui::Rect sourceRect;

    static std::shared_ptr<PresentedThing> thingForVC(std::shared_ptr<ui::ViewController> controller, int64_t priority);
};

// The one owner of modal presentation: at most one screen, alert, sheet or popover is shown
// over the root screen at a time. A request of equal or higher priority replaces the current
// one, which waits in the queue and comes back after it; a lower one waits. The queue is served
// last in, first out. Priorities: 1 ordinary, 2 the passcode screen (shown without animation),
// 3 the call screens. A presentation lock, with one shared count that forces it open on its
// 26th query, keeps a replacement or dismissal from racing another; waiters retry every 0.1 s.
// Main queue only (the settings alert may be asked for from any thread).
class VCPresentationManager : public ModalPresentationQueue,
                              public ui::PresentationController::Delegate,
                              public std::enable_shared_from_this<VCPresentationManager> {
public:
    static constexpr const char* kModalScreenDismissedNotification = "ModalScreenDismissed";
    static constexpr int kLockQueryLimit = 26;
    static constexpr double kRetryDelay = 0.1;

    struct Parts {
        platform::Runtime& runtime;
        // The app's root screen.
        std::function<std::shared_ptr<ui::ViewController>()> rootViewController;
        // The split view's delegate showing its master column; false when there is none.
        std::function<bool()> splitViewControllerShowMaster{};
        // Opens the app's page of the system settings.
        std::function<void()> openAppSettingsPage{};
        // Analytics (to the analytics SDK).
        std::function<void(std::string_view)> trackEvent{};
        // Whether a screen is one the clearing before navigation removes: a post-call screen or a
        // contact picker.
        std::function<bool(const ui::ViewController&)> isTransientScreen{};
    };

    static std::shared_ptr<VCPresentationManager> initInternal(Parts parts);
    // The app's manager (set at start-up), or none.
    static std::shared_ptr<VCPresentationManager> instance();
    static void setInstance(const std::shared_ptr<VCPresentationManager>& manager);

    explicit VCPresentationManager(Parts parts);

    // --- Presenting: true when shown, already current, or replacing the current one.
    bool showAgnosticModalViewController(const std::shared_ptr<ui::ViewController>& controller) {
        return showAgnosticModalViewController(controller, 1);
    }
    bool showAgnosticModalViewController(const std::shared_ptr<ui::ViewController>& controller, int priority) override;
    bool showAgnosticModalSheetViewController(const std::shared_ptr<ui::ViewController>& controller) override;
    bool showPopoverViewController(const std::shared_ptr<ui::ViewController>& controller, unsigned arrowDir,
                                   const std::shared_ptr<ui::View>& sourceView, ui::Rect sourceRect);
    bool showAlertWithTitle(const std::string& title, const std::string& message, std::function<void()> completion) override;
    bool showAlertWithTitle(const std::string& title, const std::string& message, const std::vector<std::string>& buttonTitlesArray,
                            const std::optional<std::string>& cancelButtonTitle, int64_t priority,
                            PresentedThing::AlertCompletion completion,
                            const std::optional<std::string>& alertIdentifier = std::nullopt);
    bool showSheetWithTitle(const std::string& title, const std::vector<std::string>& buttonTitlesArray,
                            const std::optional<std::string>& cancelButtonTitle, int64_t priority,
                            const std::shared_ptr<ui::View>& sourceView, ui::Rect sourceRect,
                            PresentedThing::AlertCompletion completion);
    // Priority 1, unless a queued request's screen is of exactly that class.
    bool showOnce(const std::shared_ptr<ui::ViewController>& controller);
    bool presentThing(const std::shared_ptr<PresentedThing>& thing);

    // --- Dismissing.
    void dismissPresentedViewController(const std::shared_ptr<ui::ViewController>& controller,
                                        std::function<void()> completion) override;
    void notifyAboutDismissal(const std::shared_ptr<ui::ViewController>& controller) override;
    void presentationControllerDidDismiss(ui::PresentationController& presentation) override;
    // Forgets the current presentation and the queue; dismisses nothing, keeps the lock.
    void purgeAllPresentations();
    // Clears the top of the screen before navigation from outside the app, then runs `completion`.
    void dismissUnknownOrPostCallTopViewControllerIfPresented(std::function<void()> completion);

    // --- Queries.
    bool presenting() const { return currentPresentation_ != nullptr; }
    bool hasQueuedControllerOfClass(std::type_index type) const;
    const std::shared_ptr<PresentedThing>& currentPresentation() const { return currentPresentation_; }
    const std::vector<std::shared_ptr<PresentedThing>>& presentedQueue() const { return presentedQueue_; }
    bool currentPresentationLocked() const { return currentPresentationLocked_; }
    int32_t lockedQueryCount() const { return lockedQueryCount_; }

    static std::vector<std::string> okButtonArray();
    // Presents at once over the top screen, bypassing the queue.
    static void showForced(const std::shared_ptr<ui::ViewController>& controller, std::function<void()> completion);
    std::shared_ptr<ui::ViewController> topPresentedViewController() const;
    static bool isSheetPresentationAvailable();

    // --- The standard alerts.
    void showNoConnectionAlertWithCompletion(std::function<void()> completion);
    void showConnectingAlertWithCompletion(std::function<void()> completion);
    void showEmergencyServiceAlertWithCompletion(std::function<void()> completion);
    void showContactsNotReadyAlert();
    void showMicAccessAlert();
    void showPhotosPermissionAlert();
    void showAlertForAppSettingsWithTitle(const std::string& title, const std::string& message);
    void openAppSettingsPage();

    // This manager as the alert steps of the operations see it.
    std::shared_ptr<AlertPresenter> alertPresenter();

private:
    bool takePresentationLock();
    void releasePresentationLock();
    // True: wait and ask again; false: go on (the lock was free, or forced open now).
    bool countLockQuery();
    void retryLater(const std::shared_ptr<PresentedThing>& thing);
    void replaceCurrent(const std::shared_ptr<PresentedThing>& thing);
    bool presentOverRoot(const std::shared_ptr<PresentedThing>& thing);
    void handleForeignScreen(const std::shared_ptr<PresentedThing>& thing);
    bool popAndPresentNextThing();
    bool removeQueued(const ui::ViewController& controller);
    bool processControllerDismissed(const std::shared_ptr<ui::ViewController>& controller, bool perform,
                                    std::function<void()> completion);
    std::shared_ptr<ui::ViewController> makeAlert(bool sheet, const std::string& title, const std::string& message,
                                                  const std::vector<std::string>& buttons,
                                                  const std::optional<std::string>& cancelButtonTitle,
                                                  PresentedThing::AlertCompletion completion);
    void simpleAlert(const std::string& title, const std::string& message, std::function<void()> completion);
    std::shared_ptr<ui::ViewController> root() const;

    Parts parts_;
    bool currentPresentationLocked_ = false;
    int32_t lockedQueryCount_ = 0;
    std::vector<std::shared_ptr<PresentedThing>> presentedQueue_;
    std::shared_ptr<PresentedThing> currentPresentation_;
};

}  // namespace qv
