#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Geometry.h"

namespace qv {

class NMContact;
class ZREndpointProtocol;

// What the contact screens ask of the app's flow manager: the detail column's contact screens,
// calls and conversations, the system Settings page and the invitation sheet. The shell
// implements it; a screen is given it when made and holds it weakly. Main queue only.
class ContactsNavigation {
public:
    virtual ~ContactsNavigation() = default;

    virtual void changeDetailToContactDetailsForContact(const std::shared_ptr<NMContact>& contact, bool replaceNavStack) = 0;
    virtual void changeDetailToNewContactWithPhoneString(const std::optional<std::string>& phone, bool replaceNavStack) = 0;
    virtual void changeDetailToEditContactFor(const std::shared_ptr<NMContact>& contact, bool replaceNavStack) = 0;
    // The blank contact screen in the detail column (nothing chosen): a fresh one becomes the
    // split view's placeholder and is shown.
    virtual void displayEmptyContactScreen() = 0;
    // A fresh blank contact screen becomes the split view's placeholder (shown where the old one
    // was); with `onlyWhenMissing`, only when the placeholder is not a blank contact screen yet.
    virtual void installBlankContactPlaceholder(bool /*onlyWhenMissing*/) {}
    virtual void showCallScreenForEndpoint(const std::shared_ptr<ZREndpointProtocol>& endpoint) = 0;
    virtual void changeDetailToChatForEndpoint(const std::shared_ptr<ZREndpointProtocol>& endpoint) = 0;
    // The app's page in the system Settings.
    virtual void openSettingsPage() = 0;
    // The invitation sheet: `shareType` 0 invites, 1 shares; anchored at `rect` of the screen.
    virtual void showInviteFriendsDialogFor(int shareType, platform::ui::Rect rect,
                                            const std::shared_ptr<ZREndpointProtocol>& endpoint,
                                            const std::string& originSource) = 0;
};

}  // namespace qv
