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
        presentation = VCPresentationManager::initInternal({host.rt.runtime, [this] { return root; }});
    }

    App makeApp() {
        return App({host.app, presentation, [this](const std::string& url) {
                        routed.push_back(url);
                        return url.starts_with("qvrn://");
                    },
                    {[](const std::string& url) -> std::optional<bool> {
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
        helpers.emplace_back(*it, [&started, name] { started.push_back(name); });
    }
    App app = makeApp();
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
        const std::size_t opened = host.app.openedURLs().size();
        std::optional<bool> answer;
        app.openURL(c.url, [&](bool handled) { answer = handled; });
        host.settle();
        EXPECT_EQ(answer, c.answer) << c.url;
        EXPECT_EQ(host.app.openedURLs().size() - opened, c.system ? 1U : 0U) << c.url;
        auto alert = std::dynamic_pointer_cast<platform::ui::AlertController>(root->presentedViewController());
        EXPECT_EQ(alert != nullptr, c.emergencyAlert) << c.url;
        if (alert) {
            alert->userTapAction("OK");
            host.settle();
        }
    }
}

TEST_F(AppTest, URLsHandedInBySystemAnswerWhetherTheAppHandledThem) {
    App app = makeApp();
    EXPECT_TRUE(app.applicationOpenURL("fb1234://authorize?code=1"));  // the sign-in's own
    EXPECT_TRUE(routed.empty());
    EXPECT_TRUE(app.applicationOpenURL("qvrn://credits"));
    EXPECT_FALSE(app.applicationOpenURL("https://example.org/"));  // not sent back out
    EXPECT_FALSE(app.applicationOpenURL("tel:911"));
    host.settle();
    EXPECT_TRUE(host.app.openedURLs().empty());
    EXPECT_EQ(routed, (std::vector<std::string>{"qvrn://credits", "https://example.org/"}));
}

}  // namespace
}  // namespace qv
