#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "media/ice/IceVormelianConfig.h"
#include "platform/Runtime.h"
#include "session/QVRNAuthenticationProtocol.h"
#include "session/RTPJingleHandlerProtocol.h"
#include "session/XmppJid.h"

namespace qv {

class CommKitElementalStream;
class IceRelayGeography;
class RTPManager;

// The relay handler of the main stream: makes a call's query configuration and sends its relay
// query (an IQ "get" whose "query" element carries the authentication text) through the
// stream's IQ layer, handing the reply to the configuration. The session hub makes it with the
// main stream, gives it the app's authenticator and registers it with the voice engine.
// Main queue only. Holds its stream and the configurations it asks for weakly.
class RTPJingleInfoStanzaHandler : public IceServerConfigAuthDelegate,
                                   public RTPJingleHandlerProtocol,
                                   public std::enable_shared_from_this<RTPJingleInfoStanzaHandler> {
public:
    static constexpr const char* kRelayPath = "/app/relay";

    // The server transaction intervals of a call, seconds.
    struct Intervals {
        double keepAlive = 10.0;
        double retry = 0.13;
        double cancel = 2.0;
    };

    struct Parts {
        platform::Runtime& runtime;
        IceRelayGeography& geography;
        // The service's web address, before the query namespace's path.
        std::string webAddress = "https://www.vormelian.com";
        // The voice engine whose intervals (the service's, once configured) a call's query
        // configuration takes; none given: the process's engine. Its defaults where it has none.
        std::function<std::shared_ptr<RTPManager>()> engine{};
    };

    static std::shared_ptr<RTPJingleInfoStanzaHandler> initWithStream(std::weak_ptr<CommKitElementalStream> stream,
                                                                      Parts parts);

    struct ConstructionKey {
        explicit ConstructionKey() = default;
    };
    RTPJingleInfoStanzaHandler(ConstructionKey, std::weak_ptr<CommKitElementalStream> stream, Parts parts);

    void setAuthenticator(std::shared_ptr<QVRNAuthenticationProtocol> authenticator) override {
        authenticator_ = std::move(authenticator);
    }
    const std::shared_ptr<QVRNAuthenticationProtocol>& authenticator() const override { return authenticator_; }

    // A new query configuration for a call to `party`: the engine's intervals, no host
    // candidates, and its query prepared.
    std::shared_ptr<IceVormelianConfig> relayConfigForRemoteParty(const XmppJid& party, bool on3G);
    void updateAuthForConfig(IceVormelianConfig& config, const XmppJid& party, bool on3G);
    // 10 on a cellular interface, 50 otherwise.
    int32_t willTranscodeCallWith(const XmppJid& party, bool on3G) const;
    std::optional<std::string> relayAuthenticationDataFor(const XmppJid& party, double time, int32_t transcodeMode);
    // Sends the configuration's query; its reply or failure goes to the configuration.
    void authenticateWithIceServerConfig(const std::shared_ptr<IceVormelianConfig>& config) override;

    // The namespace of the relay query.
    std::string relayNamespace() const { return parts_.webAddress + kRelayPath; }

private:
    std::weak_ptr<CommKitElementalStream> stream_;
    Parts parts_;
    std::shared_ptr<QVRNAuthenticationProtocol> authenticator_;
};

}  // namespace qv
