/*
 * Runs the multiplexor against fake transports, a scripted SRV resolver and, outside the
 * real-clock test, a hand-advanced clock, so that connecting, redirecting and backing off can be
 * checked without a network. Control goes from the main stream's connect through the look-up to
 * the transport factory. The test then plays the server by establishing or failing the newest
 * transport and by feeding it frames. The list of transports made doubles as a log of connection
 * attempts, and their recorded writes are decoded back into frames to check logins and updates.
 * Posted notifications and resolver answers need the loop to run before their effects show.
 */
#include "session/CommKitMultiplexor.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Gzip.h"
#include "platform/RealClock.h"
#include "platform/testing/AllocationMeter.h"
#include "platform/testing/RunLoopWait.h"
#include "platform/testing/TestRuntime.h"
#include "session/QvrnFrame.h"
#include "session/SKReachability.h"
#include "session/SRVQueryRecordCache.h"
#include "session/ZRStanza.h"
#include "session/testing/FakeQvrnTransport.h"
#include "session/testing/FixedMultiplexorEnvironment.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

// The name srvName() builds for the domain "svc.test" with no proxy label. Scripted answers are
// keyed by it, so a test that sets a proxy must script the longer name instead.
constexpr const char* kSrvName = "_xmpp._tcp.svc.test.";

// Supplies the account part of the login. It reports no stored profile unless a test sets
// `profile`.
class FakeAccount : public ZRAccountProtocol {
public:
    const std::string& accountUsername() const override { return username; }
    const ZRUUID& zruuid() const override { return uuid; }
    std::string extraConfig() const override { return "<sms-cutoff>5</sms-cutoff>"; }
    bool hasVCardInfo() const override { return profile; }

    // The ampersand is deliberate: the login must carry "ann&amp;bob", which shows that the name
    // is escaped on its way into the XML.
    std::string username = "ann&bob";
    ZRUUID uuid;
    bool profile = false;
};

// Answers the multiplexor's two requests for login pieces with fixed text and logs the
// configuration modules it passes on.
class RecordingDelegate : public CommKitMultiplexorDelegate {
public:
    // The leading blank belongs to the value, since the text goes straight behind the preceding
    // attribute of the login tag.
    std::string loginAttributes() override { return " device=\"x86_64\""; }
    std::string pushAttributes() override { return "<push kind=\"iOS\"></push>"; }
    void didReceiveConfigForModule(const std::string& module, const std::string& tag, const Bytes& body) override {
        // Joins the three parts with bars, so module "ads", tag "v7" and body "B" are stored as
        // "ads|v7|B" and one string comparison checks how the frame was split.
        configs.push_back(module + "|" + tag + "|" + textOf(body));
    }
    std::vector<std::string> configs;
};

// Keeps the names of delivered stanzas in order of arrival, so that a dropped or misrouted frame
// shows as a missing entry.
class RecordingHandler : public CommKitElementalStreamStanzaDelegate {
public:
    void handleStanza(const std::shared_ptr<ZRStanza>& stanza) override { names.push_back(stanza->name()); }
    std::vector<std::string> names;
};

// Makes the relay mode visible in the login: mode 10 is written as "s" and other modes as "h". The
// tests read the attribute to learn which mode the multiplexor asked for.
class ModeAuthenticator : public QVRNAuthenticationProtocol {
public:
    void appendDefaultRelayAuthenticationTo(ZRStanza& element, int mode) override {
        element.addAttributeNamed("q", mode == 10 ? "s" : "h");
        element.addAttributeNamed("pe", "true");
    }
    std::optional<std::string> plainRelayAuthenticationDataFor(const XmppJid&, double, uint64_t) override {
        return std::nullopt;
    }
};

// A fake transport that has a local address, so the connection's interface can be looked at.
class AddressedTransport : public testing::FakeQvrnTransport {
public:
    std::optional<boost::asio::ip::tcp::endpoint> localAddress() const override {
        return boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("10.0.0.5"), 40000);
    }
};

// One written frame taken apart: the call type and invocation id from its header, and the bytes
// that follow the header.
struct Frame {
    int16_t callType;
    uint64_t id;
    Bytes payload;
};

