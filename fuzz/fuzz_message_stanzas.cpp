// Feeds the message stanza reader: every child of an "sms-messages" batch is read into a wire
// message, whose send element and link extraction then run too. An input that starts with "<"
// is parsed as it is, as the content of the main stream (the markup itself fuzzed); any other
// input gives the batch's children as fuzzed elements (fuzz/FuzzedElements.h), so that nearly
// every input reaches the reader with values of any bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/FuzzReach.h"
#include "fuzz/FuzzedElements.h"
#include "messaging/model/XmppMessage.h"
#include "messaging/testing/StanzaText.h"

namespace {

qv::fuzzing::FuzzReach reach("the message reader");

// Reads every child of every stanza as a message; gives whether the reader ran.
bool readMessages(const std::vector<std::shared_ptr<qv::ZRStanza>>& stanzas) {
    bool read = false;
    for (const auto& stanza : stanzas) {
        for (const auto& child : stanza->children()) {
            read = true;
            auto message = qv::XmppMessage::initFromStanza(*child, {}, nullptr);
            if (!message) continue;
            if (message->uid.empty()) std::abort();
            auto element = message->sendMessageStanzaString();
            // Whatever came in, what goes out is one well-formed element.
            if (element && qv::testing::stanzasOf(*element).size() != 1) std::abort();
        }
    }
    return read;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (text.starts_with('<')) {
        reach.count(readMessages(qv::testing::stanzasOf(text)));
        return 0;
    }
    std::string batch = "<sms-messages>";
    qv::fuzzing::appendFuzzedElements(batch, text, 64);
    batch += "</sms-messages>";
    const auto stanzas = qv::testing::stanzasOf(batch);
    // The app's own writer escaped every value: the batch is one well-formed element.
    if (stanzas.size() != 1) std::abort();
    reach.count(readMessages(stanzas));
    return 0;
}
