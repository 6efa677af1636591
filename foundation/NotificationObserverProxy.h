#pragma once

#include <memory>
#include <set>
#include <string>

#include "platform/NotificationCenter.h"
#include "platform/Queue.h"

namespace qv {

// An owner's notification registrations: the tokens its centre returned. Releasing the proxy
// removes every one of them from the centre. Set up and released on the main queue; handlers run
// on the queue they were registered for.
class NotificationObserverProxy {
public:
    explicit NotificationObserverProxy(platform::NotificationCenter& center);
    ~NotificationObserverProxy();
    NotificationObserverProxy(const NotificationObserverProxy&) = delete;
    NotificationObserverProxy& operator=(const NotificationObserverProxy&) = delete;

    // Observes `name` from any sender, delivering on `queue` (on the posting thread when null).
    // With `observeOnce`, only the first delivery reaches `handler` and the registration then ends.
    void addObserverForNotification(std::string name, platform::Queue* queue, bool observeOnce,
                                    platform::NotificationHandler handler);

    const std::set<platform::ObserverToken>& observers() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace qv
