#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/NotificationObserver.h"
#include "platform/Clock.h"
#include "session/CommKitElementalStreamConnectivityDelegate.h"
#include "session/QVRNStanzaHandler.h"

namespace qv {

class AdContext;

// One location fix as the location service gives it. Negative accuracies, course and speed are
// the platform's "invalid" markers.
struct AdLocationFix {
    double latitude = 0;
    double longitude = 0;
    double altitude = 0;
    double horizontalAccuracy = 0;
    double verticalAccuracy = 0;
    double course = -1;
    double speed = -1;
};

// What the location report needs of the app's location service (the shell's): the best fix
// kept so far, and a fresh fix (or an error text) later.
class AdLocationSource {
public:
    using Completion = std::function<void(std::optional<AdLocationFix>, std::optional<std::string> error)>;
    virtual ~AdLocationSource() = default;
    virtual std::optional<AdLocationFix> location() const = 0;
    virtual void currentLocation(Completion completion) = 0;
};

// Tells the service the device's location and user agent for ad targeting ("loc" on the ad
// stream): when the stream becomes ready, and then every `locReportInterval` seconds while the
// previous report is recent. Only while the user allows tracking: without that permission no
// location leaves the device. Main queue only; holds itself weakly in its timer and observer.
class AdLocationStanzaHandler : public QVRNStanzaHandler, public CommKitElementalStreamConnectivityDelegate {
public:
    static constexpr const char* kApplicationDidBecomeActiveNotification = "UIApplicationDidBecomeActiveNotification";

    AdLocationStanzaHandler(std::shared_ptr<CommKitElementalStream> stream, AdContext& context,
                            std::shared_ptr<AdLocationSource> locations);

    void onStreamReady(CommKitElementalStream& stream) override;
    // Keeps the timer in step with the setting and asks for a fresh fix when one is due.
    void updateLocationReporting();
    // Writes one "loc" stanza; nothing without a fix or without the user's permission.
    void sendLocation(const std::optional<AdLocationFix>& location, bool fromReconnect);

    bool hasTimer() const { return timer_.isActive(); }

protected:
    void didBind() override;

private:
    AdContext& context_;
    std::shared_ptr<AdLocationSource> locations_;
    platform::TimerHandle timer_;
    double timerInterval_ = 0;
    std::optional<platform::Clock::TimePoint> lastLocationSent_;
    NotificationObserver observer_;
};

}  // namespace qv
