/*
 * Builds each contact screen by copying the shared dependencies out of parts_ into the screen's
 * own Parts and handing that bundle over at construction. The details screen also gets a callback
 * that leads back to makeEditor, so an editor opened from there is wired like one requested
 * directly. parts_ is only read here, so one factory can serve many screens.
 */
#include "contacts/NMContact.h"
#include "contacts/screens/BlankContactViewController.h"
#include "contacts/screens/ContactScreens.h"

namespace qv {

std::shared_ptr<ContactDetailsViewController> ContactScreens::makeDetails(const std::shared_ptr<NMContact>& contact,
                                                                          std::weak_ptr<ContactsNavigation> navigation) {
    ContactDetailsViewController::Parts parts;
    parts.helper = parts_.helper;
    parts.model = parts_.model;
    // Copied rather than moved, because the callback below captures navigation as well.
    parts.navigation = navigation;
    parts.blacklist = parts_.blacklist;
    parts.hud = parts_.hud;
    parts.presentation = parts_.presentation;
    parts.registry = parts_.registry;
    parts.documentsFolder = parts_.documentsFolder;
    parts.background = parts_.background;
    // Held weakly so that a screen keeping the callback does not keep this factory alive.
    // weak_from_this gives an empty pointer unless a shared_ptr already owns the object, and the
    // callback would then return null.
    std::weak_ptr<ContactScreens> weak = weak_from_this();
    parts.makeEditScreen = [weak, navigation](const std::shared_ptr<NMContact>& stored) -> std::shared_ptr<ui::ViewController> {
        auto self = weak.lock();
        return self ? self->makeEditor(stored, std::nullopt, navigation) : nullptr;
    };
    auto screen = std::make_shared<ContactDetailsViewController>(std::move(parts));
    screen->setContact(contact);
    return screen;
}

std::shared_ptr<ui::ViewController> ContactScreens::makeBlankContact() {
    // A missing helper counts as not authorized, and the test also guards the call.
    return std::make_shared<BlankContactViewController>(parts_.helper && parts_.helper->isAuthorized());
}

std::shared_ptr<EditContactViewController> ContactScreens::makeEditor(const std::shared_ptr<NMContact>& baseContact,
                                                                      const std::optional<std::string>& phoneStringToAdd,
                                                                      std::weak_ptr<ContactsNavigation> navigation) {
    EditContactViewController::Parts parts;
    parts.helper = parts_.helper;
    parts.model = parts_.model;
    parts.navigation = std::move(navigation);
    parts.hud = parts_.hud;
    parts.presentation = parts_.presentation;
    parts.callSounds = parts_.callSounds;
    parts.textSounds = parts_.textSounds;
    parts.appRingTone = parts_.appRingTone;
    parts.appTextTone = parts_.appTextTone;
    parts.preview = parts_.preview;
    parts.trackEvent = parts_.trackEvent;
    parts.isSheetPresentationAvailable = parts_.isSheetPresentationAvailable;
    parts.makeAttachmentPicker = parts_.makeAttachmentPicker;
    return std::make_shared<EditContactViewController>(std::move(parts), baseContact, phoneStringToAdd);
}

}  // namespace qv
