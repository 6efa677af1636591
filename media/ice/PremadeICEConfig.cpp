/*
 * Builds a relay configuration from a signalling element instead of a server query. Attributes
 * fill in the relay's credentials and address, then the element's text is read for the unsubscribe
 * setting and passed to the inherited parsers for quality, SRTP and geography. Discovery therefore
 * has nothing to wait for and reports from within the call. The two candidates stay here until the
 * first getPremadeLocal takes them.
 */
#include "media/ice/PremadeICEConfig.h"

#include "session/ServerSettings.h"
#include "session/ZRStanza.h"

namespace qv {

using server_settings_values::boolValue;
using server_settings_values::integerValue;

PremadeICEConfig::PremadeICEConfig(platform::Queue& mainQueue, IceRelayGeography& geography)
    : IceVormelianConfig(mainQueue, geography) {}

std::shared_ptr<PremadeICEConfig> PremadeICEConfig::rptConfigForStanza(const ZRStanza& element,
                                                                       std::shared_ptr<IceLocalCandidate> localCandidate,
                                                                       std::shared_ptr<IceRemoteCandidate> remoteCandidate,
                                                                       platform::Queue& mainQueue,
                                                                       IceRelayGeography& geography) {
    auto config = std::make_shared<PremadeICEConfig>(mainQueue, geography);
    config->canUseLocal = false;
    // Starts from an IPv4 structure because setting the IP or port alters only an address that
    // already has a family; on an empty one both would do nothing.
    RelayAddress relay{LocalAddress(SocketAddress::ipv4address())};
    relay.setHonorLifetime(true);
    relay.setUnsubscribe(true);
    relay.setPasswordRequired(true);
    const auto& attributes = element.attributes();
    if (const auto* username = attributes.find("username")) relay.setUsername(*username);
    if (const auto* password = attributes.find("password")) relay.setPassword(*password);
    if (const auto* cookie = attributes.find("cookie")) {
        // Keeps the low 32 bits, so a value of -1 becomes 0xFFFFFFFF.
        relay.setMagicCookie(static_cast<uint32_t>(static_cast<uint64_t>(integerValue(*cookie))));
    }
    if (const auto* address = attributes.find("address")) relay.setIp(*address);
    if (const auto* port = attributes.find("port")) relay.setPort(static_cast<uint16_t>(integerValue(*port)));
    const std::string text = element.text().value_or("");
    enumerateRelayReplyLines(text, [&](std::string_view key, std::string_view value) {
        // Overrides the true set above, so the allocation is released at closing unless the text
        // says otherwise.
        if (key == "unsubscribe") relay.setUnsubscribe(boolValue(value));
    });
    config->updateEncodingQualityFrom(text);
    config->updateSrtpDataFrom(text);
    config->updateGeoFrom(text);
    config->relay = std::move(relay);
    config->premadeLocalCandidate = std::move(localCandidate);
    config->premadeRemoteCandidate = std::move(remoteCandidate);
    return config;
}

void PremadeICEConfig::discoverWithDelegate(const std::weak_ptr<IceServerConfigDiscoverDelegate>& delegate,
                                            const NetworkThreadContext&) {
    // The delegate may already be gone, in which case nothing is reported. It receives a shared
    // pointer, so this object must itself be owned by one.
    if (auto strong = delegate.lock()) strong->iceServerConfigFinishedDiscovering(shared_from_this());
}

void PremadeICEConfig::getPremadeLocal(std::shared_ptr<IceLocalCandidate>& local,
                                       std::shared_ptr<IceRemoteCandidate>& remote) {
    // Ownership moves to the caller, so a second call overwrites its arguments with null pointers.
    local = std::move(premadeLocalCandidate);
    remote = std::move(premadeRemoteCandidate);
    premadeLocalCandidate.reset();
    premadeRemoteCandidate.reset();
}

}  // namespace qv
