// Feeds the sticker search reply reader: the reply element plays the first child of a result
// IQ. An input that starts with "<" is parsed as it is (its first element is the reply, the
// markup itself fuzzed); any other input gives the children of a "stickers" reply as fuzzed
// elements (fuzz/FuzzedElements.h), so that nearly every input reaches the reader.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/FuzzReach.h"
#include "fuzz/FuzzedElements.h"
#include "messaging/attachments/StickerSearch.h"
#include "messaging/testing/StanzaText.h"

namespace {

qv::fuzzing::FuzzReach reach("the sticker reply reader");

void readReply(const std::shared_ptr<qv::ZRStanza>& reply) {
    auto items = qv::StickerSearch::parseReply(reply);
    if (!items) return;
    for (const auto& item : *items) {
        if (item.imageURLString().empty()) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (text.starts_with('<')) {
        const auto reply = qv::testing::stanzaOf(text);
        reach.count(reply != nullptr);
        readReply(reply);
        return 0;
    }
    std::string reply = "<stickers>";
    qv::fuzzing::appendFuzzedElements(reply, text, 256);
    reply += "</stickers>";
    const auto stanza = qv::testing::stanzaOf(reply);
    // The app's own writer escaped every value: the reply is one well-formed element.
    if (!stanza) std::abort();
    reach.count(true);
    readReply(stanza);
    return 0;
}
