// The relay configuration: the reply of the relay query, discovery through the relay handler
// on the main stream's IQ layer, the premade configuration of a media-start, and the
// authentication text of the query.
#include "media/ice/IceVormelianConfig.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "media/ice/AppAuthenticator.h"
#include "media/ice/IceRelayGeography.h"
#include "media/ice/PremadeICEConfig.h"
#include "media/ice/RTPJingleInfoStanzaHandler.h"
#include "media/rtp/RTPManager.h"
#include "platform/audio/AudioSession.h"
#include "media/ice/testing/TempFolder.h"
#include "foundation/ReferenceDate.h"
#include "platform/Crypto.h"
#include "platform/UserDefaults.h"
#include "platform/testing/TestRuntime.h"
#include "session/CommKitElementalStream.h"
#include "session/XmppJid.h"
#include "session/XmppStreamIqHandler.h"
#include "session/ZRStanza.h"
#include "session/testing/FakeCommKitStreamHost.h"
#include "session/testing/ParseElement.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using testing::parseElement;

// Encodes the bytes 1, 2, 3 and so on, so the value of a decoded byte tells its offset: byte 17
// can only have come from offset 16 in the lengths used here.
std::string base64OfCount(std::size_t count) {
    Bytes bytes(count);
    for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(i + 1);
    return platform::Crypto::base64Encode(bytes);
}

// Keeps one entry per report, so the size of the list shows whether discovery finished once, not
// at all or twice. The entries are strong references and keep the reported configurations alive.
class RecordingDiscovery : public IceServerConfigDiscoverDelegate {
public:
    void iceServerConfigFinishedDiscovering(const std::shared_ptr<IceServerConfig>& config) override {
        finished.push_back(config);
    }
    std::vector<std::shared_ptr<IceServerConfig>> finished;
};

// Joins a real handler, stream, authenticator and geography to a fake stream host and a test
// clock. One loop stands for both the main queue and the networking queue, so tests can check a
// result right after the call that causes it. Members are declared in dependency order, since
// several initialisers and stored references use earlier ones.
class IceVormelianConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The defaults live in a temporary folder, so a geography stored by one test doesn't reach
        // another. They come first because the geography keeps using them.
        defaults = std::make_unique<platform::UserDefaults>(folder.path(), "standard");
        geography = std::make_unique<IceRelayGeography>(*defaults, rt.clock, std::make_shared<platform::NoGeocoder>());
        authenticator = std::make_shared<AppAuthenticator>(AppAuthenticator::Facts{
            [] { return std::string("5.2.1"); }, [this] { return clientId; }, [this] { return geography->geo(); },
            [] { return std::string("iPhone14,2"); }, [] { return std::string("17.4"); }, "vormelian.com"});
        // The voice engine the handler is given, with the service's intervals; it never starts voice.
        engine = RTPManager::create({rt.runtime, audioSession, [] { return std::unique_ptr<platform::VoiceProcessingIO>(); }}, {});
        // Differs from the 10.0 that a handler without an engine reports, so a test can tell that
        // the value came from this engine.
        engine->setKeepAliveInterval(12.0);
        engine->setRetryInterval(0.2);
        engine->setCancelInterval(3.0);
        handler = RTPJingleInfoStanzaHandler::initWithStream(
            stream, {rt.runtime, *geography, "https://www.vormelian.com", [weak = std::weak_ptr<RTPManager>(engine)] { return weak.lock(); }});
        handler->setAuthenticator(authenticator);
        stream->received(2, bytesOf("<connection state='ready' jid='15550001234@vormelian.com'/>"));
    }

    // Feeds the reply in without starting discovery. No delegate or thread is remembered, so the
    // completion returns silently and only the parsed fields matter.
    std::shared_ptr<IceVormelianConfig> config(std::string_view reply) {
        auto made = std::make_shared<IceVormelianConfig>(rt.loop, *geography);
        made->downloadComplete(reply);
        return made;
    }
    // The IQ request the handler wrote last, and its id.
    std::shared_ptr<ZRStanza> lastRequest() {
        // Null means that nothing has been written to the stream, so a caller that expects a
        // request should assert on the result before using it.
        if (host->invocations.empty()) return nullptr;
        return parseElement(host->invocations.back().text());
    }
    NetworkThreadContext network() { return {rt.loop, rt.clock, loopQueue}; }

    platform::testing::TestRuntime rt;
    // The empty deleter leaves the loop owned by the runtime. The pointer must be a member because
    // a configuration holds its queue weakly: with a temporary one, the queue would have expired
    // by completion and the report would be dropped.
    std::shared_ptr<platform::Queue> loopQueue{&rt.loop, [](platform::Queue*) {}};
    testing::TempFolder folder;
    std::unique_ptr<platform::UserDefaults> defaults;
    std::unique_ptr<IceRelayGeography> geography;
    // The query's m line carries only the part before the bar, here A1B2.
    std::string clientId = "A1B2|C3D4";
    std::shared_ptr<AppAuthenticator> authenticator;
    std::shared_ptr<testing::FakeCommKitStreamHost> host = std::make_shared<testing::FakeCommKitStreamHost>();
    // Runs after the host and the runtime are initialised, and connects the host before the stream
    // is made on it.
    std::shared_ptr<CommKitElementalStream> stream = [this] {
        host->setConnected(true);
        return CommKitElementalStream::initWithMultiplexor(host, 0, nullptr, rt.runtime,
                                                           std::make_shared<XmppIqIdSource>());
    }();
    platform::AudioSession audioSession{rt.center};
    // The handler reaches the engine through a weak pointer, so this member is what keeps it alive
    // during a test.
    std::shared_ptr<RTPManager> engine;
    std::shared_ptr<RTPJingleInfoStanzaHandler> handler;
    // Shared so that a test can reset it to play an agent that has gone away.
    std::shared_ptr<RecordingDiscovery> discovery = std::make_shared<RecordingDiscovery>();
};

