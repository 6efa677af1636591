#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "apps/quenvora/HeadlessApp.h"
#include "apps/quenvora/LinkAudit.h"
#include "apps/quenvora/MainTabs.h"
#include "platform/ui/Application.h"
#include "platform/ui/Bundle.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"

namespace qv {

class AppBadgeHelper;
class FlowManager;
class LocalNotificationManager;
class MasterNativeAd;
class SplitViewControllerDelegate;
class ToasterHelper;
class VCPresentationManager;
class VoicemailsViewController;
class XmppVCardInfo;
class ZREndpointProtocol;

// The normal root: the split view with the main tab screen and the detail column, what is put
// into the detail column (the voicemails, the calling rates, a picked screen), the toasts over
// the root, and the log's account of the root shown. Made once the flow manager, the tabs and the
// links exist; the toaster is made with it. Main queue only.
class MainScreenCoordinator {
public:
    struct Parts {
        HeadlessApp::Parts& appParts;
        HeadlessApp& app;
        platform::ui::Application& application;
        // The interface files of the main screen's tabs, the app's own.
        platform::ui::Bundle& mainTabs;
        // Where the main tab screen's links are named when it is made.
        LinkAudit& linkAudit;
        std::shared_ptr<VCPresentationManager> presentation;
        std::weak_ptr<FlowManager> flow;
        // The app's life: expired once the app is going.
        std::weak_ptr<bool> alive;
        // The signed-in profile as it is when asked.
        std::function<std::shared_ptr<const XmppVCardInfo>()> profile{};
        // The badge keeper and the notifications, as they are now.
        std::function<std::shared_ptr<AppBadgeHelper>()> badge{};
        std::function<std::shared_ptr<LocalNotificationManager>()> notifications{};
        // The app's main window, once there is one.
        std::function<std::shared_ptr<platform::ui::View>()> mainWindow{};
        // The contents of the Calls, Messages, Contacts and Keypad tabs, made anew on each selection.
        std::function<std::shared_ptr<platform::ui::ViewController>()> makeCallsTab{};
        std::function<std::shared_ptr<platform::ui::ViewController>()> makeMessagesTab{};
        std::function<std::shared_ptr<platform::ui::ViewController>()> makeContactsTab{};
        std::function<std::shared_ptr<platform::ui::ViewController>()> makeKeypadTab{};
        // The "Settings" storyboard's screens and the Settings tab's content; the first ask makes
        // the settings' coordinator (the purchases and the notifications it needs exist only once
        // the normal root is made).
        std::function<SettingsScreenMakers()> settingsScreens{};
        std::function<std::shared_ptr<platform::ui::ViewController>()> makeSettingsTab{};
        // What makes the main screen's native slot, asked as each normal root is made.
        std::function<std::function<std::shared_ptr<MasterNativeAd>(std::function<void()> viewUpdated)>()> nativeAdMaker{};
        // A voicemail list for the detail column.
        std::function<std::shared_ptr<VoicemailsViewController>()> makeVoicemails{};
        // The app's log.
        std::function<void(const std::string&)> log{};
    };

    explicit MainScreenCoordinator(Parts parts);
    ~MainScreenCoordinator();
    MainScreenCoordinator(const MainScreenCoordinator&) = delete;
    MainScreenCoordinator& operator=(const MainScreenCoordinator&) = delete;

    // A screen that stands where one of the app's screens will be: its title and one line.
    static std::shared_ptr<platform::ui::ViewController> placeholder(const std::string& title, const std::string& text);

    std::shared_ptr<platform::ui::ViewController> makeNormalRoot();
    // The normal root's split view delegate; none outside the normal mode.
    std::shared_ptr<SplitViewControllerDelegate> splitView() const { return splitView_.lock(); }
    // The detail column's stack; none outside the normal mode.
    std::shared_ptr<platform::ui::NavigationController> detailNavigation() const;
    // Puts the app's own placeholder back as the detail column's empty screen where another
    // tab left its own (the blank contact).
    void installEmptyDetail();
    // Puts `screen` into the normal root's detail column.
    void showDetail(const std::shared_ptr<platform::ui::ViewController>& screen);
    // The voicemail list in the detail column, of one caller (all without one), with one
    // voicemail opened when given: the list shown is reused, else a new one replaces the stack.
    void openVoicemails(const std::shared_ptr<ZREndpointProtocol>& caller, const std::optional<std::string>& voicemailId);
    // The calling rates over the root, in a container with a close button.
    void presentCallingRates();
    // Writes the window's text tree to the log, headed by `what`, once the flow manager has put
    // the root in the window.
    void logRoot(const std::string& what);
    ToasterHelper& toaster() { return *toaster_; }

private:
    void buildToaster();
    void say(const std::string& line) const;

    Parts parts_;
    std::unique_ptr<ToasterHelper> toaster_;
    // The normal root's, while it is up (the split view keeps it).
    std::weak_ptr<SplitViewControllerDelegate> splitView_;
};

}  // namespace qv
