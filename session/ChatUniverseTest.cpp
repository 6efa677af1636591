#include "session/ChatUniverse.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "foundation/APNStoredPayload.h"
#include "foundation/CoreDataHelper.h"
#include "foundation/CUtilAppInfo.h"
#include "foundation/ReferenceDate.h"
#include "platform/Crypto.h"
#include "platform/testing/TestRuntime.h"
#include "session/XmppGroupContact.h"
#include "session/XmppGroupMember.h"
#include "session/XmppQvrnGuidEndpoint.h"
#include "session/testing/FakeContactDirectory.h"
#include "session/testing/FakeQvrnTransport.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

constexpr const char* kGuid = "3F2504E0-4F89-11D3-9A0C-0305E82C3301";

// Records what the hub asks of the shell.
class RecordingShell : public SessionShell {
public:
    bool isNormalScreenMode() const override { return false; }
    void setGdprScreenRequested(bool) override {}
    void requestGdprConsent() override {}
    void showErrorDialog(const std::string& title, const std::string& message, bool showContact,
                         std::function<void(bool)> completion) override {
        // Title, text and the offer of support are folded into one string, so a test compares a
        // whole dialog at once: title "A", message "b" and showContact true give "A: b [support]".
        dialogs.push_back(title + ": " + message + (showContact ? " [support]" : ""));
        // The completion is kept and not run, so the dialog stays unanswered until a test calls it
        // with the user's choice.
        lastCompletion = std::move(completion);
    }
    void showAlert(const std::string&, const std::string&, std::function<void()>) override {}
    // Only counts the request: the test process has to live on after the hub asks for an exit.
    void suspendAndExit() override { ++exits; }

    std::vector<std::string> dialogs;
    std::function<void(bool)> lastCompletion;
    int exits = 0;
};

// The hub on fake transports and virtual time, in a container folder of its own.
class ChatUniverseTest : public ::testing::Test {
protected:
    // One archive serves the whole suite, so its save queue outlives each test. That is why the
    // tests wait for that queue before they delete or reread the account file.
    static void SetUpTestSuite() { archive = std::make_shared<XmppAccountArchive>(); }

