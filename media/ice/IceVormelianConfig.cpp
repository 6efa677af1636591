/*
 * Runs one relay discovery across two queues. The caller's queue and delegate are remembered, the
 * query is requested on the main queue, and the reply or an error ends in one completion that hops
 * back to the remembered queue. The reply text is scanned once per concern, so relay, codec
 * tuning, keys and geography are read independently of each other.
 */
#include "media/ice/IceVormelianConfig.h"

#include "foundation/TextExtensions.h"
#include "foundation/ThreadHelpers.h"
#include "media/ice/IceRelayGeography.h"
#include "session/ServerSettings.h"

namespace qv {

using server_settings_values::boolValue;
using server_settings_values::doubleValue;
using server_settings_values::integerValue;

void enumerateRelayReplyLines(std::string_view text,
                              const std::function<void(std::string_view key, std::string_view value)>& block) {
    enumerateKeyValueLines(
        text, [&](std::string_view key, std::string_view value, bool&) { block(key, value); }, KeyValueEnd::lineEnd);
}

IceVormelianConfig::IceVormelianConfig(platform::Queue& mainQueue, IceRelayGeography& geography)
    : geography_(geography), mainQueue_(mainQueue) {}

std::optional<std::string> IceVormelianConfig::geo() { return IceRelayGeography::shared().geo(); }

void IceVormelianConfig::setGeo(const std::optional<std::string>& geo) { IceRelayGeography::shared().setGeo(geo); }

void IceVormelianConfig::discoverWithDelegate(const std::weak_ptr<IceServerConfigDiscoverDelegate>& delegate,
                                              const NetworkThreadContext& network) {
    auto self = std::static_pointer_cast<IceVormelianConfig>(shared_from_this());
    if (authDelegate.expired()) {
        // Nobody can send a query, so the delegate is called within this call, on the caller's
        // thread, and nothing is remembered for later.
        canUseLocal = true;
        if (auto strong = delegate.lock()) strong->iceServerConfigFinishedDiscovering(self);
        return;
    }
    discoverThread_ = network.queue;
    discoverDelegate = delegate;
    // The queued block doesn't keep the configuration alive; if the call ends before the main
    // queue runs it, no query is sent.
    std::weak_ptr<IceVormelianConfig> weak = self;
    auto ask = [weak] {
        auto config = weak.lock();
        if (!config) return;
        if (auto auth = config->authDelegate.lock()) auth->authenticateWithIceServerConfig(config);
    };
    if (mainQueue_.isCurrent()) {
        ask();
    } else {
        mainQueue_.async(std::move(ask));
    }
}

void IceVormelianConfig::downloadComplete(std::string_view reply) {
    // All four readers run before the user name is checked, so a reply without one still updates
    // tuning, keys and geography although discovery then fails.
    auto found = relayAddressFrom(reply);
    updateEncodingQualityFrom(reply);
    updateSrtpDataFrom(reply);
    updateGeoFrom(reply);
    if (found.username().empty()) {
        downloadError();
        return;
    }
    found.setMagicCookie(kRelayMagicCookie);
    found.setHonorLifetime(true);
    relay = std::move(found);
    invokeCompletion();
}

void IceVormelianConfig::downloadError() {
    // Drops a STUN server set earlier too; canUseLocal is left as it was.
    stun.reset();
    relay.reset();
    invokeCompletion();
}

void IceVormelianConfig::invokeCompletion() {
    auto delegate = discoverDelegate.lock();
    auto thread = discoverThread_.lock();
    // Cleared before the checks, so a second completion finds no thread and returns: each
    // discovery reports at most once.
    discoverThread_.reset();
    if (!delegate || !thread) return;
    std::weak_ptr<IceVormelianConfig> weak = std::static_pointer_cast<IceVormelianConfig>(shared_from_this());
    std::weak_ptr<IceServerConfigDiscoverDelegate> weakDelegate = delegate;
    invokeBlock(thread, [weak, weakDelegate] {
        // Both are locked again because either may go away while the block waits on the networking
        // thread.
        auto config = weak.lock();
        auto target = weakDelegate.lock();
        if (config && target) target->iceServerConfigFinishedDiscovering(config);
    });
}

RelayAddress IceVormelianConfig::relayAddressFrom(std::string_view text) {
    RelayAddress relay{LocalAddress(SocketAddress::ipv4address())};
    enumerateRelayReplyLines(text, [&](std::string_view key, std::string_view value) {
        if (key == "username") {
            relay.setUsername(std::string(value));
        } else if (key == "password") {
            relay.setPassword(std::string(value));
        } else if (key == "relay.ip") {
            relay.setIp(value);
        } else if (key == "relay.udp_port") {
            // Keeps the low 16 bits of an oversized number: 65541 - 65536 gives port 5.
            relay.setPort(static_cast<uint16_t>(integerValue(value)));
        } else if (key == "unsubscribe") {
            relay.setUnsubscribe(boolValue(value));
        }
    });
    return relay;
}

void IceVormelianConfig::updateEncodingQualityFrom(std::string_view text) {
    enumerateRelayReplyLines(text, [&](std::string_view key, std::string_view value) {
        if (key == "complexity") {
            encodingQuality.speexComplexity = static_cast<int32_t>(integerValue(value));
        } else if (key == "quality") {
            encodingQuality.speexQuality = static_cast<float>(doubleValue(value));
        } else if (key == "perceptual") {
            encodingQuality.perceptualEnhancement = boolValue(value);
        } else if (key == "lost") {
            encodingQuality.decodeLostPackets = boolValue(value);
        }
    });
}

void IceVormelianConfig::updateSrtpDataFrom(std::string_view text) {
    std::optional<std::string_view> keys;
    enumerateRelayReplyLines(text, [&](std::string_view key, std::string_view value) {
        // The view is used after the callback returns, so it must point into the reply text, not
        // into a temporary. A repeated line replaces the earlier one, and no line at all leaves
        // nullopt, which differs from an invalid key.
        if (key == "srtp.master_keys") keys = value;
    });
    setSrtpKeysFromBase64(keys);
}

void IceVormelianConfig::updateGeoFrom(std::string_view text) {
    enumerateRelayReplyLines(text, [&](std::string_view key, std::string_view value) {
        if (key == "g") geography_.setGeo(std::string(value));
    });
}

}  // namespace qv
