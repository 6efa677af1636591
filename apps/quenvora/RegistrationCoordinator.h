#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "account/RegistrationFlow.h"
#include "apps/quenvora/HeadlessApp.h"
#include "platform/ui/Application.h"
#include "platform/ui/Bundle.h"
#include "platform/ui/NavigationController.h"
#include "shell/FlowManager.h"

namespace qv {

class HeadlessFacebookLogin;
class HeadlessGoogleSignIn;
class ProgressHUD;
class VCPresentationManager;

// A login wait's outcome as the registration's flow names it.
RegistrationFlow::WaitLoginState registrationLoginState(FlowManager::WaitLoginState state);

// The registration screens: the "Registration" storyboard made with this app's parts (the
// session's registration requests, the flow manager, the presentation queue's alerts and sheets,
// the provider sign-ins over their scriptable stand-ins, the in-app browser and the location
// request), registered in the main tabs' bundle when made; the registration root the flow manager
// shows; the sign-in URLs handed in. Main queue only.
class RegistrationCoordinator {
public:
    struct Parts {
        HeadlessApp::Parts& appParts;
        HeadlessApp& app;
        platform::ui::Application& application;
        // Where the "Registration" storyboard goes; the "Settings" storyboard the paid-plan offer opens.
        platform::ui::Bundle& mainTabs;
        ProgressHUD& hud;
        std::shared_ptr<VCPresentationManager> presentation;
        std::weak_ptr<FlowManager> flow;
        // The app's life: expired once the app is going.
        std::weak_ptr<bool> alive;
        // The sign-in providers' app identifiers: the Google OAuth client id and the Facebook app id.
        std::string googleClientID;
        std::string facebookAppID;
        // The program's own session: its tracker hears the connection failures and app events.
        bool sharedHub = false;
        // Whether the app's main window is up (Google's sign-in is shown over it).
        std::function<bool()> hasMainWindow{};
        // The start-up permission queue's location request, and its start-up requests.
        std::function<void(std::function<void()>)> requestLocationPermission{};
        std::function<void()> requestStartupPermissions{};
        // Puts a screen into the normal root's detail column.
        std::function<void(const std::shared_ptr<platform::ui::ViewController>&)> showDetail{};
        // The app's log, and its line for the root put up.
        std::function<void(const std::string&)> log{};
        std::function<void(const std::string&)> logRoot{};
    };

    explicit RegistrationCoordinator(Parts parts);
    ~RegistrationCoordinator();
    RegistrationCoordinator(const RegistrationCoordinator&) = delete;
    RegistrationCoordinator& operator=(const RegistrationCoordinator&) = delete;

    // The registration root the flow manager shows: its start screen, or the screen of `initialScreen`.
    std::shared_ptr<platform::ui::NavigationController> makeRoot(const std::optional<std::string>& initialScreen);
    // A URL handed in, when its scheme is the Facebook or the Google sign-in's: whether that
    // sign-in took it; none for another URL.
    std::optional<bool> openFacebookURL(const std::string& url);
    std::optional<bool> openGoogleURL(const std::string& url);
    // The Google and Facebook sign-in stand-ins.
    HeadlessGoogleSignIn& googleSignIn();
    HeadlessFacebookLogin& facebookLogin();

private:
    struct Pieces;
    void build();

    Parts parts_;
    std::unique_ptr<Pieces> pieces_;
};

}  // namespace qv
