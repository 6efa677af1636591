/*
 * Passes a helper's fatal error on to its stream, and does nothing once the stream is gone.
 */
#include "session/XmppStreamHandler.h"

#include "session/CommKitElementalStream.h"

namespace qv {

void XmppStreamHandler::handleFatalError(const std::optional<std::string>& reason) const {
    if (auto stream = stream_.lock()) stream->handleFatalError(reason);
}

}  // namespace qv
