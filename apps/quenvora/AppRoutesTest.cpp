// The app's own routes, launched against the local service: what the user sees, or what the
// platform's stand-in records, when a quick action, a shared item, a settings row or a start-up
// step runs through the app's wiring.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "apps/quenvora/AppDelegate.h"
#include "apps/quenvora/testing/LaunchedAppFixture.h"
#include "messaging/attachments/AttachmentItem.h"
#include "messaging/screens/ChatViewController.h"
#include "platform/AppStore.h"
#include "platform/AtomicFile.h"
#include "platform/audio/AudioSession.h"
#include "shell/FlowManager.h"
#include "shell/MasterViewController.h"
#include "shell/URLHelper.h"
#include "shell/WebPageViewController.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
namespace ui = platform::ui;

class AppRoutesTest : public testing::LaunchedAppFixture {
protected:
    AppRoutesTest() : LaunchedAppFixture("app-routes") {}

    Bytes fixture(const char* name) {
        auto bytes = platform::AtomicFile::read(std::filesystem::path(QV_TESTDATA_DIR) / name, 1 << 20);
        EXPECT_TRUE(bytes) << name;
        return bytes.value_or(Bytes{});
    }
};

// The missed-calls quick action shows the Calls tab, and tells the system it was handled only
// once the tab shows.
TEST_F(AppRoutesTest, TheMissedCallsQuickActionShowsTheCallsTabAndThenReportsSuccess) {
    ASSERT_NO_FATAL_FAILURE(signInToMainScreen());
    delegate->flowManager().changeMasterToMessages();
    ASSERT_TRUE(waitWhileTimePasses([&] { return delegate->app().state().currentTab() == MasterViewController::kMessagesTab; }));
    std::vector<bool> answers;
    std::vector<int64_t> tabWhenAnswered;
    delegate->performActionForShortcutItem("shortcut.missedcalls", [&](bool handled) {
        answers.push_back(handled);
        tabWhenAnswered.push_back(delegate->app().state().currentTab());
    });
    rt.advanceBy(500ms);
    EXPECT_TRUE(answers.empty());
    ASSERT_TRUE(waitWhileTimePasses([&] { return !answers.empty(); }));
    EXPECT_EQ(answers, std::vector<bool>{true});
    EXPECT_EQ(tabWhenAnswered, std::vector<int64_t>{MasterViewController::kCallsTab});
    EXPECT_TRUE(driver().exists("calls.voicemails")) << driver().dump();

    // An unknown action is refused at once and changes nothing.
    delegate->performActionForShortcutItem("shortcut.unknown", [&](bool handled) { answers.push_back(handled); });
    EXPECT_EQ(answers, (std::vector<bool>{true, false}));
}

// A picture shared into the app is attached to a new message (an animated GIF as it is, a still
// picture decoded); the shared item leaves the app group's suite.
TEST_F(AppRoutesTest, ASharedPictureIsAttachedToTheNewMessage) {
    ASSERT_NO_FATAL_FAILURE(signInToMainScreen());
    struct Case {
        const char* file;
        AttachmentItem::Type type;
    };
    for (const Case& c : {Case{"animated.gif", AttachmentItem::Type::animated}, Case{"animated-frame0.png", AttachmentItem::Type::still}}) {
        SCOPED_TRACE(c.file);
        auto& suite = delegate->app().container().appUserDefaults();
        suite.setObject(platform::Value(fixture(c.file)), URLHelper::sharedDataKey);
        suite.synchronize();
        auto before = visibleDetail();
        ASSERT_TRUE(delegate->shell().applicationOpenURL("qvrn-share://item"));
        EXPECT_FALSE(suite.objectForKey(URLHelper::sharedDataKey).has_value());
        std::shared_ptr<ChatViewController> chat;
        ASSERT_TRUE(waitWhileTimePasses([&] {
            chat = std::dynamic_pointer_cast<ChatViewController>(visibleDetail());
            return chat && chat != before && chat->itemToSend();
        }));
        before.reset();
        EXPECT_FALSE(chat->endpoint());  // a new message: the recipients are still to choose
        EXPECT_EQ(chat->itemToSend()->type(), c.type);
        chat.reset();
    }
}

