// The app's connection wiring against the local service, in one process over loopback TLS:
// time-outs and reconnect delays run on the virtual clock; the I/O is real and every wait on it
// is bounded.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "apps/quenvora/AppSession.h"
#include "media/ice/AppAuthenticator.h"
#include "media/ice/CallNetworkThread.h"
#include "media/ice/IceCandidate.h"
#include "media/ice/RTPJingleInfoStanzaHandler.h"
#include "platform/testing/RunLoopWait.h"
#include "platform/testing/TestCertificates.h"
#include "platform/testing/TestRuntime.h"
#include "session/XmppStreamIqHandler.h"
#include "tools/LocalRelay.h"
#include "tools/LocalService.h"
#include "tools/testing/IceCallScenario.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using platform::testing::TestCertificates;
using Connection = LocalService::Connection;

class EndToEndTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        certificates = TestCertificates::generate();
        archive = std::make_shared<XmppAccountArchive>();
    }
    static void TearDownTestSuite() { certificates.reset(); }

    void SetUp() override {
        ASSERT_TRUE(certificates);
        folder = std::filesystem::temp_directory_path() /
                 ("end-to-end-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder);
        service = startService();
        ASSERT_TRUE(service);
        AppSession::Options options;
        options.serviceDomain = "service.test";
        options.serviceHost = "127.0.0.1";
        options.servicePort = service->port();
        options.caFile = certificates->caFile();
        options.appGroupFolder = folder;
        options.username = "15550001234";
        auto made = AppSession::create(
            AppSession::Parts{runtime, device, applicationState, nullptr, archive,
                              [](const platform::HttpRequest&, CUtilHTTPRequest::SendCompletion) {},
                              [this](const std::string& line) { log.push_back(line); }, [] { return true; }},
            options);
        ASSERT_TRUE(made.session) << made.error;
        session = made.session;
    }
    void TearDown() override {
        session.reset();
        archive->saveQueue().sync([] {});  // the last save is written before the folder goes
        services.clear();
        service.reset();
        std::filesystem::remove_all(folder);
    }

    std::unique_ptr<LocalService> startService(uint16_t port = 0) {
        auto made = LocalService::start(rt.loop.context(), certificates->certFile(), certificates->keyFile(), port);
        if (made) {
            made->setIqReply("query", {LocalService::IqReply::Kind::result, "<query xmlns=\"urn:x\"><n>1</n></query>"});
            made->setIqReply("slow", {LocalService::IqReply::Kind::silence, ""});
        }
        return made;
    }

    bool waitFor(const std::function<bool()>& done) { return platform::testing::runLoopUntil(rt.loop, done); }

    // Logged in on the `count`th connection to `on` and the main stream declared ready.
    bool waitForLogin(LocalService& on, std::size_t count = 1) {
        return waitFor([&] {
            return on.connections().size() == count && on.connection()->isAuthorized() &&
                   session->mainStream()->isReady();
        });
    }

    void logIn() {
        session->start();
        ASSERT_TRUE(waitForLogin(*service));
    }

    // Sends an IQ request on the main stream; the outcome lands in `outcome`.
    void request(const std::string& body, std::string& outcome) {
        session->mainStream()->iqHandler()->writeIqWithTypeBody(
            "get", body, [&outcome](const std::shared_ptr<ZRStanza>& child) { outcome = "result " + (child ? child->name() : ""); },
            [&outcome](const std::shared_ptr<ZRStanza>& error) { outcome = error ? "error" : "timed out"; });
    }

    // How many IQ requests with the child `name` the service received, over all connections.
    std::size_t requestsNamed(const LocalService& on, const std::string& name) const {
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

    platform::testing::TestRuntime rt;
    platform::FixedRandom unit{1.0};  // no jitter: every reconnect delay at its upper bound
    platform::Runtime runtime{rt.loop, rt.clock, rt.center, unit};
    CUtilDeviceProfile device{DeviceInfo{}, rt.clock};
    ApplicationState applicationState;
    std::filesystem::path folder;
    std::unique_ptr<LocalService> service;
    std::vector<std::unique_ptr<LocalService>> services;
    std::shared_ptr<AppSession> session;
    std::vector<std::string> log;
};

TEST_F(EndToEndTest, LogsInWithAVerifiedLoginAndTheServiceDeclaresTheMainStreamReady) {
    logIn();
    auto connection = service->connection();
    const auto& first = connection->received().at(0).header;
    EXPECT_EQ(first.callType, -11);
    EXPECT_EQ(first.invocationId, 0u);
    const auto& login = *connection->login();
    EXPECT_EQ(login.username, "15550001234");
    EXPECT_EQ(login.mainStreamIndex, 0);
    EXPECT_TRUE(login.initial);
    EXPECT_EQ(*login.attribute("state"), "active");
    EXPECT_EQ(*login.attribute("keep-alive"), "300");
    EXPECT_EQ(login.redirectsCount(), 0u);
    EXPECT_EQ(session->mainStream()->jid()->description(), "15550001234@service.test");
    EXPECT_TRUE(session->multiplexor()->connected());
    EXPECT_NE(std::find(log.begin(), log.end(), "logged in: main stream ready as 15550001234@service.test"), log.end());

    // The link stays up through keep-alive pings after each 300 seconds of write silence, which
    // the service acknowledges: without the acknowledgements it would be dropped at 420 seconds.
    auto pings = [&] {
        return std::count_if(connection->received().begin(), connection->received().end(),
                             [](const Connection::Frame& frame) { return frame.header.callType == 0; });
    };
    for (int minute = 1; minute <= 10; ++minute) {
        rt.advanceBy(60s);
        if (minute % 5 == 0) {
            ASSERT_TRUE(waitFor([&] {
                return pings() == minute / 5 && session->multiplexor()->socketClient()->lastRead() == rt.clock.now();
            })) << minute;
        }
    }
    EXPECT_TRUE(session->multiplexor()->connected());
    EXPECT_EQ(service->connections().size(), 1u);
}

TEST_F(EndToEndTest, AnIqRequestIsAnsweredOrTimesOut) {
    logIn();
    std::string answered;
    std::string unanswered;
    request("<query xmlns=\"urn:x\"/>", answered);
    request("<slow/>", unanswered);
    ASSERT_TRUE(waitFor([&] { return !answered.empty() && requestsNamed(*service, "slow") == 1; }));
    EXPECT_EQ(answered, "result query");

    rt.advanceBy(99s);
    EXPECT_EQ(unanswered, "");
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
    EXPECT_EQ(login.redirectsCount(), 1u);
    EXPECT_EQ(service->connections().size(), 1u);
    EXPECT_FALSE(service->connection()->isOpen());
}

TEST_F(EndToEndTest, APushedConfigurationModuleIsAppliedAndReportedInTheNextLogin) {
    logIn();
    const auto before = session->serverSettings().groupChatUserLimit();
    service->connection()->pushConfiguration("misc", "v13", "max.chat.recipients=25\n");
    ASSERT_TRUE(waitFor([&] { return session->serverSettings().groupChatUserLimit() == 25; })) << before;
    EXPECT_EQ(session->serverSettings().moduleTags().at("misc"), "v13");

    service->connection()->drop();
    ASSERT_TRUE(waitFor([&] { return !session->multiplexor()->connected(); }));
    rt.advanceBy(200ms);
    ASSERT_TRUE(waitForLogin(*service, 2));
    EXPECT_EQ(service->connection()->login()->moduleTags,
              (std::vector<std::pair<std::string, std::string>>{{"misc", "v13"}}));
}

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
        rt.advanceBy(1s);
        c.misbehave(*service->connection());
        if (c.sendsBytes) {
            // The silence is timed from the last bytes read.
            waitFor([&] { return !session->multiplexor()->connected() ||
                                 session->multiplexor()->socketClient()->lastRead() == rt.clock.now(); });
        }
        if (c.silent) {
            // Pings go unanswered; read silence beyond keep-alive plus 60 seconds ends the
            // connection at a 60-second tick of the keep-alive.
            // Ticks are counted from the login, so the check lands on one exactly.
            for (int tick = 1; tick <= 8 && session->multiplexor()->connected(); ++tick) {
                rt.clock.advanceTo(loginAt + tick * std::chrono::seconds(60));
            }
        } else {
            waitFor([&] { return !session->multiplexor()->connected(); });
        }
        ASSERT_FALSE(session->multiplexor()->connected()) << c.name;
        EXPECT_EQ(session->multiplexor()->reconnectAttempt(), 1u) << c.name;
        rt.advanceBy(199ms);
        EXPECT_EQ(service->connections().size(), connections) << c.name;
        rt.advanceBy(1ms);  // the first delay: 1^1.5 / 5 seconds
        ASSERT_TRUE(waitForLogin(*service, ++connections)) << c.name;
        EXPECT_EQ(session->multiplexor()->reconnectAttempt(), 0u) << c.name;
        loginAt = rt.clock.now();
    }

    // With the service gone, each failed attempt waits longer: n^1.5 / 5 seconds.
    const uint16_t port = service->port();
    service.reset();
    ASSERT_TRUE(waitFor([&] { return !session->multiplexor()->connected(); }));
    ASSERT_TRUE(waitFor([&] { return session->multiplexor()->reconnectAttempt() == 1; }));
    // The failure is taken in while the virtual clock stands still, so each delay counts from
    // the moment the previous attempt was due.
    auto delayOf = [](uint64_t n) { return platform::seconds(std::pow(static_cast<double>(n), 1.5) / 5); };
    auto due = rt.clock.now() + delayOf(1);
    for (uint64_t attempt = 1; attempt <= 3; ++attempt) {
        rt.clock.advanceTo(due - 1ms);
        EXPECT_EQ(session->multiplexor()->reconnectAttempt(), attempt) << "not yet: " << attempt;
        rt.clock.advanceTo(due);
        ASSERT_TRUE(waitFor([&] { return session->multiplexor()->reconnectAttempt() == attempt + 1; })) << attempt;
        due += delayOf(attempt + 1);
    }
    service = startService(port);
    ASSERT_TRUE(service);
    rt.clock.advanceTo(due);  // the fourth delay: 1.6 seconds
    ASSERT_TRUE(waitForLogin(*service));
    EXPECT_EQ(session->multiplexor()->reconnectAttempt(), 0u);
}

