#pragma once

namespace qv {

class CommKitElementalStream;
class ZRStanza;

// Whether `stanza` comes from the service itself rather than from another user: it names no
// sender ("from" absent or empty), or its sender is the bare domain of the stream's own address
// (no node, no resource). Anything a peer could have sent through the service carries the peer's
// address and is refused. Without a stream address only stanzas that name no sender pass.
bool isFromServiceAddress(const ZRStanza& stanza, const CommKitElementalStream& stream);

}  // namespace qv
