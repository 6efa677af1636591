#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calls/RTPCallNamespaces.h"
#include "media/rtp/RTPAudioCodec.h"

namespace qv {

class ZRStanza;

// The codec offer and answer of one call: which codecs it offers, which one it takes from the
// other side's offer or answer, which telephone-event codec carries its digits, and the codec
// description of its requests in the call's signalling form (0 Jingle, 1 legacy). The offering
// side negotiates nothing until the answer comes; the answering side negotiates when it writes
// its answer. Main queue; the negotiated pair is read on the call's networking thread only
// after negotiation, when it no longer changes.
class RTPCallSessionSdp {
public:
    // Payload types of the local offer.
    static constexpr uint8_t kOpusPayloadType = 96;
    static constexpr uint8_t kRedundantOpusPayloadType = 97;
    static constexpr uint8_t kDtmfPayloadType = 101;
    // Copies of each frame the substitute codec carries (3x-opus).
    static constexpr uint32_t kSubstituteRedundancy = 2;

    // For the offering side.
    RTPCallSessionSdp(bool useRelayTranscode, int64_t callType, RTPCallNamespaces namespaces = {});
    // For the answering side: none when the offer names no supported codec.
    static std::unique_ptr<RTPCallSessionSdp> initWithRemoteSdp(const ZRStanza& description, bool useRelayTranscode,
                                                                int64_t callType, RTPCallNamespaces namespaces = {});

    // Whether the app can answer the offer `description`: it names a voice codec the app has.
    static bool offersVoiceCodec(const ZRStanza& description);

    // The local offer list, made once. The cellular flag does not change it.
    const std::vector<std::shared_ptr<RTPAudioCodec>>& localCodecs(bool on3G);
    // The codec description to send: the whole offer, or on the answering side the chosen
    // voice codec and its telephone-event codec (negotiated here); none when nothing can be
    // answered, empty text for an unknown form.
    std::optional<std::string> getLocalSdpOn(bool on3G);
    // The other side's answer: the first supported voice and telephone-event codecs in it.
    // True when a voice codec is negotiated.
    bool setSdpAnswer(const ZRStanza& description);
    // An answer the relay made: sets whether the relay transcodes first.
    bool setNegotiatedCodecs(const ZRStanza& description, bool willTranscode);

    // One payload-type element; none when not supported.
    std::shared_ptr<RTPAudioCodec> parseCodec(const ZRStanza& payloadType) const;
    // "<N>x-opus" with N of 2 or more: Opus with N - 1 redundant copies.
    static std::shared_ptr<RTPAudioCodec> checkRedundantOpus(std::string_view name, int64_t payloadType, double sampleRate);

    bool useRelayTranscode() const { return useRelayTranscode_; }
    const std::shared_ptr<RTPAudioCodec>& negotiatedCodec() const { return negotiatedCodec_; }
    const std::shared_ptr<RTPAudioCodec>& dtmfCodec() const { return dtmfCodec_; }
    const std::optional<std::vector<std::shared_ptr<RTPAudioCodec>>>& remoteCodecs() const { return remoteCodecs_; }
    int64_t type() const { return type_; }

    // The codec description element for `codecs` in form `callType` (empty text for another).
    static std::string describe(const std::vector<std::shared_ptr<RTPAudioCodec>>& codecs, int64_t callType,
                                const RTPCallNamespaces& namespaces);

private:
    // 3x-opus travelling as PCMU through a transcoding relay.
    static std::shared_ptr<RTPAudioCodec> substituteCodec(double sampleRate);

    bool useRelayTranscode_;
    std::shared_ptr<RTPAudioCodec> negotiatedCodec_;
    std::shared_ptr<RTPAudioCodec> dtmfCodec_;
    std::optional<std::vector<std::shared_ptr<RTPAudioCodec>>> remoteCodecs_;
    std::optional<std::vector<std::shared_ptr<RTPAudioCodec>>> cachedLocalCodecs_;
    int64_t type_;
    RTPCallNamespaces namespaces_;
};

}  // namespace qv
