// Reads the relay configuration out of arbitrary reply text: the relay, its settings and the
// SRTP keys, which are either whole or absent.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "media/ice/IceVormelianConfig.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view reply(reinterpret_cast<const char*>(data), size);
    const auto relay = qv::IceVormelianConfig::relayAddressFrom(reply);
    if (!relay.isIPv4()) std::abort();
    (void)relay.description();

    qv::IceServerConfig config;
    config.setSrtpKeysFromBase64(std::nullopt);
    qv::enumerateRelayReplyLines(reply, [&](std::string_view key, std::string_view value) {
        if (key.empty() || value.empty()) std::abort();
        if (key == "srtp.master_keys") config.setSrtpKeysFromBase64(value);
    });
    const bool valid = config.srtpKeyState == qv::IceServerConfig::SrtpKeyState::valid;
    if (valid != (config.srtpMasterKey.has_value() && config.srtpSaltKey.has_value())) std::abort();
    if (valid && (config.srtpMasterKey->size() != 16 || config.srtpSaltKey->size() != 14)) std::abort();
    return 0;
}
