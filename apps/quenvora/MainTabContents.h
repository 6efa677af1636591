#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "calls/screens/KeypadViewController.h"
#include "contacts/screens/ContactsViewController.h"
#include "foundation/views/MasterViewContentProtocol.h"
#include "foundation/views/Navigation.h"
#include "history/screens/CallsViewController.h"
#include "messaging/screens/MessagesViewController.h"

namespace qv {

// The four list and dialler screens as the main tab screen's contents: each answers the tab
// screen's questions as its own screen does and, where its tab puts its own placeholder in the
// detail column, runs `installEmptyDetail` whenever the tab screen hands it the navigation item.
// Main queue only.

class CallsTabContent : public CallsViewController, public MasterViewContentProtocol {
public:
    CallsTabContent(platform::Runtime& runtime, std::weak_ptr<Navigation> navigation, Links links, std::function<void()> installEmptyDetail)
        : CallsViewController(runtime, std::move(navigation), std::move(links)), installEmptyDetail_(std::move(installEmptyDetail)) {}

    bool showAlert() const override { return CallsViewController::showAlert(); }
    bool showNativeAd() const override { return CallsViewController::showNativeAd(); }
    bool showNavigationBar() const override { return CallsViewController::showNavigationBar(); }
    void prepareForDisplayWithNavItem(std::weak_ptr<platform::ui::ViewController> master) override;

private:
    std::function<void()> installEmptyDetail_;
};

class MessagesTabContent : public MessagesViewController, public MasterViewContentProtocol {
public:
    MessagesTabContent(std::shared_ptr<MessagingContext> context, std::weak_ptr<Navigation> navigation, Links links,
                       std::function<void()> installEmptyDetail)
        : MessagesViewController(std::move(context), std::move(navigation), std::move(links)),
          installEmptyDetail_(std::move(installEmptyDetail)) {}

    bool showAlert() const override { return MessagesViewController::showAlert(); }
    bool showNativeAd() const override { return MessagesViewController::showNativeAd(); }
    bool showNavigationBar() const override { return MessagesViewController::showNavigationBar(); }
    void prepareForDisplayWithNavItem(std::weak_ptr<platform::ui::ViewController> master) override;

private:
    std::function<void()> installEmptyDetail_;
};

// The contacts list puts the blank contact in the detail column itself, through its navigation.
class ContactsTabContent : public ContactsViewController, public MasterViewContentProtocol {
public:
    explicit ContactsTabContent(Parts parts) : ContactsViewController(std::move(parts)) {}

    bool showAlert() const override { return ContactsViewController::showAlert(); }
    bool showNativeAd() const override { return ContactsViewController::showNativeAd(); }
    bool showNavigationBar() const override { return ContactsViewController::showNavigationBar(); }
    void prepareForDisplayWithNavItem(std::weak_ptr<platform::ui::ViewController> master) override;
};

// The dialler never shows the status banner; it keeps the navigation bar on a pad only, and the
// native ad only where the screen leaves room for it (taller than 744 points on a pad, 700 on a
// phone). It puts the calls placeholder in the detail column when handed the item and on every
// appearance.
class KeypadTabContent : public KeypadViewController, public MasterViewContentProtocol {
public:
    struct Screen {
        bool isPad = false;
        double height = 0;  // the main screen's, in points
    };
    KeypadTabContent(Links links, Screen screen, std::function<void()> installEmptyDetail)
        : KeypadViewController(std::move(links)), screen_(screen), installEmptyDetail_(std::move(installEmptyDetail)) {}

    bool showAlert() const override { return false; }
    bool showNativeAd() const override { return screen_.height > (screen_.isPad ? 744 : 700); }
    bool showNavigationBar() const override { return screen_.isPad; }
    void prepareForDisplayWithNavItem(std::weak_ptr<platform::ui::ViewController> master) override;
    void viewIsAppearing(bool animated) override;

private:
    Screen screen_;
    std::function<void()> installEmptyDetail_;
};

// The navigation the tab contents are given: the flow manager's routes, holding it weakly. Main
// queue only.
class TabNavigation : public Navigation {
public:
    explicit TabNavigation(std::weak_ptr<Navigation> flow) : flow_(std::move(flow)) {}

    void showDetail(const std::shared_ptr<platform::ui::ViewController>& screen, platform::ui::ViewController& sender) override;
    void showCallScreenForEndpoint(const std::shared_ptr<ZREndpointProtocol>& endpoint) override;
    void changeDetailToChatForEndpoint(const std::shared_ptr<ZREndpointProtocol>& endpoint, const std::optional<std::string>& body,
                                       bool replaceNavStack, bool attachImage, bool sendImmidiate) override;
    void changeDetailToVoicemailsFor(const std::shared_ptr<ZREndpointProtocol>& contact,
                                     const std::optional<std::string>& voicemailId) override;
    void changeDetailToContactDetailsForContact(const std::shared_ptr<TitleContact>& contact, bool replaceNavStack) override;
    void changeDetailToSoundAndNotifications() override;
    void changeMasterToMessages() override;
    void changeMasterToCalls() override;
    void hideMasterViewControllerAfter(double seconds) override;

private:
    std::weak_ptr<Navigation> flow_;
};

}  // namespace qv
