// The app's connection wiring against the local service, in one process over loopback TLS:
// time-outs and reconnect delays run on the virtual clock; the I/O is real and every wait on it
// is bounded.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "apps/quenvora/HeadlessApp.h"
#include "platform/ui/Application.h"
#include "contacts/NMContact.h"
#include "contacts/PrivateContactEntities.h"
#include "contacts/PrivateContactsDispatcher.h"
#include "foundation/CUtilAppInfo.h"
#include "media/ice/AppAuthenticator.h"
#include "media/ice/CallNetworkThread.h"
#include "media/ice/IceCandidate.h"
#include "media/ice/RTPJingleInfoStanzaHandler.h"
#include "platform/AtomicFile.h"
#include "platform/testing/RunLoopWait.h"
#include "platform/testing/TestCertificates.h"
#include "platform/testing/TestRuntime.h"
#include "session/XmppStreamIqHandler.h"
#include "platform/HttpSession.h"
#include "purchases/CallRate.h"
#include "purchases/PurchaseHelper.h"
#include "settings/Blacklist.h"
#include "tools/LocalBlockList.h"
#include "tools/LocalRoster.h"
#include "tools/LocalCallForwarding.h"
#include "tools/LocalVoicemailSettings.h"
#include "media/audio/WavHeader.h"
#include "platform/Crypto.h"
#include "session/VoicemailSettingsStanzaHandler.h"
#include "tools/LocalGroups.h"
#include "tools/LocalProfile.h"
#include "tools/LocalPurchases.h"
#include "tools/LocalRates.h"
#include "tools/LocalRelay.h"
#include "tools/LocalService.h"
#include "tools/testing/LocalServiceApp.h"
#include "tools/LocalSupplemental.h"
#include "tools/LocalTags.h"
#include "tools/testing/IceCallScenario.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using platform::testing::TestCertificates;
using Connection = LocalService::Connection;

// Runs the headless app against a local service in one process, both on the run loop of `rt`.
// SetUp starts the service before the app, because the app's options need the service's port, and
// a test then calls app->start() or logIn(). Two things move a test on: waitFor runs the loop
// until real I/O has brought about a condition, and rt.advanceBy or rt.clock.advanceTo moves
// virtual time for time-outs and reconnects. Results are read from both ends: the app's state and
// its lines in `log`, and the frames, logins and stanzas the service's connections recorded. The
// purchase fixture further down builds on this one; the rates test at the end stands alone.
class EndToEndTest : public ::testing::Test {
protected:
    // The user switches away and back: the application resigns active, then becomes active again.
    void comeToForeground() {
        application.setApplicationState(platform::ui::Application::State::Inactive);
        application.setApplicationState(platform::ui::Application::State::Active);
    }

    // googletest calls this once per test suite, and PurchasesEndToEndTest inherits it, so it runs
    // again for that suite. The certificates are then generated anew and the archive is replaced;
    // by that time each earlier TearDown has waited for the old archive's save queue.
    static void SetUpTestSuite() {
        certificates = TestCertificates::generate();
        archive = std::make_shared<XmppAccountArchive>();
    }
    static void TearDownTestSuite() { certificates.reset(); }

