#include "foundation/NotificationObserver.h"

#include "foundation/Observers.h"

namespace qv {

NotificationObserver::NotificationObserver(platform::Runtime& runtime) : center_(runtime.notificationCenter) {}

NotificationObserver::~NotificationObserver() { removeObservers(observers_, center_); }

void NotificationObserver::addObservers(const std::vector<std::string>& names,
                                        const platform::NotificationHandler& handler) {
    for (const auto& name : names) addObserver(observers_, name, handler, center_);
}

}  // namespace qv
