#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "media/ice/IceServerConfig.h"
#include "platform/Queue.h"

namespace qv {

class IceRelayGeography;
class IceVormelianConfig;

// Sends a configuration's relay query to the service (the relay handler).
class IceServerConfigAuthDelegate {
public:
    virtual ~IceServerConfigAuthDelegate() = default;
    virtual void authenticateWithIceServerConfig(const std::shared_ptr<IceVormelianConfig>& config) = 0;
};

// A call's server configuration discovered by asking the service: discovery starts on the
// call's networking thread, the query is written and answered on the main queue, and the
// result goes back to the networking thread. The reply is lines of a key, "=" and a value
// naming the relay, its credentials, the codec tuning, the SRTP keys and the relay geography.
// Without an authentication delegate it finishes at once with host candidates allowed. The
// configuration holds its delegates weakly; a reply for a configuration or agent that is gone
// is dropped.
class IceVormelianConfig : public IceServerConfig {
public:
    // The cookie of the service's relay messages.
    static constexpr uint32_t kRelayMagicCookie = 0x72C64BC5;

    IceVormelianConfig(platform::Queue& mainQueue, IceRelayGeography& geography);

    void discoverWithDelegate(const std::weak_ptr<IceServerConfigDiscoverDelegate>& delegate,
                              const NetworkThreadContext& network) override;

    // The reply's text (main queue): a relay with a user name finishes discovery, anything
    // else is an error.
    void downloadComplete(std::string_view reply);
    // No servers: the agent gathers nothing.
    void downloadError();
    // Reports to the discovery delegate on the networking thread, when both still exist.
    void invokeCompletion();

    // The relay named by reply text; it starts as the empty IPv4 address.
    static RelayAddress relayAddressFrom(std::string_view text);
    void updateEncodingQualityFrom(std::string_view text);
    void updateSrtpDataFrom(std::string_view text);
    void updateGeoFrom(std::string_view text);

    std::weak_ptr<IceServerConfigAuthDelegate> authDelegate;
    // The query element to send.
    std::string authBody;

    // The process's relay geography.
    static std::optional<std::string> geo();
    static void setGeo(const std::optional<std::string>& geo);

protected:
    IceRelayGeography& geography_;

private:
    platform::Queue& mainQueue_;
    std::weak_ptr<platform::Queue> discoverThread_;
};

// Calls `block` with every key and whole value of reply text: lines of a key, "=" and a value,
// split at the first "=" so that a value may hold "=" itself; lines with an empty key or value
// are skipped.
void enumerateRelayReplyLines(std::string_view text,
                              const std::function<void(std::string_view key, std::string_view value)>& block);

}  // namespace qv