// Owns what the multiplexor refers to but does not own, and sets up one SRV record for a normal
// connection. Tests that need another setting change the members or the scripted answer before
// calling activate() or bringUp().
class CommKitMultiplexorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name together keep test processes that run side by side out of each
        // other's defaults.
        folder_ = std::filesystem::temp_directory_path() /
                  ("multiplexor-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process ids are reused, so a folder left by an earlier run could bring a stored SRV
        // answer into this one.
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        defaults = std::make_unique<platform::UserDefaults>(folder_, "standard");
        // The fields are priority, weight, port, target and TTL in seconds, so this answer is good
        // for 300 s of the test clock.
        dns.setAnswer(kSrvName, {{10, 5, 5223, "edge1.svc.test.", 300}});
        makeMultiplexor();
    }
    void TearDown() override {
        // The multiplexor goes first because its environment refers to the defaults, and the
        // folder goes last because the defaults are stored in it.
        mux.reset();
        defaults.reset();
        std::filesystem::remove_all(folder_);
    }

    // Builds a multiplexor around the fixture's members. The callbacks read `reachable`,
    // `cellular` and `geo` when they are called, so a test can change them later. Defaults,
    // resolver and clock carry over to a second multiplexor, so a stored SRV answer does too;
    // tests that build a second one also clear `made` to count from zero.
    void makeMultiplexor() {
        CommKitMultiplexor::Environment environment{
            runtime,
            [this]() -> std::shared_ptr<QvrnTransport> {
                auto transport = std::make_shared<AddressedTransport>();
                // The extra reference keeps a transport alive after the multiplexor lets it go, so
                // a test can still see that it was closed.
                made.push_back(transport);
                return transport;
            },
            dns,
            *defaults,
            applicationState,
            [this] { return reachable; },
            [this](const boost::asio::ip::tcp::endpoint&) { return cellular; },
            [] { return std::string("en_US"); },
            [this] { return geo; },
            [this](const std::string& text) { geo = text; },
        };
        // The remaining settings keep their defaults: port 5222 for the fallback host and 5223 for
        // a host that a push names.
        mux = CommKitMultiplexor::initWithDelegate(delegate, environment, {"svc.test", "fallback.svc.test"});
    }

    // Connects the main stream and lets the look-up answer.
    void activate() {
        mainStream = mux->createMultiplexedStreamWithAccount(account);
        ASSERT_TRUE(mainStream->connect());
        // The scripted resolver answers through the loop, so before this line runs there may be no
        // transport yet. If the network is unreachable, there is none afterwards either.
        rt.runUntilIdle();
    }
    void bringUp() {
        activate();
        // Guards last(), which must not be called while `made` is empty. A failed ASSERT leaves
        // just this helper, so the calling test goes on.
        ASSERT_FALSE(made.empty());
        last().establish();
        ASSERT_TRUE(mux->connected());
    }

    // The newest attempt. A reference taken before a reconnect still means the old transport, so
    // the tests call this anew after each step.
    testing::FakeQvrnTransport& last() { return *made.back(); }
    // Treats every recorded write as one whole frame with at least a full header. Writes whose
    // header is not that of an invocation are skipped, so indexes into the result count
    // invocations rather than writes.
    std::vector<Frame> sent(std::size_t transport) const {
        std::vector<Frame> frames;
        for (const auto& bytes : made.at(transport)->writes) {
            auto header = QvrnFrame::dataHeader(std::span(bytes).first(QvrnFrame::kHeaderSize));
            if (header) frames.push_back({header->callType, header->invocationId, Bytes(bytes.begin() + 15, bytes.end())});
        }
        return frames;
    }
    // Needs at least one transport: with none, the index wraps round and at() throws.
    std::vector<Frame> sent() const { return sent(made.size() - 1); }
    void receive(int16_t callType, const Bytes& payload) {
        // Every frame from the service side gets a fresh invocation id, counted apart from the ids
        // the client gives its own frames.
        auto frame = QvrnFrame::dataForMessage(QvrnFrame::kInvocation, callType, serviceIds_++, payload);
        last().receive(*frame);
    }
    void receive(int16_t callType, std::string_view text) { receive(callType, bytesOf(text)); }
    // The login of the first frame on transport `index`.
    std::string firstLogin(std::size_t index) const {
        // Gives an empty string when nothing was sent, when the first invocation is not an
        // authorization (-11) or when its body does not inflate, so a search for expected text
        // fails instead of crashing.
        auto frames = sent(index);
        if (frames.empty() || frames[0].callType != -11) return "";
        auto inflated = gzipInflate(frames[0].payload);
        return inflated ? textOf(*inflated) : "";
    }

    platform::testing::TestRuntime rt;
    platform::FixedRandom unit{1.0};  // no jitter: each delay at its upper bound
    // Holds references to the loop, clock, notification centre and random source above, so it must
    // be declared after them and destroyed before them.
    platform::Runtime runtime{rt.loop, rt.clock, rt.center, unit};
    platform::ScriptedSrvResolver dns{rt.loop};
    std::unique_ptr<platform::UserDefaults> defaults;
    ApplicationState applicationState;
    bool reachable = true;
    bool cellular = false;
    // Serves as both source and sink of the relay geography: what the service pushes is stored
    // here, and the login reads it back.
    std::optional<std::string> geo;
    // The multiplexor holds its delegate weakly, so this pointer is what keeps it alive during a
    // test.
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    std::shared_ptr<FakeAccount> account = std::make_shared<FakeAccount>();
    std::vector<std::shared_ptr<AddressedTransport>> made;
    std::shared_ptr<CommKitMultiplexor> mux;
    std::shared_ptr<CommKitMainStream> mainStream;

private:
    std::filesystem::path folder_;
    uint64_t serviceIds_ = 0;
};

// Follows a normal first connection from the SRV answer to the login frame and the stored answer.
TEST_F(CommKitMultiplexorTest, ConnectsToTheSrvTargetVerifyingTheServiceAndLogsInFirst) {
    bringUp();
    ASSERT_EQ(made.size(), 1u);
    // The transport gets the target without the final dot of its DNS form, while connectedHost()
    // below keeps the dot.
    EXPECT_EQ(last().host, "edge1.svc.test");
    EXPECT_EQ(last().port, 5223);
    // Accepted certificate names start with the target host, followed by the service domain.
    EXPECT_EQ(last().certificateNames, (std::vector<std::string>{"edge1.svc.test", "svc.test"}));
    EXPECT_EQ(last().connectTimeout, platform::seconds(6.5));
    EXPECT_EQ(mux->connectedHost(), "edge1.svc.test.");

    auto frames = sent();
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames[0].callType, -11);
    // Id 0 shows that no other invocation was numbered before the login on this connection.
    EXPECT_EQ(frames[0].id, 0u);
    std::string login = firstLogin(0);
    EXPECT_EQ(login, mux->loginStanza());
    // rfind with position 0 can match only at the very start, so this is a prefix check: the login
    // must begin with these attributes in this order.
    EXPECT_EQ(login.rfind("<login state=\"active\" app-type=\"\" redirects-count=\"0\" device=\"x86_64\">", 0), 0u) << login;
    EXPECT_NE(login.find("<config index=\"0\" initial=\"true\"><username>ann&amp;bob</username>"), std::string::npos);
    // No authenticator is set here, so the relay element is present but has no attributes.
    EXPECT_NE(login.find("<initial-relay-params></initial-relay-params></login>"), std::string::npos);

    // The answer is stored together with the name it was asked for, so that an answer for another
    // name can be told apart.
    auto cache = SRVQueryRecordCache::cached(*defaults);
    ASSERT_TRUE(cache);
    EXPECT_EQ(cache->srvName(), kSrvName);
}

