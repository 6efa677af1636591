#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/views/PYXAlertViewController.h"
#include "platform/Clock.h"
#include "platform/KeyValueObserving.h"
#include "platform/NotificationCenter.h"
#include "platform/Runtime.h"

namespace qv {

class VCPresentationManager;

// Keeps the status banner at the top of the main screen: no internet, still connecting (only
// after 5 s without a login while the app is in front) or calls forwarded. At most one banner
// per priority is listed; the first listed one is shown. Hands the banner screen (or none) to
// its owner, which inserts or removes it. Main queue only.
class PYXAlertManager : public std::enable_shared_from_this<PYXAlertManager> {
public:
    static constexpr const char* kVCardUpdatedNotification = "vcard updated";
    static constexpr double kConnectingDelay = 5.0;
    static constexpr const char* kCallForwardingScreen = "SettingsCallForwardingViewController";

    // The service connection as the banner follows it: the "logged" property and a restart.
    struct Connection {
        // Held weakly: the connection may go before the banner does.
        std::weak_ptr<platform::KeyValueObservable> observable;
        std::function<bool()> logged;
        std::function<void()> restart;
    };

    struct Parts {
        platform::Runtime& runtime;
        std::function<bool()> isApplicationActive;
        // The reachability monitor, when there is one: its state now, and where its changes go
        // (from any thread; 0 is not reachable).
        std::function<bool()> isReachable{};
        std::function<void(std::function<void(int status)>)> setReachabilityChangeHandler{};
        Connection connection{};
        std::weak_ptr<VCPresentationManager> presentation{};
        std::function<void(const std::string& identifier)> changeDetailToScreenWithIdentifier{};
        // A forwarding number as the user reads it.
        std::function<std::string(const std::string&)> formatNumber{};
    };

    using UpdateAlert = std::function<void(const std::shared_ptr<PYXAlertViewController>&)>;

    static std::shared_ptr<PYXAlertManager> init(Parts parts, UpdateAlert updateAlert);
    PYXAlertManager(Parts parts, UpdateAlert updateAlert);

    // Re-evaluates the connecting banner (only while the app is active).
    void updateConnectionState();
    void reachabilityChanged(int status);
    void profileUpdated(const platform::Notification& note);

    const std::vector<PYXAlertConfig>& activeAlertConfigs() const { return activeAlertConfigs_; }
    const std::shared_ptr<PYXAlertViewController>& viewController() const { return viewController_; }

private:
    void start();
    void addAlert(PYXAlertConfig config);
    void removeAlert(PYXAlertPriority priority);
    void refresh();
    bool listed(PYXAlertPriority priority) const;

    Parts parts_;
    UpdateAlert updateAlert_;
    platform::TimerHandle connectingTimer_;
    platform::PropertyObservationToken connectionObserver_;
    platform::ObserverToken observer_;
    std::shared_ptr<PYXAlertViewController> viewController_;
    std::vector<PYXAlertConfig> activeAlertConfigs_;
};

}  // namespace qv
