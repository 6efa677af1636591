/*
 * Turns codec lists into the description element of a call request, and payload-type elements back
 * into codecs. An object made by its constructor has no remoteCodecs_ and offers localCodecs; one
 * made by initWithRemoteSdp holds the other side's codecs, best first, and getLocalSdpOn picks the
 * answer from them. Reading goes through parseCodec and writing through describe, and the relay
 * transcoding flag decides whether PCMU means real PCMU or 3x-opus in disguise. That flag
 * therefore has to be set before an element is parsed.
 */
#include "calls/RTPCallSessionSdp.h"

#include <algorithm>

#include "calls/RTPCallCandidates.h"
#include "foundation/XmlEscaping.h"
#include "session/ServerSettings.h"
#include "session/ZRStanza.h"

namespace qv {

using server_settings_values::doubleValue;
using server_settings_values::integerValue;

namespace {

// Serves as the rate of the local offer, the default when an element has no clockrate, the one
// rate PCMU and PCMA are taken at, and the ceiling on cellular.
constexpr double kClockRate = 8000;

// The PCMU values a substitute codec travels under.
const RTPAudioCodec& wireCodec(const RTPAudioCodec& codec) { return codec.fakeAsUlawFlag ? *RTPAudioCodec::uLaw() : codec; }

}  // namespace

RTPCallSessionSdp::RTPCallSessionSdp(bool useRelayTranscode, int64_t callType, RTPCallNamespaces namespaces)
    : useRelayTranscode_(useRelayTranscode), type_(callType), namespaces_(std::move(namespaces)) {}

std::unique_ptr<RTPCallSessionSdp> RTPCallSessionSdp::initWithRemoteSdp(const ZRStanza& description, bool useRelayTranscode,
                                                                        int64_t callType, RTPCallNamespaces namespaces) {
    // Made before the loop because parseCodec reads the transcoding flag from the object.
    auto sdp = std::make_unique<RTPCallSessionSdp>(useRelayTranscode, callType, std::move(namespaces));
    std::vector<std::shared_ptr<RTPAudioCodec>> codecs;
    for (const auto& child : description.children()) {
        if (child->name() != "payload-type") continue;
        if (auto codec = sdp->parseCodec(*child)) codecs.push_back(std::move(codec));
    }
    if (codecs.empty()) return nullptr;
    // Highest priority first, since getLocalSdpOn takes the first voice codec. With transcoding,
    // PCMU parses to priority 112 and passes opus at 110; without it PCMU has 5 and falls behind.
    // Being stable, the sort leaves equal priorities, such as PCMU and PCMA, in the offer's order.
    std::stable_sort(codecs.begin(), codecs.end(), [](const auto& a, const auto& b) { return a->priority > b->priority; });
    sdp->remoteCodecs_ = std::move(codecs);
    return sdp;
}

bool RTPCallSessionSdp::offersVoiceCodec(const ZRStanza& description) {
    // Whether the relay transcodes changes how "PCMU" is read, never whether it is taken.
    auto sdp = initWithRemoteSdp(description, false, 0);
    // remoteCodecs_ is set whenever the object exists, so the null test also guards the
    // dereference.
    return sdp && std::any_of(sdp->remoteCodecs_->begin(), sdp->remoteCodecs_->end(),
                              [](const auto& codec) { return !codec->isDtmf(); });
}

std::shared_ptr<RTPAudioCodec> RTPCallSessionSdp::substituteCodec(double sampleRate) {
    auto codec = RTPAudioCodec::redundantOpus(kSubstituteRedundancy, kRedundantOpusPayloadType, sampleRate);
    if (codec) codec->fakeAsUlaw(0);
    return codec;
}

const std::vector<std::shared_ptr<RTPAudioCodec>>& RTPCallSessionSdp::localCodecs(bool) {
    // Later calls return this same list, so the flag's value at the first call settles it.
    if (!cachedLocalCodecs_) {
        std::vector<std::shared_ptr<RTPAudioCodec>> codecs;
        codecs.push_back(RTPAudioCodec::opus(kOpusPayloadType, kClockRate));
        codecs.push_back(RTPAudioCodec::redundantOpus(kSubstituteRedundancy, kRedundantOpusPayloadType, kClockRate));
        if (useRelayTranscode_) {
            codecs.push_back(substituteCodec(kClockRate));
        } else {
            codecs.push_back(RTPAudioCodec::uLaw());
            codecs.push_back(RTPAudioCodec::aLaw());
        }
        codecs.push_back(RTPAudioCodec::dtmfCodec(kDtmfPayloadType));
        // A factory may return null, as substituteCodec allows for, and the users of the list
        // dereference each entry.
        std::erase(codecs, nullptr);
        cachedLocalCodecs_ = std::move(codecs);
    }
    return *cachedLocalCodecs_;
}

std::optional<std::string> RTPCallSessionSdp::getLocalSdpOn(bool on3G) {
    // A copy, so that neither the cellular filter nor the answer's choice alters the stored lists.
    std::vector<std::shared_ptr<RTPAudioCodec>> codecs = remoteCodecs_ ? *remoteCodecs_ : localCodecs(on3G);
    if (on3G) std::erase_if(codecs, [](const auto& codec) { return codec->sampleRate > kClockRate; });
    if (remoteCodecs_) {
        // The answer names one voice codec (a telephone-event codec is no voice codec, whatever
        // the offer holds) and the first telephone-event codec after it.
        const auto voice = std::find_if(codecs.begin(), codecs.end(), [](const auto& codec) { return !codec->isDtmf(); });
        // Leaves before the negotiated pair is touched; an offer of digits alone ends here.
        if (voice == codecs.end()) return std::nullopt;
        negotiatedCodec_ = *voice;
        // Searching from the voice codec onward is enough because telephone-event has priority -1
        // and the sort put it last.
        const auto dtmf = std::find_if(voice, codecs.end(), [](const auto& codec) { return codec->isDtmf(); });
        dtmfCodec_ = dtmf == codecs.end() ? nullptr : *dtmf;
        codecs = {negotiatedCodec_};
        if (dtmfCodec_) codecs.push_back(dtmfCodec_);
    }
    return describe(codecs, type_, namespaces_);
}

std::string RTPCallSessionSdp::describe(const std::vector<std::shared_ptr<RTPAudioCodec>>& codecs, int64_t callType,
                                        const RTPCallNamespaces& namespaces) {
    std::string text;
    if (callType == 0) {
        text += "<jin:content name=\"audio\"><rtp:description media=\"audio\"";
        appendXmlAttribute(text, "xmlns:rtp", RTPCallNamespaces::kJingleRtp);
        text += '>';
        for (const auto& codec : codecs) {
            const RTPAudioCodec& wire = wireCodec(*codec);
            text += "<rtp:payload-type";
            appendXmlAttribute(text, "id", std::to_string(wire.payloadType));
            appendXmlAttribute(text, "name", wire.name);
            // The cast keeps decimals out: to_string of the double 8000 would give 8000.000000.
            appendXmlAttribute(text, "clockrate", std::to_string(static_cast<uint32_t>(wire.sampleRate)));
            // Names the codec really inside: a substitute goes out with id 0 and name PCMU, and
            // original says 3x-opus.
            if (codec->fakeAsUlawFlag) appendXmlAttribute(text, "original", codec->name);
            // Telephone-event has no bitrate and takes the short closing form.
            if (wire.bitrate) {
                text += "><rtp:parameter";
                appendXmlAttribute(text, "bitrate", std::to_string(wire.bitrate));
                text += "/></rtp:payload-type>";
            } else {
                text += "/>";
            }
        }
        text += "</rtp:description><p:transport";
        appendXmlAttribute(text, "xmlns:p", namespaces.transport);
        text += "/></jin:content>";
    } else if (callType == 1) {
        text += "<description";
        appendXmlAttribute(text, "xmlns", namespaces.legacyPhone);
        text += '>';
        for (const auto& codec : codecs) {
            const RTPAudioCodec& wire = wireCodec(*codec);
            text += "<payload-type";
            appendXmlAttribute(text, "id", std::to_string(wire.payloadType));
            appendXmlAttribute(text, "name", wire.name);
            appendXmlAttribute(text, "clockrate", std::to_string(static_cast<uint32_t>(wire.sampleRate)));
            if (wire.bitrate) appendXmlAttribute(text, "bitrate", std::to_string(wire.bitrate));
            if (codec->fakeAsUlawFlag) appendXmlAttribute(text, "original", codec->name);
            text += "/>";
        }
        text += "</description>";
    }
    return text;
}

// Goes by the answer's own order, not by priority, and fills only empty fields, so a codec
// negotiated earlier stays and the result is then true even if this answer adds nothing.
bool RTPCallSessionSdp::setSdpAnswer(const ZRStanza& description) {
    for (const auto& child : description.children()) {
        if (child->name() != "payload-type") continue;
        auto codec = parseCodec(*child);
        if (!codec) continue;
        if (codec->isDtmf()) {
            if (!dtmfCodec_) dtmfCodec_ = std::move(codec);
        } else if (!negotiatedCodec_) {
            negotiatedCodec_ = std::move(codec);
        }
    }
    return negotiatedCodec_ != nullptr;
}

bool RTPCallSessionSdp::setNegotiatedCodecs(const ZRStanza& description, bool willTranscode) {
    // Must come first: parseCodec reads it to decide what PCMU stands for.
    useRelayTranscode_ = willTranscode;
    return setSdpAnswer(description);
}

std::shared_ptr<RTPAudioCodec> RTPCallSessionSdp::parseCodec(const ZRStanza& element) const {
    const int64_t id = integerValue(stanzaAttribute(element, "id"));
    const std::string name = stanzaAttribute(element, "name");
    const std::string* clock = element.attributes().find("clockrate");
    const double rate = clock ? doubleValue(*clock) : kClockRate;
    // Only the low 8 bits count here, so 352 becomes 96. PCMU and PCMA compare the full id
    // instead, so 256 is not taken for 0.
    const auto payloadType = static_cast<uint8_t>(id & 0xFF);
    if (name == "PCMU") {
        if (id != 0 || rate != kClockRate) return nullptr;
        return useRelayTranscode_ ? substituteCodec(rate) : RTPAudioCodec::uLaw();
    }
    if (name == "PCMA") return id == 8 && rate == kClockRate ? RTPAudioCodec::aLaw() : nullptr;
    if (name == "opus") return RTPAudioCodec::opus(payloadType, rate);
    if (name == "telephone-event") {
        // The clock rate is not looked at, so telephone-event at 16000 is accepted as well.
        return RTPAudioCodec::validateDynamicPayload(payloadType) ? RTPAudioCodec::dtmfCodec(payloadType) : nullptr;
    }
    return checkRedundantOpus(name, id, rate);
}

std::shared_ptr<RTPAudioCodec> RTPCallSessionSdp::checkRedundantOpus(std::string_view name, int64_t payloadType, double sampleRate) {
    constexpr std::string_view kSuffix = "x-opus";
    // Needs at least one character before the suffix, so x-opus alone fails.
    if (name.size() <= kSuffix.size() || !name.ends_with(kSuffix)) return nullptr;
    const int64_t copies = integerValue(name.substr(0, name.size() - kSuffix.size()));
    if (copies <= 1) return nullptr;
    // The number counts all copies, while the codec wants only the extra ones: 3x-opus gives 2,
    // and 20x-opus gives 19, capped at 15.
    return RTPAudioCodec::redundantOpus(static_cast<uint32_t>(std::min<int64_t>(copies - 1, 15)),
                                        static_cast<uint8_t>(payloadType & 0xFF), sampleRate);
}

}  // namespace qv