// A failed look-up and an answer without an acceptable target end the same way, at the fallback
// host.
TEST_F(CommKitMultiplexorTest, FallsBackWhenTheLookUpGivesNoTargetInsideTheDomain) {
    struct Case {
        const char* what;
        std::vector<platform::SrvRecord> answer;
    };
    for (const auto& c : {Case{"no answer", {}}, Case{"outside target", {{1, 1, 5223, "edge.evil.example.", 300}}}}) {
        made.clear();
        mainStream.reset();
        makeMultiplexor();
        if (c.answer.empty()) {
            dns.setError(kSrvName, {3, "no such name"});
        } else {
            dns.setAnswer(kSrvName, c.answer);
        }
        activate();
        ASSERT_EQ(made.size(), 1u) << c.what;
        EXPECT_EQ(last().host, "fallback.svc.test") << c.what;
        // Port 5222 belongs to the fallback setting. The rejected record offered 5223, so nothing
        // of that record was used.
        EXPECT_EQ(last().port, 5222) << c.what;
    }
}

// Checks which SRV targets are accepted. In the first case both records of priority 1 are dropped,
// one outside the domain and one with the bare target ".", so the record of priority 2 wins.
// "svc.test.evil." shows that containing the domain is not enough: the name has to end in it.
TEST_F(CommKitMultiplexorTest, FollowsOnlyTargetsInsideTheServiceDomainWithOrWithoutAProxyLabel) {
    struct Case {
        const char* proxy;
        std::vector<platform::SrvRecord> answer;
        const char* host;
    };
    const Case cases[] = {
        {"", {{1, 1, 5001, "attacker.test.", 300}, {2, 1, 5002, "edge.svc.test.", 300}, {1, 1, 5003, ".", 300}},
         "edge.svc.test"},
        {"", {{1, 1, 5001, "svc.test.evil.", 300}}, "fallback.svc.test"},
        // The proxy label is part of the name looked up, not of the service's domain.
        {"dev", {{1, 1, 5001, "edge1.svc.test.", 300}}, "edge1.svc.test"},
        {"dev", {{1, 1, 5001, "edge.dev.svc.test.", 300}}, "edge.dev.svc.test"},
        {"dev", {{1, 1, 5001, "dev.evil.test.", 300}}, "fallback.svc.test"},
    };
    for (const Case& c : cases) {
        made.clear();
        mainStream.reset();
        // The first two cases ask for the same name and no time passes between them, so the first
        // answer would still be fresh and the second could be served from it.
        defaults->removeObjectForKey(SRVQueryRecordCache::kDefaultsKey);
        makeMultiplexor();
        mux->setProxyString(c.proxy);
        // The test of the first character tells an empty proxy from a set one: "dev" gives
        // "_xmpp._tcp.dev.svc.test.", and "" adds no label.
        const std::string name = std::string("_xmpp._tcp.") + (*c.proxy ? std::string(c.proxy) + "." : "") + "svc.test.";
        EXPECT_EQ(mux->srvName(), name);
        dns.setAnswer(name, c.answer);
        activate();
        ASSERT_EQ(made.size(), 1u) << c.host;
        EXPECT_EQ(last().host, c.host);
        last().completeConnect();
        // The second name stays "svc.test" even with the proxy "dev", because the proxy label
        // takes part in the look-up but not in the domain.
        EXPECT_EQ(last().certificateNames, (std::vector<std::string>{c.host, "svc.test"})) << c.host;
    }
}

// In "name|address" the address is what gets connected to, while the name decides which
// certificates are accepted. A name outside the domain, or a bare address, adds nothing, and the
// service domain is left as the sole accepted name.
TEST_F(CommKitMultiplexorTest, TrustsATargetsOwnCertificateOnlyInsideTheServiceDomain) {
    struct Case {
        const char* asked;  // a host a push names (a redirect's host is treated alike)
        const char* connectedTo;
        std::vector<std::string> names;  // the server name first
    };
    const Case cases[] = {
        {"push.svc.test", "push.svc.test", {"push.svc.test", "svc.test"}},
        {"push.svc.test|10.0.0.9", "10.0.0.9", {"push.svc.test", "svc.test"}},
        {"push.other.test", "push.other.test", {"svc.test"}},
        {"push.other.test|10.0.0.9", "10.0.0.9", {"svc.test"}},
        {"10.0.0.9", "10.0.0.9", {"svc.test"}},
    };
    bringUp();
    for (const Case& c : cases) {
        // An asked host replaces the current connection at once, so last() is already the new
        // transport on the next line.
        mux->connectToHostString(c.asked);
        EXPECT_EQ(last().host, c.connectedTo) << c.asked;
        // The accepted names are handed over by this stage, so the case needs no full connection
        // with a login.
        last().completeConnect();
        EXPECT_EQ(last().certificateNames, c.names) << c.asked;
    }
}

