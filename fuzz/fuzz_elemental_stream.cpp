// Feeds arbitrary service payloads to a multiplexed stream: the input is cut into payloads at
// every 0xFF byte and delivered in turn, with a connection close after a payload that starts
// with 0xFE. The stream has a pending IQ request, an IQ receiver and a stanza handler, so
// "connection", "iq" answers and requests, "failure" and other stanzas all reach their paths.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>

#include "platform/testing/TestRuntime.h"
#include "session/CommKitMainStream.h"
#include "session/XmppStreamIqHandler.h"
#include "session/testing/FakeCommKitStreamHost.h"

namespace {

class Receiver : public qv::XmppStreamIqHandlerDelegate,
                 public qv::CommKitElementalStreamStanzaDelegate {
public:
    Answer handleIqWithStanza(const std::shared_ptr<qv::ZRStanza>& stanza, const std::string&,
                              const std::optional<std::string>&, const std::string&) override {
        return stanza;
    }
    void handleStanza(const std::shared_ptr<qv::ZRStanza>& stanza) override {
        if (stanza->name().empty()) std::abort();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qv::platform::testing::TestRuntime rt;
    auto host = std::make_shared<qv::testing::FakeCommKitStreamHost>();
    auto stream = qv::CommKitMainStream::initWithMultiplexor(host, 0, nullptr, rt.runtime,
                                                             std::make_shared<qv::XmppIqIdSource>());
    auto receiver = std::make_shared<Receiver>();
    stream->iqHandler()->setHandler(receiver, "get", std::string("q"), "query");
    stream->addStanzaHandler(receiver, "message");
    stream->connect();
    stream->iqHandler()->writeIqWithTypeBody("get", "<q/>", [](const auto&) {}, [](const auto&) {});

    const std::span<const uint8_t> input(data, size);
    std::size_t start = 0;
    for (std::size_t i = 0; i <= input.size(); ++i) {
        if (i < input.size() && input[i] != 0xFF) continue;
        const auto payload = input.subspan(start, i - start);
        stream->received(2, payload);
        if (!payload.empty() && payload[0] == 0xFE) stream->connectionHadBeenClosed();
        start = i + 1;
    }
    rt.advanceBy(std::chrono::seconds(150));
    if (!stream->iqHandler()->pendingQueries().empty()) std::abort();
    return 0;
}
