// Feeds arbitrary bytes to the archive decoder, with and without class checks; whatever decodes
// must encode again to bytes that decode to the same encoding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/KeyedArchive.h"

using qv::Bytes;
using qv::platform::KeyedArchive;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const KeyedArchive::ClassTable classes = {
        {"XmppAccount", {"username", "zruuid", "vCard", "callLogCutoff", "smsCutoff"}},
        {"ZRUUID", {"UUID"}},
        {"XmppVCardInfo", {"stanza"}},
        {"ZRStanza", {"attributes", "children", "text", "name", "namespace"}},
    };
    Bytes input(data, data + size);
    (void)KeyedArchive::unarchive(input, classes);
    auto value = KeyedArchive::unarchiveUnchecked(input);
    if (!value) return 0;
    Bytes again = KeyedArchive::archive(*value);
    auto reread = KeyedArchive::unarchiveUnchecked(again);
    if (!reread || KeyedArchive::archive(*reread) != again) std::abort();
    return 0;
}
