// Feeds relay replies to the real reply path: the relay handler of a ready main stream sends a
// call's relay query, and the input, made valid UTF-8 and escaped, comes back as the text of
// the "query" element of the IQ result, which the handler hands to the call's configuration.
// Discovery must finish exactly once; a relay it keeps has a user name and the service's cookie,
// and the SRTP keys are whole or absent. Each input gets a fresh stream, configuration and
// defaults folder (removed after it), so a fault found reproduces alone.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/XmlEscaping.h"
#include "fuzz/FuzzReach.h"
#include "fuzz/FuzzedElements.h"
#include "fuzz/TemporaryFolder.h"
#include "media/ice/IceRelayGeography.h"
#include "media/ice/IceVormelianConfig.h"
#include "media/ice/NetworkThreadContext.h"
#include "media/ice/RTPJingleInfoStanzaHandler.h"
#include "platform/UserDefaults.h"
#include "platform/testing/TestRuntime.h"
#include "session/XmppJid.h"
#include "session/testing/StreamUnderTest.h"

namespace {

qv::fuzzing::FuzzReach reach("the relay reply handler");

class Discovery : public qv::IceServerConfigDiscoverDelegate {
public:
    void iceServerConfigFinishedDiscovering(const std::shared_ptr<qv::IceServerConfig>&) override { ++finished; }
    int finished = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace qv;
    const std::string_view reply(reinterpret_cast<const char*>(data), size);
    fuzzing::TemporaryFolder folder("qv-fuzz-relay");
    platform::testing::TestRuntime rt;
    platform::UserDefaults defaults(folder.path(), "standard");
    IceRelayGeography geography(defaults, rt.clock, std::make_shared<platform::NoGeocoder>());
    testing::StreamUnderTest main{rt.runtime, 0};
    main.makeReady("15550001234@vormelian.com");
    auto handler = RTPJingleInfoStanzaHandler::initWithStream(main.stream, {rt.runtime, geography});
    auto config = handler->relayConfigForRemoteParty(XmppJid("15559876543@vormelian.com"), false);
    auto discovery = std::make_shared<Discovery>();
    std::shared_ptr<platform::Queue> network(&rt.loop, [](platform::Queue*) {});
    config->discoverWithDelegate(discovery, NetworkThreadContext{rt.loop, rt.clock, network});
    rt.runUntilIdle();
    const std::size_t queries = main.sentCount();
    if (queries == 0) std::abort();  // the query went out

    std::string query = "<query xmlns=\"" + handler->relayNamespace() + "\">";
    appendXmlEscaped(query, fuzzing::validUtf8(reply));
    query += "</query>";
    main.answer("result", query);
    rt.runUntilIdle();
    reach.count(discovery->finished > 0);
    if (discovery->finished != 1) std::abort();

    if (config->relay) {
        if (config->relay->username().empty() || config->relay->magicCookie() != IceVormelianConfig::kRelayMagicCookie ||
            !config->relay->honorLifetime())
            std::abort();
    }
    const bool valid = config->srtpKeyState == IceServerConfig::SrtpKeyState::valid;
    if (valid != (config->srtpMasterKey.has_value() && config->srtpSaltKey.has_value())) std::abort();
    if (valid && (config->srtpMasterKey->size() != 16 || config->srtpSaltKey->size() != 14)) std::abort();
    return 0;
}