TEST_F(IceVormelianConfigTest, ReadsTheRelayAndItsSettingsFromTheReply) {
    // One reply mixes the awkward inputs: an unknown key, a repeated user name, "=" inside a value
    // and a port above 65535. The two flags are switched off by different words, "no" and "0".
    auto made = config(
        "username=u1\nunknown=9\npassword=p=w==\nrelay.ip=203.0.113.5\nrelay.udp_port=65541\n"
        "complexity=7\nquality=8.5\nperceptual=no\nlost=0\ng=US|NY\nusername=u2\nunsubscribe=Yes\n");
    ASSERT_TRUE(made->relay);
    const RelayAddress& relay = *made->relay;
    EXPECT_EQ(relay.username(), "u2");  // a key given twice takes its last value
    EXPECT_EQ(relay.password(), "p=w==");  // the whole value after the first "="
    EXPECT_EQ(relay.ip(), "203.0.113.5");
    EXPECT_EQ(relay.port(), 5);  // the low 16 bits
    EXPECT_TRUE(relay.unsubscribe());
    EXPECT_EQ(relay.magicCookie(), 0x72C64BC5u);
    EXPECT_TRUE(relay.honorLifetime());
    EXPECT_FALSE(relay.passwordRequired());  // Allocate requests of a discovered relay carry no password
    EXPECT_EQ(made->encodingQuality.speexComplexity, 7);
    EXPECT_FLOAT_EQ(made->encodingQuality.speexQuality, 8.5F);
    EXPECT_FALSE(made->encodingQuality.perceptualEnhancement);
    EXPECT_FALSE(made->encodingQuality.decodeLostPackets);
    EXPECT_EQ(geography->geo(), "US|NY");

    auto defaults = config("username=u\n");
    EXPECT_FALSE(defaults->relay->unsubscribe());
    EXPECT_EQ(defaults->relay->ip(), "0.0.0.0");
    EXPECT_EQ(defaults->relay->port(), 0);
    EXPECT_TRUE(defaults->encodingQuality.perceptualEnhancement);
    EXPECT_EQ(defaults->encodingQuality.speexComplexity, -1);
    EXPECT_FLOAT_EQ(defaults->encodingQuality.speexQuality, -1.0F);
}

