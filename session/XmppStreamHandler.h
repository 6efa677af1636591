#pragma once

#include <memory>
#include <optional>
#include <string>

namespace qv {

class CommKitElementalStream;

// Base of the helpers a stream owns (its IQ layer and its init handler). The link back to the
// stream is weak, so that the stream, which holds its helpers strongly, stays releasable. Main
// queue.
class XmppStreamHandler {
public:
    explicit XmppStreamHandler(std::weak_ptr<CommKitElementalStream> stream) : stream_(std::move(stream)) {}
    virtual ~XmppStreamHandler() = default;

    // The stream, or null once it is gone.
    std::shared_ptr<CommKitElementalStream> stream() const { return stream_.lock(); }
    // Passes `reason` to the stream's `handleFatalError`.
    void handleFatalError(const std::optional<std::string>& reason) const;

private:
    std::weak_ptr<CommKitElementalStream> stream_;
};

}  // namespace qv