// The start-up questions ask for the microphone through the audio session (the system's prompt),
// and record the user's answer, not a refusal nobody gave.
TEST_F(AppRoutesTest, TheMicrophoneStartUpStepAsksTheSystem) {
    ASSERT_NO_FATAL_FAILURE(signInToMainScreen());
    auto& session = delegate->app().calls().audioSession();
    ASSERT_TRUE(waitWhileTimePasses([&] { return session.recordPermissionRequests() == 1; }));
    rt.advanceBy(5s);
    EXPECT_EQ(session.recordPermissionRequests(), 1);  // once per run
}

// Restoring subscriptions without a session waits behind the overlay, then tells the user the app
// is connecting; nothing is restored.
TEST_F(AppRoutesTest, RestoringSubscriptionsOfflineTellsTheUser) {
    ASSERT_NO_FATAL_FAILURE(signInToMainScreen());
    ASSERT_TRUE(driver().tap("Settings")) << driver().lastError();
    ASSERT_TRUE(waitWhileTimePasses([&] { return driver().exists("settings.table"); }));
    service.reset();
    ASSERT_TRUE(waitFor([&] { return !delegate->app().hub()->multiplexor()->logged(); }));
    for (int page = 0; page < 6 && !driver().exists("settings.row.14"); ++page) driver().scroll("settings.table", ui::Driver::Direction::Down, 300);
    const auto restoresBefore = delegate->appStore().transactions().size();
    ASSERT_TRUE(driver().tap("settings.row.14")) << driver().lastError();
    ASSERT_TRUE(waitWhileTimePasses([&] { return driver().exists("progress.overlay"); })) << driver().dump();
    rt.advanceBy(11s);
    ASSERT_TRUE(waitWhileTimePasses([&] { return driver().exists("Vormelian is connecting"); })) << driver().dump();
    EXPECT_FALSE(driver().exists("progress.overlay"));
    EXPECT_EQ(delegate->appStore().transactions().size(), restoresBefore);
}

// The review request's "5 Stars" asks the store for its review prompt.
TEST_F(AppRoutesTest, FiveStarsAsksTheStoreForAReview) {
    ASSERT_NO_FATAL_FAILURE(signInToMainScreen());
    delegate->flowManager().showReviewRequest();
    ASSERT_TRUE(waitWhileTimePasses([&] { return driver().exists("5 Stars"); }));
    EXPECT_EQ(delegate->appStore().reviewRequests(), 0);
    ASSERT_TRUE(driver().tap("5 Stars")) << driver().lastError();
    ASSERT_TRUE(waitWhileTimePasses([&] { return delegate->appStore().reviewRequests() == 1; }));
}

// What only the platform can do is asked of its stand-in: the app's page in Settings, the store's
// subscription page.
TEST_F(AppRoutesTest, PlatformPagesAreAskedOfThePlatform) {
    ASSERT_NO_FATAL_FAILURE(signInToMainScreen());
    auto& flow = delegate->flowManager();
    const auto before = application->openedURLs().size();
    flow.openSettingsPage();
    flow.openManageSubscriptionsPage();
    ASSERT_TRUE(waitWhileTimePasses([&] { return application->openedURLs().size() == before + 2; }));
    EXPECT_EQ(application->openedURLs()[before].url, ui::Application::openSettingsURLString);
    EXPECT_EQ(application->openedURLs()[before + 1].url, FlowManager::kManageSubscriptionsPage);
}

// Every screen the Settings tab reaches is made with all the links its design gives a purpose
// to: an empty one is named (screen and link) here.
TEST_F(AppRoutesTest, TheSettingsScreensHaveNoUnsetLink) {
    ASSERT_NO_FATAL_FAILURE(signInToMainScreen());
    ASSERT_TRUE(driver().tap("Settings")) << driver().lastError();
    ASSERT_TRUE(waitWhileTimePasses([&] { return driver().exists("settings.table"); }));
    auto& flow = delegate->flowManager();
    for (const char* identifier : {"SettingsCreditsViewController", "SettingsVormelianPlusViewController", "SettingsNoAdsViewController",
                                   "SettingsUnlimitedCallsViewController", "SettingsBurnNumberViewController",
                                   "SettingsAboutViewController", "SettingsHelpViewController", "CallingRatesViewController",
                                   "SettingsCloseAccountViewController"}) {
        flow.changeDetailToScreenWithIdentifier(identifier);
        ASSERT_TRUE(waitWhileTimePasses([&] { return visibleDetail() != nullptr; })) << identifier;
    }
    std::string unset;
    for (const auto& link : delegate->unsetLinks()) unset += link + " ";
    EXPECT_TRUE(delegate->unsetLinks().empty()) << "unset links: " << unset;
}

