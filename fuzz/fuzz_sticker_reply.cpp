// Feeds arbitrary text to the sticker search reply reader: the first element of the input plays
// the first child of a result IQ.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "messaging/attachments/StickerSearch.h"
#include "messaging/testing/StanzaText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto items = qv::StickerSearch::parseReply(qv::testing::stanzaOf(text));
    if (!items) return 0;
    for (const auto& item : *items) {
        if (item.imageURLString().empty()) std::abort();
    }
    return 0;
}
