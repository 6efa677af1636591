// The voicemail options as the program wires them, against the local service: the e-mail notices
// the service keeps are shown and switched there, and a change the service never hears of (the
// connection down) puts the switch back; a greeting recorded on the recorder from the app's
// microphone is uploaded, played and reset.
#include "apps/quenvora/AppDelegate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "foundation/views/testing/ScreenPicture.h"
#include "platform/Crypto.h"
#include "platform/audio/WavFile.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Button.h"
#include "platform/ui/Controls.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Driver.h"
#include "session/VormelianState.h"
#include "session/XmppStreamIqHandler.h"
#include "settings/screens/AudioRecorderViewController.h"
#include "settings/screens/SettingsViewController.h"
#include "settings/screens/SettingsVoicemailViewController.h"
#include "shell/App.h"
#include "apps/quenvora/testing/LaunchedAppFixture.h"
#include "tools/LocalVoicemailSettings.h"

namespace qv {
namespace {

namespace ui = platform::ui;
using namespace std::chrono_literals;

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
    std::shared_ptr<ui::SegmentedControl> greetingChoice() { return driver().find<ui::SegmentedControl>("voicemail.greeting"); }
    // The recorder presented over the app, once its buttons show.
    std::shared_ptr<AudioRecorderViewController> shownRecorder() {
        auto container = std::dynamic_pointer_cast<ui::NavigationController>(presented());
        auto screens = container ? container->viewControllers() : std::vector<std::shared_ptr<ui::ViewController>>{};
        auto recorder = screens.empty() ? nullptr : std::dynamic_pointer_cast<AudioRecorderViewController>(screens.front());
        return recorder && driver().exists("recorder.record") ? recorder : nullptr;
    }
    std::string playerImage() {
        auto button = driver().find<ui::Button>("player.play");
        auto image = button ? button->currentImage() : nullptr;
        return image ? image->name() : "<none>";
    }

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
    // Switched at the service, and its answer read by the app.
    ASSERT_TRUE(waitWhileTimePasses([&] {
        return local->script.emailNotifications && delegate->app().state().flag(VormelianState::Flag::voicemailEmailSettingsShadow);
    }));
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

TEST_F(AppDelegateVoicemailSettingsTest, AGreetingRecordedFromTheMicrophoneIsUploadedPlayedAndReset) {
    // The microphone plays a ramp at the recorder's rate, so that any sample out of place shows.
    std::vector<int16_t> ramp(8000 * 5);
    for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<int16_t>(static_cast<int>((i * 37) % 20000) - 10000);
    std::filesystem::create_directories(phone.folder);
    const auto microphone = phone.folder / "microphone.wav";
    ASSERT_TRUE(platform::writeWavFile(microphone.string(), {8000, 1, ramp}));
    phoneOptions.app.calls.microphoneWav = microphone;
    service->addFeature(local);
    ASSERT_NO_FATAL_FAILURE(signInToMainScreen());
    ASSERT_TRUE(openVoicemailOptions());
    ASSERT_TRUE(greetingChoice());
    EXPECT_EQ(greetingChoice()->selectedSegmentIndex(), 0);
    const auto audio = delegate->app().calls().audioManager();

    // "Custom" opens the recorder; two seconds are recorded, through the app's own audio manager.
    greetingChoice()->selectSegmentByUser(1);
    std::shared_ptr<AudioRecorderViewController> recorder;
    ASSERT_TRUE(waitWhileTimePasses([&] { return (recorder = shownRecorder()) != nullptr; }));
    ASSERT_TRUE(driver().tap("recorder.record")) << driver().lastError();
    ASSERT_TRUE(waitWhileTimePasses([&] { return recorder->state() == AudioRecorderViewController::State::recording; }));
    ASSERT_TRUE(waitWhileTimePasses([&] { return audio->counters().recordCategoryRequestCount == 1; }));
    qv::testing::screenPicture(*delegate->shell().mainWindow(), "app-greeting-recording");
    rt.advanceBy(2s);
    ASSERT_TRUE(driver().tap("recorder.record")) << driver().lastError();
    ASSERT_TRUE(waitWhileTimePasses([&] { return recorder->state() == AudioRecorderViewController::State::stopRecording; }));
    ASSERT_TRUE(waitWhileTimePasses([&] { return audio->counters().recordCategoryRequestCount == 0; }));
    // The take played back on the recorder, to its end.
    ASSERT_TRUE(driver().tap("recorder.play")) << driver().lastError();
    ASSERT_TRUE(waitWhileTimePasses([&] { return recorder->state() == AudioRecorderViewController::State::playing; }));
    ASSERT_TRUE(waitWhileTimePasses([&] { return recorder->state() == AudioRecorderViewController::State::idle; }));

    // Applied: the recorder closes and the service receives the take as WAV, the microphone's
    // samples in order.
    ASSERT_TRUE(driver().tap("recorder.apply")) << driver().lastError();
    ASSERT_TRUE(waitWhileTimePasses([&] { return local->greetingUploads == 1 && !presented(); }));
    const auto uploaded = platform::Crypto::base64Decode(local->script.greetingBase64);
    ASSERT_TRUE(uploaded);
    const auto wav = platform::parseWav(*uploaded);
    ASSERT_TRUE(wav);
    EXPECT_EQ(wav->sampleRate, 8000U);
    EXPECT_EQ(wav->channels, 1U);
    ASSERT_GE(wav->samples.size(), 2U * 8000);
    ASSERT_LE(wav->samples.size(), 3U * 8000);
    EXPECT_TRUE(std::equal(wav->samples.begin(), wav->samples.end(), ramp.begin()));
    EXPECT_TRUE(delegate->app().state().flag(VormelianState::Flag::useCustomVMGreeting));
    ASSERT_TRUE(waitWhileTimePasses([&] { return driver().exists("greeting.player"); }));
    EXPECT_EQ(greetingChoice()->selectedSegmentIndex(), 1);
    qv::testing::screenPicture(*delegate->shell().mainWindow(), "app-greeting-custom");

    // The greeting plays in the options' player to its end.
    ASSERT_EQ(playerImage(), "ic_bar_play");
    ASSERT_TRUE(driver().tap("player.play")) << driver().lastError();
    ASSERT_TRUE(waitWhileTimePasses([&] { return playerImage() == "ic_bar_pause"; }));
    EXPECT_GE(audio->counters().mixingDisableRequestCount, 1);
    ASSERT_TRUE(waitWhileTimePasses([&] { return playerImage() == "ic_bar_play"; }));

    // "Default" after the warning resets it at the service.
    greetingChoice()->selectSegmentByUser(0);
    ASSERT_TRUE(waitWhileTimePasses([&] { return driver().exists("Reset Voicemail Greeting"); }));
    ASSERT_TRUE(driver().tap("OK")) << driver().lastError();
    ASSERT_TRUE(waitWhileTimePasses([&] { return local->greetingUploads == 2; }));
    EXPECT_TRUE(local->script.greetingBase64.empty());
    EXPECT_FALSE(delegate->app().state().flag(VormelianState::Flag::useCustomVMGreeting));
    ASSERT_TRUE(waitWhileTimePasses([&] { return !driver().exists("greeting.player"); }));
    EXPECT_EQ(greetingChoice()->selectedSegmentIndex(), 0);
}

}  // namespace
}  // namespace qv