// A valid value needs 30 bytes, 16 for the master key and 14 for the salt. Bytes beyond that are
// ignored, as the 31-byte case shows, while 29 bytes or bad base64 leave both keys unset.
TEST_F(IceVormelianConfigTest, SrtpKeysAreTakenOnlyFromEnoughValidBase64) {
    using State = IceServerConfig::SrtpKeyState;
    struct Case {
        std::string line;
        State state;
    };
    const Case cases[] = {
        {"srtp.master_keys=" + base64OfCount(30), State::valid},
        {"srtp.master_keys=" + base64OfCount(31), State::valid},  // ends in "=" padding
        {"srtp.master_keys=" + base64OfCount(29), State::invalid},
        {"srtp.master_keys=not*base64", State::invalid},
        {"other=1", State::notGiven},
    };
    for (const auto& c : cases) {
        // The user name lets the reply succeed, so the key state is tested apart from the error
        // path; a bad key doesn't fail the relay.
        auto made = config("username=u\n" + c.line + "\n");
        EXPECT_EQ(made->srtpKeyState, c.state) << c.line;
        if (c.state == State::valid) {
            ASSERT_TRUE(made->srtpMasterKey && made->srtpSaltKey) << c.line;
            EXPECT_EQ(made->srtpMasterKey->size(), 16u);
            EXPECT_EQ(made->srtpMasterKey->front(), 1);
            EXPECT_EQ(made->srtpSaltKey->size(), 14u);
            // The salt starts right after the 16-byte master key, at offset 16, where the test
            // data holds 17.
            EXPECT_EQ(made->srtpSaltKey->front(), 17);
        } else {
            EXPECT_FALSE(made->srtpMasterKey || made->srtpSaltKey) << c.line;
        }
    }
}

TEST_F(IceVormelianConfigTest, WithoutAnAuthenticationDelegateDiscoveryAllowsHostCandidatesAtOnce) {
    // Made directly and not through the handler, so no authentication delegate is set.
    auto made = std::make_shared<IceVormelianConfig>(rt.loop, *geography);
    made->discoverWithDelegate(discovery, network());
    ASSERT_EQ(discovery->finished.size(), 1u);
    EXPECT_TRUE(made->canUseLocal);
    EXPECT_FALSE(made->relay);
    // No query was written to the stream.
    EXPECT_TRUE(host->invocations.empty());
}

TEST_F(IceVormelianConfigTest, TheRelayQueryCarriesTheAuthenticationTextAndItsReplyFinishesDiscovery) {
    // Set before the configuration is made, because the query text is already complete when the
    // handler returns it.
    geography->setGeo("US|NY|10001|");
    auto made = handler->relayConfigForRemoteParty(XmppJid("15559876543\\40x@vormelian.com"), false);
    EXPECT_FALSE(made->canUseLocal);
    EXPECT_EQ(made->keepAliveInterval, 12.0);
    EXPECT_EQ(made->retryInterval, 0.2);
    EXPECT_EQ(made->cancelInterval, 3.0);
    // The query carries whole seconds, with the fraction cut off. The test clock doesn't move by
    // itself, so this value matches the one the handler used.
    const auto seconds = std::to_string(static_cast<uint32_t>(absoluteTimeNow(rt.clock)));
    EXPECT_EQ(made->authBody, "<query xmlns=\"https://www.vormelian.com/app/relay\">v=5.2.1\nt=" + seconds +
                                  "\nd=15559876543@x@vormelian.com\ne=0\nm=A1B2@vormelian.com\ng=US|NY|10001|\nq=h\n"
                                  "pe=true\nhw=iPhone14,2\nos=17.4\n</query>");

    made->discoverWithDelegate(discovery, network());
    auto request = lastRequest();
    ASSERT_TRUE(request);
    EXPECT_EQ(request->name(), "iq");
    EXPECT_EQ(*request->attributes().find("type"), "get");
    EXPECT_EQ(request->attributes().find("to"), nullptr);
    EXPECT_EQ(request->firstChild()->namespaceUri(), "https://www.vormelian.com/app/relay");
    // Sending the query must not count as finishing; the report waits for the reply.
    EXPECT_TRUE(discovery->finished.empty());

    // The answer has to repeat the request's id, since that is how the stream pairs a reply with
    // its query.
    const std::string id = *request->attributes().find("id");
    stream->received(2, bytesOf("<iq type='result' id='" + id +
                                "'><query xmlns='https://www.vormelian.com/app/relay'>username=r\npassword=s\n"
                                "relay.ip=203.0.113.9\nrelay.udp_port=3478\n</query></iq>"));
    ASSERT_EQ(discovery->finished.size(), 1u);
    // The delegate gets the very object that discovery was started on, now filled in, and not a
    // copy.
    EXPECT_EQ(discovery->finished[0], made);
    ASSERT_TRUE(made->relay);
    EXPECT_EQ(made->relay->description(), "203.0.113.9:3478");
}

