#include "foundation/NotificationObserver.h"

#include "foundation/Observers.h"

namespace qv {

NotificationObserver::NotificationObserver(platform::Runtime& runtime) : center_(runtime.notificationCenter) {}

// Releasing the tokens ends the registrations (the centre holds them weakly), so an observer that
// outlives its centre never reaches it.
NotificationObserver::~NotificationObserver() = default;

void NotificationObserver::addObservers(const std::vector<std::string>& names,
                                        const platform::NotificationHandler& handler) {
    for (const auto& name : names) addObserver(observers_, name, handler, center_);
}

}  // namespace qv
