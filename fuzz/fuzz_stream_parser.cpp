// Feeds arbitrary bytes to a stream parser after the stream header, cut into two payloads at a
// point taken from the first byte, and writes and re-reads every stanza it delivers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "session/XmppXMLParser.h"

namespace {

constexpr std::string_view kStreamHeader =
    "<?xml version='1.0'?><stream:stream xmlns='jabber:client' "
    "xmlns:stream='http://etherx.jabber.org/streams' version='1.0'>";

class CheckingDelegate : public qv::XMLParserDelegate {
public:
    void onStanza(std::shared_ptr<qv::ZRStanza> stanza) override {
        if (stanza->description().empty()) std::abort();
        // Every parsed tree survives the archive form unchanged.
        const auto coded = stanza->archive();
        const auto restored = qv::ZRStanza::fromArchive(coded);
        if (!restored || restored->archive() != coded) std::abort();
    }
    void onFailure() override {}
    void onParseError(std::string) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    auto delegate = std::make_shared<CheckingDelegate>();
    auto parser = qv::XmppXMLParser::initWithDelegate(delegate);
    if (!parser) return 0;
    parser->parseData(kStreamHeader);
    const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::size_t cut = input.empty() ? 0 : data[0] % (input.size() + 1);
    parser->parseData(input.substr(0, cut));
    parser->parseData(input.substr(cut));
    return 0;
}
