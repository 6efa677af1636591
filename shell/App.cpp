/*
 * Brings up the main window and the start-up objects, takes the window down again, and decides who
 * handles a URL. The window is visible before the first start function runs, and the flow manager
 * is asked for the root after the last one. URLs handed in by the system meet the sign-in
 * callbacks first, then join the path of URLs opened inside the app. On that path the emergency
 * check precedes the router, so the router is never offered an emergency number.
 */
#include "shell/App.h"

#include <cctype>

#include "platform/ui/Application.h"
#include "platform/ui/Window.h"
#include "shell/FlowManager.h"
#include "shell/VCPresentationManager.h"

namespace qv {

const std::vector<std::string_view>& App::startUpOrder() {
    static const std::vector<std::string_view> order{
        "GAAdapter",      "VoipPushHelper",           "SKReachability", "ServerSettings",
        "PinCodeHelper",  "AudioManager",             "AppBadgeHelper", "LocalNotificationManager",
        "PurchaseHelper", "CallManager",              "LocationHelper", "ChatUniverse",
    };
    return order;
}

App::App(Parts parts) : parts_(std::move(parts)) {}

void App::didFinishLaunching(const std::vector<std::pair<std::string_view, std::function<void()>>>& helpers,
                             const std::shared_ptr<FlowManager>& flowManager) {
    window_ = std::make_shared<platform::ui::Window>();
    window_->makeKeyAndVisible();
    // The outer loop follows the fixed order, so the order of `helpers` does not matter. An entry
    // whose name is not in the order is never started, and two entries with the same name both
    // run.
    for (std::string_view name : startUpOrder()) {
        for (const auto& [helper, start] : helpers) {
            if (helper == name && start) start();
        }
    }
    if (flowManager) flowManager->switchBetweenRegistrationAndNormalIfNeeded();
}

void App::closeWindow() {
    // `window_` is empty before the removal starts, so `rootViewController` answers null from here
    // on, while the local keeps the window alive until the function ends.
    auto window = std::move(window_);
    window_.reset();
    if (window) parts_.application.removeWindow(window);
    parts_.application.dropPendingBlocks();
}

std::shared_ptr<platform::ui::ViewController> App::rootViewController() const {
    return window_ ? window_->rootViewController() : nullptr;
}

bool App::representsEmergencyServices(std::string_view url) {
    std::string_view number;
    for (std::string_view scheme : {"tel:", "telprompt:"}) {
        if (url.size() >= scheme.size()) {
            std::string lowered(url.substr(0, scheme.size()));
            for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (lowered == scheme) number = url.substr(scheme.size());
        }
    }
    if (number.empty()) return false;
    // What follows the number is cut off: "tel:911;ext=1" is judged as "911".
    if (auto end = number.find_first_of(";,?#"); end != std::string_view::npos) number = number.substr(0, end);
    std::string digits;
    for (char c : number) {
        if (std::isdigit(static_cast<unsigned char>(c))) {
            digits += c;
        } else if (c != '-' && c != ' ' && c != '/' && c != '(' && c != ')' && c != '.') {
            // Separators are skipped, so "tel:9-1-1" still gives 911; a letter or a plus sign
            // makes it an ordinary number.
            return false;
        }
    }
    return digits == "911";
}

void App::openURL(const std::string& url, std::function<void(bool)> completion) {
    if (url.empty()) {
        if (completion) completion(false);
        return;
    }
    if (representsEmergencyServices(url)) {
        if (parts_.presentation) parts_.presentation->showEmergencyServiceAlertWithCompletion({});
        if (completion) completion(false);
        return;
    }
    if (parts_.routeURL && parts_.routeURL(url)) {
        if (completion) completion(true);
        return;
    }
    parts_.application.openURL(url, std::move(completion));
}

bool App::applicationOpenURL(const std::string& url) {
    for (const auto& callback : parts_.signInCallbacks) {
        // The test is whether the optional holds a value, so a sign-in answering false ends the
        // search too.
        if (auto answer = callback ? callback(url) : std::nullopt) return *answer;
    }
    // Everything else takes the app's own open-URL path: the emergency check, the router, and
    // the system for a URL nothing inside handles. The app has taken the URL either way.
    openURL(url, {});
    return true;
}

}  // namespace qv