    // A failed assertion here makes googletest skip the test body but still run TearDown, which
    // therefore has to cope with an app or a service that was not made.
    void SetUp() override {
        ASSERT_TRUE(certificates);
        // The process id keeps test processes running at the same time apart, and the test's name
        // keeps the tests of one process apart.
        folder = std::filesystem::temp_directory_path() /
                 ("end-to-end-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // An earlier process with the same id may have been killed before its TearDown, and its
        // files would make a new install look like an old one.
        std::filesystem::remove_all(folder);
        service = startService();
        ASSERT_TRUE(service);
        makeApp(appOptions());
    }

    // Built anew on each call, so a test can change its copy before it hands it to makeApp, as the
    // address book test does.
    HeadlessApp::Options appOptions() const {
        return testing::localServiceOptions(service->port(), certificates->caFile(), folder);
    }
    // Replaces the app, and can be called again in a test that needs other options. The old app
    // goes first, so that two apps are not at work on the same folder and runtime. An assertion
    // that fails here leaves just this helper, so a test that calls it checks `app` before going
    // on.
    void makeApp(const HeadlessApp::Options& options) {
        app.reset();
        HeadlessApp::Parts parts{runtime, device, applicationState, analytics, crashLog};
        testing::useLocalServiceParts(parts, archive, timers, endpoints);
        // The lines go to the fixture's own vector and not to the app, so a test can still read
        // them after app.reset(). The callback has to be set before the parts are moved into
        // create.
        parts.log = [this](const std::string& line) { log.push_back(line); };
        auto made = HeadlessApp::create(std::move(parts), options);
        ASSERT_TRUE(made.app) << made.error;
        app = std::move(made.app);
    }
    // The order matters. Dropping the app may queue a last save on the archive; the empty job then
    // holds this thread until the queue has worked through what came before it. Removing the
    // folder earlier would let that save write into a folder that is going away.
    void TearDown() override {
        app.reset();
        archive->saveQueue().sync([] {});  // the last save is written before the folder goes
        services.clear();
        service.reset();
        std::filesystem::remove_all(folder);
    }

    // Port 0 lets the system pick a free port, which the caller reads back with port(). A fixed
    // port is for bringing a service back where the app already looks for it. A failed start gives
    // null, so callers assert on the result. The two standing replies serve the tests that need
    // one request answered and one left without an answer.
    std::unique_ptr<LocalService> startService(uint16_t port = 0) {
        auto made = LocalService::start(rt.loop.context(), certificates->certFile(), certificates->keyFile(), port);
        if (made) {
            made->setIqReply("query", {LocalService::IqReply::Kind::result, "<query xmlns=\"urn:x\"><n>1</n></query>"});
            made->setIqReply("slow", {LocalService::IqReply::Kind::silence, ""});
        }
        return made;
    }

    // Waiting leaves the virtual clock where it is, so no time-out or reconnect comes due through
    // the wait itself. The result is false when the bound on the real wait is reached first. Where
    // a caller ignores it, the check that follows decides.
    bool waitFor(const std::function<bool()>& done) { return platform::testing::runLoopUntil(rt.loop, done); }
    bool logged(const std::string& line) const { return std::find(log.begin(), log.end(), line) != log.end(); }
    // Every stream the hub made is ready on the `count`th connection.
    bool waitForAllStreams(LocalService& on, std::size_t count = 1) {
        // The login comes first because the hub's worlds are looked up through the app afterwards,
        // on each poll. All three of their streams have to be ready, not just the main one.
        return waitForLogin(on, count) && waitFor([&] {
                   auto hub = app->hub();
                   return hub->adWorld()->stream()->isReady() && hub->tagWorld()->stream()->isReady() &&
                          hub->supplementalWorld()->stream()->isReady();
               });
    }

    // Logged in on the `count`th connection to `on` and the main stream declared ready.
    bool waitForLogin(LocalService& on, std::size_t count = 1) {
        // Both ends have to agree: the service has authorized the login and the app has been told
        // that its stream is ready. The count is compared for equality, so one connection too many
        // fails the wait as surely as one too few. It is also tested first, so connection() is not
        // asked while there is none.
        return waitFor([&] {
            return on.connections().size() == count && on.connection()->isAuthorized() &&
                   mainStream()->isReady();
        });
    }

    // Looked up through the app on each call, so this and mainStream() must not be used after
    // app.reset().
    const std::shared_ptr<CommKitMultiplexor>& multiplexor() const { return app->hub()->multiplexor(); }
    const std::shared_ptr<CommKitMainStream>& mainStream() const { return multiplexor()->mainStream(); }

    void logIn() {
        app->start();
        ASSERT_TRUE(waitForLogin(*service));
    }

    // Sends an IQ request on the main stream; the outcome lands in `outcome`.
    void request(const std::string& body, std::string& outcome) {
        // `outcome` stays empty while the request is open, and then reads "result " with the
        // child's name, "error" for an error stanza, or "timed out" when the failure comes without
        // a stanza. It is captured by reference and has to outlive the request, so the tests see
        // each request end before they return.
        mainStream()->iqHandler()->writeIqWithTypeBody(
            "get", body, [&outcome](const std::shared_ptr<ZRStanza>& child) { outcome = "result " + (child ? child->name() : ""); },
            [&outcome](const std::shared_ptr<ZRStanza>& error) { outcome = error ? "error" : "timed out"; });
    }

    // How many IQ requests with the child `name` the service received, over all connections.
    std::size_t requestsNamed(const LocalService& on, const std::string& name) const {
        // Adding up all connections is what shows a repeat: a request sent again after a reconnect
        // counts 2 here, while each connection alone would show 1. Just the first child of an iq
        // is compared, and an iq without children is passed over.
        std::size_t count = 0;
        for (const auto& connection : on.connections()) {
            for (const auto& stanza : connection->stanzas()) {
                auto child = stanza.element->firstChild();
                if (stanza.element->name() == "iq" && child && child->name() == name) ++count;
            }
        }
        return count;
    }

    static inline std::unique_ptr<TestCertificates> certificates;
    // Kept for the whole run: an account's last save may end on the archive's own queue, which
    // must not be the one to release the archive.
    static inline std::shared_ptr<XmppAccountArchive> archive;

    // Declared first because the runtime, the timers and the app's other parts are built on its
    // loop and clock. Members are destroyed in reverse order, so it also outlives them.
    platform::testing::TestRuntime rt;
    platform::FixedRandom unit{1.0};  // no jitter: every reconnect delay at its upper bound
    platform::Runtime runtime{rt.loop, rt.clock, rt.center, unit};
    CUtilDeviceProfile device{DeviceInfo{}, rt.clock};
    ApplicationState applicationState;
    // Moves the app between the foreground and the background.
    platform::ui::Application application{runtime};
    platform::AnalyticsSdk analytics;
    platform::CrashReportLog crashLog{std::filesystem::temp_directory_path() /
                                      ("end-to-end-crash-" + std::to_string(::getpid()) + ".log")};
    NamedTimers timers{runtime};
    EndpointRegistry endpoints;
    std::filesystem::path folder;
    std::unique_ptr<LocalService> service;
    std::vector<std::unique_ptr<LocalService>> services;
    // Declared after the parts it is made from, so it would go before them even without the reset
    // in TearDown.
    std::unique_ptr<HeadlessApp> app;
    std::vector<std::string> log;
};

// Checks one login from both ends, then keeps the link idle for ten virtual minutes to see that
// the keep-alive alone holds it up.
TEST_F(EndToEndTest, LogsInWithAVerifiedLoginAndTheServiceDeclaresTheMainStreamReady) {
    logIn();
    auto connection = service->connection();
    const auto& first = connection->received().at(0).header;
    EXPECT_EQ(first.callType, -11);
    EXPECT_EQ(first.invocationId, 0u);
    const auto& login = *connection->login();
    // A new account: the install's client id at the service's domain.
    EXPECT_EQ(login.username, app->state().fullClientID() + "@service.test");
    EXPECT_EQ(login.username, app->hub()->account()->accountUsername());
    EXPECT_EQ(login.mainStreamIndex, 0);
    EXPECT_TRUE(login.initial);
    EXPECT_EQ(*login.attribute("state"), "active");
    EXPECT_EQ(*login.attribute("keep-alive"), "300");
    EXPECT_EQ(login.redirectsCount(), 0u);
    EXPECT_EQ(mainStream()->jid()->raw(), login.username);
    EXPECT_TRUE(multiplexor()->connected());
    EXPECT_NE(std::find(log.begin(), log.end(), "main stream ready as " + login.username), log.end());

    // The link stays up through keep-alive pings after each 300 seconds of write silence, which
    // the service acknowledges: without the acknowledgements it would be dropped at 420 seconds.
    auto pings = [&] {
        // Counted afresh on each call, because the list of received frames grows while the loop
        // runs.
        return std::count_if(connection->received().begin(), connection->received().end(),
                             [](const Connection::Frame& frame) { return frame.header.callType == 0; });
    };
    // Goes minute by minute, so that real I/O can catch up with the virtual clock where a ping is
    // due. At minute 5 one ping is expected, at minute 10 two. Waiting until the last read equals
    // the current virtual time shows that the acknowledgement came in before the clock moves on;
    // otherwise it would be stamped with a later time, or still be missing when silence is
    // measured.
    for (int minute = 1; minute <= 10; ++minute) {
        rt.advanceBy(60s);
        if (minute % 5 == 0) {
            ASSERT_TRUE(waitFor([&] {
                return pings() == minute / 5 && multiplexor()->socketClient()->lastRead() == rt.clock.now();
            })) << minute;
        }
    }
    EXPECT_TRUE(multiplexor()->connected());
    EXPECT_EQ(service->connections().size(), 1u);
}

TEST_F(EndToEndTest, AnIqRequestIsAnsweredOrTimesOut) {
    logIn();
    std::string answered;
    std::string unanswered;
    request("<query xmlns=\"urn:x\"/>", answered);
    request("<slow/>", unanswered);
    // Both requests have left the app before the clock moves: one has come back and the other has
    // been seen by the service.
    ASSERT_TRUE(waitFor([&] { return !answered.empty() && requestsNamed(*service, "slow") == 1; }));
    EXPECT_EQ(answered, "result query");

    // At 99 seconds the request is still too young for any sweep to fail it.
    rt.advanceBy(99s);
    EXPECT_EQ(unanswered, "");
    // That makes 150 seconds in all. With a sweep every 50 seconds, one falls somewhere between
    // the ages of 100 and 150, however the sweeps are timed against the request.
    rt.advanceBy(51s);  // the sweep fails requests 100 seconds old, every 50 seconds
    EXPECT_EQ(unanswered, "timed out");
}

TEST_F(EndToEndTest, ARedirectWithPortAndKeyMovesTheConnectionToTheOtherService) {
    auto other = startService();
    ASSERT_TRUE(other);
    logIn();
    service->connection()->redirect("127.0.0.1/k-42:" + std::to_string(other->port()));
    ASSERT_TRUE(waitForLogin(*other));
    const auto& login = *other->connection()->login();
    EXPECT_EQ(login.key(), "k-42");
    // The first login reported 0 redirects. The old service keeps its single closed connection, so
    // the app did not go back to it on the way.
    EXPECT_EQ(login.redirectsCount(), 1u);
    EXPECT_EQ(service->connections().size(), 1u);
    EXPECT_FALSE(service->connection()->isOpen());
}

TEST_F(EndToEndTest, APushedConfigurationModuleIsAppliedAndReportedInTheNextLogin) {
    logIn();
    // Kept for the failure message alone, to tell a push that was not applied from one that set
    // another value.
    const auto before = app->serverSettings().groupChatUserLimit();
    service->connection()->pushConfiguration("misc", "v13", "max.chat.recipients=25\n");
    ASSERT_TRUE(waitFor([&] { return app->serverSettings().groupChatUserLimit() == 25; })) << before;
    EXPECT_EQ(app->serverSettings().moduleTags().at("misc"), "v13");

    // The stored tag shows up at the service with a login, so the connection is cut to bring about
    // the next one.
    service->connection()->drop();
    ASSERT_TRUE(waitFor([&] { return !multiplexor()->connected(); }));
    // The first reconnect delay is 1^1.5 / 5 = 0.2 seconds, exact because the fixture's random
    // source is fixed at 1.0.
    rt.advanceBy(200ms);
    ASSERT_TRUE(waitForLogin(*service, 2));
    EXPECT_EQ(service->connection()->login()->moduleTags,
              (std::vector<std::pair<std::string, std::string>>{{"misc", "v13"}}));
}

// First each kind of fault on a live connection, then a service that is gone altogether. Every
// case has to end in a new login with the attempt counter back at 0, so that the next one again
// starts from the shortest delay.
TEST_F(EndToEndTest, ReconnectsAfterEachKindOfMisbehaviourAndWaitsLongerWhileTheServiceIsAway) {
    logIn();
    struct Case {
        const char* name;
        std::function<void(Connection&)> misbehave;
        bool silent;     // found out only by the keep-alive, on the virtual clock
        bool sendsBytes;  // the app reads something before the silence
    };
    const Case cases[] = {
        {"drops the connection", [](Connection& c) { c.drop(); }, false, false},
        {"sends a malformed header", [](Connection& c) { c.sendMalformedHeader(); }, false, true},
        {"sends a partial frame", [](Connection& c) { c.sendPartialFrame(2, bytesOf("<message/>"), 20); }, true, true},
        {"stalls", [](Connection& c) { c.stall(); }, true, false},
    };
    std::size_t connections = 1;
    auto loginAt = rt.clock.now();
    for (const Case& c : cases) {
        // Moves the clock off the moment of the login. Without this the last read would already
        // equal the current time, and the wait below would be over before the new bytes had
        // arrived.
        rt.advanceBy(1s);
        c.misbehave(*service->connection());
        // The connection may also be gone by now, since a malformed header ends it as soon as it
        // is read. Either outcome ends the wait, and the assertion after the branches decides.
        if (c.sendsBytes) {
            // The silence is timed from the last bytes read.
            waitFor([&] { return !multiplexor()->connected() ||
                                 multiplexor()->socketClient()->lastRead() == rt.clock.now(); });
        }
        if (c.silent) {
            // Pings go unanswered; read silence beyond keep-alive plus 60 seconds ends the
            // connection at a 60-second tick of the keep-alive.
            // Ticks are counted from the login, so the check lands on one exactly.
            for (int tick = 1; tick <= 8 && multiplexor()->connected(); ++tick) {
                rt.clock.advanceTo(loginAt + tick * std::chrono::seconds(60));
            }
        } else {
            waitFor([&] { return !multiplexor()->connected(); });
        }
        ASSERT_FALSE(multiplexor()->connected()) << c.name;
        EXPECT_EQ(multiplexor()->reconnectAttempt(), 1u) << c.name;
        // Brackets the delay: nothing new at 199 milliseconds, a login once 200 have passed.
        rt.advanceBy(199ms);
        EXPECT_EQ(service->connections().size(), connections) << c.name;
        rt.advanceBy(1ms);  // the first delay: 1^1.5 / 5 seconds
        ASSERT_TRUE(waitForLogin(*service, ++connections)) << c.name;
        EXPECT_EQ(multiplexor()->reconnectAttempt(), 0u) << c.name;
        // The new connection's ticks count from its own login, so the next silent case needs a new
        // starting point.
        loginAt = rt.clock.now();
    }

    // With the service gone, each failed attempt waits longer: n^1.5 / 5 seconds.
    const uint16_t port = service->port();
    service.reset();
    ASSERT_TRUE(waitFor([&] { return !multiplexor()->connected(); }));
    // Losing the connection and scheduling the retry are two steps. The due times below are right
    // once the first retry is on the clock.
    ASSERT_TRUE(waitFor([&] { return multiplexor()->reconnectAttempt() == 1; }));
    // The failure is taken in while the virtual clock stands still, so each delay counts from
    // the moment the previous attempt was due.
    auto delayOf = [](uint64_t n) { return platform::seconds(std::pow(static_cast<double>(n), 1.5) / 5); };
    auto due = rt.clock.now() + delayOf(1);
    // Each round stops a millisecond before the attempt is due and finds the counter unchanged,
    // then moves to the due time and waits for the real connection to be refused, which raises the
    // counter by one. The next delay is added to the due time, so after three rounds `due` is
    // about 3.4 seconds past the start and belongs to the fourth attempt.
    for (uint64_t attempt = 1; attempt <= 3; ++attempt) {
        rt.clock.advanceTo(due - 1ms);
        EXPECT_EQ(multiplexor()->reconnectAttempt(), attempt) << "not yet: " << attempt;
        rt.clock.advanceTo(due);
        ASSERT_TRUE(waitFor([&] { return multiplexor()->reconnectAttempt() == attempt + 1; })) << attempt;
        due += delayOf(attempt + 1);
    }
    // Started before the clock reaches the fourth attempt, so that attempt finds it. This is a new
    // LocalService with its own list of connections, which is why the login below is again the
    // first.
    service = startService(port);
    ASSERT_TRUE(service);
    rt.clock.advanceTo(due);  // the fourth delay: 1.6 seconds
    ASSERT_TRUE(waitForLogin(*service));
    EXPECT_EQ(multiplexor()->reconnectAttempt(), 0u);
}

TEST_F(EndToEndTest, NoRequestIsLostOrSentTwiceAcrossAReconnect) {
    service->setIqReply("a", {LocalService::IqReply::Kind::result, "<a/>"});
    service->setIqReply("b", {LocalService::IqReply::Kind::result, "<b/>"});
    service->setIqReply("c", {LocalService::IqReply::Kind::silence, ""});
    logIn();
    std::string a, b, c;
    request("<a/>", a);
    request("<c/>", c);
    // "c" has to have reached the service before the connection is cut. Still unsent, it could go
    // out on the second connection instead, and the case of a request lost on the way would not be
    // tested.
    ASSERT_TRUE(waitFor([&] { return a == "result a" && requestsNamed(*service, "c") == 1; }));

    // The connection goes with "c" unanswered; "b" is written while there is none.
    service->connection()->drop();
    ASSERT_TRUE(waitFor([&] { return !multiplexor()->connected(); }));
    // Written with no connection up, so it has to be kept and go out once the next login is
    // through, without the caller doing anything.
    request("<b/>", b);
    rt.advanceBy(200ms);
    ASSERT_TRUE(waitForLogin(*service, 2));
    ASSERT_TRUE(waitFor([&] { return b == "result b"; }));

    // The counts cover both connections, so 1 means neither lost nor repeated.
    EXPECT_EQ(requestsNamed(*service, "a"), 1u);
    EXPECT_EQ(requestsNamed(*service, "b"), 1u);
    EXPECT_EQ(requestsNamed(*service, "c"), 1u);  // not sent again; it ends by its time-out
    EXPECT_EQ(c, "");
    // More than the 100 seconds a request may wait, plus a full 50-second sweep, so the request
    // from before the drop has ended by now.
    rt.advanceBy(150s);
    EXPECT_EQ(c, "timed out");
}

// Destroys the app while its start is still at work, then runs what is left. The late answer has
// to notice that the app is gone and end in one log line; TearDown later meets an app that is
// already null.
TEST_F(EndToEndTest, AnAppGoneRightAfterItsStartIsNotReachedByTheAnswersStillOnTheirWay) {
    app->start();
    app.reset();  // the conversation rows' build is still on the store's background queue
    rt.runUntilIdle();
    EXPECT_EQ(std::count(log.begin(), log.end(), "conversation rows not built"), 1);
}

TEST_F(EndToEndTest, AServerMessageIsToldAndAStopEndsTheConnectionForGood) {
    logIn();
    service->connection()->sendServerMessage("maintenance at noon");
    ASSERT_TRUE(waitFor([&] {
        return std::find(log.begin(), log.end(), "server message: maintenance at noon") != log.end();
    }));
    // A stop differs from a drop: the multiplexor counts as stopped and schedules nothing. The 300
    // seconds that follow are far beyond the 0.2 seconds after which a dropped connection would be
    // back.
    service->connection()->sendStop();
    ASSERT_TRUE(waitFor([&] { return !multiplexor()->connected(); }));
    EXPECT_TRUE(multiplexor()->stopped());
    rt.advanceBy(300s);
    EXPECT_EQ(service->connections().size(), 1u);
}

TEST_F(EndToEndTest, StartUpBringsUpEveryWorldAndReportsTheInstallOnceTheProfileCame) {
    auto profile = std::make_shared<LocalProfile>();
    auto supplemental = std::make_shared<LocalSupplemental>();
    // Features are added before the app starts, so they are in place when the first login arrives.
    // The test keeps its own pointers to read what they recorded.
    service->addFeature(profile);
    service->addFeature(supplemental);
    app->start();
    ASSERT_TRUE(waitForAllStreams(*service));
    const auto& login = *service->connection()->login();
    // The three streams are those of the supplemental world (-6), the tag world (-4) and the ad
    // world (-3), as the log lines checked below name them.
    EXPECT_EQ(login.elementalStreams, (std::vector<int8_t>{-6, -4, -3}));
    // The analytics adapter was started before the hub: the login names the SDK's instance.
    ASSERT_TRUE(analytics.appInstanceID());
    EXPECT_EQ(*login.attribute("firebase-app-instance-id"), *analytics.appInstanceID());
    EXPECT_EQ(analytics.appInstanceID()->size(), 32u);

    ASSERT_TRUE(waitFor([&] { return supplemental->installReports.size() == 1; }));
    const auto& report = *supplemental->installReports[0];
    EXPECT_EQ(report.namespaceUri(), "https://www.vormelian.com/sip-msg");
    EXPECT_EQ(*report.attributes().find("version"), CUtilAppInfo::appVersion());
    // A new install has no earlier version, so the attribute has to be absent and not merely
    // empty.
    EXPECT_EQ(report.attributes().find("previous-version"), nullptr);
    ASSERT_TRUE(app->hub()->account()->vCardInfo());
    EXPECT_EQ(app->hub()->account()->vCardInfo()->phoneNumber(), "+15550001234");
    for (const char* line : {"ad world made on stream -3", "supplemental world made on stream -6",
                             "tag world made on stream -4", "ad world's stream -3 ready", "tag world's stream -4 ready",
                             "supplemental world's stream -6 ready", "profile received"}) {
        EXPECT_TRUE(logged(line)) << line;
    }

    // The next login says the account has its profile; the report is not sent again.
    service->connection()->drop();
    rt.advanceBy(200ms);
    ASSERT_TRUE(waitForAllStreams(*service, 2));
    EXPECT_FALSE(service->connection()->login()->initial);
    rt.advanceBy(1s);
    // The report waits for the profile, so the second profile is what could set off another one.
    // The number of reports is read after that profile has gone out.
    waitFor([&] { return profile->pushes == 2; });
    EXPECT_EQ(supplemental->installReports.size(), 1u);
}

// Runs groups, tags and the block list over one session, each with its service-side feature
// scripted beforehand.
TEST_F(EndToEndTest, TheFeatureHandlersTalkToTheServicesFeatures) {
    const std::string group = "7C9E6679-7425-40DE-944B-E07FC1F90AE7";
    const std::string asked = "3F2504E0-4F89-11D3-9A0C-0305E82C3301";
    LocalGroups::Script groupScript;
    groupScript.groups[group] = {{"0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0", true, "qvrn", "1", true}};
    groupScript.groups[asked] = {{"+15550002345", false, "external", std::nullopt, false}};
    groupScript.pushGroupsAtLogin = true;
    auto groups = std::make_shared<LocalGroups>(groupScript);
    LocalTags::Script tagScript;
    // The value holds characters that XML reserves, so it comes back unchanged only if both
    // directions escape and unescape it.
    tagScript.setAtLogin = {{"greeting", "a < b & c"}};
    auto tags = std::make_shared<LocalTags>(tagScript);
    auto blockList = std::make_shared<LocalBlockList>();
    service->addFeature(groups);
    service->addFeature(tags);
    service->addFeature(blockList);
    std::vector<std::string> membersStored;
    // Records one entry for each group whose members were stored, so two pushed groups give two
    // entries.
    auto token = rt.center.addObserver(PYXGroupInfoStanzaHandler::kXmppGroupContactMembersUpdatedNotification, nullptr,
                                       [&](const platform::Notification& note) {
                                           membersStored.push_back(note.objectAs<ZREndpointProtocol>()->normalizedString());
                                       });
    app->start();
    ASSERT_TRUE(waitForAllStreams(*service));

    // Pushed members (both groups, at login), tags set and read back from real files.
    ASSERT_TRUE(waitFor([&] { return membersStored.size() == 2 && tags->results.size() == 1; }));
    EXPECT_EQ(tags->results[0].found, "true");
    EXPECT_EQ(tags->results[0].value, "a < b & c");
    EXPECT_TRUE(std::filesystem::exists(folder / "Tags" / "greeting"));

    // A list pushed by a peer through the service is not taken.
    groups->pushGroupOperations(*service->connection(), {group}, "intruder@service.test");
    // A group the app meets for the first time has its members asked for.
    app->hub()->groupChats()->makeGroupContactQueryingMembers("00000000-0000-0000-0000-0000000000AB");
    ASSERT_TRUE(waitFor([&] { return groups->queriedGroups.size() == 1; }));
    // Still the two from the login: the peer's push has added nothing.
    EXPECT_EQ(membersStored.size(), 2u);

    // The block list changes only through the service.
    auto handler = app->hub()->world()->blacklistHandler();
    std::vector<std::string> outcomes;
    // The three calls go out without waiting for one another, and their outcomes have to come back
    // in the order of the calls. Adding two entries and removing the group leaves the phone number
    // alone, in the fetched list as in the service's own.
    handler->addToBlacklist({"+15550009999", asked}, [&](bool ok) { outcomes.push_back(ok ? "added" : "failed"); });
    handler->removeFromBlacklist({asked}, [&](bool ok) { outcomes.push_back(ok ? "removed" : "failed"); });
    std::set<std::string> fetched;
    handler->fetchBlacklist([&](std::set<std::string> entries, bool ok) {
        fetched = std::move(entries);
        outcomes.push_back(ok ? "fetched" : "failed");
    });
    ASSERT_TRUE(waitFor([&] { return outcomes.size() == 3; }));
    EXPECT_EQ(outcomes, (std::vector<std::string>{"added", "removed", "fetched"}));
    EXPECT_EQ(fetched, (std::set<std::string>{"+15550009999"}));
    EXPECT_EQ(blockList->script.entries, fetched);
}

TEST_F(EndToEndTest, StaysConnectedThroughRefusedLoginsForegroundAndNewTokens) {
    app->start();
    ASSERT_TRUE(waitForAllStreams(*service));
    service->connection()->sendFailure("not-authorized");
    // The clock is not moved here, so the second login comes at once and not by way of the
    // 0.2-second reconnect delay.
    ASSERT_TRUE(waitForAllStreams(*service, 2));
    EXPECT_TRUE(logged("the service refused the login (not authorized); logging in again"));
    EXPECT_TRUE(logged("disconnected to log in again"));
    EXPECT_EQ(analytics.events().back().name, "not_authorized");

    // Coming back to the foreground with a working connection must not open a third one, not even
    // a virtual second later.
    comeToForeground();
    rt.advanceBy(1s);
    EXPECT_EQ(service->connections().size(), 2u);
    EXPECT_TRUE(multiplexor()->connected());

    // Each token logs in again at once; the login that stays carries both.
    app->receivedPushTokens("voip-token-1", Bytes{0xFB, 0xFF});
    // Waits for the content of a login and not for a number of connections, since the first token
    // may or may not get a login of its own. The checks for authorization come first, so the login
    // document is read only once there is one.
    ASSERT_TRUE(waitFor([&] {
        auto connection = service->connection();
        const auto& document = connection->loginDocument();
        return connection->isAuthorized() && mainStream()->isReady() && multiplexor()->connected() &&
               document->find("<token>+/8=</token>") != std::string::npos &&
               document->find("<token-voip>voip-token-1</token-voip>") != std::string::npos;
    }));
}

TEST_F(EndToEndTest, TheLoginCarriesTheRelayParametersAndTheGeographyTheServiceHandedOut) {
    logIn();
    const std::string& first = *service->connection()->loginDocument();
    // The closing login tag is part of the text searched for, which pins the parameters as the
    // last child of the login.
    EXPECT_NE(first.find("<initial-relay-params q=\"h\" pe=\"true\"></initial-relay-params></login>"), std::string::npos)
        << first;
    EXPECT_EQ(service->connection()->login()->attribute("geo"), nullptr);

    const std::string geography = "US|NY|10001|40.750000x-73.990000";
    service->connection()->invoke(-101, bytesOf(geography));
    // The app has to have stored the geography before the connection is cut, or the next login
    // might still go out without it.
    ASSERT_TRUE(waitFor([&] { return app->relayGeography().geo() == geography; }));
    service->connection()->drop();
    ASSERT_TRUE(waitFor([&] { return !multiplexor()->connected(); }));
    rt.advanceBy(200ms);
    ASSERT_TRUE(waitForLogin(*service, 2));
    // Has to stop the test when the attribute is missing, since the next line dereferences it.
    ASSERT_NE(service->connection()->login()->attribute("geo"), nullptr);
    EXPECT_EQ(*service->connection()->login()->attribute("geo"), geography);
}

TEST_F(EndToEndTest, EachEndsRelayQueryOnTheSessionLeadsToAWorkingRelayPath) {
    // The relay plays on a thread of its own; the service hands out its place and credentials.
    CallNetworkThread relayThread("relay");
    std::unique_ptr<LocalRelay> relay;
    // The relay lives on its own thread's loop, so it is made, read and destroyed there through
    // sync; touching it from the test's thread would race with its I/O. Port 0 again lets the
    // system choose, and the port is put into the service's reply below.
    relayThread.sync([&] {
        relay = LocalRelay::start(relayThread.loop().context(), *SocketAddress::addressWithIp("127.0.0.1", 0));
        relay->addCredentials("issued-user", "issued=secret==");
    });
    ASSERT_TRUE(relay);
    // The reply is a list of key=value lines. The password itself contains equals signs, so a line
    // has to be split at its first one; the check for issued=secret== further down fails
    // otherwise.
    service->setIqReply("query", {LocalService::IqReply::Kind::result,
                                  "<query xmlns=\"https://www.vormelian.com/app/relay\">username=issued-user\n"
                                  "password=issued=secret==\nrelay.ip=127.0.0.1\nrelay.udp_port=" +
                                      std::to_string(relay->address().port()) + "\nunsubscribe=true\nquality=5\n</query>"});
    logIn();
    auto handler = RTPJingleInfoStanzaHandler::initWithStream(mainStream(), {runtime, app->relayGeography()});
    handler->setAuthenticator(std::make_shared<AppAuthenticator>(AppAuthenticator::factsOf(
        app->state(), device, app->relayGeography(), "service.test")));
    // One configuration for each end of the call. Each asks the service for itself, hence the two
    // queries counted below.
    auto configA = handler->relayConfigForRemoteParty(XmppJid("15550002222@service.test"), false);
    auto configB = handler->relayConfigForRemoteParty(XmppJid("15550001234@service.test"), true);
    // Offers the loopback address alone, whatever address is asked about, so the outcome does not
    // depend on the machine's network interfaces.
    auto loopbackOnly = [](const std::optional<SocketAddress>&) {
        return std::optional(std::vector<LocalAddress>{LocalAddress(*SocketAddress::addressWithIp("127.0.0.1", 0), "lo")});
    };
    for (const auto& config : {configA, configB}) config->forcedIface = SocketAddress::ipv4address();

    // The last argument lets the main loop run while the scenario waits. The answers to the relay
    // queries arrive on the session there, and without it the configurations would stay without a
    // relay.
    auto outcome = testing::IceCallScenario::run({std::nullopt, [configA] { return configA; }, loopbackOnly, true},
                                                 {std::nullopt, [configB] { return configB; }, loopbackOnly, false}, 10s,
                                                 5, [this] { rt.loop.runPending(); });
    ASSERT_TRUE(outcome.connected) << outcome.failure;
    // Relay candidates at both ends show that the connected pair goes through the relay; on one
    // machine a direct path would have been possible too.
    EXPECT_EQ(outcome.localTypeA, IceCandidate::kTypeRelay);
    EXPECT_EQ(outcome.localTypeB, IceCandidate::kTypeRelay);
    EXPECT_EQ(requestsNamed(*service, "query"), 2u);
    ASSERT_TRUE(configA->relay);
    EXPECT_EQ(configA->relay->password(), "issued=secret==");
    EXPECT_FLOAT_EQ(configA->encodingQuality.speexQuality, 5.0F);
    // A release is a datagram the closing end sends without waiting: give it time to arrive.
    LocalRelay::Counters counters;
    // The counters are copied on the relay's thread at each poll. The wait ends at two or more
    // releases, and the exact comparison afterwards catches a surplus.
    waitFor([&] {
        relayThread.sync([&] { counters = relay->counters(); });
        return counters.releases >= 2;
    });
    EXPECT_EQ(counters.allocations, 2u);
    EXPECT_EQ(counters.releases, 2u);
    // Destroyed on its own thread while that thread still runs. Left to the end of the test, it
    // would be destroyed on this one.
    relayThread.sync([&] { relay.reset(); });
}

// The purchase coordinator on the app's session, against the service's purchase namespace.
class PurchasesEndToEndTest : public EndToEndTest {
protected:
    // The base comes first, since it makes the folder's path and the service used here. The
    // product ids are the same in the service's price list and in the store's, and the opening
    // balance of 1.5 is the starting point for the sum in the purchase test.
    void SetUp() override {
        EndToEndTest::SetUp();
        store = std::make_unique<platform::AppStore>(folder / "receipt");
        LocalPurchases::Script script;
        script.priceList = {{"com.app.credits.5", "5 Credits", "4.99", "credits", 1, true},
                            {"com.app.plus.monthly", "Plus", "9.99", "calls-plus", 1, true}};
        script.creditsPerProduct = {{"com.app.credits.5", 5}};
        script.balance = 1.5;
        purchases = std::make_shared<LocalPurchases>(script);
        service->addFeature(purchases);
        store->setProducts({{"com.app.credits.5", "5 Credits", 4.99, "en_US"},
                           {"com.app.plus.monthly", "Plus", 9.99, "en_US"}});
    }

