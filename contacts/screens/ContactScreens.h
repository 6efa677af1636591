#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "contacts/screens/ContactDetailsViewController.h"
#include "contacts/screens/EditContactViewController.h"

namespace qv {

// Makes the contact screens of the detail column from the parts they share: a contact's details
// (whose Edit button opens the editor made here too) and the editor for a new, a number's or a
// stored contact. The routes that open them are the navigation's. Main queue only.
class ContactScreens : public std::enable_shared_from_this<ContactScreens> {
public:
    struct Parts {
        std::shared_ptr<ContactsHelper> helper;
        std::shared_ptr<ContactModel> model;
        std::shared_ptr<Blacklist> blacklist;
        ProgressHUD* hud = nullptr;
        // The presentation queue the screens' alerts and sheets go through.
        std::weak_ptr<ModalPresentationQueue> presentation;
        std::shared_ptr<DIDRegistry> registry;
        std::filesystem::path documentsFolder;
        platform::Queue* background = nullptr;
        std::vector<EditContactViewController::Tone> callSounds = SoundTables::callSounds();
        std::vector<EditContactViewController::Tone> textSounds = SoundTables::textSounds();
        std::function<std::string()> appRingTone;
        std::function<std::string()> appTextTone;
        std::function<void(const std::optional<std::string>& file)> preview;
        std::function<void(const std::string& name)> trackEvent{};
        std::function<bool()> isSheetPresentationAvailable{};
        std::function<std::shared_ptr<AttachmentPicker>(bool withClear)> makeAttachmentPicker{};
    };

    explicit ContactScreens(Parts parts) : parts_(std::move(parts)) {}

    std::shared_ptr<ContactDetailsViewController> makeDetails(const std::shared_ptr<NMContact>& contact,
                                                              std::weak_ptr<ContactsNavigation> navigation);
    // The placeholder of the detail column while no contact is chosen.
    std::shared_ptr<ui::ViewController> makeBlankContact();
    std::shared_ptr<EditContactViewController> makeEditor(const std::shared_ptr<NMContact>& baseContact,
                                                          const std::optional<std::string>& phoneStringToAdd,
                                                          std::weak_ptr<ContactsNavigation> navigation);

private:
    Parts parts_;
};

}  // namespace qv
