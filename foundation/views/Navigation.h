#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/ViewController.h"

namespace qv {

class TitleContact;
class ZREndpointProtocol;

// The one way screens, pushes, notification taps and toasts move the app between screens: the
// tab shown in the master column, the detail column's screen and the call screen. The shell's
// flow manager implements it and the app installs it at launch; a screen is handed it when made
// and never reaches it through a global. Main queue only.
class Navigation {
public:
    virtual ~Navigation() = default;

    // Shows `screen` as the detail of `sender` (a list's row was chosen): in the split view's
    // detail column when there is one, else pushed on the sender's navigation stack.
    virtual void showDetail(const std::shared_ptr<platform::ui::ViewController>& screen,
                            platform::ui::ViewController& sender) = 0;
    // Starts a call to `endpoint` once the session is logged in.
    virtual void showCallScreenForEndpoint(const std::shared_ptr<ZREndpointProtocol>& endpoint) = 0;
    // Opens the conversation with `endpoint` in the detail column.
    virtual void changeDetailToChatForEndpoint(const std::shared_ptr<ZREndpointProtocol>& endpoint,
                                               const std::optional<std::string>& body, bool replaceNavStack,
                                               bool attachImage, bool sendImmidiate) = 0;
    // Opens the voicemail list, for one contact or voicemail when given.
    virtual void changeDetailToVoicemailsFor(const std::shared_ptr<ZREndpointProtocol>& contact,
                                             const std::optional<std::string>& voicemailId) = 0;
    // Opens a person's contact details.
    virtual void changeDetailToContactDetailsForContact(const std::shared_ptr<TitleContact>& contact,
                                                        bool replaceNavStack) = 0;
    virtual void changeDetailToSoundAndNotifications() = 0;
    virtual void changeMasterToMessages() = 0;
    virtual void changeMasterToCalls() = 0;
    // Asks the split view to hide its master column `seconds` from now (0: the next turn).
    virtual void hideMasterViewControllerAfter(double seconds) = 0;
};

}  // namespace qv
