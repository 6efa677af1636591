// The app launched through its delegate against the local service on loopback, signed in: links
// handed to the app and the history clearing of the settings reach the service as the user
// would see it. The I/O is real and every wait on it is bounded; timers run on the virtual clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "apps/quenvora/AppDelegate.h"
#include "apps/quenvora/HeadlessApp.h"
#include "history/HistoryEventHelper.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SplitViewController.h"
#include "settings/screens/SettingsHistoryViewController.h"
#include "settings/screens/SettingsViewController.h"
#include "shell/App.h"
#include "shell/FlowManager.h"
#include "shell/MasterViewController.h"
#include "shell/SplitViewControllerDelegate.h"
#include "tools/LocalCallHistory.h"
#include "tools/LocalService.h"
#include "tools/testing/DelegateAppFixture.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
namespace ui = platform::ui;

class SettingsLinksEndToEndTest : public testing::DelegateAppFixture {
protected:
    SettingsLinksEndToEndTest()
        : DelegateAppFixture("settings-links-e2e", {std::make_shared<XmppAccountArchive>(), std::make_shared<XmppAccountArchive>()}) {}

    std::shared_ptr<ui::ViewController> visibleDetail() const {
        auto split = delegate->splitView();
        auto svc = split ? split->svc() : nullptr;
        auto controllers = svc ? svc->viewControllers() : std::vector<std::shared_ptr<ui::ViewController>>{};
        auto nav = controllers.empty() ? nullptr : std::dynamic_pointer_cast<ui::NavigationController>(controllers.back());
        return nav ? nav->visibleViewController() : nullptr;
    }
};

TEST_F(SettingsLinksEndToEndTest, ATextLinkOpensItsConversationWithTheBodyAMomentLater) {
    ASSERT_NO_FATAL_FAILURE(signInPhoneAndSender());
    const std::string number = numberOf(*senderApp);
    bool opened = false;
    delegate->shell().openURL("SMS:" + number + "?body=Hello%20There", [&opened](bool handled) { opened = handled; });
    EXPECT_TRUE(opened);
    rt.advanceBy(299ms);
    EXPECT_FALSE(phone.logged("to write \"Hello There\""));
    rt.advanceBy(1ms);
    EXPECT_TRUE(phone.logged("to write \"Hello There\""));

    // An app link opens its settings screen; one the app does not know goes to the system.
    delegate->shell().openURL("qvrn://credits", {});
    ASSERT_TRUE(waitFor([&] { return visibleDetail() && visibleDetail()->title() == "Credits"; }));
    rt.advanceBy(1s);  // the transition ends
    const auto handedOn = application->openedURLs().size();
    EXPECT_TRUE(delegate->shell().applicationOpenURL("qvrn://nowhere"));
    ASSERT_EQ(application->openedURLs().size(), handedOn + 1);
    EXPECT_EQ(application->openedURLs().back().url, "qvrn://nowhere");
}

TEST_F(SettingsLinksEndToEndTest, AQuickActionNavigatesASecondLater) {
    ASSERT_NO_FATAL_FAILURE(signInPhoneAndSender());
    std::vector<bool> answers;
    delegate->performActionForShortcutItem("shortcut.voicemails", [&answers](bool ok) { answers.push_back(ok); });
    delegate->performActionForShortcutItem("shortcut.unknown", [&answers](bool ok) { answers.push_back(ok); });
    EXPECT_EQ(answers, std::vector<bool>{false});
    auto voicemailsShown = [&] { return visibleDetail() && visibleDetail()->title() == "Voicemails"; };
    rt.advanceBy(999ms);
    EXPECT_FALSE(voicemailsShown());
    rt.advanceBy(1ms);
    ASSERT_TRUE(waitFor([&] { return answers.size() == 2; }));
    EXPECT_TRUE(answers.back());
    EXPECT_TRUE(waitFor(voicemailsShown));
}

TEST_F(SettingsLinksEndToEndTest, ClearingTheCallHistoryEmptiesTheListAndTellsTheService) {
    ASSERT_NO_FATAL_FAILURE(signInPhoneAndSender());
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch());
    history->boxOf(*service->connection()).calls.push_back({"call-1", numberOf(*senderApp), false, true, false, true, 0, now.count(), std::nullopt});
    history->boxOf(*service->connection()).calls.push_back({"call-2", "+15550009999", true, false, true, false, 42, now.count() - 1000, std::nullopt});
    history->notifyCallLog(*service->connection());
    auto calls = delegate->app().history();
    ASSERT_TRUE(waitFor([&] { return calls->mergedEvents().size() == 2; }));

    auto main = std::dynamic_pointer_cast<MasterViewController>(visibleDetail());
    ASSERT_TRUE(main);
    main->selectTab(MasterViewController::kSettingsTab);
    auto settings = std::dynamic_pointer_cast<SettingsViewController>(main->contentViewController());
    ASSERT_TRUE(settings);
    settings->changeDetailToControllerID(std::string(SettingsHistoryViewController::kStoryboardIdentifier));
    std::shared_ptr<SettingsHistoryViewController> screen;
    ASSERT_TRUE(waitFor([&] {
        screen = std::dynamic_pointer_cast<SettingsHistoryViewController>(visibleDetail());
        return screen != nullptr;
    }));
    screen->didSelectRow(*screen->tableView(), {0, 0});
    std::shared_ptr<ui::AlertController> alert;
    ASSERT_TRUE(waitFor([&] {
        alert = std::dynamic_pointer_cast<ui::AlertController>(delegate->shell().rootViewController()->presentedViewController());
        return alert != nullptr;
    }));
    ASSERT_TRUE(alert->userTapAction("Delete"));
    rt.advanceBy(1s);  // the alert leaves (animated) before its action runs
    EXPECT_TRUE(calls->mergedEvents().empty());
    ASSERT_TRUE(waitFor([&] { return history->deletedCalls.size() == 3; }));
    std::vector<std::string> deleted = history->deletedCalls;
    EXPECT_EQ(deleted.back(), "*");
    std::sort(deleted.begin(), deleted.end() - 1);
    EXPECT_EQ(deleted, (std::vector<std::string>{"call-1", "call-2", "*"}));
    rt.advanceBy(1s);  // the transitions end
}

}  // namespace
}  // namespace qv