TEST_F(CommKitMultiplexorTest, UsesAFreshCachedAnswerInsideTheDomainWithoutALookUp) {
    SRVQueryRecordCache::saveCached(*defaults, rt.clock, {SRVQueryRecord(unit, "edge7.svc.test.", 5230, 1, 1, 300)},
                                    kSrvName);
    activate();
    EXPECT_TRUE(dns.queries().empty());
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(last().host, "edge7.svc.test");
    EXPECT_EQ(last().port, 5230);

    // A stored target outside the domain is not followed: a look-up runs instead.
    SRVQueryRecordCache::saveCached(*defaults, rt.clock, {SRVQueryRecord(unit, "evil.example.", 5230, 1, 1, 300)},
                                    kSrvName);
    mainStream.reset();
    makeMultiplexor();
    activate();
    // The resolver outlives the first multiplexor and had no query from it, so a count of one
    // belongs to this second half.
    EXPECT_EQ(dns.queries().size(), 1u);
    EXPECT_EQ(last().host, "edge1.svc.test");
}

// The high byte of a call type, read as signed, is the stream index, and the low byte is the
// operation. 0xFC02 is thus operation 2 on stream -4 and 0x0002 the same operation on the main
// stream, 0. Operations 0x0B and 0x0C carry gzip bodies.
TEST_F(CommKitMultiplexorTest, RoutesByTheStreamIndexAndInflatesCompressedOperations) {
    bringUp();
    auto mainHandler = std::make_shared<RecordingHandler>();
    auto tagHandler = std::make_shared<RecordingHandler>();
    mainStream->addStanzaHandler(mainHandler, "message");
    // Index -4 is the byte 0xFC. The stream has to be asked for before its frames arrive: a frame
    // for an index without a stream, such as -6 below, is dropped.
    auto tags = mux->elementalStreamWithIndex(-4);
    tags->addStanzaHandler(tagHandler, "tag-result");

    receive(0x0002, "<message/>");
    receive(static_cast<int16_t>(0xFC02), "<tag-result/>");
    receive(static_cast<int16_t>(0xFC0C), *gzipDeflate(bytesOf("<tag-result/>")));
    receive(0x000B, *gzipDeflate(bytesOf("<message/>")));
    receive(0x0502, "<message/>");                        // unused high byte: dropped
    receive(static_cast<int16_t>(0xFA02), "<message/>");  // no stream -6
    receive(static_cast<int16_t>(0xFC0C), "not gzip");    // broken body: dropped

    EXPECT_EQ(mainHandler->names, (std::vector<std::string>{"message", "message"}));
    EXPECT_EQ(tagHandler->names, (std::vector<std::string>{"tag-result", "tag-result"}));
    // The three dropped frames cost no more than their own contents, and the connection stays up.
    EXPECT_TRUE(mux->connected());
}

// A small compressed body can inflate to a huge stanza. The parser has to give up early enough to
// keep memory bounded, and the failure must stay with that one payload.
TEST_F(CommKitMultiplexorTest, APayloadThatInflatesToAGiantStanzaIsRefusedAndTheStreamGoesOn) {
    bringUp();
    auto tagHandler = std::make_shared<RecordingHandler>();
    auto tags = mux->elementalStreamWithIndex(-4);
    tags->addStanzaHandler(tagHandler, "tag-result");
    // 16 MiB of empty children inside one stanza, from a gzip body of a few kilobytes.
    std::string inflated = "<tag-result>";
    // Reserves the full size at once. The 32 spare bytes cover the closing tag of 13 bytes that
    // follows the loop.
    inflated.reserve(16 * 1024 * 1024 + 32);
    while (inflated.size() < 16 * 1024 * 1024) inflated += "<a/>";
    inflated += "</tag-result>";
    const Bytes body = *gzipDeflate(bytesOf(inflated));
    // Makes sure the case is what it claims to be, over 16 MiB of text from a body of less than 64
    // KiB.
    ASSERT_LT(body.size(), 64u * 1024);

    // Starts after the input is built, so the count covers the handling of the frame and not the
    // test's own strings.
    platform::testing::AllocationMeter meter;
    receive(static_cast<int16_t>(0xFC0C), body);
    const std::size_t allocated = meter.bytes();
    EXPECT_TRUE(tagHandler->names.empty());
    EXPECT_EQ(tags->failureReason(), "XML fatal error");
    // Where allocations cannot be measured, the size check is skipped and the refusal above still
    // counts.
    if (platform::testing::AllocationMeter::available()) {
        // The inflated text and a bounded tree, not four million nodes.
        EXPECT_LT(allocated, std::size_t{160} * 1024 * 1024);
    }

    // The next stanza on the same stream is delivered, so a fatal XML error does not leave the
    // stream unusable.
    receive(static_cast<int16_t>(0xFC02), "<tag-result/>");
    EXPECT_EQ(tagHandler->names, (std::vector<std::string>{"tag-result"}));
    EXPECT_TRUE(mux->connected());
}

