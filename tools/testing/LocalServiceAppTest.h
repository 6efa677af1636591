#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "apps/quenvora/HeadlessApp.h"
#include "foundation/NamedTimers.h"
#include "platform/testing/RunLoopWait.h"
#include "platform/testing/TestCertificates.h"
#include "platform/testing/TestRuntime.h"
#include "tools/LocalService.h"
#include "tools/testing/LocalServiceApp.h"

namespace qv::testing {

// A test of one headless app against the local service over loopback TLS: a certificate
// authority per suite, and per test a fresh folder, a service with the features the test names
// and an app whose session is up. `name` tells this suite's folders from others'.
class LocalServiceAppTest : public ::testing::Test {
    // First, for the members below that name their files after it.
    std::string name_;

protected:
    explicit LocalServiceAppTest(std::string name) : name_(std::move(name)) {}

    static void SetUpTestSuite() {
        certificates = platform::testing::TestCertificates::generate();
        archive = std::make_shared<XmppAccountArchive>();
    }
    static void TearDownTestSuite() { certificates.reset(); }

    // Starts the service with `features` and the app, and waits for its session; `adjust` may
    // change the app's options first. Fails the test (fatally) when any step does not come up.
    void startApp(const std::vector<std::shared_ptr<LocalService::Feature>>& features,
                  const std::function<void(HeadlessApp::Options&)>& adjust = {}) {
        ASSERT_TRUE(certificates);
        folder = std::filesystem::temp_directory_path() / (name_ + "-" + std::to_string(::getpid()) + "-" + testName());
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        service = LocalService::start(rt.loop.context(), certificates->certFile(), certificates->keyFile());
        ASSERT_TRUE(service);
        for (const auto& feature : features) service->addFeature(feature);

        auto options = localServiceOptions(service->port(), certificates->caFile(), folder);
        if (adjust) adjust(options);
        HeadlessApp::Parts parts{rt.runtime, device, applicationState, analytics, crashLog};
        useLocalServiceParts(parts, archive, timers, endpoints);
        parts.log = [this](const std::string& line) { log.push_back(line); };
        auto made = HeadlessApp::create(std::move(parts), options);
        ASSERT_TRUE(made.app) << made.error;
        app = std::move(made.app);
        app->start();
        ASSERT_TRUE(waitFor([&] { return app->hub()->multiplexor() && app->hub()->multiplexor()->ready(); }));
    }

    // The app first, then its saves, then the service; the folder last.
    void stopApp() {
        app.reset();
        archive->saveQueue().sync([] {});
        service.reset();
        std::filesystem::remove_all(folder);
    }
    void TearDown() override { stopApp(); }

    bool waitFor(const std::function<bool()>& done) { return platform::testing::runLoopUntil(rt.loop, done); }

    static inline std::unique_ptr<platform::testing::TestCertificates> certificates;
    static inline std::shared_ptr<XmppAccountArchive> archive;

    platform::testing::TestRuntime rt;
    CUtilDeviceProfile device{DeviceInfo{}, rt.clock};
    ApplicationState applicationState;
    platform::AnalyticsSdk analytics;
    platform::CrashReportLog crashLog{std::filesystem::temp_directory_path() /
                                      (name_ + "-crash-" + std::to_string(::getpid()) + ".log")};
    NamedTimers timers{rt.runtime};
    EndpointRegistry endpoints;
    std::filesystem::path folder;
    std::unique_ptr<LocalService> service;
    std::unique_ptr<HeadlessApp> app;
    std::vector<std::string> log;

private:
    // The running test's name, fit for a folder (parameterised names hold '/').
    static std::string testName() {
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '-');
        return name;
    }
};

}  // namespace qv::testing
