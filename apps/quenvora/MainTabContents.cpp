/*
 * Ties the tab screens to the main screen's navigation item and forwards their navigation requests
 * to the flow. The calls, messages and contacts contents let their own list screen prepare first,
 * then restore the empty detail or refresh their bar items; the keypad only restores the empty
 * detail. TabNavigation locks its weak target on each call, so requests made after the target is
 * gone are dropped silently.
 */
#include "apps/quenvora/MainTabContents.h"

namespace qv {

void CallsTabContent::prepareForDisplayWithNavItem(std::weak_ptr<platform::ui::ViewController> master) {
    CallsViewController::prepareForDisplayWithNavItem(std::move(master));
    // The callback may be unset; the test avoids the exception an empty std::function throws when
    // called.
    if (installEmptyDetail_) installEmptyDetail_();
}

void MessagesTabContent::prepareForDisplayWithNavItem(std::weak_ptr<platform::ui::ViewController> master) {
    MessagesViewController::prepareForDisplayWithNavItem(std::move(master));
    if (installEmptyDetail_) installEmptyDetail_();
}

void ContactsTabContent::prepareForDisplayWithNavItem(std::weak_ptr<platform::ui::ViewController> master) {
    // Has to come before updateUI, so that the bar items are updated with the new master already
    // handed over.
    ContactsViewController::prepareForDisplayWithNavItem(std::move(master));
    // The kit tells the list it appears as its view joins the window, which the tab screen does
    // before handing over its item: the list's bar items follow now, as they would on appearing.
    if (isViewLoaded() && view()->window()) updateUI();
}

// The master is ignored and no base version is called, unlike in the three lists.
void KeypadTabContent::prepareForDisplayWithNavItem(std::weak_ptr<platform::ui::ViewController>) {
    if (installEmptyDetail_) installEmptyDetail_();
}

void KeypadTabContent::viewIsAppearing(bool animated) {
    KeypadViewController::viewIsAppearing(animated);
    // Repeats the step on each appearance, since the item may not be handed over again then.
    if (installEmptyDetail_) installEmptyDetail_();
}

void TabNavigation::showDetail(const std::shared_ptr<platform::ui::ViewController>& screen, platform::ui::ViewController& sender) {
    // The lock also keeps the target alive until the forwarded call returns.
    if (auto flow = flow_.lock()) flow->showDetail(screen, sender);
}

void TabNavigation::showCallScreenForEndpoint(const std::shared_ptr<ZREndpointProtocol>& endpoint) {
    if (auto flow = flow_.lock()) flow->showCallScreenForEndpoint(endpoint);
}

void TabNavigation::changeDetailToChatForEndpoint(const std::shared_ptr<ZREndpointProtocol>& endpoint, const std::optional<std::string>& body,
                                                  bool replaceNavStack, bool attachImage, bool sendImmidiate) {
    if (auto flow = flow_.lock()) flow->changeDetailToChatForEndpoint(endpoint, body, replaceNavStack, attachImage, sendImmidiate);
}

void TabNavigation::changeDetailToVoicemailsFor(const std::shared_ptr<ZREndpointProtocol>& contact,
                                                const std::optional<std::string>& voicemailId) {
    if (auto flow = flow_.lock()) flow->changeDetailToVoicemailsFor(contact, voicemailId);
}

void TabNavigation::changeDetailToContactDetailsForContact(const std::shared_ptr<TitleContact>& contact, bool replaceNavStack) {
    if (auto flow = flow_.lock()) flow->changeDetailToContactDetailsForContact(contact, replaceNavStack);
}

void TabNavigation::changeDetailToSoundAndNotifications() {
    if (auto flow = flow_.lock()) flow->changeDetailToSoundAndNotifications();
}

void TabNavigation::changeMasterToMessages() {
    if (auto flow = flow_.lock()) flow->changeMasterToMessages();
}

void TabNavigation::changeMasterToCalls() {
    if (auto flow = flow_.lock()) flow->changeMasterToCalls();
}

void TabNavigation::hideMasterViewControllerAfter(double seconds) {
    if (auto flow = flow_.lock()) flow->hideMasterViewControllerAfter(seconds);
}

}  // namespace qv