// Sends the service's global operations one after another on a single connection. The stop comes
// last because it ends the connection and drops the streams.
TEST_F(CommKitMultiplexorTest, HandlesTheServicesGlobalOperations) {
    bringUp();
    std::vector<std::string> messages;
    auto token = rt.center.addObserver(CommKitMultiplexor::kServerMessageNotification, nullptr,
                                       [&](const platform::Notification& note) {
                                           messages.push_back(note.objectAs<platform::Value>()->textOr(""));
                                       });

    receive(-101, "US|NY|");
    receive(-101, "");
    // The empty text that came second did not overwrite the stored geography.
    EXPECT_EQ(geo, "US|NY|");

    receive(-102, "Maintenance at 2");
    receive(-102, "");
    // Server messages are posted as notifications, which reach the observer when the loop runs.
    rt.runUntilIdle();
    EXPECT_EQ(messages, (std::vector<std::string>{"Maintenance at 2"}));

    // Module and tag each follow a two-byte length, high byte first: 00 03 "ads", then 00 02 "v7".
    // The remaining "B" is the body and has no length of its own.
    receive(-110, Bytes{0x00, 0x03, 'a', 'd', 's', 0x00, 0x02, 'v', '7', 'B'});
    // Announces nine bytes of module name but holds one.
    receive(-110, Bytes{0x00, 0x09, 'a'});  // runs past its end: dropped
    EXPECT_EQ(delegate->configs, (std::vector<std::string>{"ads|v7|B"}));

    // High byte 0xFF makes this a global operation, -251 as a signed number, with a code not among
    // the declared ones. It is ignored without harm to the connection.
    receive(static_cast<int16_t>(0xFF05), "?");
    EXPECT_TRUE(mux->connected());
    EXPECT_EQ(made.size(), 1u);

    receive(-103, Bytes{});
    EXPECT_TRUE(mux->stopped());
    EXPECT_FALSE(mux->connected());
    EXPECT_EQ(mux->mainStream(), nullptr);
    EXPECT_TRUE(last().closed);
    // Far longer than the reconnect delays, so a timer that survived the stop would show up as a
    // second transport.
    rt.advanceBy(300s);
    EXPECT_EQ(made.size(), 1u);
}

// A redirect reads "host/key:port". From "edge9.svc.test/K&1:5224" come the host, the key "K&1"
// and port 5224, and the connection moves there at once.
TEST_F(CommKitMultiplexorTest, RedirectsToTheGivenHostPortAndKeyKeepingTheStreamsParsers) {
    bringUp();
    auto tags = mux->elementalStreamWithIndex(-4);
    receive(static_cast<int16_t>(0xFC02), "<x/>");
    ASSERT_TRUE(tags->hasParser());

    receive(-100, "edge9.svc.test/K&1:5224");
    ASSERT_EQ(made.size(), 2u);
    EXPECT_TRUE(made[0]->closed);
    EXPECT_EQ(last().host, "edge9.svc.test");
    EXPECT_EQ(last().port, 5224);
    // The parser made on the first connection is still there, so a redirect does not reset the
    // streams as it changes sockets.
    EXPECT_TRUE(tags->hasParser());
    last().establish();
    EXPECT_EQ(last().certificateNames, (std::vector<std::string>{"edge9.svc.test", "svc.test"}));
    // The next login reports how many redirects were followed and returns the key, escaped for
    // XML.
    EXPECT_NE(firstLogin(1).find(" redirects-count=\"1\" key=\"K&amp;1\" "), std::string::npos) << firstLogin(1);

    // Without a port: the port of the connection the redirect came over.
    receive(-104, "edge10.svc.test/K2");
    EXPECT_EQ(last().host, "edge10.svc.test");
    EXPECT_EQ(last().port, 5224);
    last().establish();

    // A text that names no host and key forgets the redirect and reconnects the usual way.
    receive(-100, "garbage");
    EXPECT_EQ(last().host, "edge1.svc.test");
    EXPECT_FALSE(mux->stopped());
    last().establish();
    EXPECT_EQ(firstLogin(made.size() - 1).find(" key="), std::string::npos);

    receive(-100, "");  // ignored
    EXPECT_TRUE(mux->connected());
}

TEST_F(CommKitMultiplexorTest, ReconnectsAfterGrowingDelaysThenMakesOneLastAttempt) {
    bringUp();
    last().fail();
    EXPECT_FALSE(mux->connected());
    // Upper bounds of the delays for attempts 1 to 6.
    const double delays[] = {0.2, 0.565685, 1.039230, 1.6, 2.236068, 2.939388};
    for (double delay : delays) {
        std::size_t before = made.size();
        // Stops one millisecond short of the delay, and the step of 2 ms then ends one millisecond
        // past it, so the timer must fire within that narrow window.
        rt.advanceBy(platform::seconds(delay) - 1ms);
        EXPECT_EQ(made.size(), before) << delay;
        rt.advanceBy(2ms);
        ASSERT_EQ(made.size(), before + 1) << delay;
        EXPECT_EQ(last().connectTimeout, platform::seconds(4.0));
        last().fail();  // refused before the connection came up
    }
    EXPECT_TRUE(mux->stopped());
    rt.advanceBy(600s);
    EXPECT_EQ(made.size(), 7u);  // the first and six delayed, the last of them the final attempt

    mux->start();  // started again (the records have expired meanwhile: a new look-up)
    rt.runUntilIdle();
    EXPECT_EQ(made.size(), 8u);
    EXPECT_EQ(dns.queries().size(), 2u);
}

// The multiplexor already counts as stopped while its last attempt is pending, so success has to
// clear that state, or a later loss would not be retried.
TEST_F(CommKitMultiplexorTest, AConnectionMadeOnTheLastAttemptIsRetriedWhenLost) {
    bringUp();
    last().fail();
    for (int attempt = 1; attempt <= 6; ++attempt) {
        // Longer than the longest of the six delays, about 2.94 s, so each pass sees exactly one
        // new attempt.
        rt.advanceBy(3s);
        ASSERT_EQ(made.size(), static_cast<std::size_t>(attempt + 1));
        if (attempt < 6) last().fail();
    }
    EXPECT_TRUE(mux->stopped());  // the last attempt is under way
    last().establish();
    EXPECT_TRUE(mux->connected());
    EXPECT_FALSE(mux->stopped());
    // The counter is back at zero, so the next loss waits for the first delay, at most 0.2 s, and
    // not for a seventh.
    EXPECT_EQ(mux->reconnectAttempt(), 0u);

    last().fail();
    EXPECT_TRUE(mux->isReconnectScheduled());
    rt.advanceBy(1s);
    EXPECT_EQ(made.size(), 8u);
}

