#pragma once

#include <memory>
#include <string>

#include "session/CommKitElementalStreamStanzaDelegate.h"

namespace qv {

// The at most two receivers of one element name on a stream, both held weakly. The first
// registration takes `h1`; every later one takes `h2`, replacing what it held. Main queue.
class StreamStanzaHandlerWeakHolder {
public:
    using Handler = std::weak_ptr<CommKitElementalStreamStanzaDelegate>;

    // Puts `handler` in `h1` when this holder is new, otherwise in `h2`.
    void add(Handler handler);

    const Handler& h1() const { return h1_; }
    const Handler& h2() const { return h2_; }

    // "[%p, %p]" with the two live handlers (null for an empty or released slot).
    std::string description() const;

private:
    Handler h1_;
    Handler h2_;
    bool used_ = false;
};

}  // namespace qv
