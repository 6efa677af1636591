// Feeds arbitrary text to the message stanza reader: the input is parsed as the content of the
// main stream and every "sms-messages" batch's elements are read into wire messages, whose
// send element and link extraction then run too.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "messaging/model/XmppMessage.h"
#include "messaging/testing/StanzaText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const auto& stanza : qv::testing::stanzasOf(text)) {
        for (const auto& child : stanza->children()) {
            auto message = qv::XmppMessage::initFromStanza(*child, {}, nullptr);
            if (!message) continue;
            if (message->uid.empty()) std::abort();
            auto element = message->sendMessageStanzaString();
            // Whatever came in, what goes out is one well-formed element.
            if (element && qv::testing::stanzasOf(*element).size() != 1) std::abort();
        }
    }
    return 0;
}
