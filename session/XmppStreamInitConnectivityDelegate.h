#pragma once

namespace qv {

// What a stream's init handler tells the stream as the service's "connection" element and the
// connection's state change. Main queue.
class XmppStreamInitConnectivityDelegate {
public:
    virtual ~XmppStreamInitConnectivityDelegate() = default;
    // "connection" with state "ready".
    virtual void streamReady() = 0;
    // The connection went down while the stream was online.
    virtual void streamDisconnected() = 0;
    // "connection" with state "reconnecting".
    virtual void streamBeingReconnected() = 0;
};

}  // namespace qv
