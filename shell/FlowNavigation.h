#pragma once

#include <memory>
#include <optional>
#include <string>

namespace qv {

class ZREndpointProtocol;

// The navigation that pushes, notification taps and toasts ask of the flow manager: the tab
// shown in the master column, the detail column's screen and the call screen. The flow manager
// implements it; tests record the requests. Main queue only.
class FlowNavigation {
public:
    virtual ~FlowNavigation() = default;

    // Starts a call to `endpoint` once the session is logged in.
    virtual void showCallScreenForEndpoint(const std::shared_ptr<ZREndpointProtocol>& endpoint) = 0;
    // Opens the conversation with `endpoint` in the detail column.
    virtual void changeDetailToChatForEndpoint(const std::shared_ptr<ZREndpointProtocol>& endpoint,
                                               const std::optional<std::string>& body, bool replaceNavStack,
                                               bool attachImage, bool sendImmidiate) = 0;
    // Opens the voicemail list, for one contact or voicemail when given.
    virtual void changeDetailToVoicemailsFor(const std::shared_ptr<ZREndpointProtocol>& contact,
                                             const std::optional<std::string>& voicemailId) = 0;
    virtual void changeDetailToSoundAndNotifications() = 0;
    virtual void changeMasterToMessages() = 0;
    virtual void changeMasterToCalls() = 0;
    // Asks the split view to hide its master column `seconds` from now (0: the next turn).
    virtual void hideMasterViewControllerAfter(double seconds) = 0;
};

}  // namespace qv