// Three ways to fail end alike: an error reply, a result without a user name, and silence until
// the time-out. Each still reports exactly once, so the agent isn't left waiting.
TEST_F(IceVormelianConfigTest, AFailedQueryFinishesWithoutServers) {
    struct Case {
        const char* name;
        std::function<void(const std::string& id)> answer;
    };
    const Case cases[] = {
        {"error", [this](const std::string& id) { stream->received(2, bytesOf("<iq type='error' id='" + id + "'/>")); }},
        {"no user name",
         [this](const std::string& id) {
             // The address alone isn't enough: the relay is parsed, then thrown away because its
             // user name is empty.
             stream->received(2, bytesOf("<iq type='result' id='" + id + "'><query>relay.ip=203.0.113.9</query></iq>"));
         }},
        {"time-out", [this](const std::string&) { rt.advanceBy(150s); }},
    };
    for (const auto& c : cases) {
        // The list is shared by the cases, so it is emptied to make the count below belong to this
        // case alone.
        discovery->finished.clear();
        auto made = handler->relayConfigForRemoteParty(XmppJid("a@b"), true);
        EXPECT_NE(made->authBody.find("\nq=s\n"), std::string::npos) << c.name;
        // Given a value first, so that the check below proves the failure cleared it.
        made->stun = StunAddress();
        made->discoverWithDelegate(discovery, network());
        c.answer(*lastRequest()->attributes().find("id"));
        ASSERT_EQ(discovery->finished.size(), 1u) << c.name;
        EXPECT_FALSE(made->relay) << c.name;
        EXPECT_FALSE(made->stun) << c.name;
        // Failure differs from having no authentication delegate: host candidates stay disallowed.
        EXPECT_FALSE(made->canUseLocal) << c.name;
    }
}

TEST_F(IceVormelianConfigTest, AReplyForADiscoveryWhoseAgentIsGoneIsDropped) {
    auto made = handler->relayConfigForRemoteParty(XmppJid("a@b"), false);
    made->discoverWithDelegate(discovery, network());
    const std::string id = *lastRequest()->attributes().find("id");
    // This was the only strong reference, so the configuration's weak pointer to the delegate
    // expires before the reply comes.
    discovery.reset();
    stream->received(2, bytesOf("<iq type='result' id='" + id + "'><query>username=r</query></iq>"));
    EXPECT_TRUE(made->relay);  // read, but reported to nobody (nothing crashed)
}

// The handler is still the authentication delegate, so discovery takes the query path and fails
// there, within the call, instead of allowing host candidates.
TEST_F(IceVormelianConfigTest, WithoutAStreamTheQueryFailsAtOnce) {
    auto orphan = RTPJingleInfoStanzaHandler::initWithStream({}, {rt.runtime, *geography});
    orphan->setAuthenticator(authenticator);
    auto made = orphan->relayConfigForRemoteParty(XmppJid("a@b"), false);
    EXPECT_EQ(made->keepAliveInterval, 10.0);  // the engine's defaults
    made->discoverWithDelegate(discovery, network());
    ASSERT_EQ(discovery->finished.size(), 1u);
    EXPECT_FALSE(made->relay);
}

