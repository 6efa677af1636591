#pragma once

#include <memory>

#include "session/CommKitElementalStream.h"

namespace qv {

// Base of a world: the group of stanza handlers on one stream. The world holds its stream and
// owns its handlers (subclasses keep them); it may be made without a stream, and then has none.
// Main queue only.
class QVRNWorld {
public:
    explicit QVRNWorld(std::shared_ptr<CommKitElementalStream> stream) : stream_(std::move(stream)) {}
    virtual ~QVRNWorld() = default;
    QVRNWorld(const QVRNWorld&) = delete;
    QVRNWorld& operator=(const QVRNWorld&) = delete;

    const std::shared_ptr<CommKitElementalStream>& stream() const { return stream_; }

private:
    std::shared_ptr<CommKitElementalStream> stream_;
};

}  // namespace qv
