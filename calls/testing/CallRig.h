#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "calls/RTPCall.h"
#include "calls/RTPCallEngine.h"
#include "calls/RTPCallStanzaHandler.h"
#include "calls/RTPCallThread.h"
#include "media/ice/IceRelayGeography.h"
#include "media/ice/RTPJingleInfoStanzaHandler.h"
#include "media/ice/testing/TempFolder.h"
#include "media/rtp/RTPManager.h"
#include "media/rtp/RTPStreamTestSupport.h"
#include "platform/Geocoder.h"
#include "platform/UserDefaults.h"
#include "platform/audio/AudioSession.h"
#include "platform/audio/FileAudioDevice.h"
#include "platform/testing/TestRuntime.h"
#include "session/RTPEndpointFactoryProtocol.h"
#include "session/testing/StreamUnderTest.h"

namespace qv {

// What tests read of a call's insides.
class RTPCallTestAccess {
public:
    // Also false when the call has no network thread at all, so it can be asked at any stage of a
    // call.
    static bool networkThreadRuns(const RTPCall& call) { return call.networkThread_ && call.networkThread_->isExecuting(); }
};

}  // namespace qv

namespace qv::testing {

// An endpoint of a number or service id, as the contact model would give it.
class FakeEndpoint : public ZREndpointProtocol {
public:
    // Without a name, contactDisplayName() falls back to the number, like an endpoint that has no
    // contact.
    explicit FakeEndpoint(std::string normalized, std::string name = {})
        : normalized_(std::move(normalized)), name_(std::move(name)) {}
    const std::string& normalizedString() const override { return normalized_; }
    std::string displayString() const override { return normalized_; }
    std::string labeledDisplayString() const override { return normalized_; }
    std::string contactDisplayName() const override { return name_.empty() ? normalized_ : name_; }
    std::string label() const override { return {}; }
    bool isBlocked() const override { return false; }
    std::shared_ptr<ZRContactProtocol> contact() const override { return nullptr; }
    bool blockable() const override { return true; }
    bool callable() const override { return true; }
    bool isVormelian() const override { return false; }
    bool isEmergencyService() const override { return false; }

private:
    std::string normalized_;
    std::string name_;
};

class FakeEndpointFactory : public RTPEndpointFactoryProtocol {
public:
    std::shared_ptr<ZREndpointProtocol> findOrCreateEndpointForString(const std::string& text) override {
        // Makes a new endpoint on every request, so asking twice for the same text gives two
        // objects; the texts are recorded in order for tests to check.
        asked.push_back(text);
        return std::make_shared<FakeEndpoint>(text);
    }
    std::vector<std::string> asked;
};

// The call side on one stream, on virtual time: the test plays the service on a fake stream,
// calls run their networking on the test's loop, the voice engine on a file device paced by the
// test's clock; the session connection's interface is 127.0.0.1 unless a test takes it away.
struct CallRig {
    static constexpr const char* kOwnAddress = "me@svc.test";

    // Comes first because the stream, the geography, the audio session and the engine are all
    // built on it and must be gone before it.
    platform::testing::TestRuntime rt;
    StreamUnderTest under{rt.runtime};
    TempFolder folder;
    // Stored in the rig's own temporary folder, which is declared before it and so outlives it.
    platform::UserDefaults defaults{folder.path(), "standard"};
    IceRelayGeography geography{defaults, rt.clock, std::make_shared<platform::NoGeocoder>()};
    platform::AudioSession session{rt.center};
    std::shared_ptr<FakeAudioController> controller = std::make_shared<FakeAudioController>();
    std::shared_ptr<RTPManager> voice;
    ZRObjectLibrarian librarian;
    // The engine's link returns this on each query, so a test may change it at any time; an empty
    // value means the connection has no interface.
    std::optional<LocalAddress> sessionIface = LocalAddress(*SocketAddress::addressWithIp("127.0.0.1", 0), "lo");
    std::shared_ptr<RTPCallEngine> engine;
    std::shared_ptr<FakeEndpointFactory> endpoints = std::make_shared<FakeEndpointFactory>();
    std::shared_ptr<RTPJingleInfoStanzaHandler> relay;
    std::shared_ptr<RTPCallStanzaHandler> handler;
    std::vector<platform::ObserverToken> observers;
    std::vector<std::string> posted;  // call notifications, in order

