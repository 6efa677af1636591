/*
 * Fills two weak slots in order of registration; a flag, not the first pointer's state, picks the
 * slot, so a first handler that has been released doesn't give its place back.
 */
#include "session/StreamStanzaHandlerWeakHolder.h"

#include <cstdio>

namespace qv {

void StreamStanzaHandlerWeakHolder::add(Handler handler) {
    if (!used_) {
        h1_ = std::move(handler);
        used_ = true;
    } else {
        h2_ = std::move(handler);
    }
}

std::string StreamStanzaHandlerWeakHolder::description() const {
    char text[64];
    std::snprintf(text, sizeof text, "[%p, %p]", static_cast<const void*>(h1_.lock().get()),
                  static_cast<const void*>(h2_.lock().get()));
    return text;
}

}  // namespace qv