// The app's own links reach their screens: the Settings tab, the paid plan, the calling rates
// over the root, the ad removal screen (once, however often asked).
TEST_F(AppRoutesTest, AppLinksReachTheirScreens) {
    ASSERT_NO_FATAL_FAILURE(signInToMainScreen());
    auto& shell = delegate->shell();
    for (const char* url : {"qvrn://settings", "qvrn://buypremium"}) {
        delegate->flowManager().changeMasterToMessages();
        ASSERT_TRUE(waitWhileTimePasses([&] { return delegate->app().state().currentTab() == MasterViewController::kMessagesTab; }));
        EXPECT_TRUE(shell.applicationOpenURL(url));
        ASSERT_TRUE(waitWhileTimePasses([&] { return delegate->app().state().currentTab() == MasterViewController::kSettingsTab; })) << url;
        EXPECT_TRUE(waitWhileTimePasses([&] { return driver().exists("settings.table"); })) << url;
    }
    EXPECT_TRUE(shell.applicationOpenURL("qvrn://qxplus"));
    ASSERT_TRUE(waitWhileTimePasses([&] { return visibleDetail() && visibleDetail()->typeName().find("VormelianPlus") != std::string::npos; }));

    EXPECT_TRUE(shell.applicationOpenURL("qvrn://removeads"));
    std::shared_ptr<ui::ViewController> removal;
    ASSERT_TRUE(waitWhileTimePasses([&] {
        removal = visibleDetail();
        return removal && removal->typeName().find("NoAds") != std::string::npos;
    }));
    const auto depth = removal->navigationController()->viewControllers().size();
    EXPECT_TRUE(shell.applicationOpenURL("qvrn://removeads"));
    driver().settle();
    EXPECT_EQ(visibleDetail(), removal);
    EXPECT_EQ(removal->navigationController()->viewControllers().size(), depth);  // no second copy
    removal.reset();

    EXPECT_TRUE(shell.applicationOpenURL("qvrn://callingrates"));
    ASSERT_TRUE(waitWhileTimePasses([&] {
        auto shown = presented();
        auto stack = std::dynamic_pointer_cast<ui::NavigationController>(shown);
        return stack && !stack->viewControllers().empty() && stack->viewControllers().front()->typeName().find("CallingRates") != std::string::npos;
    }));
}

// The Help screen's "Contact Support" opens the support form in the in-app browser, telling the
// device, the system and the permissions as they are.
TEST_F(AppRoutesTest, HelpsContactSupportOpensTheFormWithTheDeviceAndThePermissions) {
    ASSERT_NO_FATAL_FAILURE(signInToMainScreen());
    delegate->flowManager().changeDetailToScreenWithIdentifier("SettingsHelpViewController");
    ASSERT_TRUE(waitWhileTimePasses([&] { return driver().exists("help.contact"); }));
    ASSERT_TRUE(driver().tap("help.contact")) << driver().lastError();
    std::shared_ptr<WebPageViewController> page;
    ASSERT_TRUE(waitWhileTimePasses([&] { return (page = std::dynamic_pointer_cast<WebPageViewController>(presented())) != nullptr; }));
    // The form's address, its percent-encoding undone.
    std::string url;
    const std::string& raw = page->url();
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '%' && i + 2 < raw.size()) {
            url += static_cast<char>(std::stoi(raw.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            url += raw[i];
        }
    }
    EXPECT_EQ(url.rfind(delegate->app().serverSettings().contactSupportFormURL(), 0), 0u) << url;
    const auto vendor = device.cachedIdentifierForVendor().value_or("");
    EXPECT_NE(url.find("Device: " + vendor + "\n"), std::string::npos) << url;
    EXPECT_NE(url.find("OS Version: " + device.osVersion() + "\n"), std::string::npos) << url;
    const bool mic = delegate->app().calls().audioSession().recordPermissionGranted();
    EXPECT_NE(url.find(std::string("Mic permission: ") + (mic ? "Yes" : "No") + "\n"), std::string::npos) << url;
    EXPECT_NE(url.find("Contacts permission: "), std::string::npos) << url;
    page->userTapDone();
    page.reset();
    ASSERT_TRUE(waitWhileTimePasses([&] { return !presented(); }));
}

}  // namespace
}  // namespace qv
