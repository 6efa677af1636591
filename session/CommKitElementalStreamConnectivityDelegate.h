#pragma once

namespace qv {

class CommKitElementalStream;

// Follows the state of a stream. Every callback is optional (the defaults do nothing). Main
// queue. The stream holds these weakly and passes itself, valid for the call only.
class CommKitElementalStreamConnectivityDelegate {
public:
    virtual ~CommKitElementalStreamConnectivityDelegate() = default;
    // The service declared the stream ready; queued writes have gone out.
    virtual void onStreamReady(CommKitElementalStream&) {}
    // The service is reconnecting the stream, or the connection closed.
    virtual void onStreamReconnected(CommKitElementalStream&) {}
    // The stream was closed for good.
    virtual void onStreamDisconnected(CommKitElementalStream&) {}
};

}  // namespace qv
