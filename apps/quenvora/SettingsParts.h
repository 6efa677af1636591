#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "account/screens/SettingsBurnNumberViewController.h"
#include "apps/quenvora/HeadlessApp.h"
#include "apps/quenvora/LinkAudit.h"
#include "platform/ui/Bundle.h"
#include "platform/ui/ViewController.h"

namespace qv {

class Blacklist;
class FlowManager;
class LocalNotificationManager;
class ProgressHUD;
class PurchaseHelper;
class VCPresentationManager;
class XmppVCardInfo;

// What the Settings tab and the screens it opens are made with: the app's long-lived objects,
// and what they reach of the rest of the app (the detail column, the ads, the tracking consent,
// the passcode lock, the start-up permission requests) as functions. Made once the normal screens
// are first put up, when every object named here exists.
struct SettingsParts {
    HeadlessApp::Parts& appParts;
    HeadlessApp& app;
    const HeadlessApp::Options& appOptions;
    // The interface files of the main screen's tabs, the "Settings" storyboard among them.
    platform::ui::Bundle& mainTabs;
    LinkAudit& linkAudit;
    // The progress overlay over the root.
    ProgressHUD& hud;
    std::shared_ptr<VCPresentationManager> presentation;
    std::weak_ptr<FlowManager> flow;
    std::weak_ptr<PurchaseHelper> purchases;
    std::weak_ptr<LocalNotificationManager> notifications;
    // The app's life: expired once the app is going.
    std::weak_ptr<bool> alive;
    // Whether the session is logged in, the signed-in profile, the own number in display form and
    // the user's initials picture, each as it is when asked.
    std::function<bool()> isLogged{};
    // Calls the handler with the session's logged-in state each time it changes, while the
    // returned observation is kept.
    std::function<std::shared_ptr<void>(std::function<void(bool logged)>)> observeLogged{};
    std::function<std::shared_ptr<const XmppVCardInfo>()> profile{};
    std::function<std::string()> myPhoneNumber{};
    std::function<platform::ui::PictureRef(const std::string& first, const std::string& last)> initialsPicture{};
    // Puts a screen into the detail column; sets the detail column's empty screen.
    std::function<void(std::shared_ptr<platform::ui::ViewController>)> showDetail{};
    std::function<void(std::shared_ptr<platform::ui::ViewController>)> setEmptyDetail{};
    // The ad partner test screen; empty outside a sandbox install.
    std::function<void()> showAdConfigurator{};
    // The tracking consent's privacy options for the About screen.
    std::function<bool()> isPrivacyEnabled{};
    std::function<void(const std::shared_ptr<platform::ui::ViewController>& from)> showPrivacyOptionsForm{};
    // Whether the device's biometry can unlock the app, and its name.
    std::function<std::pair<bool, std::string>()> passcodeBiometry{};
    // The block list the settings keep; none before the first signed-in profile.
    std::function<std::shared_ptr<Blacklist>()> blockList{};
    // The interstitial a free number burn may show first.
    std::function<void(SettingsBurnNumberViewController::Links&)> linkInterstitials{};
    std::function<void()> requestStartupPermissions{};
};

}  // namespace qv