TEST_F(EndToEndTest, NoRequestIsLostOrSentTwiceAcrossAReconnect) {
    service->setIqReply("a", {LocalService::IqReply::Kind::result, "<a/>"});
    service->setIqReply("b", {LocalService::IqReply::Kind::result, "<b/>"});
    service->setIqReply("c", {LocalService::IqReply::Kind::silence, ""});
    logIn();
    std::string a, b, c;
    request("<a/>", a);
    request("<c/>", c);
    ASSERT_TRUE(waitFor([&] { return a == "result a" && requestsNamed(*service, "c") == 1; }));

    // The connection goes with "c" unanswered; "b" is written while there is none.
    service->connection()->drop();
    ASSERT_TRUE(waitFor([&] { return !session->multiplexor()->connected(); }));
    request("<b/>", b);
    rt.advanceBy(200ms);
    ASSERT_TRUE(waitForLogin(*service, 2));
    ASSERT_TRUE(waitFor([&] { return b == "result b"; }));

    EXPECT_EQ(requestsNamed(*service, "a"), 1u);
    EXPECT_EQ(requestsNamed(*service, "b"), 1u);
    EXPECT_EQ(requestsNamed(*service, "c"), 1u);  // not sent again; it ends by its time-out
    EXPECT_EQ(c, "");
    rt.advanceBy(150s);
    EXPECT_EQ(c, "timed out");
}