TEST_F(IceVormelianConfigTest, ThePremadeConfigurationComesFromTheMediaStartRelayElement) {
    auto element = ZRStanza::initWithName("relay");
    element->addAttributeNamed("username", "pu");
    element->addAttributeNamed("password", "pp");
    // One more than 2 to the power of 32, so only the low 32 bits remain and the cookie becomes 1.
    element->addAttributeNamed("cookie", "4294967297");
    element->addAttributeNamed("address", "203.0.113.7");
    element->addAttributeNamed("port", "3479");
    // The element's text uses the same key and value lines as a relay reply, while the relay's
    // address and credentials come from the attributes.
    element->setText("quality=3\nsrtp.master_keys=" + base64OfCount(30) + "\n");
    auto local = IceLocalCandidate::candidateForAddress(*SocketAddress::addressWithIp("203.0.113.7", 50000));
    auto remote = IceRemoteCandidate::candidateForAddress(*SocketAddress::addressWithIp("203.0.113.7", 50002));
    auto made = PremadeICEConfig::rptConfigForStanza(*element, local, remote, rt.loop, *geography);
    ASSERT_TRUE(made->relay);
    EXPECT_EQ(made->relay->magicCookie(), 1u);
    EXPECT_EQ(made->relay->description(), "203.0.113.7:3479");
    EXPECT_EQ(made->relay->username(), "pu");
    // On by default for a premade relay, unlike a discovered one. The password is also required
    // here, which it isn't for a discovered relay.
    EXPECT_TRUE(made->relay->unsubscribe());
    EXPECT_TRUE(made->relay->passwordRequired());
    EXPECT_TRUE(made->relay->honorLifetime());
    EXPECT_FALSE(made->canUseLocal);
    EXPECT_FLOAT_EQ(made->encodingQuality.speexQuality, 3.0F);
    EXPECT_EQ(made->srtpKeyState, IceServerConfig::SrtpKeyState::valid);

    made->discoverWithDelegate(discovery, network());
    EXPECT_EQ(discovery->finished.size(), 1u);  // at once, without a query
    EXPECT_TRUE(host->invocations.empty());

    std::shared_ptr<IceLocalCandidate> gotLocal;
    std::shared_ptr<IceRemoteCandidate> gotRemote;
    made->getPremadeLocal(gotLocal, gotRemote);
    EXPECT_EQ(gotLocal, local);
    EXPECT_EQ(gotRemote, remote);
    // Both variables still hold the first call's candidates, so finding them null proves that the
    // second call overwrites them.
    made->getPremadeLocal(gotLocal, gotRemote);  // handed out once
    EXPECT_FALSE(gotLocal || gotRemote);

    // A line in the text overrides the premade default. This call also shows that null candidates
    // are accepted.
    element->setText("unsubscribe=false\n");
    EXPECT_FALSE(PremadeICEConfig::rptConfigForStanza(*element, nullptr, nullptr, rt.loop, *geography)->relay->unsubscribe());
}

// Checks the attribute form and the text form against each other: mode 10 gives q=s, mode 50 gives
// q=h, and mode 11 yields no attributes and no text at all.
TEST(AppAuthenticator, RelayParametersAndTextFollowTheTranscodeMode) {
    std::optional<std::string> geo;
    // The geography is captured by reference, so the change made further down reaches this same
    // authenticator.
    AppAuthenticator authenticator({[] { return std::string("1.0"); }, [] { return std::string("V|I"); },
                                    [&geo] { return geo; }, [] { return std::string("hw"); },
                                    [] { return std::string("os"); }, "svc.test"});
    struct Case {
        int mode;
        const char* attributes;  // the element as written
        std::optional<std::string> text;
    };
    const Case cases[] = {
        {10, "<p q=\"s\" pe=\"true\"></p>", "v=1.0\nt=42\nd=a@b\ne=0\nm=V@svc.test\nq=s\npe=true\nhw=hw\nos=os\n"},
        {50, "<p q=\"h\" pe=\"true\"></p>", "v=1.0\nt=42\nd=a@b\ne=0\nm=V@svc.test\nq=h\npe=true\nhw=hw\nos=os\n"},
        {11, "<p></p>", std::nullopt},
    };
    for (const auto& c : cases) {
        auto element = ZRStanza::initWithName("p");
        authenticator.appendDefaultRelayAuthenticationTo(*element, c.mode);
        EXPECT_EQ(element->description(), c.attributes) << c.mode;
        // The time 42.9 is written as t=42. No g line appears while the geography is unset; it is
        // left out, not written empty.
        EXPECT_EQ(authenticator.plainRelayAuthenticationDataFor(XmppJid("a@b"), 42.9, static_cast<uint64_t>(c.mode)),
                  c.text)
            << c.mode;
    }
    // With a geography set, the g line appears. The extra pairs follow the fixed lines in the
    // order given, x before a, without sorting.
    geo = "US";
    EXPECT_EQ(authenticator.plainQvrnRelayAuthenticationDataFor({{"x", "1"}, {"a", "2"}}, 7),
              "v=1.0\ng=US\nq=f\nhw=hw\nos=os\nt=7\nx=1\na=2\n");
}

}  // namespace
}  // namespace qv