    void SetUp() override {
        // The process id and the test name keep test processes that run side by side out of each
        // other's folders. The folder is also emptied first, in case an earlier run left files
        // under the same name.
        folder = std::filesystem::temp_directory_path() /
                 ("hub-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder);
        container = std::make_unique<AppGroupContainer>(folder);
    }
    void TearDown() override {
        hub.reset();
        store.reset();
        // An empty block run synchronously returns once the saves queued before it are done.
        // Without this wait a late account save could write into the folder while it is being
        // removed.
        archive->saveQueue().sync([] {});
        std::filesystem::remove_all(folder);
    }

    // Builds state, settings and store anew from whatever the container folder holds, then the hub
    // on top of them, but does not start it. Preferences a test wants the hub to find must
    // therefore be written before this call.
    void makeHub() {
        state = std::make_unique<VormelianState>(VormelianState::Parts{rt.runtime, container->appUserDefaults(),
                                                                      container->standardUserDefaults(),
                                                                      container->containerURL(), "VENDOR", "1.0"});
        settings = ServerSettings::create(ServerSettings::Parts{
            rt.runtime, container->standardUserDefaults(), [](const auto&, auto) {}, "1.0", "iphone"});
        store = std::make_unique<CoreDataHelper>(rt.runtime, timers, container->containerURL(),
                                                 std::vector{XmppGroupMember::entityDescription()});
        // These first seven parts are given by position, in the order the struct declares them;
        // the first six are references and cannot be left out. The rest have defaults and are set
        // by name below.
        ChatUniverse::Parts parts{rt.runtime, *container, *state, *settings, device, applicationState, transports.factory()};
        parts.store = store.get();
        parts.operations = operations.get();
        parts.archive = archive;
        parts.timers = &timers;
        parts.analytics = &analytics;
        parts.endpoints = &registry;
        parts.shell = shell;
        // A fixed answer keeps the results independent of the network of the machine that runs the
        // tests.
        parts.isReachable = [] { return true; };
        // Every world gets the same handler object, so a test can compare it by identity with what
        // reaches the media engine.
        parts.makeJingleHandler = [this](const std::shared_ptr<CommKitElementalStream>&) { return jingle; };
        parts.makeAuthenticator = [this] { return authenticator; };
        parts.joinMediaEngine = [this](const std::shared_ptr<RTPCallStanzaHandler>& calls,
                                       const std::shared_ptr<RTPJingleHandlerProtocol>& jingleHandler,
                                       const std::shared_ptr<RTPEndpointFactoryProtocol>& factory) {
            engineCalls = calls;
            engineJingle = jingleHandler;
            engineFactory = factory;
        };
        parts.log = [this](const std::string& line) { log.push_back(line); };
        ChatUniverse::Settings hubSettings;
        hubSettings.serviceDomain = "service.test";
        // With a host given no SRV look-up is needed, which is why the resolver part can stay
        // null.
        hubSettings.serviceHost = "127.0.0.1";
        hub = ChatUniverse::create(std::move(parts), hubSettings);
    }
    void start() {
        makeHub();
        hub->bigBang();
        // Start-up leaves work on the queues; the tests look at the hub only after it has run.
        // Time does not move here, so the waits in the tests count from the start.
        rt.runUntilIdle();
    }
    // Hands the text straight to the main world's stream as received bytes, without passing
    // through the fake transport. The main world must exist, so this works only after start().
    void feedMain(std::string_view xml) { hub->world()->stream()->received(2, bytesOf(xml)); }
    // Keeps just the names, in the order logged, over the whole test: the SDK object belongs to
    // the fixture and also holds the events of an earlier hub.
    std::vector<std::string> events() const {
        std::vector<std::string> names;
        for (const auto& event : analytics.events()) names.push_back(event.name);
        return names;
    }

    // Static because the suite's set-up fills it before any fixture object exists.
    static inline std::shared_ptr<XmppAccountArchive> archive;
    // Declared ahead of the queue, the device profile and the timers, whose initialisers below
    // take its loop, clock and runtime. Members are initialised in order of declaration, so it
    // must stay above them.
    platform::testing::TestRuntime rt;
    std::filesystem::path folder;
    std::unique_ptr<AppGroupContainer> container;
    std::unique_ptr<VormelianState> state;
    std::shared_ptr<ServerSettings> settings;
    std::unique_ptr<CoreDataHelper> store;
    std::shared_ptr<platform::OperationQueue> operations = platform::OperationQueue::make(rt.loop, "test");
    CUtilDeviceProfile device{DeviceInfo{}, rt.clock};
    ApplicationState applicationState;
    testing::FakeQvrnTransports transports;
    NamedTimers timers{rt.runtime};
    platform::AnalyticsSdk analytics;
    testing::FakeEndpointRegistry registry;
    // Made once per test and not per hub, so dialogs and exits add up over a restart.
    std::shared_ptr<RecordingShell> shell = std::make_shared<RecordingShell>();
    // The media engine's side, as the hub hands it over.
    struct Jingle : RTPJingleHandlerProtocol {
        void setAuthenticator(std::shared_ptr<QVRNAuthenticationProtocol> given) override { held = std::move(given); }
        const std::shared_ptr<QVRNAuthenticationProtocol>& authenticator() const override { return held; }
        std::shared_ptr<QVRNAuthenticationProtocol> held;
    };
    struct Authenticator : QVRNAuthenticationProtocol {
        void appendDefaultRelayAuthenticationTo(ZRStanza& element, int) override {
            // Leaves a mark that can be recognised: the start-up test looks for q="t" in the login
            // to prove that this very authenticator was asked.
            element.addAttributeNamed("q", std::string("t"));
        }
        std::optional<std::string> plainRelayAuthenticationDataFor(const XmppJid&, double, uint64_t) override {
            return std::nullopt;
        }
    };
    std::shared_ptr<Jingle> jingle = std::make_shared<Jingle>();
    std::shared_ptr<Authenticator> authenticator = std::make_shared<Authenticator>();
    // These three stay null until the hub calls joinMediaEngine; they hold exactly the objects it
    // passed.
    std::shared_ptr<RTPCallStanzaHandler> engineCalls;
    std::shared_ptr<RTPJingleHandlerProtocol> engineJingle;
    std::shared_ptr<RTPEndpointFactoryProtocol> engineFactory;
    std::vector<std::string> log;
    std::shared_ptr<ChatUniverse> hub;
};

TEST_F(ChatUniverseTest, StartUpMakesAnAccountWithTheWorldsOnTheirStreamsAndConnects) {
    start();
    ASSERT_TRUE(hub->account());
    // The user name is the client ID, an "@" and the service domain set in makeHub().
    EXPECT_EQ(hub->account()->accountUsername(), state->fullClientID() + "@service.test");
    EXPECT_EQ(hub->world()->stream(), hub->multiplexor()->mainStream());
    EXPECT_EQ(hub->world()->stream()->account(), hub->account());
    EXPECT_EQ(hub->adWorld()->stream()->streamIndex(), -3);
    EXPECT_EQ(hub->tagWorld()->stream()->streamIndex(), -4);
    EXPECT_EQ(hub->supplementalWorld()->stream()->streamIndex(), -6);
    EXPECT_EQ(hub->tagWorld()->handler()->dirURL(), folder / "Tags");
    // The media engine gets the call handlers and the hub as its endpoint factory; the relay
    // authenticator goes to the Jingle handler and from it to the connection, whose login uses it.
    EXPECT_EQ(engineCalls, hub->world()->rtpCallHandler());
    EXPECT_EQ(engineJingle, jingle);
    EXPECT_EQ(engineFactory, hub);
    EXPECT_EQ(jingle->held, authenticator);
    EXPECT_NE(hub->multiplexor()->loginStanza().find("<initial-relay-params q=\"t\">"), std::string::npos);
    // Start-up as a whole opens one connection, not one for each world.
    ASSERT_EQ(transports.made.size(), 1u);
    EXPECT_EQ(transports.last().host, "127.0.0.1");
    // The first line logged shows the order of start-up: the ad world comes before the account is
    // loaded or created.
    EXPECT_EQ(log.front(), "ad world made on stream -3");

    // A second launch reads the saved account.
    const std::string username = hub->account()->accountUsername();
    hub.reset();
    // The second launch reads the file this queue writes, so the save has to be finished first.
    archive->saveQueue().sync([] {});
    start();
    EXPECT_EQ(hub->account()->accountUsername(), username);
    // An equal name alone would not tell a loaded account from a new one built on the same client
    // ID, so the log line is checked too.
    EXPECT_NE(std::find(log.begin(), log.end(), "account loaded: " + username), log.end());
}

TEST_F(ChatUniverseTest, TheConnectionWatchOnlyLogsWhenTheMainStreamIsNotReadyWithinFiveSeconds) {
    start();
    rt.advanceBy(5s);
    EXPECT_EQ(events(), (std::vector<std::string>{"multiplexor_connection_more_than_5_sec"}));
    // Still one transport: the watch reports the slow connection but does not open another.
    EXPECT_EQ(transports.made.size(), 1u);

    // A marker. The event of the first half is still in the list, so the second half is proved
    // silent by the marker remaining the last event.
    analytics.logEvent("restart", std::nullopt);
    hub.reset();
    start();
    rt.advanceBy(4s);
    // The stream becomes ready at 4 seconds, inside the 5 second limit. The 10 seconds that follow
    // pass the limit without an event.
    feedMain("<connection state=\"ready\" jid=\"me@service.test\"/>");
    rt.advanceBy(10s);
    EXPECT_EQ(events().back(), "restart");
}

// The counter starts at 6 and goes down by one with each refusal. Refusals 1 to 5 log in again,
// the sixth brings it to 0 and shows the dialog instead, and the seventh, at -1, logs in again
// without a second dialog.
TEST_F(ChatUniverseTest, FiveRefusedLoginsLogInAgainAndTheSixthAsksTheUserToLogInAgain) {
    start();
    std::size_t attempts = transports.made.size();
    for (int refusal = 1; refusal <= 7; ++refusal) {
        feedMain("<failure><not-authorized/></failure>");
        rt.runUntilIdle();
        // A new login needs a new transport, so growth of this list since the last refusal means
        // the hub restarted the connection.
        const bool restarted = transports.made.size() > attempts;
        attempts = transports.made.size();
        EXPECT_EQ(restarted, refusal != 6) << refusal;
        EXPECT_EQ(shell->dialogs.size(), refusal >= 6 ? 1u : 0u) << refusal;
    }
    EXPECT_EQ(shell->dialogs[0], "Login Failed: Your account is not authorized. Please log in again. [support]");
    std::vector<std::string> expected(5, "not_authorized");
    expected.push_back("not_authorized_exit");
    expected.push_back("not_authorized");
    EXPECT_EQ(events(), expected);

    ASSERT_TRUE(shell->lastCompletion);
    // Answering the dialog with false stops the connection and then asks the shell to exit, once.
    shell->lastCompletion(false);
    EXPECT_TRUE(hub->multiplexor()->stopped());
    EXPECT_EQ(shell->exits, 1);

    // Any other failure is the main stream's business, not a refused login.
    feedMain("<failure><conflict/></failure>");
    // Seven refusals took the counter from 6 to -1; the conflict failure leaves it there and logs
    // no event.
    EXPECT_EQ(hub->notAuthorizedCounter(), -1);
    EXPECT_EQ(events().size(), expected.size());
}

TEST_F(ChatUniverseTest, ServerMessagesAreShownUnlessTheyAreAboutPurchases) {
    start();
    // Three texts give one dialog: the empty one and the one that mentions a purchase are dropped.
    for (const char* text : {"", "Your purchase failed", "Maintenance at noon"}) {
        rt.center.post(CommKitMultiplexor::kServerMessageNotification, std::make_shared<platform::Value>(text));
    }
    // The payload is of another type than the observer expects; it must be passed over without a
    // dialog.
    rt.center.post(CommKitMultiplexor::kServerMessageNotification, std::make_shared<std::string>("not a value"));
    rt.runUntilIdle();
    EXPECT_EQ(shell->dialogs, (std::vector<std::string>{"Server Error: Maintenance at noon [support]"}));
}

// A stored push counts as fresh at 19 seconds and as stale at 21. The limit lies between the two,
// and the test does not pin down the exact edge.
TEST_F(ChatUniverseTest, ComingToTheForegroundConnectsToTheHostOfAFreshPushOrStartsAsUsual) {
    start();
    // Set to something other than 0 first, so that the 0 checked below shows the hub changed it on
    // coming to the foreground.
    hub->multiplexor()->setAppState(2);
    APNStoredPayload("edge7", absoluteTimeNow(rt.clock)).save(container->appUserDefaults());
    rt.advanceBy(19s);
    rt.center.post(ChatUniverse::kApplicationDidBecomeActiveNotification);
    rt.runUntilIdle();
    // The stored code "edge7" has no closing dot, so a dot and the service domain are appended.
    EXPECT_EQ(hub->multiplexor()->specificHostString(), "edge7.service.test");
    EXPECT_EQ(hub->multiplexor()->appState(), 0u);

    hub.reset();
    start();
    rt.advanceBy(2s);  // the record is 21 seconds old now
    rt.center.post(ChatUniverse::kApplicationDidBecomeActiveNotification);
    rt.runUntilIdle();
    EXPECT_EQ(hub->multiplexor()->specificHostString(), std::nullopt);
    // A stale push only loses its say over the host; the connection still runs as usual.
    EXPECT_FALSE(hub->multiplexor()->stopped());
}

TEST_F(ChatUniverseTest, ANewPushTokenLogsInAgainOnlyInTheForeground) {
    start();
    auto attempts = [&] { return transports.made.size(); };
    struct Case {
        const char* name;
        std::function<void()> change;
        bool restarts;
    };
    // The cases run in this order on one hub and build on each other: a "same token" case needs
    // the token set before it, and the background state set in the sixth case still holds in the
    // seventh.
    const Case cases[] = {
        {"a VoIP token", [&] { state->setPushToken("voip-1"); }, true},
        {"the same VoIP token", [&] { state->setPushToken("voip-1"); }, false},
        {"a keep-alive change", [&] { state->setKeepAliveInterval(120); }, false},
        {"a regular token",
         [&] { rt.center.post(ChatUniverse::kDidRegisterForRemoteNotification, std::make_shared<platform::Value>(Bytes{1, 2, 3})); },
         true},
        {"the same regular token",
         [&] { rt.center.post(ChatUniverse::kDidRegisterForRemoteNotification, std::make_shared<platform::Value>(Bytes{1, 2, 3})); },
         false},
        {"a VoIP token in the background",
         [&] {
             applicationState.setAppState(AppState::background);
             state->setPushToken("voip-2");
         },
         false},
        {"a regular token in the background",
         [&] { rt.center.post(ChatUniverse::kDidRegisterForRemoteNotification, std::make_shared<platform::Value>(Bytes{4})); },
         false},
    };
    for (const Case& c : cases) {
        const auto before = attempts();
        c.change();
        rt.runUntilIdle();
        EXPECT_EQ(attempts() > before, c.restarts) << c.name;
    }
    // Tokens that arrive in the background cause no login but are not lost: the connection already
    // holds "voip-2", and the state holds the last regular token in base64, here "BA==" for the
    // single byte 4. The keep-alive of 120 also reached the connection without a restart.
    EXPECT_EQ(hub->multiplexor()->pushToken(), "voip-2");
    EXPECT_EQ(hub->multiplexor()->keepAliveInterval(), 120u);
    EXPECT_EQ(state->regularPushToken(), platform::Crypto::base64Encode(Bytes{4}));
}

TEST_F(ChatUniverseTest, FindsOrMakesTheEndpointOfANumberOrAServiceId) {
    start();
    // A missing text is kept under the same key as an empty one and in the service table, not the
    // number table, so the look-up two checks below returns this same object.
    auto none = hub->findOrCreateEndpointForString(std::nullopt, nullptr, false);
    EXPECT_TRUE(std::dynamic_pointer_cast<XmppQvrnGuidEndpoint>(none));
    EXPECT_EQ(none->normalizedString(), "");
    EXPECT_EQ(hub->findExistingEndpointForString(""), none);

    auto person = hub->findOrCreateEndpointForString(kGuid, nullptr, false);
    auto asGroup = hub->findOrCreateGroupEndpointForString(kGuid, nullptr);
    EXPECT_EQ(asGroup, person);  // an existing endpoint is given, whatever is asked
    EXPECT_EQ(person->contactDisplayName(), "Vormelian");  // the temporary contact is gone with its only use

    // A second id is needed because the first already has a person's endpoint, and a request for a
    // group would just return that.
    const std::string group = "7C9E6679-7425-40DE-944B-E07FC1F90AE7";
    auto groupEndpoint = std::dynamic_pointer_cast<XmppQvrnGuidEndpoint>(hub->findOrCreateGroupEndpointForString(group, nullptr));
    ASSERT_TRUE(groupEndpoint);
    EXPECT_TRUE(groupEndpoint->isGroup());
    EXPECT_TRUE(std::dynamic_pointer_cast<XmppGroupContact>(groupEndpoint->contact()));
    // The group list and the registry must lead to one and the same endpoint object, not to two
    // for the same group.
    EXPECT_EQ(hub->groupChats()->groupContact(group)->endpoint(), groupEndpoint);

    auto number = hub->findOrCreateEndpointForString("(555) 000-1234");
    ASSERT_TRUE(number && number->isPhoneNumber());
    // The expected value comes from the registry's own formatter, so the test does not fix the
    // normalised form itself. Both spellings of the number reduce to that form and therefore share
    // one endpoint.
    EXPECT_EQ(number->normalizedString(), registry.formatter().normalizeNumber("5550001234"));
    EXPECT_EQ(hub->findOrCreateEndpointForString("555-000-1234"), number);
    // A pure look-up makes nothing: an unknown number gives null.
    EXPECT_EQ(hub->findExistingEndpointForString("+1 555 000 9999"), nullptr);
}

TEST_F(ChatUniverseTest, TheFirstProfileOfAnInstallOrUpgradeRecordsTheVersion) {
    struct Case {
        const char* name;
        std::optional<std::string> previous;
        int64_t deck;
        bool report;
        int64_t deckAfter;
    };
    const std::string version = CUtilAppInfo::appVersion();
    const Case cases[] = {
        {"fresh install", std::nullopt, 0, true, 2},
        {"upgrade", "0.9", 0, true, 2},
        {"new user's deck stays", "0.9", 1, true, 1},
        {"same version", version, 0, false, 0},
    };
    // The check is called directly on a hub that was never started. Each case begins with an empty
    // folder, so no version or deck is carried over from the one before.
    for (const Case& c : cases) {
        hub.reset();
        store.reset();
        std::filesystem::remove_all(folder);
        container = std::make_unique<AppGroupContainer>(folder);
        // Written before makeHub(), because the state reads the previous version and the deck as
        // it is built. For a fresh install the key is left out altogether.
        if (c.previous) container->appUserDefaults().setObject(platform::Value(*c.previous), "prv.vsr");
        container->appUserDefaults().setObject(platform::Value(c.deck), "OnboardingSpecialDeck");
        makeHub();
        EXPECT_EQ(hub->checkInstallOrUpgradeState(), c.report) << c.name;
        // A changed version turns deck 0 into 2 but leaves 1 alone; with the same version 0 stays
        // 0.
        EXPECT_EQ(state->onboardingSpecialDeck(), c.deckAfter) << c.name;
        EXPECT_EQ(state->previousVersion(), c.previous) << c.name;  // as loaded, for the report
        EXPECT_EQ(container->appUserDefaults().stringForKey("prv.vsr"), c.report ? version : c.previous) << c.name;
    }
}

TEST_F(ChatUniverseTest, TheLoginCarriesTheProfilesConsentAndTheAnalyticsInstance) {
    // Done before the start so that the SDK has an instance ID for the login to carry.
    analytics.configure();
    start();
    auto profile = ZRStanza::initWithName("sip-vCard");
    profile->addAttributeNamed("eea", std::string("true"));
    // The "&" is there on purpose: in the attribute text it must come out as "&amp;", or the login
    // would not be well-formed XML.
    profile->addAttributeNamed("gdpr-string", std::string("CO&x"));
    hub->account()->setVCardInfo(XmppVCardInfo::initWithStanza(profile));
    const std::string attributes = hub->loginAttributes();
    EXPECT_NE(attributes.find(" firebase-app-instance-id=\"" + *analytics.appInstanceID() + "\""), std::string::npos);
    EXPECT_NE(attributes.find(" eea=\"true\" gdpr-string=\"CO&amp;x\""), std::string::npos) << attributes;
    // No VoIP token has been set, and the element is still sent, with nothing in it.
    EXPECT_NE(hub->pushAttributes().find("<token-voip></token-voip>"), std::string::npos);
}

TEST_F(ChatUniverseTest, ResettingTheAccountMakesANewInstallIdAndAccount) {
    start();
    const std::string before = hub->account()->accountUsername();
    const std::string id = state->vormelianId();
    hub->resetAccount();
    EXPECT_NE(state->vormelianId(), id);
    // The client ID is read again after the reset, so this compares with the new install ID; the
    // next check shows that the name really changed.
    EXPECT_EQ(hub->account()->accountUsername(), state->fullClientID() + "@service.test");
    EXPECT_NE(hub->account()->accountUsername(), before);
    // The existing main stream must hold the new account object, or it would go on with the old
    // one.
    EXPECT_EQ(hub->world()->stream()->account(), hub->account());
}

TEST(ProxyHost, CompletesTheHostOfAPushWithTheServicesDomain) {
    struct Case { const char* code; std::optional<std::string> host; };
    // "edge7" gets the domain and "edge7.other.test." only loses its dot. With one bar the domain
    // goes before the suffix, but "a|b|c" has two and is taken whole as a host. An empty code
    // still gives ".service.test", while "." shrinks to nothing and is the one case without a
    // result.
    for (Case c : {Case{"edge7", "edge7.service.test"}, Case{"edge7.other.test.", "edge7.other.test"},
                   Case{"edge7|10.0.0.1", "edge7.service.test|10.0.0.1"}, Case{"a|b|c", "a|b|c.service.test"},
                   Case{"", ".service.test"}, Case{".", std::nullopt}}) {
        EXPECT_EQ(proxyHost(c.code, "service.test"), c.host) << c.code;
    }
}

}  // namespace
}  // namespace qv
