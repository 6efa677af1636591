#pragma once

#include <cstdint>
#include <optional>

#include "platform/Bytes.h"

namespace qv {

// What the voice engine needs of the app's audio side (the audio session manager implements
// it). `dtmfDigit`, the call configuration and the route test are called on the call's
// networking thread, `onHoldPCMAudioData` on the main thread; implementations are thread-safe.
class RTPAudioControlProtocol {
public:
    virtual ~RTPAudioControlProtocol() = default;

    // Plays the local key tone of a digit being sent (event code 0-11).
    virtual void dtmfDigit(uint8_t code) = 0;
    // A counted request for the voice-call configuration of the audio session, and its release.
    virtual void requestCallConfiguration() = 0;
    virtual void releaseCallConfiguration() = 0;
    // True while the current route plays through the built-in loudspeaker.
    virtual bool speakerRouteOverrideOn() = 0;
    virtual bool isCallConfigurationActive() = 0;
    // 16-bit PCM at the codec rate to send while on hold, a whole number of 320-byte packets;
    // none sends silence.
    virtual std::optional<Bytes> onHoldPCMAudioData() = 0;
};

}  // namespace qv
