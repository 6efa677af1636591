#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "apps/quenvora/AppDelegate.h"
#include "apps/quenvora/HeadlessApp.h"
#include "foundation/DateExtensions.h"
#include "media/ice/CallNetworkThread.h"
#include "platform/testing/RunLoopWait.h"
#include "platform/testing/TestCertificates.h"
#include "platform/testing/TestRuntime.h"
#include "platform/ui/Application.h"
#include "platform/ui/testing/LayoutFaults.h"
#include "session/CUtilDeviceProfile.h"
#include "shell/LocalNotificationManager.h"
#include "tools/LocalCallHistory.h"
#include "tools/LocalMessaging.h"
#include "tools/LocalService.h"
#include "tools/testing/LocalServiceApp.h"

namespace qv::testing {

// Two app instances against the local service (messaging and call history) on loopback: the
// "phone", launched through its delegate as the program launches it, its UI kit application the
// current one, and a "sender". Real TLS and sockets, every wait bounded; timers run on the
// virtual clock. Each test's instances get folders of their own, named after `name` and the test.
class DelegateAppFixture : public ::testing::Test {
protected:
    using Side = LoggingAppInstance;

    // A screen of the app drawn with overlapping or cut views fails the test.
    platform::ui::testing::LayoutFaults layoutFaults;

    // `archives` are the sender's account archive, then the phone's; `deviceInfo` is the device
    // both run on (a pad's also gives the phone's screens a pad's window).
    DelegateAppFixture(std::string name, std::vector<std::shared_ptr<XmppAccountArchive>> archives, DeviceInfo deviceInfo = {})
        : name(std::move(name)), archives(std::move(archives)), deviceInfo(std::move(deviceInfo)) {}

    static void SetUpTestSuite() { certificates = platform::testing::TestCertificates::generate(); }
    static void TearDownTestSuite() { certificates.reset(); }

    void SetUp() override {
        ASSERT_TRUE(certificates);
        service = LocalService::start(rt.loop.context(), certificates->certFile(), certificates->keyFile());
        ASSERT_TRUE(service);
        // The service stamps messages on the test's clock, as the apps read theirs.
        messaging->script.now = [this] { return javaTime(rt.clock.wallNow()); };
        service->addFeature(messaging);
        history = std::make_shared<LocalCallHistory>();
        service->addFeature(history);
        makeSide(sender, "sender");
        makeSide(phone, "phone");
        application = std::make_unique<platform::ui::Application>(
            *phone.runtime, device.isPad() ? platform::ui::DeviceDescription::pad() : platform::ui::DeviceDescription::phone());
        application->makeCurrent();
        phoneOptions.app = localServiceOptions(service->port(), certificates->caFile(), phone.folder);
    }

    void TearDown() override {
        delegate.reset();
        senderApp.reset();
        application.reset();
        // A call's thread stopped from itself may still be ending its media, which reaches its
        // side's runtime: the sides stay until no call thread runs.
        EXPECT_TRUE(waitFor([] { return CallNetworkThread::running() == 0; }));
        // The account archives' saves write into the folders: let them land before the folders go.
        for (const auto& archive : archives) archive->saveQueue().sync([] {});
        for (Side* side : {&sender, &phone}) std::filesystem::remove_all(side->folder);
        service.reset();
    }

    HeadlessApp::Parts partsOf(Side& side) {
        return side.parts(device, applicationState, analytics, crashLog, archives[&side == &sender ? 0 : 1]);
    }

    // The phone's app, launched with `phoneOptions`; a side channel asked for is open.
    void launchPhone() {
        auto made = AppDelegate::launch({partsOf(phone), *application, nativeNetworks}, phoneOptions);
        ASSERT_TRUE(made.delegate) << made.error;
        delegate = std::move(made.delegate);
        if (phoneOptions.notificationPort) {
            ASSERT_NE(delegate->notificationPort(), 0);
        }
    }

    void startSender() {
        auto options = localServiceOptions(service->port(), certificates->caFile(), sender.folder);
        options.calls = senderCalls;
        auto made = HeadlessApp::create(partsOf(sender), std::move(options));
        ASSERT_TRUE(made.app) << made.error;
        senderApp = std::move(made.app);
        senderApp->start();
    }

    // Both accounts made by a first launch, then the phone launched again: signed in, with
    // notifications allowed.
    void signInPhoneAndSender() {
        ASSERT_NO_FATAL_FAILURE(launchPhone());
        ASSERT_NO_FATAL_FAILURE(startSender());
        ASSERT_TRUE(waitFor([&] { return ready(delegate->app()) && ready(*senderApp); }));
        delegate.reset();
        ASSERT_NO_FATAL_FAILURE(launchPhone());
        ASSERT_TRUE(waitFor([&] {
            return ready(delegate->app()) && delegate->notifications().authStatus() == LocalNotificationAuthStatus::authorized;
        }));
    }

    static std::string numberOf(HeadlessApp& app) { return phoneNumberOf(app); }
    static bool ready(HeadlessApp& app) { return signedInAndReady(app); }
    bool waitFor(const std::function<bool()>& done) { return platform::testing::runLoopUntil(rt.loop, done); }

    static inline std::unique_ptr<platform::testing::TestCertificates> certificates;
    const std::string name;
    std::vector<std::shared_ptr<XmppAccountArchive>> archives;
    const DeviceInfo deviceInfo;

    platform::testing::TestRuntime rt;
    CUtilDeviceProfile device{deviceInfo, rt.clock};
    ApplicationState applicationState;
    platform::AnalyticsSdk analytics;
    platform::CrashReportLog crashLog{std::filesystem::temp_directory_path() /
                                      (name + "-crash-" + std::to_string(::getpid()) + ".log")};
    std::unique_ptr<LocalService> service;
    // Hands each new account a profile with a number; a test that signs up through the screens
    // clears its profiles.
    std::shared_ptr<LocalMessaging> messaging = std::make_shared<LocalMessaging>();
    std::shared_ptr<LocalCallHistory> history;
    Side sender, phone;
    std::unique_ptr<platform::ui::Application> application;
    AppDelegate::Options phoneOptions;  // set in SetUp; a test may add to it before launching
    // The native slot's networks the phone is launched with; none: the app's own stand-ins.
    NativeAdCoordinator::NetworkAdapterFactory nativeNetworks;
    HeadlessCalls::Options senderCalls;  // the sender's calls, set before it starts
    std::unique_ptr<AppDelegate> delegate;
    std::unique_ptr<HeadlessApp> senderApp;

private:
    void makeSide(Side& side, const std::string& sideName) {
        side.makeParts(rt, std::filesystem::temp_directory_path() /
                               (name + "-" + std::to_string(::getpid()) + "-" + sideName + "-" +
                                ::testing::UnitTest::GetInstance()->current_test_info()->name()));
    }
};

}  // namespace qv::testing
