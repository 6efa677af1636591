#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/ui/Application.h"
#include "platform/ui/Window.h"

namespace qv {

class FlowManager;
class VCPresentationManager;

// The application object and its delegate's launch: the main window, the long-lived objects of
// every subsystem brought up in their fixed order, then the root the profile calls for; and the
// one path every opened URL takes. Main queue only.
class App {
public:
    // The start-up order of the long-lived objects.
    static const std::vector<std::string_view>& startUpOrder();

    struct Parts {
        platform::ui::Application& application;
        std::shared_ptr<VCPresentationManager> presentation;
        // The app's URL router: true when it handled the URL inside the app.
        std::function<bool(const std::string& url)> routeURL{};
        // The sign-in SDKs' callbacks, asked first; each answers none when the URL is not its own.
        std::vector<std::function<std::optional<bool>(const std::string& url)>> signInCallbacks{};
    };

    explicit App(Parts parts);

    // Launch: makes the main window key and visible, brings up each object of `startUpOrder` by
    // the function given for it (a name without one is skipped), then lets the flow manager
    // choose the root.
    void didFinishLaunching(const std::vector<std::pair<std::string_view, std::function<void()>>>& helpers,
                            const std::shared_ptr<FlowManager>& flowManager);

    const std::shared_ptr<platform::ui::Window>& mainWindow() const { return window_; }
    // The app is ending: its window leaves the application, and the screen transitions and
    // animations in flight are dropped, so that every screen goes now, while what the screens
    // reach is still there, rather than with whatever still held them.
    void closeWindow();
    std::shared_ptr<platform::ui::ViewController> rootViewController() const;

    // Every URL the app opens: an emergency number shows the emergency alert and is not opened
    // (false); the router's URLs stay inside (true); any other goes to the system, which answers.
    void openURL(const std::string& url, std::function<void(bool)> completion);
    // A URL the system hands the app: a sign-in's callback goes to that sign-in, whose answer is
    // returned; any other URL goes through `openURL` (so one nothing inside handles reaches the
    // system) and the answer is true.
    bool applicationOpenURL(const std::string& url);

    // A "tel:" (or "telprompt:") URL addressing the emergency number.
    static bool representsEmergencyServices(std::string_view url);

private:
    Parts parts_;
    std::shared_ptr<platform::ui::Window> window_;
};

}  // namespace qv
