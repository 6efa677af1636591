// The voicemail options as the program wires them, against the local service: the e-mail notices
// the service keeps are shown and switched there, and a change the service never hears of (the
// connection down) puts the switch back.
#include "apps/quenvora/AppDelegate.h"

#include <gtest/gtest.h>

#include "foundation/views/testing/ScreenPicture.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Driver.h"
#include "session/VormelianState.h"
#include "session/XmppStreamIqHandler.h"
#include "settings/screens/SettingsViewController.h"
#include "settings/screens/SettingsVoicemailViewController.h"
#include "shell/App.h"
#include "apps/quenvora/testing/LaunchedAppFixture.h"
#include "tools/LocalVoicemailSettings.h"

namespace qv {
namespace {

namespace ui = platform::ui;

class AppDelegateVoicemailSettingsTest : public testing::LaunchedAppFixture {
protected:
    AppDelegateVoicemailSettingsTest() : LaunchedAppFixture("app-delegate-vm-settings") {}

    // The voicemail options opened from the settings tab, once the service's notices flag shows.
    std::shared_ptr<SettingsVoicemailViewController> openVoicemailOptions() {
        auto main = mainScreen();
        if (!main) return nullptr;
        main->selectTab(MasterViewController::kSettingsTab);
        auto settings = std::dynamic_pointer_cast<SettingsViewController>(main->contentViewController());
        if (!settings) return nullptr;
        settings->changeDetailToControllerID(std::string(SettingsVoicemailViewController::kStoryboardIdentifier));
        std::shared_ptr<SettingsVoicemailViewController> screen;
        waitWhileTimePasses([&] {
            screen = std::dynamic_pointer_cast<SettingsVoicemailViewController>(visibleDetail());
            return screen && driver().exists("voicemail.email");
        });
        return screen;
    }
    std::shared_ptr<ui::Switch> emailSwitch() { return driver().find<ui::Switch>("voicemail.email"); }

    std::shared_ptr<LocalVoicemailSettings> local = std::make_shared<LocalVoicemailSettings>();
};

TEST_F(AppDelegateVoicemailSettingsTest, TheEmailNoticesAreSwitchedAtTheServiceAndRestoredAfterAnOfflineFailure) {
    service->addFeature(local);
    local->script.emailNotifications = false;
    ASSERT_NO_FATAL_FAILURE(signInToMainScreen());
    auto screen = openVoicemailOptions();
    ASSERT_TRUE(screen);
    // The service's flag, not the one stored on the device.
    ASSERT_TRUE(waitWhileTimePasses([&] { return emailSwitch() && !emailSwitch()->isOn(); }));
    qv::testing::screenPicture(*delegate->shell().mainWindow(), "app-voicemail-options");

    ASSERT_TRUE(driver().tap("voicemail.email")) << driver().lastError();
    ASSERT_TRUE(waitWhileTimePasses([&] { return local->script.emailNotifications; }));
    EXPECT_TRUE(emailSwitch()->isOn());
    EXPECT_TRUE(delegate->app().state().flag(VormelianState::Flag::voicemailEmailSettingsShadow));

    // Offline: the request goes unanswered; when it fails the switch shows the service's flag again.
    delegate->app().hub()->multiplexor()->stop();
    ASSERT_TRUE(driver().tap("voicemail.email")) << driver().lastError();
    EXPECT_FALSE(emailSwitch()->isOn());
    // The request's time-out, found by the next sweep.
    rt.advanceBy(XmppStreamIqHandler::kRequestTimeout + XmppStreamIqHandler::kCleanupInterval);
    ASSERT_TRUE(waitWhileTimePasses([&] { return emailSwitch()->isOn(); }));
    EXPECT_TRUE(local->script.emailNotifications);
    EXPECT_TRUE(delegate->app().state().flag(VormelianState::Flag::voicemailEmailSettingsShadow));
    ASSERT_TRUE(waitWhileTimePasses([&] { return driver().exists("OK"); }));
    qv::testing::screenPicture(*delegate->shell().mainWindow(), "app-voicemail-options-offline");
}

}  // namespace
}  // namespace qv
