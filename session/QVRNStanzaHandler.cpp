/*
 * Passes a handler's registrations, writes and IQ lookups on to its stream; without a stream they
 * do nothing or give null.
 */
#include "session/QVRNStanzaHandler.h"

#include "session/XmppStreamIqHandler.h"

namespace qv {

void QVRNStanzaHandler::addStanzaHandlerForNames(std::initializer_list<std::string_view> names) {
    if (!stream_) return;
    // Needs an owning shared pointer, so a call from a constructor would throw.
    stream_->addStanzaHandlerForNames(std::weak_ptr<CommKitElementalStreamStanzaDelegate>(shared_from_this()), names);
}

void QVRNStanzaHandler::writeStanza(const ZRStanza& stanza) const {
    if (stream_) stream_->writeStanza(stanza, CommKitElementalStream::kOperationStanzaWrite);
}

XmppStreamIqHandler* QVRNStanzaHandler::iqHandler() const { return stream_ ? stream_->iqHandler().get() : nullptr; }

}  // namespace qv
