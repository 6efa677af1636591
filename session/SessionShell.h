#pragma once

#include <functional>
#include <string>

namespace qv {

// What the session asks of the app shell: the flow manager's mode and consent flag, the queue
// of one-at-a-time operations for the consent request, the dialogs and alerts of the
// presentation queue, and leaving the app. The shell subsystem implements it; the headless app
// has a small one of its own. Main queue only.
class SessionShell {
public:
    virtual ~SessionShell() = default;

    // The flow manager is in its signed-in `normal` mode.
    virtual bool isNormalScreenMode() const = 0;
    virtual void setGdprScreenRequested(bool requested) = 0;
    // Queues the consent request (`PermissionGDPROperation`) on the one-at-a-time queue.
    virtual void requestGdprConsent() = 0;
    // The flow manager's error dialog, with the "Contact Support" choice when asked; the
    // completion (may be empty) gets whether the user went to the support form.
    virtual void showErrorDialog(const std::string& title, const std::string& message, bool showContact,
                                 std::function<void(bool)> completion) = 0;
    // An alert with the catalogue's "OK"; `dismissed` runs once it is gone.
    virtual void showAlert(const std::string& title, const std::string& message, std::function<void()> dismissed) = 0;
    // Suspends and ends the process.
    virtual void suspendAndExit() = 0;
};

}  // namespace qv
