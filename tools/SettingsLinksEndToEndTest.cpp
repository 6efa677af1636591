// The app launched through its delegate against the local service on loopback, signed in: links
// handed to the app and the history clearing of the settings reach the service as the user
// would see it. The I/O is real and every wait on it is bounded; timers run on the virtual clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "apps/quenvora/AppDelegate.h"
#include "apps/quenvora/HeadlessApp.h"
#include "history/HistoryEventHelper.h"
#include "messaging/model/MessageTransfer.h"
#include "messaging/screens/ChatTextView.h"
#include "messaging/screens/ChatViewController.h"
#include "messaging/screens/MessagesViewController.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Driver.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SplitViewController.h"
#include "settings/screens/SettingsHistoryViewController.h"
#include "settings/screens/SettingsViewController.h"
#include "shell/App.h"
#include "shell/FlowManager.h"
#include "shell/MasterViewController.h"
#include "shell/SplitViewControllerDelegate.h"
#include "shell/ToasterHelper.h"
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

    ui::Driver driver() {
        return ui::Driver(*application, [this](platform::Clock::Duration step) { rt.advanceBy(step); });
    }

    // Opens the history screen from the settings tab, taps the row titled `row` and confirms
    // its alert with "Delete"; the alert has left (it is animated) when this returns.
    void confirmClearing(const std::string& row) {
        auto main = std::dynamic_pointer_cast<MasterViewController>(visibleDetail());
        ASSERT_TRUE(main);
        main->selectTab(MasterViewController::kSettingsTab);
        auto settings = std::dynamic_pointer_cast<SettingsViewController>(main->contentViewController());
        ASSERT_TRUE(settings);
        settings->changeDetailToControllerID(std::string(SettingsHistoryViewController::kStoryboardIdentifier));
        ASSERT_TRUE(waitFor([&] { return std::dynamic_pointer_cast<SettingsHistoryViewController>(visibleDetail()) != nullptr; }));
        rt.advanceBy(1s);  // the push ends
        ASSERT_TRUE(driver().tap(row)) << driver().lastError();
        std::shared_ptr<ui::AlertController> alert;
        ASSERT_TRUE(waitFor([&] {
            alert = std::dynamic_pointer_cast<ui::AlertController>(delegate->shell().rootViewController()->presentedViewController());
            return alert != nullptr;
        }));
        ASSERT_TRUE(alert->userTapAction("Delete"));
        rt.advanceBy(1s);  // the alert leaves (animated) before its action runs
    }
};

TEST_F(SettingsLinksEndToEndTest, ATextLinkOpensItsConversationWithTheBodyAMomentLater) {
    ASSERT_NO_FATAL_FAILURE(signInPhoneAndSender());
    const std::string number = numberOf(*senderApp);
    bool opened = false;
    delegate->shell().openURL("SMS:" + number + "?body=Hello%20There", [&opened](bool handled) { opened = handled; });
    EXPECT_TRUE(opened);
    // The conversation opens a moment later with the body in its composer, not yet sent.
    auto chat = [&] { return std::dynamic_pointer_cast<ChatViewController>(visibleDetail()); };
    rt.advanceBy(299ms);
    EXPECT_FALSE(chat());
    rt.advanceBy(1ms);
    ASSERT_TRUE(waitFor([&] { return chat() != nullptr; }));
    rt.advanceBy(1s);  // the push ends; the composer takes the body once the screen has appeared
    ASSERT_TRUE(chat()->endpoint());
    EXPECT_EQ(chat()->endpoint()->normalizedString(), delegate->app().hub()->findOrCreateEndpointForString(number)->normalizedString());
    EXPECT_EQ(chat()->textView()->text(), "Hello There");
    EXPECT_TRUE(driver().exists("Hello There")) << driver().dump();

    // An app link opens its settings screen; one the app does not know goes to the system, which
    // hands it back once and then gives up on it rather than going round.
    delegate->shell().openURL("qvrn://credits", {});
    ASSERT_TRUE(waitFor([&] { return visibleDetail() && visibleDetail()->title() == "Credits"; }));
    rt.advanceBy(1s);  // the transition ends
    const auto handedOn = application->openedURLs().size();
    EXPECT_TRUE(delegate->shell().applicationOpenURL("qvrn://nowhere"));
    ASSERT_TRUE(waitFor([&] { return application->openedURLs().size() == handedOn + 1; }));
    EXPECT_EQ(application->openedURLs().back().url, "qvrn://nowhere");
    EXPECT_FALSE(application->openedURLs().back().succeeded);
    rt.advanceBy(1s);
    EXPECT_EQ(application->openedURLs().size(), handedOn + 1);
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

    ASSERT_NO_FATAL_FAILURE(confirmClearing("Clear Calls History"));
    EXPECT_TRUE(calls->mergedEvents().empty());
    ASSERT_TRUE(waitFor([&] { return history->deletedCalls.size() == 3; }));
    std::vector<std::string> deleted = history->deletedCalls;
    EXPECT_EQ(deleted.back(), "*");
    std::sort(deleted.begin(), deleted.end() - 1);
    EXPECT_EQ(deleted, (std::vector<std::string>{"call-1", "call-2", "*"}));
    rt.advanceBy(1s);  // the transitions end
}

TEST_F(SettingsLinksEndToEndTest, ClearingTheMessagesHistoryEmptiesTheListAndTellsTheService) {
    ASSERT_NO_FATAL_FAILURE(signInPhoneAndSender());
    auto endpoint = senderApp->hub()->findOrCreateEndpointForString(numberOf(delegate->app()), nullptr, false);
    ASSERT_TRUE(MessageTransfer::sendMessageTo(senderApp->messaging(), *endpoint, "Lunch?", nullptr));
    auto main = std::dynamic_pointer_cast<MasterViewController>(visibleDetail());
    ASSERT_TRUE(main);
    // The conversation rows the messages tab shows, none when it is not showing.
    auto conversationRows = [&]() -> std::optional<std::size_t> {
        auto list = std::dynamic_pointer_cast<MessagesViewController>(main->contentViewController());
        if (!list || !list->tableView()) return std::nullopt;
        return list->tableView()->numberOfRows(0);
    };
    main->selectTab(MasterViewController::kMessagesTab);
    ASSERT_TRUE(waitFor([&] {
        rt.advanceBy(20ms);  // the list refreshes on the clock
        return conversationRows() == 1u;
    }));
    // Once the text's in-app toast has gone, its row is what shows it.
    rt.advanceBy(std::chrono::seconds(static_cast<int>(ToasterHelper::kMessageToastSeconds) + 1));
    driver().settle();
    ASSERT_TRUE(driver().exists("Lunch?"));

    ASSERT_NO_FATAL_FAILURE(confirmClearing("Clear Messages History"));
    auto deleteAllSent = [&] {
        return std::any_of(messaging->requests.begin(), messaging->requests.end(),
                           [](const std::string& request) { return request.rfind("<sms-delete-all", 0) == 0; });
    };
    ASSERT_TRUE(waitFor(deleteAllSent));

    // Back on the messages tab the conversation is gone.
    ASSERT_TRUE(driver().tapBack()) << driver().lastError();
    rt.advanceBy(1s);  // the pop ends
    main->selectTab(MasterViewController::kMessagesTab);
    ASSERT_TRUE(waitFor([&] {
        rt.advanceBy(20ms);
        return conversationRows() == 0u;
    }));
    EXPECT_FALSE(driver().exists("Lunch?"));
}

}  // namespace
}  // namespace qv