TEST_F(EndToEndTest, AServerMessageIsToldAndAStopEndsTheConnectionForGood) {
    logIn();
    service->connection()->sendServerMessage("maintenance at noon");
    ASSERT_TRUE(waitFor([&] {
        return std::find(log.begin(), log.end(), "server message: maintenance at noon") != log.end();
    }));
    service->connection()->sendStop();
    ASSERT_TRUE(waitFor([&] { return !session->multiplexor()->connected(); }));
    EXPECT_TRUE(session->multiplexor()->stopped());
    rt.advanceBy(300s);
    EXPECT_EQ(service->connections().size(), 1u);
}

TEST_F(EndToEndTest, TheLoginCarriesTheRelayParametersAndTheGeographyTheServiceHandedOut) {
    logIn();
    const std::string& first = *service->connection()->loginDocument();
    EXPECT_NE(first.find("<initial-relay-params q=\"h\" pe=\"true\"></initial-relay-params></login>"), std::string::npos)
        << first;
    EXPECT_EQ(service->connection()->login()->attribute("geo"), nullptr);

    const std::string geography = "US|NY|10001|40.750000x-73.990000";
    service->connection()->invoke(-101, bytesOf(geography));
    ASSERT_TRUE(waitFor([&] { return session->relayGeography().geo() == geography; }));
    service->connection()->drop();
    ASSERT_TRUE(waitFor([&] { return !session->multiplexor()->connected(); }));
    rt.advanceBy(200ms);
    ASSERT_TRUE(waitForLogin(*service, 2));
    ASSERT_NE(service->connection()->login()->attribute("geo"), nullptr);
    EXPECT_EQ(*service->connection()->login()->attribute("geo"), geography);
}

