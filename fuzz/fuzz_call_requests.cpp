// Reads call requests of arbitrary text the way the call signalling does: the session id of
// either form, the codec offer or answer with every payload type, and the transport candidates
// with their addresses. Whatever is read must be a codec or candidate the call can use.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "calls/RTPCall.h"
#include "calls/RTPCallCandidates.h"
#include "calls/RTPCallSessionSdp.h"
#include "session/XmppXMLParser.h"

namespace {

// Keeps the stanzas in the order the parser delivers them. Failures and parse errors are ignored,
// so stanzas delivered before broken markup are still read.
struct Sink : qv::XMLParserDelegate {
    void onStanza(std::shared_ptr<qv::ZRStanza> stanza) override { stanzas.push_back(std::move(stanza)); }
    void onFailure() override {}
    void onParseError(std::string) override {}
    std::vector<std::shared_ptr<qv::ZRStanza>> stanzas;
};

// A null codec passes, since a description need not yield one. A DTMF codec must have a payload
// type of 96 or more (101 passes, 95 aborts), and any other codec must run at 8000 Hz.
void checkCodec(const std::shared_ptr<qv::RTPAudioCodec>& codec) {
    if (!codec) return;
    if (codec->isDtmf() ? codec->payloadType < 96 : codec->sampleRate != 8000) std::abort();
}

void readRequest(const qv::ZRStanza& request) {
    for (int64_t type : {0, 1}) (void)qv::RTPCall::findSessionID(request, type);
    // The description may sit directly under the request or inside its "content" child. Either
    // slot can stay null, and both are tried when both are present.
    std::shared_ptr<qv::ZRStanza> descriptions[] = {request.childByName("description"), nullptr};
    if (auto content = request.childByName("content")) {
        descriptions[1] = content->childByName("description");
        if (auto transport = content->childByName("transport")) {
            for (const auto& candidate : transport->children()) {
                if (auto read = qv::iceRemoteCandidate(*candidate)) {
                    if (!read->isPremade() || !(read->isIPv4() || read->isIPv6())) std::abort();
                }
            }
        }
    }
    for (const auto& description : descriptions) {
        if (!description) continue;
        for (bool transcode : {false, true}) {
            if (auto answering = qv::RTPCallSessionSdp::initWithRemoteSdp(*description, transcode, 0)) {
                for (const auto& codec : *answering->remoteCodecs()) checkCodec(codec);
                // A local answer may only be given once an audio codec is agreed: DTMF alone does
                // not count.
                if (answering->getLocalSdpOn(false) && (!answering->negotiatedCodec() || answering->negotiatedCodec()->isDtmf())) {
                    std::abort();
                }
            }
            // A new offering side for each description and mode, so no codec from an earlier
            // answer can satisfy the check below.
            qv::RTPCallSessionSdp offering(transcode, 1);
            if (offering.setSdpAnswer(*description) != (offering.negotiatedCodec() != nullptr)) std::abort();
            checkCodec(offering.negotiatedCodec());
            checkCodec(offering.dtmfCodec());
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    auto sink = std::make_shared<Sink>();
    auto parser = qv::XmppXMLParser::initWithDelegate(sink);
    // Opens the root element first, so that top-level elements of the input arrive as stanzas.
    parser->parseData(std::string_view("<stream>"));
    parser->parseData(std::string_view(reinterpret_cast<const char*>(data), size));
    for (const auto& stanza : sink->stanzas) {
        readRequest(*stanza);
        // Also tries each direct child as a request, so one wrapped in an outer stanza is reached,
        // but only one level down.
        for (const auto& child : stanza->children()) readRequest(*child);
    }
    return 0;
}