    // The purchase handler is passed as a function, so it is looked up in the hub's current world
    // when it is needed. The store and the operation queue are passed by dereferencing, so both
    // have to exist before this call.
    void makeHelper() {
        helper = PurchaseHelper::make(PurchaseHelper::Parts{
            runtime, *store, {}, [this] { return app->hub()->world()->purchaseHandler(); }, *operations,
            [] { return true; }});
    }

    // Loads the price list and lets the store answer.
    void loadProducts() {
        std::optional<IAPPurchaseResult> loaded;
        helper->loadAvailableProductsWithCompletion(
            [&](IAPPurchaseResult result, std::optional<std::string>, std::optional<std::string>) { loaded = result; });
        // The store is told to answer at every poll, because its product request may come only
        // after the service has sent the price list. A single call up front could find nothing to
        // answer.
        ASSERT_TRUE(waitFor([&] {
            store->answerProductRequests();
            return loaded.has_value();
        }));
        ASSERT_EQ(*loaded, IAPPurchaseResult::succeeded);
    }

    std::unique_ptr<platform::AppStore> store;
    std::shared_ptr<platform::OperationQueue> operations = platform::OperationQueue::make(rt.loop, "e2e.operations");
    std::shared_ptr<LocalPurchases> purchases;
    // Declared last and so destroyed first, ahead of the store and the queue it was given.
    std::shared_ptr<PurchaseHelper> helper;
};

TEST_F(PurchasesEndToEndTest, BuyingCreditsRaisesTheBalanceTheServicePushesBack) {
    logIn();
    makeHelper();
    loadProducts();
    std::vector<std::string> balances;
    auto token = rt.center.addObserver(PYXPurchaseStanzaHandler::kNewBalanceNotification, nullptr,
                                       [&](const platform::Notification& note) {
                                           auto coded = note.userInfo.asMap()->at(PYXPurchaseStanzaHandler::kNewBalanceKey);
                                           balances.push_back(CreditsBalance::fromArchive(coded, {}).balance().value_or(""));
                                       });
    std::vector<std::string> outcomes;
    helper->purchaseItem(*helper->availableItemForProductID("com.app.credits.5"),
                         [&](IAPPurchaseResult result, std::optional<std::string> error, std::optional<std::string>) {
                             // Joins the result's number and the error text, so "0" means result 0
                             // with no error.
                             outcomes.push_back(std::to_string(static_cast<int>(result)) + error.value_or(""));
                         });
    ASSERT_EQ(store->addedPayments().size(), 1U);
    // The test plays the store's part and marks the payment as bought, which starts the
    // confirmation with the service.
    store->update(store->transactions().back().transactionIdentifier, platform::StoreTransactionState::purchased);
    // The outcome and the pushed balance arrive separately, so both are awaited. The balance goes
    // from 1.5 by 5 credits to 6.50, and the empty transaction list shows that the purchase was
    // finished at the store.
    ASSERT_TRUE(waitFor([&] { return !outcomes.empty() && !balances.empty(); }));
    EXPECT_EQ(outcomes, std::vector<std::string>{"0"});
    EXPECT_EQ(balances.back(), "6.50");
    EXPECT_TRUE(store->transactions().empty());

    // A transaction the receipt does not list is refused.
    platform::StoreTransaction forged{"forged-1", "com.app.credits.5", platform::StoreTransactionState::purchased,
                                      std::nullopt};
    helper->paymentQueueUpdatedTransactions({forged});
    // Waits for a second balance notification, so the comparison sees the state after the service
    // has dealt with the transaction and not the one from before.
    ASSERT_TRUE(waitFor([&] { return purchases->requests >= 3 && balances.size() >= 2; }));
    EXPECT_EQ(balances.back(), "6.50");
}

TEST_F(PurchasesEndToEndTest, ARestoreFindsAnEarlierSubscription) {
    // Bought on this device before, under another account.
    platform::AtomicFile::write(folder / "receipt", bytesOf("900 com.app.plus.monthly\n"));
    logIn();
    makeHelper();
    loadProducts();
    std::optional<bool> checked;
    // Asks about two products where the receipt lists one, so one call shows both outcomes:
    // restored for the subscription, none for the credits.
    helper->checkForPurchaseItems({"com.app.plus.monthly", "com.app.credits.5"}, [&](bool done) { checked = done; });
    ASSERT_TRUE(waitFor([&] { return checked.has_value(); }));
    EXPECT_EQ(helper->availableItemForProductID("com.app.plus.monthly")->restorationResult->status,
              IAPRestorationStatus::restored);
    EXPECT_EQ(helper->availableItemForProductID("com.app.credits.5")->restorationResult->status,
              IAPRestorationStatus::none);
}

TEST_F(EndToEndTest, ABlockedNumberIsConfirmedKeptAndKnownEverywhere) {
    auto blockList = std::make_shared<LocalBlockList>(LocalBlockList::Script{{"+15550001111"}, false, std::nullopt});
    service->addFeature(blockList);
    logIn();
    auto& preferences = app->container().appUserDefaults();
    // Builds a new set of parts on each call, so the three lists below share the stored
    // preferences and the service but no list object.
    auto parts = [&] {
        return Blacklist::Parts{runtime, preferences, [this] { return app->hub()->world()->blacklistHandler(); },
                                [] { return 100; }};
    };
    auto shared = Blacklist::make(parts());
    ASSERT_TRUE(waitFor([&] { return shared->blacklistedStrings().count("+15550001111") == 1; }));
    auto inCall = Blacklist::make(parts());  // another screen's list

    auto endpoint = app->hub()->findOrCreateEndpointForString(std::string("+15550002222"));
    ASSERT_TRUE(endpoint);
    shared->addWithEndpoints({endpoint});
    // The number is added to one list. It has to reach the service's entries and also the second
    // list, which was not touched directly.
    ASSERT_TRUE(waitFor([&] { return blockList->script.entries.count("+15550002222") == 1 && inCall->isBlacklisted(*endpoint); }));
    EXPECT_TRUE(shared->isBlacklisted(*endpoint));
    // Kept: a list made later starts from the stored copy.
    auto later = std::make_shared<Blacklist>(parts());
    EXPECT_TRUE(later->isBlacklisted(*endpoint));
}

TEST_F(EndToEndTest, TheServiceNamesItsUsersNumbersAndOnlyTheServiceIsBelieved) {
    auto roster = std::make_shared<LocalRoster>(LocalRoster::Script{{"+15550002345"}, std::nullopt});
    service->addFeature(roster);
    std::vector<std::string> announced;
    auto token = rt.center.addObserver(DIDRegistry::kDIDPhoneStatusUpdatedNotification, nullptr,
                                       [&](const platform::Notification& note) {
                                           if (auto number = note.objectAs<std::string>()) announced.push_back(*number);
                                       });
    logIn();
    // A peer's report through the service names nobody.
    roster->script.reportFrom = "intruder@service.test/phone";
    roster->pushNumberReport(*service->connection(), {"+15550003333"});
    roster->script.reportFrom.reset();

    auto user = app->hub()->findOrCreateEndpointForString(std::string("+15550002345"));
    auto other = app->hub()->findOrCreateEndpointForString(std::string("+15550003333"));
    ASSERT_TRUE(user && other);
    // Asking is what queues the lookup: both numbers are unknown, both calls return false for now,
    // and the two are gathered for one batch.
    EXPECT_FALSE(user->isVormelian());  // not known yet: asked
    EXPECT_FALSE(other->isVormelian());
    rt.advanceBy(XmppRosterHandler::kBatchInterval);  // the batch goes out
    // One answer covers both numbers, but just the one the service knows is announced. The other
    // stays unknown although the peer had reported it, and a single did-check request shows that
    // the two went out together.
    ASSERT_TRUE(waitFor([&] { return !announced.empty(); }));
    EXPECT_EQ(announced, std::vector<std::string>{"+15550002345"});
    EXPECT_EQ(roster->asked, (std::vector<std::string>{"+15550002345", "+15550003333"}));
    EXPECT_TRUE(user->isVormelian());
    EXPECT_FALSE(other->isVormelian());
    EXPECT_EQ(requestsNamed(*service, "did-check"), 1u);
}

TEST_F(EndToEndTest, ContactsComeFromThePrivateStoreWithoutAccessToTheAddressBook) {
    logIn();
    ASSERT_TRUE(waitFor([&] { return app->contacts()->isReady(); }));
    EXPECT_TRUE(std::filesystem::exists(PrivateContactsFile::storeFile(folder)));
    // The cast gives null for any other kind of dispatcher, so this tells which source is in use
    // and not merely that there is one.
    EXPECT_TRUE(std::dynamic_pointer_cast<PrivateContactsDispatcher>(app->contacts()->dispatcher()));
}

TEST_F(EndToEndTest, WithAccessTheAddressBookFolderIsTheContactsAndEditsGoBackToIt) {
    auto options = appOptions();
    options.addressBookFolder = folder / "book";
    options.contactsAccess = AddressBook::Authorization::authorized;
    // The folder and its card are written before makeApp, so they are there when the new app loads
    // its contacts. The app made in SetUp ran without access and is replaced.
    std::filesystem::create_directories(folder / "book");
    std::ofstream(folder / "book" / "ann.vcf") << "BEGIN:VCARD\r\nUID:ann\r\nN:Lee;Ann\r\nTEL;TYPE=CELL:2125550100\r\nEND:VCARD\r\n";
    makeApp(options);
    ASSERT_TRUE(app);
    logIn();
    ASSERT_TRUE(waitFor([&] { return app->contacts()->isReady(); }));
    // The card's UID serves as the contact's id. N holds the family name first, so Lee;Ann is
    // shown as Ann Lee, and the ten-digit number on the card is found under its form with +1.
    auto ann = app->contactModel()->contactWithContactId("ann");
    ASSERT_TRUE(ann);
    auto endpoint = app->hub()->findOrCreateEndpointForString(std::string("+12125550100"));
    ASSERT_TRUE(endpoint);
    EXPECT_EQ(endpoint->contactDisplayName(), "Ann Lee");

    // Edits a copy, so the contact keeps its old fields until updateFrom takes the change.
    auto fields = std::make_shared<ZRContactFields>(*ann->fields());
    fields->setObject("Anne", ZRContactFieldIndex::ZRContactFieldFirstName);
    ContactUpdateData change;
    change.fields = fields;
    ann->updateFrom(change);
    // Read straight after updateFrom with no wait, so the edit has to be on disk when that call
    // returns. The name comes back with all five parts of a vCard N, the last three empty.
    std::ifstream in(folder / "book" / "ann.vcf");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("N:Lee;Anne;;;\r\n"), std::string::npos) << text;
    // The phone the edit left alone stays as the user wrote it.
    EXPECT_NE(text.find("TEL;TYPE=CELL:2125550100\r\n"), std::string::npos) << text;
}

