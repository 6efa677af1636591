#include "apps/quenvora/MessagesCoordinator.h"

#include "apps/quenvora/MainTabContents.h"
#include "contacts/ContactModel.h"
#include "contacts/ContactsHelper.h"
#include "contacts/NMContact.h"
#include "foundation/CUtilPhoneNumberFormatter.h"
#include "foundation/CUtilSimpleDateFormatter.h"
#include "foundation/views/ProgressHUD.h"
#include "session/AppWorld.h"
#include "session/CommKitMultiplexor.h"
#include "session/XmppVCardInfo.h"
#include "session/ZREndpointProtocol.h"
#include "shell/FlowManager.h"
#include "shell/VCPresentationManager.h"

namespace qv {

namespace ui = platform::ui;

MessagesCoordinator::MessagesCoordinator(TabParts parts) : parts_(std::move(parts)) {}

std::shared_ptr<ui::ViewController> MessagesCoordinator::makeMessagesTab() {
    std::weak_ptr<FlowManager> flow = parts_.flow;
    std::weak_ptr<VCPresentationManager> presentation = parts_.presentation;
    MessagesViewController::Links links;
    links.formatDate = [dates = parts_.dates](platform::Value::Date date) { return dates->formatDate(date); };
    links.showAlert = [presentation](const std::string& title, const std::string& message, const std::vector<std::string>& buttons,
                                     const std::optional<std::string>& cancel, int priority,
                                     std::function<void(std::optional<std::size_t>)> completion) {
        auto queue = presentation.lock();
        if (!queue) return;
        queue->showAlertWithTitle(title, message, buttons, cancel, priority, [completion](int64_t index, bool cancelled) {
            if (!completion) return;
            completion(cancelled || index < 0 ? std::nullopt : std::optional<std::size_t>(static_cast<std::size_t>(index)));
        });
    };
    // A delete waits for the session behind the overlay; a wait that ends without one says so.
    links.showHUDTillLoggedAndExec = [flow](std::function<void()> block) {
        if (auto manager = flow.lock()) manager->showHUDTillLoggedAndExecWithCompletion(std::move(block));
    };
    links.contactsReady = [contacts = std::weak_ptr<ContactsHelper>(parts_.app.contacts())] {
        auto helper = contacts.lock();
        return helper && helper->isReady();
    };
    links.isInContactBook = [](const ZRContactProtocol& contact) { return contact.type() == ZRContactType::ZRContactTypeUser; };
    links.showContactDetails = [flow](const std::shared_ptr<ZRContactProtocol>& contact) {
        auto manager = flow.lock();
        if (auto stored = std::dynamic_pointer_cast<NMContact>(contact); manager && stored) {
            manager->changeDetailToContactDetailsForContact(stored, false);
        }
    };
    links.newContact = [flow](const std::string& phone) {
        if (auto manager = flow.lock()) manager->changeDetailToNewContactWithPhoneString(phone, false);
    };
    links.addToExistingContact = parts_.addToExistingContact;
    links.onboardingView = parts_.onboardingView;
    parts_.linkAudit.check("MessagesViewController", {QV_LINK(links, contactsReady), QV_LINK(links, isInContactBook), QV_LINK(links, showContactDetails),
                                                QV_LINK(links, addToExistingContact), QV_LINK(links, newContact), QV_LINK(links, onboardingView)});
    links.detailNavigation = parts_.detailNavigation;
    links.displayEmptyScreen = parts_.displayEmptyScreen;
    return std::make_shared<MessagesTabContent>(parts_.app.messaging().shared_from_this(), parts_.tabNavigation, std::move(links),
                                                parts_.installEmptyDetail);
}

}  // namespace qv
