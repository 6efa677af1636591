// The tracking consent as the program wires it: the start-up permission step asks the consent
// platform first (its form where consent is required), then the system's tracking prompt; the
// answer becomes the app's tracking status and is announced; a launch with tracking decided asks
// nothing; the About screen offers the platform's privacy options once they are required.
#include "apps/quenvora/AppDelegate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "ads/AdMediation.h"
#include "ads/consent/AppTrackingManager.h"
#include "apps/quenvora/testing/LaunchedAppFixture.h"
#include "foundation/views/testing/ScreenPicture.h"
#include "platform/ui/ConsentSdk.h"
#include "platform/ui/Window.h"
#include "settings/screens/SettingsAboutViewController.h"

namespace qv {
namespace {

namespace ui = platform::ui;
using System = platform::TrackingAuthorizationStatus;

class AppDelegateTrackingTest : public testing::LaunchedAppFixture {
protected:
    AppDelegateTrackingTest() : LaunchedAppFixture("app-delegate-tracking") {}

    void SetUp() override {
        LaunchedAppFixture::SetUp();
        finishedToken = phone.runtime->notificationCenter.addObserver(
            AppTrackingManager::requestDidFinishNotification, nullptr, [this](const platform::Notification& note) {
                auto granted = note.objectAs<bool>();
                finished.push_back(granted ? std::optional<bool>(*granted) : std::nullopt);
            });
    }

    // The consent platform's form, when it is the topmost screen presented.
    std::shared_ptr<ui::ConsentFormController> consentForm() const {
        auto top = presented();
        while (top && top->presentedViewController()) top = top->presentedViewController();
        return std::dynamic_pointer_cast<ui::ConsentFormController>(top);
    }
    void relaunch() {
        delegate.reset();
        ASSERT_NO_FATAL_FAILURE(launchPhone());
        ASSERT_TRUE(waitFor([&] { return ready(delegate->app()); }));
    }
    bool adsTrackingAllowed() { return delegate->app().ads() && delegate->app().ads()->context().trackingAllowed(); }

    // What "request.att.didfinish.notification" carried, in order (none: not a Bool).
    std::vector<std::optional<bool>> finished;
    platform::ObserverToken finishedToken;
};

// Where consent is required (the device's region, or a tester's "forceEEA") the start-up step
// shows the consent form first; the system's prompt comes only after the user chose there, and
// its answer is the app's status, announced once.
TEST_F(AppDelegateTrackingTest, AFirstLaunchWhereConsentIsRequiredShowsTheFormThenTheSystemPrompt) {
    struct Case {
        bool region;
        bool forceEEA;
        const char* tap;
        System answer;
        bool granted;
        TrackingPersmissionStatus status;
    } cases[] = {
        {true, false, "Consent", System::authorized, true, TrackingPersmissionStatus::authorized},
        {false, true, "Do not consent", System::denied, false, TrackingPersmissionStatus::denied},
    };
    bool first = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tap);
        phoneOptions.consentRegion = c.region;
        if (first) {
            ASSERT_NO_FATAL_FAILURE(signInToMainScreen());
        } else {
            if (c.forceEEA) delegate->app().state().setSecretSetting("forceEEA", "ON");
            // The system keeps the last answers; the tester starts from undecided ones.
            delegate->trackingAuthorization().userChanges(System::notDetermined);
            delegate->consentSdk().reset();
            ASSERT_NO_FATAL_FAILURE(relaunch());
        }
        first = false;
        delegate->trackingAuthorization().userAnswer = c.answer;
        ASSERT_TRUE(waitWhileTimePasses([&] { return consentForm() != nullptr; }));
        finished.clear();
        EXPECT_EQ(consentForm()->kind(), ui::ConsentFormController::Kind::consent);
        EXPECT_EQ(delegate->trackingAuthorization().promptsShown(), 0);
        EXPECT_EQ(delegate->trackingManager()->status(), TrackingPersmissionStatus::notDetermined);
        if (c.granted) qv::testing::screenPicture(*delegate->shell().mainWindow(), "app-tracking-consent-form");

        ASSERT_TRUE(driver().tap(c.tap)) << driver().lastError();
        ASSERT_TRUE(waitWhileTimePasses([&] { return !finished.empty(); }));
        EXPECT_FALSE(consentForm());
        EXPECT_EQ(delegate->trackingAuthorization().promptsShown(), 1);
        EXPECT_EQ(finished, std::vector<std::optional<bool>>{c.granted});
        EXPECT_EQ(delegate->trackingManager()->status(), c.status);
        EXPECT_EQ(delegate->consentSdk().consented(), c.granted);
        EXPECT_EQ(delegate->consentSdk().formsShown(), 1);
        // The ad side reads the same status.
        EXPECT_EQ(adsTrackingAllowed(), c.granted);
        ASSERT_FALSE(delegate->consentSdk().updates().empty());
        EXPECT_EQ(delegate->consentSdk().updates().front().debugGeographyEEA, c.forceEEA);
    }
}