TEST_F(EndToEndTest, AGreetingIsUploadedReadBackAndAFailedUploadIsReported) {
    auto settings = std::make_shared<LocalVoicemailSettings>();
    service->addFeature(settings);
    logIn();
    ASSERT_TRUE(waitFor([&] { return app->hub()->world() && app->hub()->world()->voicemailSettingsHandler(); }));
    auto handler = app->hub()->world()->voicemailSettingsHandler();
    std::vector<std::string> posted;
    std::vector<platform::ObserverToken> tokens;
    // One entry for each notification, in order of arrival. If it carries audio, the size in bytes
    // is added, so a default greeting appears as the bare name and a custom one as the name and
    // its length.
    for (const char* name : {VoicemailSettingsStanzaHandler::kSetSuccessNotification, VoicemailSettingsStanzaHandler::kSetFailureNotification,
                             VoicemailSettingsStanzaHandler::kNewGreetingNotification}) {
        tokens.push_back(rt.center.addObserver(name, nullptr, [&posted](const platform::Notification& note) {
            std::string entry = note.name;
            if (auto audio = note.objectAs<platform::Value>(); audio && audio->asBytes()) entry += " " + std::to_string(audio->asBytes()->size());
            posted.push_back(entry);
        }));
    }
    // A twenty-second take (about 430 KB of Base64) goes up and comes back whole.
    const Bytes take = wavWithNewHeader(Bytes(44 + 20 * 8000 * 2, 0x5A));
    struct Step {
        const char* name;
        LocalVoicemailSettings::GreetingAnswer answer;
        std::optional<Bytes> upload;
        std::vector<std::string> posted;  // after the upload and a new request
    };
    using Answer = LocalVoicemailSettings::GreetingAnswer;
    // The steps build on each other. The refused upload has to leave the take from the step before
    // in place, which is why its size is expected once more, and the reset then brings back the
    // greeting without audio.
    const std::vector<Step> steps = {
        {"default at first", Answer::success, std::nullopt,
         {"VocemailGreeting.SetSuccess", "VocemailGreeting.NewGreeting"}},
        {"a take", Answer::success, take,
         {"VocemailGreeting.SetSuccess", "VocemailGreeting.NewGreeting " + std::to_string(take.size())}},
        {"refused", Answer::failure, Bytes{1, 2, 3, 4},
         {"VocemailGreeting.SetFailure", "VocemailGreeting.NewGreeting " + std::to_string(take.size())}},
        {"reset", Answer::success, std::nullopt, {"VocemailGreeting.SetSuccess", "VocemailGreeting.NewGreeting"}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        posted.clear();
        settings->script.greetingAnswer = step.answer;
        handler->setCustomGreeting(step.upload);
        // The upload's own outcome is awaited before the greeting is asked for, so the order of
        // the two entries is certain.
        ASSERT_TRUE(waitFor([&] { return posted.size() == 1; }));
        handler->getCustomGreeting();
        ASSERT_TRUE(waitFor([&] { return posted.size() == 2; }));
        EXPECT_EQ(posted, step.posted);
    }
    // No answer at all: the failure comes once the wait for this size has passed.
    posted.clear();
    settings->script.greetingAnswer = Answer::silence;
    const int uploads = settings->greetingUploads;
    handler->setCustomGreeting(take);
    ASSERT_TRUE(waitFor([&] { return settings->greetingUploads == uploads + 1; }));
    EXPECT_TRUE(posted.empty());
    // The allowed wait depends on the length of the Base64 text, so it is worked out from the
    // encoded take and not from its raw size.
    rt.advanceBy(VoicemailSettingsStanzaHandler::greetingResultTimeout(platform::Crypto::base64Encode(take).size()));
    ASSERT_TRUE(waitFor([&] { return !posted.empty(); }));
    EXPECT_EQ(posted, (std::vector<std::string>{"VocemailGreeting.SetFailure"}));
}

TEST_F(EndToEndTest, ForwardingChangesAreConfirmedByThePushedProfile) {
    auto profile = std::make_shared<LocalProfile>();
    // Given the profile feature, because an accepted change shows up as a profile pushed back to
    // the app.
    auto forwarding = std::make_shared<LocalCallForwarding>(profile);
    service->addFeature(profile);
    service->addFeature(forwarding);
    logIn();
    auto current = [&] { return app->hub()->account()->vCardInfo(); };
    // The login's own profile has to be in before the steps begin, or it would be counted as the
    // first step's update.
    ASSERT_TRUE(waitFor([&] { return current() != nullptr; }));
    struct Step {
        CallForwardingWrapper wanted;
        XmppVCardInfo::ForwardingDestination destination;
        std::string number;
    } steps[] = {
        {{false, std::nullopt, 1, std::nullopt}, XmppVCardInfo::ForwardingDestination::voicemail, ""},
        {{false, std::nullopt, 2, "+15550003333"}, XmppVCardInfo::ForwardingDestination::number, "+15550003333"},
        {{false, std::nullopt, 0, std::nullopt}, XmppVCardInfo::ForwardingDestination::none, ""},
    };
    for (const auto& step : steps) {
        int updates = 0;
        auto token = rt.center.addObserver(VCardStanzaHandler::kVCardUpdatedNotification, nullptr,
                                           [&](const platform::Notification&) { ++updates; });
        std::optional<CallForwardingWrapper> answer;
        bool answered = false;
        app->hub()->world()->callForwardingHandler()->setCallForwarding(step.wanted, [&](auto result) {
            answer = result;
            answered = true;
        });
        // The answer to the request and the pushed profile are separate messages, so both are
        // awaited, and the profile has to have been updated exactly once at that moment.
        ASSERT_TRUE(waitFor([&] { return answered && updates == 1; }));
        ASSERT_TRUE(answer && answer->isSuccess());
        EXPECT_EQ(current()->forwardingDestination(), step.destination);
        EXPECT_EQ(current()->forwardingNumber(), step.number);
    }
    forwarding->script.refuseWith = "Not on your plan";
    std::optional<CallForwardingWrapper> refused;
    bool answered = false;
    app->hub()->world()->callForwardingHandler()->setCallForwarding({false, std::nullopt, 1, std::nullopt},
                                                                     [&](auto result) {
                                                                         refused = result;
                                                                         answered = true;
                                                                     });
    ASSERT_TRUE(waitFor([&] { return answered; }));
    ASSERT_TRUE(refused);
    // The service's own words have to come through to the caller unchanged.
    EXPECT_EQ(refused->errorMessage, "Not on your plan");
}


// The rates file over HTTPS from the service's site, trusted through the test CA only.
TEST(LocalRatesTest, TheRatesComeOverHttpsOnlyFromATrustedSite) {
    // Two separate authorities. The session trusts the first alone, and both sites serve the same
    // file, so the certificate is the one thing that can make the results differ.
    auto trusted = TestCertificates::generate();
    auto other = TestCertificates::generate();
    ASSERT_TRUE(trusted && other);
    platform::testing::TestRuntime rt;
    auto site = LocalRates::start(rt.loop.context(), trusted->certFile(), trusted->keyFile());
    auto impostor = LocalRates::start(rt.loop.context(), other->certFile(), other->keyFile());
    ASSERT_TRUE(site && impostor);
    site->ratesFile = "var countries = [{name: \"Chad\", usd: 0.25, credit: 25}, {name: \"Suriname\", usd: 1, "
                      "credit: 100}];";
    impostor->ratesFile = site->ratesFile;
    platform::HttpSession session(rt.loop, {.caFile = trusted->caFile()});
    CallingRatesLoader loader(session, rt.loop);

    std::vector<CallingRatesLoader::Result> results;
    auto keep = [&](CallingRatesLoader::Result result) { results.push_back(std::move(result)); };
    loader.load(site->ratesURL(), keep);
    ASSERT_TRUE(platform::testing::runLoopUntil(rt.loop, [&] { return results.size() == 1; }));
    // Points into `results`, so it is not to be used after the second load has appended to the
    // vector.
    const auto* rates = std::get_if<std::vector<CallRate>>(&results[0]);
    ASSERT_TRUE(rates);
    EXPECT_EQ(*rates, (std::vector<CallRate>{{"Chad", 0.25, 25}, {"Suriname", 1, 100}}));
    // The leading blank is not part of the match: " name" finds Suriname, which contains the word,
    // and not Chad.
    EXPECT_EQ(CallRate::filter(*rates, std::string(" name")).size(), 1U);

    loader.load(impostor->ratesURL(), keep);
    ASSERT_TRUE(platform::testing::runLoopUntil(rt.loop, [&] { return results.size() == 2; }));
    EXPECT_TRUE(std::holds_alternative<CallRate::CallRateLoadErorr>(results[1]));
    // No request was counted, so the load failed during the TLS handshake, before any HTTP was
    // sent.
    EXPECT_EQ(impostor->requests, 0);
}

}  // namespace
}  // namespace qv
