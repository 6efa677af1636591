/*
 * Checks the delegate's navigation wiring in a launched app: an assistant's message request, the
 * location prompt, the help page and the social pages. Each test signs in first, then acts through
 * the delegate, the flow manager or the UI driver. Time moves only when a test advances it, so
 * exact delays can be checked, and a wait for something on a timer must advance the clock itself
 * or use waitWhileTimePasses. Screens are found by casting the visible detail or the presented
 * controller to the expected type.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "apps/quenvora/AppDelegate.h"
#include "messaging/model/Message.h"
#include "messaging/screens/ChatViewController.h"
#include "platform/LocationManager.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SplitViewController.h"
#include "session/ServerSettings.h"
#include "shell/App.h"
#include "shell/FlowManager.h"
#include "shell/LocationHelper.h"
#include "shell/SplitViewControllerDelegate.h"
#include "shell/WebPageViewController.h"
#include "settings/screens/SettingsAboutViewController.h"
#include "foundation/views/testing/ScreenPicture.h"
#include "apps/quenvora/testing/LaunchedAppFixture.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
namespace ui = platform::ui;

class AppDelegateNavTest : public testing::LaunchedAppFixture {
protected:
    AppDelegateNavTest() : LaunchedAppFixture("app-delegate-nav") {}
};

TEST_F(AppDelegateNavTest, TheAssistantsMessageRequestOpensTheConversationASecondLaterAndSendsIt) {
    ASSERT_NO_FATAL_FAILURE(signInToMainScreen());
    platform::IntentPerson friendOnPhone;
    // The recipient is given by the sender app's own number, so the message travels to a second
    // app where its arrival can be seen.
    friendOnPhone.personHandle = platform::IntentPersonHandle{numberOf(*senderApp), platform::IntentPersonHandle::Type::PhoneNumber};
    const platform::UserActivity activity{"INSendMessageIntent",
                                          platform::Interaction{platform::SendMessageIntent{"running late", {friendOnPhone}}}};
    ASSERT_TRUE(delegate->continueUserActivity(activity));
    EXPECT_FALSE(std::dynamic_pointer_cast<ChatViewController>(visibleDetail()));
    // Together with the 1 ms step below this pins the delay to one second: at 999 ms the
    // conversation must still be closed, and at 1000 ms it may open.
    rt.advanceBy(999ms);
    EXPECT_FALSE(std::dynamic_pointer_cast<ChatViewController>(visibleDetail()));
    rt.advanceBy(1ms);
    std::shared_ptr<ChatViewController> chat;
    ASSERT_TRUE(waitFor([&] {
        chat = std::dynamic_pointer_cast<ChatViewController>(visibleDetail());
        return chat != nullptr;
    }));
    EXPECT_EQ(chat->endpoint()->normalizedString(), numberOf(*senderApp));
    // Sent at once, 0.3 s after the conversation opened: the sender receives it.
    ASSERT_TRUE(waitFor([&] {
        // The send waits on a timer, so the clock has to move inside the wait; 0.3 s takes six of
        // these 50 ms steps.
        rt.advanceBy(50ms);
        auto received = Message::messages(senderApp->messaging());
        if (!received) return false;
        for (const auto& message : *received) {
            // The type matters as well as the text: only an incoming message in the sender's store
            // shows that the delivery took place.
            if (message->bodyText() == "running late" && message->type() == MessageType::IN) return true;
        }
        return false;
    }));
    // An activity without an interaction carries no request, so it must be refused.
    EXPECT_FALSE(delegate->continueUserActivity(platform::UserActivity{"browsing", std::nullopt}));
    auto stack = chat->navigationController();
    ASSERT_TRUE(stack);
    stack->popToRootViewController(false);
    // Drops the test's own reference, which would otherwise keep the popped screen alive while the
    // last second runs.
    chat.reset();
    rt.advanceBy(1s);
}

// Ten minutes into the run the app asks for the location through its permission queue; once
// allowed, a fix reaches whoever asks.
TEST_F(AppDelegateNavTest, TheLocationIsAskedForTenMinutesIntoTheRunAndFixesFollow) {
    ASSERT_NO_FATAL_FAILURE(signInPhoneAndSender());
    auto& manager = delegate->locationManager();
    auto& location = delegate->location();
    location.askForLocationPermissionIfNeeded();
    rt.advanceBy(4s);
    EXPECT_FALSE(manager.promptShown());  // too early in the run
    // Ten steps of 60 s add 600 s to the 4 s above, which puts the second request past the
    // ten-minute mark.
    for (int minute = 0; minute < 10; ++minute) rt.advanceBy(60s);
    location.askForLocationPermissionIfNeeded();
    ASSERT_TRUE(waitFor([&] {
        rt.advanceBy(100ms);
        return manager.promptShown();
    }));
    manager.userAnswers(platform::LocationAuthorization::authorizedWhenInUse);
    EXPECT_TRUE(location.isLocationEnabled());
    std::vector<std::string> answers;
    // Each call of the completion adds one string, a fix as its accuracy and a failure as its
    // error text. Comparing the whole list with the single entry "8 m" therefore also catches an
    // error or a repeated answer.
    location.currentLocationWithCompletion([&answers](std::optional<platform::Location> fix, std::optional<std::string> error) {
        answers.push_back(fix ? std::to_string(static_cast<int>(fix->horizontalAccuracy)) + " m" : error.value_or("?"));
    });
    platform::Location fix;
    fix.latitude = 40.7;
    fix.longitude = -74.0;
    fix.horizontalAccuracy = 8;
    // The fix is delivered after the request was made, so it is the waiting completion that
    // receives it.
    ASSERT_TRUE(manager.deliver({fix}));
    EXPECT_EQ(answers, std::vector<std::string>{"8 m"});
}

TEST_F(AppDelegateNavTest, HelpOpensTheConfiguredPageInTheInAppBrowser) {
    ASSERT_NO_FATAL_FAILURE(signInPhoneAndSender());
    delegate->flowManager().showKnowledgeBase();
    std::shared_ptr<WebPageViewController> page;
    ASSERT_TRUE(waitFor([&] {
        rt.advanceBy(50ms);
        page = std::dynamic_pointer_cast<WebPageViewController>(presented());
        return page != nullptr;
    }));
    // Compared with the server settings, not with a fixed address, so the test holds whatever page
    // is configured.
    EXPECT_EQ(page->url(), delegate->app().serverSettings().supportFAQURL());
    EXPECT_EQ(page->pageTitle(), "Help");
    page->userTapDone();
    ASSERT_TRUE(waitFor([&] {
        rt.advanceBy(50ms);
        return !presented();
    }));
}

// The About screen's social buttons, tapped as a finger does: each opens the product's page on its
// network in the in-app browser, which "Done" closes.
TEST_F(AppDelegateNavTest, TheAboutScreensSocialButtonsOpenTheirPages) {
    ASSERT_NO_FATAL_FAILURE(signInToMainScreen());
    ASSERT_TRUE(driver().tap("Settings")) << driver().lastError();
    ASSERT_TRUE(waitWhileTimePasses([&] { return driver().exists("settings.table"); }));
    // Scrolls only while the row is missing and at most six times, 6 x 300 = 1800 in all; if it
    // still isn't there, the tap below fails with the driver's reason.
    for (int page = 0; page < 6 && !driver().exists("About Vormelian"); ++page) driver().scroll("settings.table", ui::Driver::Direction::Down, 300);
    ASSERT_TRUE(driver().tap("About Vormelian")) << driver().lastError();
    ASSERT_TRUE(waitWhileTimePasses([&] { return std::dynamic_pointer_cast<SettingsAboutViewController>(visibleDetail()) != nullptr; }));
    // Lets the transitions finish before the picture is taken.
    driver().settle();
    qv::testing::screenPicture(*delegate->shell().mainWindow(), "app-about-social");
    struct Case {
        const char* button;
        const char* url;
        const char* title;
    };
    const Case cases[] = {
        {"about.facebook", FlowManager::kFacebookPage, "Facebook"},
        {"about.twitter", FlowManager::kTwitterPage, "Twitter"},
        {"about.instagram", FlowManager::kInstagramPage, "Instagram"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        ASSERT_TRUE(driver().tap(c.button)) << driver().lastError();
        std::shared_ptr<WebPageViewController> page;
        // The assignment inside the condition keeps the page that ended the wait for the checks
        // that follow.
        ASSERT_TRUE(waitWhileTimePasses([&] { return (page = std::dynamic_pointer_cast<WebPageViewController>(presented())) != nullptr; }));
        EXPECT_EQ(page->url(), c.url);
        EXPECT_EQ(page->pageTitle(), c.title);
        // The page has to be closed before the next round, whose button lies on the screen beneath
        // it.
        ASSERT_TRUE(driver().tap("browser.done")) << driver().lastError();
        page.reset();
        ASSERT_TRUE(waitWhileTimePasses([&] { return !presented(); }));
    }
}

}  // namespace
}  // namespace qv
