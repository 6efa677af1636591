#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace qv {

class RTPCall;

// The in-call screen as the call manager drives it (the screen itself comes with the UI kit's
// call screens): mode 1 rings an incoming call with a ring tone, mode 2 shows a call in progress.
class InCallScreen {
public:
    virtual ~InCallScreen() = default;
    virtual void setCall(const std::shared_ptr<RTPCall>& call, int mode, const std::optional<std::string>& ringtone) = 0;
    virtual std::shared_ptr<RTPCall> call() const = 0;
    virtual void switchToActiveCall() = 0;
    // The screen has been dismissed: it lets its call go.
    virtual void endCall() = 0;
};

// What the call manager asks of the app's shell: the in-call screen from its storyboard, the
// presentation queue, the alerts and the post-call screen. Main queue.
class CallScreens {
public:
    virtual ~CallScreens() = default;
    // The screen of the storyboard "Call", identifier "InCallViewController"; none when it
    // cannot be made.
    virtual std::shared_ptr<InCallScreen> instantiateInCallScreen() = 0;
    // Queues the screen on the presentation queue at `priority`.
    virtual void showModal(const std::shared_ptr<InCallScreen>& screen, int priority) = 0;
    virtual void dismiss(const std::shared_ptr<InCallScreen>& screen, std::function<void()> completion) = 0;
    // Dismisses a post-call screen, a contact picker or a browser on top first.
    virtual void dismissUnknownOrPostCallTopViewControllerIfPresented(std::function<void()> completion) = 0;
    virtual void showEmergencyServiceAlert(std::function<void()> completion) = 0;
    virtual void showMicAccessAlert() = 0;
    virtual void showAlert(const std::string& title, const std::string& message) = 0;
    // The flow manager's post-call screen for a call that ended.
    virtual void showPostCallScreenForCall(const std::shared_ptr<RTPCall>& call) = 0;
};

}  // namespace qv