    // Builds from the bottom up: voice, then the engine that uses it, then the ready stream, then
    // the handlers on that stream, which are finally handed back to the engine.
    explicit CallRig(RTPCallNamespaces namespaces = {"urn:test:session", "urn:test:phone", "urn:test:p2p"}) {
        platform::VoiceProcessingIOFactory factory = [this]() -> std::unique_ptr<platform::VoiceProcessingIO> {
            platform::FileAudioDevice::Config config;
            // Paced by the test's clock, so audio moves only as the test advances time.
            config.pacingClock = &rt.clock;
            return std::make_unique<platform::FileAudioDevice>(config);
        };
        voice = RTPManager::create({rt.runtime, session, factory}, controller);
        RTPCallEngine::Parts parts{rt.runtime, voice, librarian, "svc.test", namespaces};
        // Each call gets a thread object that borrows the test's loop, so its network work runs on
        // that loop and not in parallel with the test.
        parts.makeThread = [this] { return std::make_unique<RTPCallBorrowedThread>(rt.loop, rt.clock); };
        parts.interfaceForAddress = [this](const SocketAddress&) { return sessionIface; };
        // The list of interfaces stays at loopback even when a test changes or clears
        // sessionIface, which answers only the question about a single address.
        parts.interfaces = [](const std::optional<SocketAddress>&) {
            return std::optional<std::vector<LocalAddress>>(
                std::vector<LocalAddress>{LocalAddress(*SocketAddress::addressWithIp("127.0.0.1", 0), "lo")});
        };
        // Passed as a plain pointer; geography is declared before the engine, so the rig's
        // reference to the engine goes first.
        parts.geography = &geography;
        engine = RTPCallEngine::create(std::move(parts));
        under.host->local = boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 40000);
        under.makeReady(kOwnAddress);
        relay = RTPJingleInfoStanzaHandler::initWithStream(under.stream, {rt.runtime, geography});
        handler = QVRNStanzaHandler::initWithStream<RTPCallStanzaHandler>(under.stream, engine);
        engine->setCallStanzaHandler(handler);
        engine->setJingleStanzaHandler(relay);
        engine->setEndpointFactory(endpoints);
        for (const char* name : {RTPCallStanzaHandler::kCallOutgoing, RTPCallStanzaHandler::kCallGenerated,
                                 RTPCallStanzaHandler::kCallIncoming, RTPCallStanzaHandler::kCallEstablished,
                                 RTPCallStanzaHandler::kCallTerminated, RTPCall::kAudioFailedNotification}) {
            // One list for all the names, so a test can check the order between different kinds of
            // notification.
            observers.push_back(rt.center.addObserver(name, nullptr, [this](const platform::Notification& note) {
                posted.push_back(note.name);
            }));
        }
    }
    // Releases the handler, then lets the loop finish what was queued, and only then asks whether
    // voice is still running, so the answer includes the effect of that work.
    ~CallRig() {
        handler.reset();
        rt.runUntilIdle();
        if (voice->voiceActive()) voice->networkStopVoice();
    }

    // The body of the last IQ the app sent (its first child, as written).
    std::string lastBody() const { return bodyOf(under.lastSent()); }
    // Takes the text between the end of the opening tag and the last closing tag. An IQ without a
    // closing tag, such as a self-closed one, comes back whole.
    static std::string bodyOf(const std::string& iq) {
        const auto open = iq.find('>');
        const auto close = iq.rfind("</iq>");
        if (open == std::string::npos || close == std::string::npos || close < open) return iq;
        return iq.substr(open + 1, close - open - 1);
    }
    // The attribute `name` of the last IQ sent.
    std::string lastIqAttribute(const std::string& name) const {
        const std::string iq = under.lastSent();
        // The leading space keeps "id" from matching the end of a longer attribute name such as
        // "sid". The 3 added below covers that space, the equals sign and the opening quote, so
        // for "id" the value starts 2 + 3 = 5 characters on.
        const auto start = iq.find(" " + name + "=\"");
        if (start == std::string::npos) return {};
        const auto from = start + name.size() + 3;
        return iq.substr(from, iq.find('"', from) - from);
    }
    // Answers the last IQ request sent that holds `needle`; false when none does.
    bool answerTo(const std::string& needle, const std::string& type, const std::string& body) {
        const auto sent = under.sent();
        // Searches from the newest back, so of several similar requests the latest is answered.
        for (auto it = sent.rbegin(); it != sent.rend(); ++it) {
            // The text has to begin as an IQ, so a message or presence that happens to hold the
            // needle is skipped.
            if (it->find(needle) == std::string::npos || it->find("<iq") != 0) continue;
            const auto start = it->find(" id=\"") + 5;
            const std::string id = it->substr(start, it->find('"', start) - start);
            // The answer repeats the request's id, by which the sender of an IQ recognises its
            // reply. The body goes in as it is, so the caller must pass well-formed, escaped XML.
            under.feed("<iq type=\"" + type + "\" id=\"" + id + "\">" + body + "</iq>");
            return true;
        }
        return false;
    }
    // A call request from the service (no "from") or from `from`.
    void request(const std::string& body, const std::optional<std::string>& from = std::nullopt) {
        // The counter gives each request an id of its own: "svc1", "svc2" and so on.
        std::string iq = "<iq type=\"set\" id=\"svc" + std::to_string(++requests) + "\"";
        if (from) iq += " from=\"" + *from + "\"";
        under.feed(iq + ">" + body + "</iq>");
    }
    int requests = 0;
};

}  // namespace qv::testing
