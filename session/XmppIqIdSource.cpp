/*
 * Formats a growing counter as hexadecimal text.
 */
#include "session/XmppIqIdSource.h"

#include <charconv>

namespace qv {

std::shared_ptr<XmppIqIdSource> XmppIqIdSource::shared() {
    static const auto source = std::make_shared<XmppIqIdSource>();
    return source;
}

std::string XmppIqIdSource::nextId() {
    // A 64-bit number takes at most 16 hexadecimal digits, so the conversion cannot run out of
    // room.
    char text[17];
    const auto end = std::to_chars(text, text + sizeof text, next_++, 16).ptr;
    return std::string(text, end);
}

}  // namespace qv
