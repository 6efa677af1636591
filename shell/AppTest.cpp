#include "shell/App.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/AlertController.h"
#include "platform/ui/testing/UITestHost.h"
#include "shell/VCPresentationManager.h"

namespace qv {
namespace {

class AppTest : public ::testing::Test {
protected:
    AppTest() {
        host.show(root);
        // The presentation manager asks for the root screen through a function, and the alerts it
        // shows are later looked for on that same screen.
        presentation = VCPresentationManager::initInternal({host.rt.runtime, [this] { return root; }});
    }

    App makeApp() {
        return App({host.app, presentation, [this](const std::string& url) {
                        // The URL is recorded before it is judged, so `routed` lists what the
                        // router was offered, including what it turned down.
                        routed.push_back(url);
                        return url.starts_with("qvrn://");
                    },
                    {[](const std::string& url) -> std::optional<bool> {
                        // No value means the URL belongs to someone else, and the search goes on
                        // to the app's own path.
                        if (!url.starts_with("fb1234://")) return std::nullopt;
                        return true;
                    }}});
    }

    platform::ui::testing::UITestHost host;
    std::shared_ptr<platform::ui::ViewController> root = std::make_shared<platform::ui::ViewController>();
    std::shared_ptr<VCPresentationManager> presentation;
    std::vector<std::string> routed;
};

TEST_F(AppTest, LaunchBringsTheObjectsUpInTheFixedOrder) {
    std::vector<std::string> started;
    std::vector<std::pair<std::string_view, std::function<void()>>> helpers;
    // Handed over in another order: the launch keeps its own.
    for (auto it = App::startUpOrder().rbegin(); it != App::startUpOrder().rend(); ++it) {
        std::string name(*it);
        // `name` is copied because it ends with each pass of the loop, while the start functions
        // run later, during the launch.
        helpers.emplace_back(*it, [&started, name] { started.push_back(name); });
    }
    App app = makeApp();
    // Without a flow manager the launch skips choosing a root, so only the window and the start
    // order are tested here.
    app.didFinishLaunching(helpers, nullptr);
    EXPECT_EQ(started, (std::vector<std::string>{"GAAdapter", "VoipPushHelper", "SKReachability", "ServerSettings",
                                                 "PinCodeHelper", "AudioManager", "AppBadgeHelper", "LocalNotificationManager",
                                                 "PurchaseHelper", "CallManager", "LocationHelper", "ChatUniverse"}));
    ASSERT_TRUE(app.mainWindow());
    EXPECT_EQ(host.app.keyWindow(), app.mainWindow());
}

TEST_F(AppTest, OpeningAURLAnswersWhetherItWasHandled) {
    struct Case {
        std::string url;
        bool answer;         // the completion's
        bool system;         // went to the system
        bool emergencyAlert;
    };
    const Case cases[] = {
        {"qvrn://settings", true, false, false},
        {"https://example.org/help", true, true, false},  // the system opened it and answered
        {"tel:911", false, false, true},
        {"tel:9-1-1", false, false, true},
        {"TEL:911;ext=1", false, false, true},
        {"tel:9110", true, true, false},
        {"", false, false, false},
    };
    for (const Case& c : cases) {
        App app = makeApp();
        // The host's record grows across cases, so only the difference from this count belongs to
        // the current one.
        const std::size_t opened = host.app.openedURLs().size();
        // Starts without a value, so a completion that is never called fails the check instead of
        // passing for false.
        std::optional<bool> answer;
        app.openURL(c.url, [&](bool handled) { answer = handled; });
        host.settle();
        EXPECT_EQ(answer, c.answer) << c.url;
        EXPECT_EQ(host.app.openedURLs().size() - opened, c.system ? 1U : 0U) << c.url;
        auto alert = std::dynamic_pointer_cast<platform::ui::AlertController>(root->presentedViewController());
        EXPECT_EQ(alert != nullptr, c.emergencyAlert) << c.url;
        if (alert) {
            // The alert has to go before the next case, which would otherwise find it still
            // presented on the shared root.
            alert->userTapAction("OK");
            host.settle();
        }
    }
}

// A URL handed in by the system: a sign-in's callback is answered by that sign-in alone; any other
// takes the app's own open-URL path (router, emergency alert, or the system) and the app says yes.
TEST_F(AppTest, URLsHandedInBySystemTakeTheAppsOwnOpenPath) {
    struct Case {
        const char* url;
        bool answer;
        bool routed;  // offered to the router
        bool system;  // went to the system
        bool emergencyAlert;
    };
    const Case cases[] = {
        {"fb1234://authorize?code=1", true, false, false, false},  // the sign-in's own
        {"qvrn://credits", true, true, false, false},
        {"https://example.org/", true, true, true, false},
        {"mailto:help@example.org", true, true, true, false},
        {"tel:911", true, false, false, true},
        {"", true, false, false, false},
    };
    // The answer is true even for the emergency number and the empty URL, which `openURL` itself
    // reports as not handled; here the result says only that the app took the URL.
    for (const Case& c : cases) {
        App app = makeApp();
        routed.clear();
        const std::size_t opened = host.app.openedURLs().size();
        EXPECT_EQ(app.applicationOpenURL(c.url), c.answer) << c.url;
        host.settle();
        // The sign-in's URL, the emergency number and the empty URL must all stop before the
        // router. The web and mail URLs are offered to it, turned down, and then go to the system.
        EXPECT_EQ(routed, c.routed ? std::vector<std::string>{c.url} : std::vector<std::string>{}) << c.url;
        // An assertion and not an expectation, because the check below reads the last recorded URL
        // and needs one to be there.
        ASSERT_EQ(host.app.openedURLs().size() - opened, c.system ? 1U : 0U) << c.url;
        if (c.system) {
            EXPECT_EQ(host.app.openedURLs().back().url, c.url);
        }
        auto alert = std::dynamic_pointer_cast<platform::ui::AlertController>(root->presentedViewController());
        EXPECT_EQ(alert != nullptr, c.emergencyAlert) << c.url;
        if (alert) {
            alert->userTapAction("OK");
            host.settle();
        }
    }
}

}  // namespace
}  // namespace qv