// The system keeps the user's answers: the launch after the one that asked shows neither the
// form nor the prompt, and tracking stays as the user chose.
TEST_F(AppDelegateTrackingTest, TheNextLaunchKeepsTheAnswersAndAsksNothing) {
    phoneOptions.consentRegion = true;
    ASSERT_NO_FATAL_FAILURE(signInToMainScreen());
    delegate->trackingAuthorization().userAnswer = System::authorized;
    ASSERT_TRUE(waitWhileTimePasses([&] { return consentForm() != nullptr; }));
    ASSERT_TRUE(driver().tap("Consent")) << driver().lastError();
    ASSERT_TRUE(waitWhileTimePasses([&] { return !finished.empty(); }));
    ASSERT_EQ(delegate->trackingAuthorization().promptsShown(), 1);

    finished.clear();
    ASSERT_NO_FATAL_FAILURE(relaunch());
    ASSERT_TRUE(waitWhileTimePasses([&] { return !finished.empty(); }));
    EXPECT_TRUE(std::all_of(finished.begin(), finished.end(), [](const auto& granted) { return granted == true; }));
    EXPECT_EQ(delegate->trackingAuthorization().trackingAuthorizationStatus(), System::authorized);
    EXPECT_EQ(delegate->trackingAuthorization().promptsShown(), 0);
    EXPECT_EQ(delegate->consentSdk().consented(), true);
    EXPECT_EQ(delegate->consentSdk().formsShown(), 0);
    EXPECT_FALSE(consentForm());
    EXPECT_TRUE(adsTrackingAllowed());
}

// Tracking already decided on the device: the step asks neither the consent platform nor the
// user, and announces the decision as it stands.
TEST_F(AppDelegateTrackingTest, ALaunchWithTrackingDecidedAsksNothing) {
    struct Case {
        System status;
        bool granted;
    } cases[] = {{System::authorized, true}, {System::restricted, false}};
    phoneOptions.consentRegion = true;
    bool first = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.status));
        phoneOptions.trackingStatus = c.status;
        finished.clear();
        if (first) {
            ASSERT_NO_FATAL_FAILURE(signInToMainScreen());
        } else {
            ASSERT_NO_FATAL_FAILURE(relaunch());
        }
        first = false;
        ASSERT_TRUE(waitWhileTimePasses([&] { return !finished.empty(); }));
        EXPECT_TRUE(std::all_of(finished.begin(), finished.end(), [&](const auto& granted) { return granted == c.granted; }));
        EXPECT_TRUE(delegate->consentSdk().updates().empty());
        EXPECT_EQ(delegate->consentSdk().formsShown(), 0);
        EXPECT_EQ(delegate->trackingAuthorization().promptsShown(), 0);
        EXPECT_FALSE(consentForm());
        EXPECT_EQ(adsTrackingAllowed(), c.granted);
    }
}

// The About screen asks whether privacy options are needed; the consent platform finds out in the
// background, and the screen then lists "Privacy Options", which shows the platform's form.
TEST_F(AppDelegateTrackingTest, AboutListsPrivacyOptionsOnceRequiredAndShowsTheForm) {
    phoneOptions.consentRegion = true;
    phoneOptions.trackingStatus = System::authorized;
    ASSERT_NO_FATAL_FAILURE(signInToMainScreen());
    ASSERT_TRUE(waitWhileTimePasses([&] { return !finished.empty(); }));
    ASSERT_TRUE(delegate->consentSdk().updates().empty());

    ASSERT_TRUE(driver().tap("Settings")) << driver().lastError();
    ASSERT_TRUE(waitWhileTimePasses([&] { return driver().exists("settings.table"); }));
    // The row is at the list's foot.
    for (int page = 0; page < 6 && !driver().exists("About Vormelian"); ++page) driver().scroll("settings.table", ui::Driver::Direction::Down, 300);
    ASSERT_TRUE(driver().tap("About Vormelian")) << driver().lastError();
    std::shared_ptr<SettingsAboutViewController> about;
    ASSERT_TRUE(waitWhileTimePasses([&] {
        return (about = std::dynamic_pointer_cast<SettingsAboutViewController>(visibleDetail())) != nullptr;
    }));
    ASSERT_TRUE(waitWhileTimePasses([&] { return driver().exists("Privacy Options"); }));
    EXPECT_EQ(about->termsItems(), SettingsAboutViewController::extendedTermsList());
    EXPECT_EQ(about->termsItems()[1], "Privacy Options");
    EXPECT_EQ(delegate->consentSdk().updates().size(), 1u);
    driver().settle();
    qv::testing::screenPicture(*delegate->shell().mainWindow(), "app-tracking-about-privacy-options");

    ASSERT_TRUE(driver().tap("Privacy Options")) << driver().lastError();
    ASSERT_TRUE(waitWhileTimePasses([&] { return consentForm() != nullptr; }));
    EXPECT_EQ(consentForm()->kind(), ui::ConsentFormController::Kind::privacyOptions);
    qv::testing::screenPicture(*delegate->shell().mainWindow(), "app-tracking-privacy-options-form");
    ASSERT_TRUE(driver().tap("Do not consent")) << driver().lastError();
    ASSERT_TRUE(waitWhileTimePasses([&] { return consentForm() == nullptr; }));
    EXPECT_EQ(delegate->consentSdk().consented(), false);
    // The system's permission is the device's own: the privacy options leave it as it was.
    EXPECT_EQ(delegate->trackingAuthorization().promptsShown(), 0);
    EXPECT_EQ(delegate->trackingManager()->status(), TrackingPersmissionStatus::authorized);
}

}  // namespace
}  // namespace qv
