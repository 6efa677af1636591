#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "media/ice/IceCandidate.h"
#include "media/ice/NetworkThreadContext.h"
#include "media/ice/RelayAddress.h"
#include "media/ice/SocketAddress.h"
#include "platform/Bytes.h"

namespace qv {

class IceServerConfig;

// How the voice codec of a call is tuned, as the service configures it.
struct EncodingQuality {
    bool perceptualEnhancement = true;
    bool decodeLostPackets = true;
    int32_t speexComplexity = -1;
    float speexQuality = -1.0F;
};

// Told when a configuration finished its discovery (the ICE agent).
class IceServerConfigDiscoverDelegate {
public:
    virtual ~IceServerConfigDiscoverDelegate() = default;
    virtual void iceServerConfigFinishedDiscovering(const std::shared_ptr<IceServerConfig>& config) = 0;
};

// The servers and settings a call's ICE agent works from: which candidate kinds it may gather,
// the STUN server and media relay with their credentials, the server transaction intervals,
// the codec tuning and the call's SRTP master key. Made on the main queue; read by the agent on
// the call's networking thread only after discovery reported there.
class IceServerConfig : public std::enable_shared_from_this<IceServerConfig> {
public:
    static constexpr std::size_t kSrtpMasterKeyLength = 16;
    static constexpr std::size_t kSrtpSaltKeyLength = 14;

    // What the service said about the call's SRTP keys. A call must not run unprotected
    // without knowing it: only `valid` gives keys.
    enum class SrtpKeyState {
        notGiven,  // the service named no keys
        invalid,   // a value that is not Base64 or holds fewer than 30 bytes
        valid,
    };

    IceServerConfig() = default;
    virtual ~IceServerConfig() = default;
    IceServerConfig(const IceServerConfig&) = delete;
    IceServerConfig& operator=(const IceServerConfig&) = delete;

    // Finds the servers, then tells `delegate` on the thread of `network`. The base does
    // nothing.
    virtual void discoverWithDelegate(const std::weak_ptr<IceServerConfigDiscoverDelegate>& delegate,
                                      const NetworkThreadContext& network);
    // Ready-made relay candidates; the base has none.
    virtual void getPremadeLocal(std::shared_ptr<IceLocalCandidate>& local, std::shared_ptr<IceRemoteCandidate>& remote);

    // Reads the SRTP master key and salt from Base64 text (none: not given).
    void setSrtpKeysFromBase64(const std::optional<std::string_view>& text);

    bool canUseLocal = false;
    // The codec number for the relay's Allocate request; -1 for none.
    int32_t prefferedCodec = -1;
    std::optional<StunAddress> stun;
    std::optional<RelayAddress> relay;
    // The interface to gather on; the any-address for all.
    std::optional<SocketAddress> forcedIface;
    std::weak_ptr<IceServerConfigDiscoverDelegate> discoverDelegate;
    double keepAliveInterval = 10.0;
    double retryInterval = 0.13;
    double cancelInterval = 2.0;
    EncodingQuality encodingQuality;
    std::optional<Bytes> srtpMasterKey;
    std::optional<Bytes> srtpSaltKey;
    SrtpKeyState srtpKeyState = SrtpKeyState::notGiven;
};

}  // namespace qv
