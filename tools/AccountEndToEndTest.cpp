// Sign-up, sign-in, the call log and voicemail against the local service, with no screen: the
// steps run as the registration screens run them (queued operations, the flow state), over real
// loopback TLS; voicemail files come from the service's HTTPS file host into the app-group folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "account/AccountHelper.h"
#include "account/RegistrationFlow.h"
#include "account/RegistrationOperations.h"
#include "apps/quenvora/HeadlessApp.h"
#include "foundation/DateExtensions.h"
#include "history/VoicemailStanzaHandler.h"
#include "history/XmppCallLogBlock.h"
#include "platform/testing/RunLoopWait.h"
#include "platform/testing/StoreTestSupport.h"
#include "platform/testing/TestCertificates.h"
#include "platform/testing/TestRuntime.h"
#include "tools/LocalCallHistory.h"
#include "tools/LocalProfile.h"
#include "tools/LocalRegistration.h"
#include "tools/LocalService.h"
#include "tools/LocalVoicemailFiles.h"
#include "tools/testing/LocalServiceApp.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using platform::testing::TestCertificates;

// Runs a real app instance without screens against a service in the same process. Service and app
// share one run loop, so nothing advances unless a test runs that loop through waitFor or step.
// Each test gets a new service, app and folder, while the certificates and the account archive are
// shared by the suite.
class AccountEndToEndTest : public ::testing::Test {
protected:
    // Certificates are generated once for all tests, so each test does not pay for it. A failed
    // generation shows up as a null pointer, which SetUp checks.
    static void SetUpTestSuite() {
        certificates = TestCertificates::generate();
        archive = std::make_shared<XmppAccountArchive>();
    }
    static void TearDownTestSuite() { certificates.reset(); }

