#pragma once

#include <string>
#include <vector>

#include "platform/NotificationCenter.h"
#include "platform/Runtime.h"

namespace qv {

// Notification registrations kept by a screen, coordinator or handler in a field, usually named
// `observer`: each handler is told on the main queue, and releasing the object ends every
// registration it made. Main queue only.
class NotificationObserver {
public:
    explicit NotificationObserver(platform::Runtime& runtime);
    ~NotificationObserver();
    NotificationObserver(const NotificationObserver&) = delete;
    NotificationObserver& operator=(const NotificationObserver&) = delete;

    // Registers `handler` for each of `names`, from any sender.
    void addObservers(const std::vector<std::string>& names, const platform::NotificationHandler& handler);

private:
    platform::NotificationCenter& center_;
    std::vector<platform::ObserverToken> observers_;
};

}  // namespace qv