TEST_F(EndToEndTest, EachEndsRelayQueryOnTheSessionLeadsToAWorkingRelayPath) {
    // The relay plays on a thread of its own; the service hands out its place and credentials.
    CallNetworkThread relayThread("relay");
    std::unique_ptr<LocalRelay> relay;
    relayThread.sync([&] {
        relay = LocalRelay::start(relayThread.loop().context(), *SocketAddress::addressWithIp("127.0.0.1", 0));
        relay->addCredentials("issued-user", "issued=secret==");
    });
    ASSERT_TRUE(relay);
    service->setIqReply("query", {LocalService::IqReply::Kind::result,
                                  "<query xmlns=\"https://www.vormelian.com/app/relay\">username=issued-user\n"
                                  "password=issued=secret==\nrelay.ip=127.0.0.1\nrelay.udp_port=" +
                                      std::to_string(relay->address().port()) + "\nunsubscribe=true\nquality=5\n</query>"});
    logIn();
    auto handler = RTPJingleInfoStanzaHandler::initWithStream(session->mainStream(), {runtime, session->relayGeography()});
    handler->setAuthenticator(std::make_shared<AppAuthenticator>(AppAuthenticator::factsOf(
        session->state(), device, session->relayGeography(), "service.test")));
    auto configA = handler->relayConfigForRemoteParty(XmppJid("15550002222@service.test"), false);
    auto configB = handler->relayConfigForRemoteParty(XmppJid("15550001234@service.test"), true);
    auto loopbackOnly = [](const std::optional<SocketAddress>&) {
        return std::optional(std::vector<LocalAddress>{LocalAddress(*SocketAddress::addressWithIp("127.0.0.1", 0), "lo")});
    };
    for (const auto& config : {configA, configB}) config->forcedIface = SocketAddress::ipv4address();

    auto outcome = testing::IceCallScenario::run({std::nullopt, [configA] { return configA; }, loopbackOnly, true},
                                                 {std::nullopt, [configB] { return configB; }, loopbackOnly, false}, 10s,
                                                 5, [this] { rt.loop.runPending(); });
    ASSERT_TRUE(outcome.connected) << outcome.failure;
    EXPECT_EQ(outcome.localTypeA, IceCandidate::kTypeRelay);
    EXPECT_EQ(outcome.localTypeB, IceCandidate::kTypeRelay);
    EXPECT_EQ(requestsNamed(*service, "query"), 2u);
    ASSERT_TRUE(configA->relay);
    EXPECT_EQ(configA->relay->password(), "issued=secret==");
    EXPECT_FLOAT_EQ(configA->encodingQuality.speexQuality, 5.0F);
    relayThread.sync([&] {
        EXPECT_EQ(relay->counters().allocations, 2u);
        EXPECT_EQ(relay->counters().releases, 2u);
        relay.reset();
    });
}

}  // namespace
}  // namespace qv