// Held (the app's store cannot keep), nothing brings the connection up: no start, restart,
// activation, reconnect timer or network change; released, it connects again.
TEST_F(CommKitMultiplexorTest, AHeldConnectionStaysDownWhoeverAsksUntilReleased) {
    bringUp();
    ASSERT_TRUE(mux->connected());
    const std::size_t before = made.size();
    mux->hold();
    EXPECT_TRUE(mux->held());
    EXPECT_FALSE(mux->connected());
    EXPECT_TRUE(mux->stopped());
    mux->start();
    mux->restart();
    mux->activate();
    rt.center.post(SKReachability::kReachabilityChangedNotification, std::make_shared<platform::Value>(2));
    rt.runUntilIdle();
    // Gives a leftover reconnect timer ample time to fire before the count of transports is
    // checked.
    rt.advanceBy(600s);
    EXPECT_EQ(made.size(), before);
    EXPECT_FALSE(mux->isReconnectScheduled());

    mux->release();
    rt.runUntilIdle();
    EXPECT_FALSE(mux->held());
    ASSERT_EQ(made.size(), before + 1);
    last().establish();
    EXPECT_TRUE(mux->connected());
    mux->release();  // not held: nothing
    rt.runUntilIdle();
    EXPECT_EQ(made.size(), before + 1);
}

// The delay is 0.1 × n^1.5 × (1 + unit) seconds, capped at 120. For n = 4 the power is 8, so unit
// 0.5 gives 1.2 s and unit 1 gives 1.6 s. For n = 100 it would be 200 s, and the cap applies.
TEST_F(CommKitMultiplexorTest, ReconnectDelayIsJitteredAndCapped) {
    struct Case {
        uint64_t attempt;
        double unit;
        double delay;
    };
    for (const Case c : {Case{1, 0.0, 0.1}, Case{4, 0.5, 1.2}, Case{4, 1.0, 1.6}, Case{100, 1.0, 120.0},
                         Case{1000, 0.0, 120.0}}) {
        EXPECT_NEAR(CommKitMultiplexor::reconnectDelay(c.attempt, c.unit), c.delay, 1e-9) << c.attempt;
    }
}

// Moving to the next record of the same answer needs no delay. The timer starts once the records
// are used up, here after the second failure.
TEST_F(CommKitMultiplexorTest, TriesTheNextSrvRecordAtOnceBeforeWaiting) {
    dns.setAnswer(kSrvName, {{10, 5, 5223, "edge1.svc.test.", 300}, {20, 5, 5223, "edge2.svc.test.", 300}});
    bringUp();
    last().fail();
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(last().host, "edge2.svc.test");
    last().fail();
    EXPECT_EQ(made.size(), 2u);
    EXPECT_TRUE(mux->isReconnectScheduled());
}

// After 40 s the first record, good for 30 s, has expired, and the second, good for 300 s, has
// not. A restart begins a new round, so the TTLs count again.
TEST_F(CommKitMultiplexorTest, SkipsRecordsWhoseTtlRanOut) {
    dns.setAnswer(kSrvName, {{10, 5, 5223, "edge1.svc.test.", 30}, {20, 5, 5223, "edge2.svc.test.", 300}});
    bringUp();
    rt.advanceBy(40s);
    mux->restart();
    EXPECT_EQ(last().host, "edge2.svc.test");
}

// A TTL of 0 has expired as soon as it is checked. Were it enforced within the round that asked,
// each answer would lead to another look-up and never to a connection; the single query shows that
// this does not happen.
TEST_F(CommKitMultiplexorTest, AnAnswerWithTtlZeroIsUsedForTheAttemptItArrivesFor) {
    dns.setAnswer(kSrvName, {{10, 5, 5223, "edge1.svc.test.", 0}});
    activate();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(last().host, "edge1.svc.test");
    EXPECT_EQ(dns.queries().size(), 1u);
}