    void SetUp() override {
        ASSERT_TRUE(certificates);
        // Process id and test name together keep parallel runs and different tests in separate
        // folders.
        folder = std::filesystem::temp_directory_path() /
                 ("account-end-to-end-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A process id can be reused, so remains of an earlier run under the same name are removed
        // before the app reads the folder.
        std::filesystem::remove_all(folder);
        service = LocalService::start(rt.loop.context(), certificates->certFile(), certificates->keyFile());
        ASSERT_TRUE(service);
        // With no attributes in the script the service has no profile to give, so the app connects
        // but is not logged in.
        profile = std::make_shared<LocalProfile>(LocalProfile::Script{std::nullopt});  // no account yet
        // Registration is given the profile feature, so a finished sign-up can lead to a profile
        // reaching the app over the same service.
        registration = std::make_shared<LocalRegistration>(ServiceNamespaces{}, profile);
        history = std::make_shared<LocalCallHistory>();
        // The features are added before the app starts, so they are in place when its first
        // connection arrives.
        service->addFeature(profile);
        service->addFeature(registration);
        service->addFeature(history);

        // The app is pointed at the port this service got and at the CA that issued its
        // certificate. Without that CA the TLS handshake would fail.
        const auto options = testing::localServiceOptions(service->port(), certificates->caFile(), folder);
        HeadlessApp::Parts parts{rt.runtime, device, applicationState, analytics, crashLog};
        testing::useLocalServiceParts(parts, archive, timers, endpoints);
        parts.log = [this](const std::string& line) { log.push_back(line); };
        auto made = HeadlessApp::create(std::move(parts), options);
        ASSERT_TRUE(made.app) << made.error;
        app = std::move(made.app);
        app->start();
        // Ready means the connection is usable, not that a user is logged in. Tests can send
        // stanzas straight away, but must wait for logged separately.
        ASSERT_TRUE(waitFor([&] { return app->hub()->multiplexor() && app->hub()->multiplexor()->ready(); }));
    }
    // The app goes first because it uses the service, the folder and members of this fixture. The
    // empty sync then waits for archive writes already queued, so that none lands after the folder
    // is removed. This also runs when SetUp stopped early.
    void TearDown() override {
        app.reset();
        archive->saveQueue().sync([] {});
        service.reset();
        std::filesystem::remove_all(folder);
    }

    // The result is false when the wait runs out, so callers wrap it in an assertion.
    bool waitFor(const std::function<bool()>& done) { return platform::testing::runLoopUntil(rt.loop, done); }

    // Runs one registration step and gives its reply's status ("(none)" without a reply).
    template <class Operation, class... Inputs>
    std::string step(Inputs&&... inputs) {
        return stepOn<Operation>(*app, std::forward<Inputs>(inputs)...);
    }
    // Builds the operation from the app's parts, the inputs in order and a reply callback, queues
    // it, and runs the loop until the callback has answered. Operation is named by the caller and
    // the input types are deduced, so they must match the operation's constructor; that is why the
    // tests spell out std::string and std::optional.
    template <class Operation, class... Inputs>
    std::string stepOn(HeadlessApp& on, Inputs&&... inputs) {
        std::optional<std::string> status;
        std::shared_ptr<ZRStanza> reply;
        auto operation = std::make_shared<Operation>(on.registrationOperationParts(), std::forward<Inputs>(inputs)...,
                                                     [&](const std::shared_ptr<ZRStanza>& got) {
                                                         reply = got;
                                                         // Two failures stay distinguishable: "(none)" means
                                                         // the callback ran without a reply or without a
                                                         // status, and "(no answer)" below means it never ran
                                                         // in time.
                                                         status = got && got->status() ? *got->status() : "(none)";
                                                     });
        operation->enqueue();
        EXPECT_TRUE(waitFor([&] { return status.has_value(); }));
        // Kept so that a test can read more of the reply than its status. It is overwritten by
        // each step on either app and may be null.
        last = reply;
        return status.value_or("(no answer)");
    }

    // The closures write into this fixture's event list, and their order in it is what tests
    // compare. The empty entries are callbacks these runs do not supply.
    RegistrationFlow::Parts flowParts() {
        RegistrationFlow::Parts parts{rt.loop, app->operations(), errors, nullptr, {rt.loop, nullptr}, {}, {},
                                      app->container().standardUserDefaults()};
        parts.trackEvent = [this](const std::string& event, const platform::Value::Map&) { events.push_back(event); };
        parts.registrationFinished = [this] { events.push_back("registration finished"); };
        parts.switchBetweenRegistrationAndNormal = [this] { events.push_back("normal mode"); };
        // Runs the loop itself and calls done before returning, so the flow's wait is synchronous
        // here. The timeout arrives in seconds and is converted, for example 2.5 becomes 2500 ms.
        // The second argument is ignored.
        parts.waitTillLogged = [this](double timeout, double, std::function<void(RegistrationFlow::WaitLoginState)> done) {
            const bool logged = platform::testing::runLoopUntil(
                rt.loop, [&] { return app->hub()->multiplexor()->logged(); },
                std::chrono::milliseconds(static_cast<int64_t>(timeout * 1000)));
            done(logged ? RegistrationFlow::WaitLoginState::logged : RegistrationFlow::WaitLoginState::timedOut);
        };
        parts.isVormelianPlusActive = [] { return true; };  // no paid-plan offer in these runs
        return parts;
    }

    std::shared_ptr<const XmppVCardInfo> profileRecord() const { return profileOf(*app); }
    // Null while the app has no account, which the tests use to tell "no profile yet" from an
    // empty one.
    static std::shared_ptr<const XmppVCardInfo> profileOf(HeadlessApp& of) {
        return of.hub()->account() ? of.hub()->account()->vCardInfo() : nullptr;
    }
    // Returns the first number flagged as suggested, or an empty string if there is none. The
    // reply must contain a phones element, since the result of the lookup is used without a check.
    static std::string suggestionIn(const ZRStanza& reply) {
        for (const auto& phone : reply.childByName("phones")->children())
            if (const auto* flag = phone->attributes().find("suggested"); flag && *flag == "true") return *phone->text();
        return {};
    }

    // Shared by all tests of the suite, which is why SetUp gives each test its own folder but not
    // its own archive.
    static inline std::unique_ptr<TestCertificates> certificates;
    static inline std::shared_ptr<XmppAccountArchive> archive;

    // First in the list so that it is destroyed last: the members below take its clock, runtime or
    // loop by reference.
    platform::testing::TestRuntime rt;
    CUtilDeviceProfile device{DeviceInfo{}, rt.clock};
    ApplicationState applicationState;
    platform::AnalyticsSdk analytics;
    platform::CrashReportLog crashLog{std::filesystem::temp_directory_path() /
                                      ("account-end-to-end-crash-" + std::to_string(::getpid()) + ".log")};
    NamedTimers timers{rt.runtime};
    EndpointRegistry endpoints;
    std::filesystem::path folder;
    std::unique_ptr<LocalService> service;
    std::shared_ptr<LocalProfile> profile;
    std::shared_ptr<LocalRegistration> registration;
    std::shared_ptr<LocalCallHistory> history;
    // Declared after the members it borrows, but before the log and event lists that its callbacks
    // write to. The explicit reset in TearDown is what ends the app before those lists go.
    std::unique_ptr<HeadlessApp> app;
    // The table takes a callback for an optional string, and here it always answers with none.
    RegistrationErrorTable errors{[] { return std::optional<std::string>(); }};
    std::shared_ptr<ZRStanza> last;
    std::vector<std::string> events;
    std::vector<std::string> log;
};

TEST_F(AccountEndToEndTest, ANewUserSignsUpByEmailTakesTheSuggestedNumberAndGetsTheProfile) {
    // SetUp waited for ready only, so this separates the two states: connected, and logged in with
    // a profile.
    EXPECT_FALSE(app->hub()->multiplexor()->logged());  // no profile before there is an account
    RegistrationFlow signUp(flowParts());
    signUp.info()->flow = RegistrationFlowType::signUp;
    signUp.info()->updateVerificationWithNewEndpointString("ann@example.net", VerificationEndpointType::email);

    platform::DeviceCheck deviceCheck;
    // The steps follow the order of the sign-up screens, and each one waits for its reply, so the
    // service sees them strictly one after another.
    EXPECT_EQ(step<VerifyClientIntegrityOperation>(VerifyClientIntegrityOperation::Device{deviceCheck, "C|1", "17.0"}),
              "integrity_checked");
    EXPECT_EQ(step<RegPRegisterOperation>(std::string("ann@example.net"), std::string("email")), "email_sent");
    ASSERT_TRUE(last);
    // Read from the reply kept by the step just before, so no other step may come between.
    EXPECT_EQ(*last->attributes().find("expires"), "300");
    // A wrong code is refused but does not end the sign-up: the next line sends the right one in
    // the same session and is accepted.
    EXPECT_EQ(step<SendVerificationCodeOperation>(std::string("000000")), "invalid_code");
    EXPECT_EQ(step<SendVerificationCodeOperation>(std::string("123456")), "validated");
    EXPECT_EQ(step<RegisterProfileOperation>(std::optional<std::string>("ann@example.net"), std::string("Ann"),
                                             std::string("Lee"), std::optional<std::string>("25-34"), VCardGender::female,
                                             std::string()),
              "created");

    // The number choice starts a fresh flow state.
    RegistrationFlow numbers(flowParts());
    numbers.info()->flow = RegistrationFlowType::newNumber;
    EXPECT_EQ(step<RequestAvailableNumbersOperation>(std::optional<std::string>()), "ok");
    std::string suggested;
    for (const auto& phone : last->childByName("phones")->children())
        if (const auto* flag = phone->attributes().find("suggested"); flag && *flag == "true") suggested = *phone->text();
    // Fatal on purpose, because the number found here is the one taken below.
    ASSERT_EQ(suggested, "+15125550100");
    // One timestamp stands for all three consent times, taken from the test clock and not from the
    // system's.
    const std::string accepted = std::to_string(javaTime(rt.clock.wallNow()));
    EXPECT_EQ(step<GrabPhoneNumberOperation>(suggested, std::map<std::string, std::string>{
                                                            {"inb-selected", "true"}, {"inb-check-ts", accepted},
                                                            {"inb-accept-ts", accepted}, {"ewa", "true"},
                                                            {"ewa-ts", accepted}}),
              "ok");
    // The event order matters: tracking first, then the finished callback, then the switch to
    // normal mode. The profile is read right afterwards with no waitFor, so it must have arrived
    // by the time this call returns.
    numbers.finishRegistration("ok");
    EXPECT_EQ(events, (std::vector<std::string>{"reg_finished", "registration finished", "normal mode"}));
    ASSERT_TRUE(profileRecord());
    EXPECT_EQ(profileRecord()->phoneNumber(), suggested);
    EXPECT_EQ(profileRecord()->firstName(), "Ann");
    EXPECT_TRUE(app->hub()->multiplexor()->logged());
}

// Both sign-ups run over separate connections to one service, with their steps interleaved. State
// kept per service instead of per connection would mix up the names, addresses or numbers checked
// at the end.
TEST_F(AccountEndToEndTest, TwoUsersSigningUpAtOnceKeepTheirOwnAddressNamesAndSetAsideNumber) {
    // A second install of its own, signing up on the same service at the same time.
    testing::LoggingAppInstance other;
    other.makeParts(rt, folder.string() + "-other");
    // A separate archive keeps the second app's account apart from the one the suite shares.
    auto otherArchive = std::make_shared<XmppAccountArchive>();
    auto made = HeadlessApp::create(other.parts(device, applicationState, analytics, crashLog, otherArchive),
                                    testing::localServiceOptions(service->port(), certificates->caFile(), other.folder));
    ASSERT_TRUE(made.app) << made.error;
    auto bo = std::move(made.app);
    bo->start();
    ASSERT_TRUE(waitFor([&] { return bo->hub()->multiplexor() && bo->hub()->multiplexor()->ready(); }));
    // Set before either user asks for numbers, so the reservation is in force for the first
    // request.
    registration->script.setAside = {{"bo@example.net", "+15125550101"}};

    // Each step of one comes between the other's.
    EXPECT_EQ(step<RegPRegisterOperation>(std::string("ann@example.net"), std::string("email")), "email_sent");
    EXPECT_EQ(stepOn<RegPRegisterOperation>(*bo, std::string("bo@example.net"), std::string("email")), "email_sent");
    EXPECT_EQ(step<SendVerificationCodeOperation>(std::string("123456")), "validated");
    EXPECT_EQ(stepOn<SendVerificationCodeOperation>(*bo, std::string("123456")), "validated");
    EXPECT_EQ(step<RegisterProfileOperation>(std::optional<std::string>("ann@example.net"), std::string("Ann"), std::string("Lee"),
                                             std::optional<std::string>("25-34"), VCardGender::female, std::string()),
              "created");
    EXPECT_EQ(stepOn<RegisterProfileOperation>(*bo, std::optional<std::string>("bo@example.net"), std::string("Bo"),
                                               std::string("Ray"), std::optional<std::string>("25-34"), VCardGender::male,
                                               std::string()),
              "created");
    // The second user asks first, and still the first user's list below must leave this number
    // out. The reservation therefore follows the address and not the order of requests.
    EXPECT_EQ(stepOn<RequestAvailableNumbersOperation>(*bo, std::optional<std::string>()), "ok");
    ASSERT_TRUE(last);
    EXPECT_EQ(suggestionIn(*last), "+15125550101");  // the number set aside for bo
    EXPECT_EQ(step<RequestAvailableNumbersOperation>(std::optional<std::string>()), "ok");
    ASSERT_TRUE(last);
    EXPECT_EQ(suggestionIn(*last), "+15125550100");
    // Being passed over as the suggestion is not enough: the reserved number must be absent from
    // the whole list.
    for (const auto& phone : last->childByName("phones")->children()) EXPECT_NE(*phone->text(), "+15125550101");
    const std::map<std::string, std::string> consent{{"inb-selected", "true"}};
    // Nobody has taken this number yet, so the refusal comes from the reservation alone. The
    // refused user can then take another number in the same session.
    EXPECT_EQ(step<GrabPhoneNumberOperation>(std::string("+15125550101"), consent), "number_taken");
    EXPECT_EQ(step<GrabPhoneNumberOperation>(std::string("+15125550100"), consent), "ok");
    EXPECT_EQ(stepOn<GrabPhoneNumberOperation>(*bo, std::string("+15125550101"), consent), "ok");

    // The status of a grab and the profile with the new number arrive separately, so the profiles
    // are waited for. The second user's number is the one tested because that grab came last.
    ASSERT_TRUE(waitFor([&] { return profileRecord() && profileOf(*bo) && !profileOf(*bo)->phoneNumber().empty(); }));
    EXPECT_EQ(profileRecord()->phoneNumber(), "+15125550100");
    EXPECT_EQ(profileRecord()->firstName(), "Ann");
    EXPECT_EQ(profileOf(*bo)->phoneNumber(), "+15125550101");
    EXPECT_EQ(profileOf(*bo)->firstName(), "Bo");
    // Comparing the whole map shows that each number is stored under the address that signed up
    // for it and that no extra account was made.
    EXPECT_EQ(registration->script.accounts, (std::map<std::string, std::string>{{"ann@example.net", "+15125550100"},
                                                                               {"bo@example.net", "+15125550101"}}));
    // Same order as TearDown: end the app, let its queued archive writes finish, then delete its
    // folder. TearDown does not know about this second instance.
    bo.reset();
    otherArchive->saveQueue().sync([] {});
    std::filesystem::remove_all(other.folder);
}

TEST_F(AccountEndToEndTest, AReturningUserSignsInAndAFailedStepIsRetried) {
    // The account is keyed by phone number here because this user signs in by phone, where the
    // sign-up tests use the email address.
    registration->script.accounts["+15550007777"] = "+15550007777";
    // Fails the next validate-code request once. The same correct code is therefore refused first
    // and accepted on the second try.
    registration->script.failNext["validate-code"] = "code_expired";
    EXPECT_EQ(step<RegAuthenticateOperation>(std::string("+15550007777"), std::string("phone")), "sms_sent");
    // The service recognised the number as an existing account, so no profile has to be registered
    // in this flow.
    EXPECT_EQ(*last->attributes().find("new"), "false");
    EXPECT_EQ(step<SendVerificationCodeOperation>(std::string("123456")), "code_expired");
    // An existing account answers "authenticated", where a new one answers "validated" and goes on
    // to create a profile.
    EXPECT_EQ(step<SendVerificationCodeOperation>(std::string("123456")), "authenticated");
    RegistrationFlow signIn(flowParts());
    signIn.info()->flow = RegistrationFlowType::signIn;
    signIn.finishRegistration("authenticated");
    ASSERT_TRUE(profileRecord());
    EXPECT_EQ(profileRecord()->phoneNumber(), "+15550007777");
    EXPECT_EQ(events.back(), "normal mode");

    // Burning the number: the service takes it back and pushes a profile without one.
    std::optional<std::pair<bool, std::string>> burned;
    AccountHelper::resetNumberWithCompletion(app->hub().get(), rt.loop, [&](bool success, const std::string& message) {
        burned.emplace(success, message);
    });
    // The reply to the request and the pushed profile come independently, so both are waited for
    // before the result is compared.
    ASSERT_TRUE(waitFor([&] { return burned.has_value() && profileRecord()->phoneNumber().empty(); }));
    EXPECT_EQ(*burned, (std::pair<bool, std::string>{true, ""}));
}

TEST_F(AccountEndToEndTest, TheCallLogAndVoicemailsSyncAndAudioIsDownloadedOnce) {
    // Gives the service a ready profile and pushes it, which logs the app in without any
    // registration steps.
    profile->script.attributes = ZRStanza::Attributes{{"did", "+15550001234"}};
    profile->push(*service->connection());
    // Both conditions are needed: a call-log notice sent before the history is ready would find
    // nobody to store the calls.
    ASSERT_TRUE(waitFor([&] { return app->hub()->multiplexor()->logged() && app->history()->isReady(); }));

    const int64_t now = javaTime(rt.clock.wallNow());
    // c1 is the older call and c2 the newer one. They are listed oldest first so that the order of
    // the merged rows below is not just the order of insertion.
    history->boxOf(*service->connection()).calls = {
        {"c1", "+15550002222", false, true, false, true, 0, now - 60'000, "Bo"},
        {"c2", "+15550002222", true, false, true, false, 75, now - 30'000, std::nullopt},
    };
    // The notice carries no calls to compare here; the two rows waited for next show that the app
    // then obtained the service's list.
    history->notifyCallLog(*service->connection());
    ASSERT_TRUE(waitFor([&] { return app->history()->mergedEvents().size() == 2; }));
    // The cutoff is the time of the newest call, c2, and not of the last one read or the current
    // time.
    EXPECT_EQ(app->hub()->account()->callLogCutoff(), now - 30'000);
    // Rows come newest first: c2 at 0 and the missed call c1 at 1, which is also the one with a
    // name.
    auto rows = app->history()->mergedEvents();
    EXPECT_FALSE(rows[0]->isMissed());
    EXPECT_TRUE(rows[1]->isMissed());
    EXPECT_EQ(rows[1]->remoteName(), "Bo");

    // Deleting a row deletes it on the service too.
    EXPECT_TRUE(app->history()->deleteRow(*rows[1]));
    ASSERT_TRUE(waitFor([&] { return history->deletedCalls.size() == 1; }));
    EXPECT_EQ(history->deletedCalls[0], "c1");

    // Voicemails: the list, the unread total, one audio file downloaded once over verified TLS.
    auto files = LocalVoicemailFiles::start(rt.loop.context(), certificates->certFile(), certificates->keyFile());
    ASSERT_TRUE(files);
    const std::string audio = "ID3\x03 voicemail audio";
    const std::string transcript = "Call me back.";
    files->files["/vm/u1/vm1.mp3"] = Bytes(audio.begin(), audio.end());
    files->files["/vm/u1/vm1.txt"] = Bytes(transcript.begin(), transcript.end());
    // Only the audio address is given. The transcript's address checked below is the same path
    // with .txt in place of .mp3.
    history->boxOf(*service->connection()).voicemails = {{"vm1", "+15550002222", "Bo", 12, now - 10'000, files->url("/vm/u1/vm1.mp3"), true, 1,
                                   std::nullopt}};
    auto handler = std::dynamic_pointer_cast<VoicemailStanzaHandler>(app->hub()->world()->voicemailHandler());
    ASSERT_TRUE(handler);
    std::optional<VoicemailStanzaHandler::List> list;
    handler->fetchVMList(5, [&](VoicemailStanzaHandler::List got) { list = std::move(got); });
    ASSERT_TRUE(waitFor([&] { return list.has_value(); }));
    ASSERT_EQ(list->size(), 1u);
    // Copied out of the list, so later uses do not depend on it.
    const Voicemail voicemail = list->front();
    EXPECT_TRUE(voicemail.isNew);
    EXPECT_EQ(voicemail.transcription.textRemoteURL, files->url("/vm/u1/vm1.txt"));

    std::vector<int64_t> totals;
    // Registered before the sync is sent, otherwise the first total could be missed. The list
    // fetch above is not counted.
    auto token = rt.center.addObserver(VoicemailStanzaHandler::kNewVMCountNotification, nullptr,
                                       [&](const platform::Notification& note) { totals.push_back(*note.objectAs<int64_t>()); });
    handler->sendSyncStanza();
    ASSERT_TRUE(waitFor([&] { return !totals.empty(); }));
    EXPECT_EQ(totals[0], 1);

    for (int play = 0; play < 2; ++play) {
        // The outer optional tells whether the callback ran, and the inner one whether it brought
        // data. With a single optional, a failed download would look like an endless wait.
        std::optional<std::optional<Bytes>> got;
        app->voicemailFiles()->fetchCachedRemoteFile(voicemail.audioRemoteURL, [&](std::optional<Bytes> data) { got = data; });
        ASSERT_TRUE(waitFor([&] { return got.has_value(); }));
        ASSERT_TRUE(*got);
        EXPECT_EQ(std::string((*got)->begin(), (*got)->end()), audio);
    }
    // Two plays but one request: the second was answered from the stored file, with the same
    // bytes.
    ASSERT_EQ(files->requests.size(), 1u);
    EXPECT_EQ(files->requests[0].target, "/vm/u1/vm1.mp3");
    EXPECT_FALSE(files->requests[0].header("qvrn-id"));  // not one of the service's own hosts

    std::optional<std::optional<std::string>> text;
    handler->downloadTranscription(voicemail, 10, [&](std::optional<std::string> got) { text = std::move(got); });
    ASSERT_TRUE(waitFor([&] { return text.has_value(); }));
    EXPECT_EQ(*text, transcript);
    // The transcript is the second request, and the audio has still been fetched only once.
    EXPECT_EQ(files->requests.size(), 2u);
    // One audio file and one transcript. The empty braces become the end iterator, so the distance
    // is the number of entries in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder / "voicemails"), {}), 2);

    // The mark is sent before the sync, so the next total already reflects it: 1 unread becomes 0.
    handler->sendMarkRead(voicemail.messageID);
    handler->sendSyncStanza();
    ASSERT_TRUE(waitFor([&] { return totals.size() == 2; }));
    EXPECT_EQ(totals[1], 0);
}

TEST_F(AccountEndToEndTest, AVoicemailFromAHostWithAnUntrustedCertificateIsNotStored) {
    // A separately generated set has its own CA. The app was started with the fixture's CA and so
    // cannot verify this host.
    auto stranger = TestCertificates::generate();
    ASSERT_TRUE(stranger);
    auto files = LocalVoicemailFiles::start(rt.loop.context(), stranger->certFile(), stranger->keyFile());
    ASSERT_TRUE(files);
    const std::string audio = "ID3\x03 voicemail audio";
    // The file really exists on this server, so an empty result cannot be put down to a missing
    // file.
    files->files["/vm/u1/vm1.mp3"] = Bytes(audio.begin(), audio.end());

    std::optional<std::optional<Bytes>> got;
    app->voicemailFiles()->fetchCachedRemoteFile(files->url("/vm/u1/vm1.mp3"), [&](std::optional<Bytes> data) { got = data; });
    // The callback must run on failure too. The outer optional becomes set while the inner one
    // stays empty.
    ASSERT_TRUE(waitFor([&] { return got.has_value(); }));
    EXPECT_FALSE(*got);
    EXPECT_TRUE(files->requests.empty());  // the handshake failed before any request
    const auto stored = folder / "voicemails";
    // Either outcome is right: the folder was never created, or it holds nothing. Existence is
    // tested first because is_empty throws for a missing path.
    EXPECT_TRUE(!std::filesystem::exists(stored) || std::filesystem::is_empty(stored));
}

}  // namespace
}  // namespace qv
