/*
 * Assembles the Contacts tab from the shared tab parts, building a new screen with its own set of
 * parts on each request. Nothing is cached here, so values read directly are those of the moment
 * the tab is made.
 */
#include "apps/quenvora/ContactsCoordinator.h"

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
#include "settings/Blacklist.h"
#include "shell/FlowManager.h"
#include "shell/VCPresentationManager.h"

namespace qv {

namespace ui = platform::ui;

ContactsCoordinator::ContactsCoordinator(TabParts parts) : parts_(std::move(parts)) {}

std::shared_ptr<ui::ViewController> ContactsCoordinator::makeContactsTab() {
    std::weak_ptr<ChatUniverse> hub = parts_.app.hub();
    ContactsViewController::Parts parts;
    parts.helper = parts_.app.contacts();
    parts.model = parts_.app.contactModel();
    parts.navigation = parts_.flow;
    // Called now, not stored as a function: this screen keeps the list it gets here, which can be
    // null before the first signed-in profile.
    parts.blacklist = parts_.blockList();
    parts.hud = &parts_.hud;
    parts.presentation = parts_.presentation;
    parts.isLogged = parts_.isLogged;
    parts.hasAccount = [hub] {
        auto universe = hub.lock();
        return universe && universe->account() != nullptr;
    };
    parts.documentsFolder = parts_.app.privateFolder();
    // The screen's background work is given the main queue, so it runs in order with the rest of
    // the main queue's work.
    parts.background = &parts_.appParts.runtime.mainQueue;
    parts.onboardingView = parts_.onboardingView;
    // Has to come before the move below, which could leave the link looking unset.
    parts_.linkAudit.check("ContactsViewController", {QV_LINK(parts, onboardingView)});
    return std::make_shared<ContactsTabContent>(std::move(parts));
}

}  // namespace qv
