/*
 * Gives the base configuration its empty discovery and premade candidates, and turns the service's
 * key text into SRTP keys plus a state that tells missing from unusable.
 */
#include "media/ice/IceServerConfig.h"

#include "platform/Crypto.h"

namespace qv {

void IceServerConfig::discoverWithDelegate(const std::weak_ptr<IceServerConfigDiscoverDelegate>&,
                                           const NetworkThreadContext&) {}

void IceServerConfig::getPremadeLocal(std::shared_ptr<IceLocalCandidate>& local,
                                      std::shared_ptr<IceRemoteCandidate>& remote) {
    local.reset();
    remote.reset();
}

void IceServerConfig::setSrtpKeysFromBase64(const std::optional<std::string_view>& text) {
    // Cleared first, so missing or bad text cannot leave keys from an earlier call behind.
    srtpMasterKey.reset();
    srtpSaltKey.reset();
    if (!text) {
        srtpKeyState = SrtpKeyState::notGiven;
        return;
    }
    auto keys = platform::Crypto::base64Decode(*text);
    if (!keys || keys->size() < kSrtpMasterKeyLength + kSrtpSaltKeyLength) {
        srtpKeyState = SrtpKeyState::invalid;
        return;
    }
    // Bytes 0 to 15 are the key and 16 to 29 the salt; anything after that is ignored.
    srtpMasterKey = Bytes(keys->begin(), keys->begin() + kSrtpMasterKeyLength);
    srtpSaltKey = Bytes(keys->begin() + kSrtpMasterKeyLength,
                        keys->begin() + kSrtpMasterKeyLength + kSrtpSaltKeyLength);
    srtpKeyState = SrtpKeyState::valid;
}

}  // namespace qv
