// A new user signs up through the registration screens against the local service: the screens
// drive the same requests as the sign-up without screens, over real loopback TLS, while the
// screens' own timers run on the test's clock.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "account/screens/RegistrationStoryboard.h"
#include "account/screens/testing/RegistrationScreensFixture.h"
#include "apps/quenvora/HeadlessApp.h"
#include "platform/testing/RunLoopWait.h"
#include "platform/testing/TestCertificates.h"
#include "platform/testing/TestRuntime.h"
#include "platform/ui/testing/UITestHost.h"
#include "tools/LocalProfile.h"
#include "tools/LocalRegistration.h"
#include "tools/LocalService.h"
#include "tools/testing/LocalServiceApp.h"

namespace qv {
namespace {

namespace ui = platform::ui;
using platform::testing::TestCertificates;

class OfferScreen : public RegistrationViewController {
public:
    using RegistrationViewController::RegistrationViewController;
    void viewDidLoad() override {
        RegistrationViewController::viewDidLoad();
        setTitle("paid plan offer");
    }
};

class SignUpScreensEndToEndTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        certificates = TestCertificates::generate();
        archive = std::make_shared<XmppAccountArchive>();
    }
    static void TearDownTestSuite() { certificates.reset(); }

    void SetUp() override {
        ASSERT_TRUE(certificates);
        folder = std::filesystem::temp_directory_path() /
                 ("signup-screens-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder);
        service = LocalService::start(rt.loop.context(), certificates->certFile(), certificates->keyFile());
        ASSERT_TRUE(service);
        profile = std::make_shared<LocalProfile>(LocalProfile::Script{std::nullopt});
        registration = std::make_shared<LocalRegistration>(ServiceNamespaces{}, profile);
        service->addFeature(profile);
        service->addFeature(registration);
        const auto options = testing::localServiceOptions(service->port(), certificates->caFile(), folder);
        HeadlessApp::Parts parts{rt.runtime, device, applicationState, analytics, crashLog};
        testing::useLocalServiceParts(parts, archive, timers, endpoints);
        auto made = HeadlessApp::create(std::move(parts), options);
        ASSERT_TRUE(made.app) << made.error;
        app = std::move(made.app);
        app->start();
        ASSERT_TRUE(waitFor([&] { return app->hub()->multiplexor() && app->hub()->multiplexor()->ready(); }));
    }
    void TearDown() override {
        window.reset();
        stack.reset();
        app.reset();
        archive->saveQueue().sync([] {});
        service.reset();
        std::filesystem::remove_all(folder);
    }

    // Runs the loop (the service's answers) and the screens (transitions, alerts) until `done`.
    bool waitFor(const std::function<bool()>& done) {
        return platform::testing::runLoopUntil(rt.loop, [&] {
            host.settle();
            return done();
        });
    }

    std::shared_ptr<RegistrationScreenParts> screenParts() {
        RegistrationFlow::Parts flow{rt.loop, app->operations(), errors, alerts, {rt.loop, alerts}, {}, {},
                                     app->container().standardUserDefaults()};
        flow.trackEvent = [this](const std::string& event, const platform::Value::Map&) { events.push_back(event); };
        flow.switchBetweenRegistrationAndNormal = [this] { events.push_back("normal mode"); };
        flow.isVormelianPlusActive = [] { return false; };
        flow.shouldShowQvrnPlusUpsellScreen = [] { return true; };
        auto parts = std::make_shared<RegistrationScreenParts>(RegistrationScreenParts{
            rt.runtime, app->registrationOperationParts(), flow, alerts,
            VerifyClientIntegrityOperation::Device{deviceCheck, "C|1", "17.0"}});
        parts->showSheet = [this](const std::string&, const std::vector<std::string>& buttons, const std::string&,
                                  std::shared_ptr<ui::View>, std::function<void(int)> completion) {
            for (std::size_t i = 0; i < buttons.size(); ++i)
                if (buttons[i] == "26 to 35 years") completion(static_cast<int>(i));
        };
        return parts;
    }

    std::string top() const { return stack->topViewController()->typeName() + " " + stack->topViewController()->title(); }

    static inline std::unique_ptr<TestCertificates> certificates;
    static inline std::shared_ptr<XmppAccountArchive> archive;

    platform::testing::TestRuntime rt;
    ui::testing::UITestHost host{rt};
    CUtilDeviceProfile device{DeviceInfo{}, rt.clock};
    ApplicationState applicationState;
    platform::AnalyticsSdk analytics;
    platform::CrashReportLog crashLog{std::filesystem::temp_directory_path() /
                                      ("signup-screens-crash-" + std::to_string(::getpid()) + ".log")};
    NamedTimers timers{rt.runtime};
    EndpointRegistry endpoints;
    std::filesystem::path folder;
    std::unique_ptr<LocalService> service;
    std::shared_ptr<LocalProfile> profile;
    std::shared_ptr<LocalRegistration> registration;
    std::unique_ptr<HeadlessApp> app;
    RegistrationErrorTable errors{[] { return std::optional<std::string>(); }};
    std::shared_ptr<testing::PresentingAlerts> alerts = std::make_shared<testing::PresentingAlerts>(host.app);
    platform::DeviceCheck deviceCheck;
    std::vector<std::string> events;
    std::shared_ptr<ui::NavigationController> stack;
    std::shared_ptr<ui::Window> window;
};

TEST_F(SignUpScreensEndToEndTest, ANewUserSignsUpByEmailAndEndsAtThePaidPlanOffer) {
    auto board = RegistrationStoryboard::make(screenParts());
    board->scenes["qvrnPlus"] = [parts = screenParts()] { return std::make_shared<OfferScreen>(parts); };
    stack = std::make_shared<RegistrationNavigationController>(ui::Storyboard(board).instantiateViewController("start"));
    window = host.show(stack);

    ASSERT_TRUE(host.driver.tap("start.signUp"));
    host.settle();
    ASSERT_TRUE(host.driver.tap("Continue"));  // the age notice
    ASSERT_TRUE(waitFor([&] { return top().find("Endpoint") != std::string::npos; })) << top();

    ASSERT_TRUE(host.driver.typeText("endpoint.field", "ann@example.net"));
    ASSERT_TRUE(host.driver.tap("endpoint.continue"));
    ASSERT_TRUE(waitFor([&] { return top().find("VerificationCode") != std::string::npos; })) << top();
    EXPECT_EQ(host.driver.find<ui::Label>("code.ttl")->text(),
              "Your code is valid for 5 minutes only. Please check your spam folder before resending.");

    host.driver.find<ui::TextField>("code.field")->replaceCharacters({0, 0}, "123456");  // pasted
    ASSERT_TRUE(waitFor([&] { return top().find("PersonalInfo") != std::string::npos; })) << top();

    ASSERT_TRUE(host.driver.tap("personal.ageSheet"));
    ASSERT_TRUE(host.driver.tap("personal.done"));
    ASSERT_TRUE(waitFor([&] { return top().find("LocationPermission") != std::string::npos; })) << top();
    ASSERT_TRUE(host.driver.tap("location.skip"));
    ASSERT_TRUE(waitFor([&] {
        auto label = host.driver.find<ui::Label>("accept.number");
        return label && label->text() && !label->text()->empty();
    }));
    ASSERT_TRUE(host.driver.tap("accept.get"));
    host.settle();
    ASSERT_TRUE(host.driver.tap("OK"));  // the emergency-calling notice
    ASSERT_TRUE(waitFor([&] { return top().find("paid plan offer") != std::string::npos; })) << top();

    EXPECT_NE(std::find(events.begin(), events.end(), "reg_finished"), events.end());
    ASSERT_TRUE(waitFor([&] { return app->hub()->account() && app->hub()->account()->vCardInfo(); }));
    EXPECT_EQ(app->hub()->account()->vCardInfo()->phoneNumber(), "+15125550100");
}

TEST_F(SignUpScreensEndToEndTest, AReturningUserSignsInByANumberAmongWordsAndAWrongCodeStartsOver) {
    registration->script.accounts["+15550007777"] = "+15550007777";
    auto board = RegistrationStoryboard::make(screenParts());
    stack = std::make_shared<RegistrationNavigationController>(ui::Storyboard(board).instantiateViewController("start"));
    window = host.show(stack);

    ASSERT_TRUE(host.driver.tap("start.signIn"));
    ASSERT_TRUE(waitFor([&] { return top().find("Endpoint") != std::string::npos; })) << top();
    ASSERT_TRUE(host.driver.typeText("endpoint.field", "my number is +15550007777 thanks"));
    ASSERT_TRUE(host.driver.tap("endpoint.continue"));
    ASSERT_TRUE(waitFor([&] { return top().find("VerificationCode") != std::string::npos; })) << top();

    host.driver.find<ui::TextField>("code.field")->replaceCharacters({0, 0}, "000000");
    ASSERT_TRUE(waitFor([&] { return !alerts->errors.empty(); }));
    EXPECT_NE(alerts->errors[0].find("reg_validation_invalid_code"), std::string::npos) << alerts->errors[0];
    EXPECT_TRUE(host.driver.find("code.labels")->layer().animationForKey("shake"));
    EXPECT_EQ(host.driver.find<ui::Label>("code.char1")->text(), " ");  // cleared once the error was handled

    host.driver.find<ui::TextField>("code.field")->replaceCharacters({0, 0}, "123456");
    ASSERT_TRUE(waitFor([&] { return !events.empty() && events.back() == "normal mode"; }));
    ASSERT_TRUE(app->hub()->account() && app->hub()->account()->vCardInfo());
    EXPECT_EQ(app->hub()->account()->vCardInfo()->phoneNumber(), "+15550007777");
}

}  // namespace
}  // namespace qv