// On the real clock, time passes between an answer and the attempt it is for, and between the
// attempts of one round: an answer with a TTL of 0 still serves its whole round, and the look-up
// is asked again only for the next round.
TEST(CommKitMultiplexorRealClock, AnAnswerWithTtlZeroServesItsRoundOfAttempts) {
    platform::RunLoop loop;
    platform::RealClock clock(loop);
    platform::NotificationCenter center(loop);
    platform::FixedRandom unit(0.0);  // the shortest delays: 0.1 s before the first delayed reconnect
    platform::Runtime runtime{loop, clock, center, unit};
    platform::ScriptedSrvResolver dns(loop);
    dns.setAnswer(kSrvName, {{10, 5, 5223, "edge1.svc.test.", 0}, {20, 5, 5223, "edge2.svc.test.", 0}});
    // mkdtemp writes the chosen name over the X characters, so the string has to be writable.
    std::string pattern = (std::filesystem::temp_directory_path() / "qv-srv-ttl-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const std::filesystem::path folder = pattern;
    auto defaults = std::make_unique<platform::UserDefaults>(folder, "standard");
    ApplicationState applicationState;
    std::vector<std::shared_ptr<testing::FakeQvrnTransport>> made;
    auto environment = testing::fixedMultiplexorEnvironment(
        runtime,
        [&made]() -> std::shared_ptr<QvrnTransport> { return made.emplace_back(std::make_shared<testing::FakeQvrnTransport>()); },
        dns, *defaults, applicationState);
    auto delegate = std::make_shared<RecordingDelegate>();
    auto mux = CommKitMultiplexor::initWithDelegate(delegate, environment, {"svc.test", "fallback.svc.test"});
    auto mainStream = mux->createMultiplexedStreamWithAccount(std::make_shared<FakeAccount>());
    ASSERT_TRUE(mainStream->connect());
    // Runs the loop until the condition holds or 5 s have passed, which leaves plenty of room for
    // the reconnect delay of 0.1 s.
    auto waitFor = [&](const std::function<bool()>& done) { return platform::testing::runLoopUntil(loop, done, 5s); };

    ASSERT_TRUE(waitFor([&] { return !made.empty(); }));
    EXPECT_EQ(made.size(), 1u);
    EXPECT_EQ(dns.queries().size(), 1u);
    EXPECT_EQ(made[0]->host, "edge1.svc.test");
    // Kept to compare its resolve date after the second look-up, which would differ if the same
    // answer had been stored again.
    const auto saved = SRVQueryRecordCache::cached(*defaults);
    ASSERT_TRUE(saved);

    made[0]->fail();  // refused: the next record of the same answer, at once
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(made[1]->host, "edge2.svc.test");
    EXPECT_EQ(dns.queries().size(), 1u);

    made[1]->fail();  // the round is over: a delayed reconnect, which looks the service up again
    ASSERT_TRUE(waitFor([&] { return made.size() == 3; }));
    EXPECT_EQ(dns.queries().size(), 2u);
    EXPECT_EQ(made[2]->host, "edge1.svc.test");
    // The same answer again: the stored one is left as it was, not written anew.
    EXPECT_EQ(SRVQueryRecordCache::cached(*defaults)->resolveDate(), saved->resolveDate());

    // Same order as in the fixture: the multiplexor before the defaults it refers to, and these
    // before their folder.
    mux.reset();
    defaults.reset();
    std::filesystem::remove_all(folder);
}

// A connection lost in the background is not retried, yet the multiplexor does not count as
// stopped. The next activation connects at once, with SRV records that are still valid after 60 s.
TEST_F(CommKitMultiplexorTest, LeavesTheConnectionDownWhileInTheBackground) {
    bringUp();
    applicationState.setAppState(AppState::background);
    last().fail();
    rt.advanceBy(60s);
    EXPECT_EQ(made.size(), 1u);
    EXPECT_FALSE(mux->stopped());

    applicationState.setAppState(AppState::active);
    mux->activate();  // back through the main stream
    EXPECT_EQ(made.size(), 2u);
}

TEST_F(CommKitMultiplexorTest, WaitsForTheNetworkAndRestartsWhenItBecomesReachable) {
    reachable = false;
    activate();
    EXPECT_TRUE(made.empty());

    // Posts a change with the given status and lets it be delivered. The status is checked apart
    // from `reachable`: with the network already usable, a post of 0 still starts nothing.
    auto post = [&](int status) {
        rt.center.post(SKReachability::kReachabilityChangedNotification, std::make_shared<platform::Value>(status));
        rt.runUntilIdle();
    };
    reachable = true;
    post(0);
    EXPECT_TRUE(made.empty());

    applicationState.setAppState(AppState::background);
    post(1);
    EXPECT_TRUE(made.empty());

    applicationState.setAppState(AppState::active);
    post(2);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(last().host, "edge1.svc.test");
}

// A reachability change replaces even a live connection. Whether the new one goes to the
// redirected host depends on a call being established, since the redirect is otherwise forgotten
// on the way down.
TEST_F(CommKitMultiplexorTest, AReachabilityChangeDuringACallKeepsTheRedirect) {
    bringUp();
    receive(-100, "edge9.svc.test/K1:5224");
    last().establish();
    rt.center.post(CommKitMultiplexor::kCallEstablishedNotification);
    rt.runUntilIdle();
    ASSERT_TRUE(mux->isOnCall());

    rt.center.post(SKReachability::kReachabilityChangedNotification, std::make_shared<platform::Value>(1));
    rt.runUntilIdle();
    // The first connection, the redirect and the restart make three.
    EXPECT_EQ(made.size(), 3u);
    EXPECT_EQ(last().host, "edge9.svc.test");

    // Without a call a restart forgets the redirect.
    rt.center.post(CommKitMultiplexor::kCallTerminatedNotification);
    rt.runUntilIdle();
    rt.center.post(SKReachability::kReachabilityChangedNotification, std::make_shared<platform::Value>(1));
    rt.runUntilIdle();
    EXPECT_EQ(last().host, "edge1.svc.test");
}

// State 2 is written as "background" and 0 as "active". A change made while disconnected sends
// nothing and shows up in the next login.
TEST_F(CommKitMultiplexorTest, SendsStateUpdatesOnlyForChangesWhileConnected) {
    mux->setAppState(2);  // disconnected: the next login carries it
    bringUp();
    EXPECT_EQ(firstLogin(0).rfind("<login state=\"background\" app-type", 0), 0u);
    std::size_t frames = sent().size();

    mux->setAppState(2);
    // Setting the state it already has sends no frame.
    EXPECT_EQ(sent().size(), frames);

    mux->setKeepAliveInterval(300);
    ASSERT_EQ(sent().size(), frames + 1);
    EXPECT_EQ(sent().back().callType, -2);
    EXPECT_EQ(textOf(sent().back().payload), "<update state=\"background\" keep-alive=\"300\"/>");
    // The allowed silence follows the keep-alive and is longer, 360 s for 300 s, so a keep-alive
    // that comes on time finds the connection still open.
    EXPECT_EQ(mux->socketClient()->inactivityInterval(), 360.0);

    rt.advanceBy(1s);
    mux->setAppState(0);
    EXPECT_EQ(textOf(sent().back().payload), "<update state=\"active\" keep-alive=\"300\"/>");
    // Back in the foreground the service must answer soon, or the connection counts as lost.
    rt.advanceBy(8100ms);
    EXPECT_FALSE(mux->connected());
    // Names the first transport because last() would mean a newer one as soon as a reconnect ran.
    EXPECT_TRUE(made[0]->closed);
}

TEST_F(CommKitMultiplexorTest, ActivateLogsInAgainUncompressedWithTheCellularMode) {
    cellular = true;
    mux->setAuthenticator(std::make_shared<ModeAuthenticator>());
    bringUp();
    // The flag is cleared when the socket starts, so the first login always carries "h".
    EXPECT_NE(firstLogin(0).find("<initial-relay-params q=\"h\" pe=\"true\"></initial-relay-params>"), std::string::npos);
    EXPECT_TRUE(mux->is3G());

    // On a live connection, activation sends a login as operation -1 over the same socket, not as
    // a new authorization (-11).
    mux->activate();
    ASSERT_EQ(sent().back().callType, -1);
    // Read without inflating: unlike the authorization at connect time, this login goes out as
    // plain text.
    std::string again = textOf(sent().back().payload);
    EXPECT_EQ(again, mux->loginStanza());
    EXPECT_NE(again.find("<initial-relay-params q=\"s\" pe=\"true\"></initial-relay-params>"), std::string::npos);
}

// Without a push token, deactivating stops the connection and no second transport appears. With a
// token it restarts, and the second transport is made at once.
TEST_F(CommKitMultiplexorTest, DeactivateRestartsOnlyWithAPushToken) {
    struct Case {
        const char* token;
        bool stopped;
        std::size_t transports;
    };
    for (const Case c : {Case{"", true, 1}, Case{"voip-token", false, 2}}) {
        made.clear();
        mainStream.reset();
        makeMultiplexor();
        mux->setPushToken(c.token);
        bringUp();
        mux->deactivate();
        EXPECT_EQ(mux->stopped(), c.stopped) << c.token;
        EXPECT_EQ(made.size(), c.transports) << c.token;
    }
}

// The asked host is tried on the start that connectToHostString makes and on the next three. The
// fifth start returns to the SRV target and reports the failure once.
TEST_F(CommKitMultiplexorTest, AnAskedHostIsTriedOnFourStartsThenTheUsualTarget) {
    int successes = 0;
    int failures = 0;
    auto successToken = rt.center.addObserver(CommKitMultiplexor::kConnectionSuccessNotification, nullptr,
                                              [&](const auto&) { ++successes; });
    auto failureToken = rt.center.addObserver(CommKitMultiplexor::kConnectionFailureNotification, nullptr,
                                              [&](const auto&) { ++failures; });
    bringUp();
    mux->connectToHostString("push.svc.test|127.0.0.1");
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(last().host, "127.0.0.1");
    EXPECT_EQ(last().port, 5223);
    last().establish();
    EXPECT_EQ(last().certificateNames, (std::vector<std::string>{"push.svc.test", "svc.test"}));
    rt.runUntilIdle();
    // The ordinary connection made by bringUp() is not reported; the one success belongs to the
    // asked host.
    EXPECT_EQ(successes, 1);
    EXPECT_NE(firstLogin(1).find("<push-reconnect/>"), std::string::npos);

    mux->connectToHostString("push.svc.test|127.0.0.1");  // already connected there
    EXPECT_EQ(made.size(), 2u);

    // Counts from 2 because the request itself made the first start. Connecting there successfully
    // did not use up the remaining ones.
    for (int start = 2; start <= 4; ++start) {
        last().fail();
        rt.advanceBy(3s);
        EXPECT_EQ(last().host, "127.0.0.1") << start;
    }
    last().fail();
    rt.advanceBy(3s);
    rt.runUntilIdle();
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(last().host, "edge1.svc.test");
}

TEST_F(CommKitMultiplexorTest, LoggedLastsFromTheProfileToTheLossOfTheConnection) {
    bringUp();
    std::vector<bool> reported;
    auto token = mux->addPropertyObserver("logged", false, [&](const platform::PropertyChange& change) {
        reported.push_back(change.newValue.asBool() && *change.newValue.asBool());
    });
    EXPECT_FALSE(mux->logged());
    // The profile stanza on the main stream is what turns the flag on; the connection alone did
    // not.
    receive(0x0002, "<sip-vCard/>");
    EXPECT_TRUE(mux->logged());
    receive(0x0002, "<sip-vCard/>");  // still logged: nothing to report
    last().fail();
    EXPECT_FALSE(mux->logged());
    // Two reports for three stanza and failure events: the repeated profile changed nothing, so
    // observers were not called for it.
    EXPECT_EQ(reported, (std::vector<bool>{true, false}));
}

TEST_F(CommKitMultiplexorTest, ReleasingTheMultiplexorClosesTheConnection) {
    bringUp();
    auto transport = made.back();
    // Drops the fixture's owning reference. If a stream or socket client held the multiplexor
    // strongly, it would live on here and the transport would stay open.
    mux.reset();
    EXPECT_TRUE(transport->closed);
}

}  // namespace
}  // namespace qv
