#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/NotificationObserverProxy.h"
#include "foundation/PropertyObserverProxy.h"
#include "platform/KeyValueObserving.h"
#include "platform/NotificationCenter.h"
#include "platform/Queue.h"
#include "platform/Runtime.h"

namespace qv {

// The observations of one owner, ended together when the owner goes: an object that follows
// properties of other objects or notifications keeps one of these as its last member (so it is
// released first) and registers through it. Property changes call the owner back through the
// update methods it names here ("onKeepAliveIntervalUpdated") or through a handler; notification
// handlers run on the main queue unless a queue is given. Main queue only; owns its proxies.
class ObserverOwner {
public:
    explicit ObserverOwner(platform::Runtime& runtime);
    ~ObserverOwner();
    ObserverOwner(const ObserverOwner&) = delete;
    ObserverOwner& operator=(const ObserverOwner&) = delete;

    // Makes `method` the owner's update method of that name, called when a property whose
    // update-method name it is changes.
    void setUpdateMethod(std::string name, std::function<void()> method);

    // Follows `properties` of `source`, replacing this owner's earlier observation of the same
    // source. Options are those of `PropertyObserverProxy`.
    void observe(const std::shared_ptr<platform::KeyValueObservable>& source, uint64_t options,
                 std::vector<std::string> properties);
    // The same, with `handler` called on every change instead of the update methods.
    void observe(const std::shared_ptr<platform::KeyValueObservable>& source, uint64_t options,
                 std::vector<std::string> properties, PropertyObserverProxy::Handler handler);
    // Ends every property observation of this owner.
    void removeAllPropertieObservers();

    void observeNotification(std::string name, platform::NotificationHandler handler);
    // Only the first delivery of `name` reaches `handler`.
    void observeNotificationOnce(std::string name, platform::NotificationHandler handler);
    void observeNotifications(const std::vector<std::string>& names, const platform::NotificationHandler& handler);
    // Delivers on `queue`, or on the posting thread when it is null.
    void observeNotification(std::string name, platform::Queue* queue, platform::NotificationHandler handler);
    void observeNotification(std::string name, platform::Queue* queue, bool observeOnce,
                             platform::NotificationHandler handler);

private:
    class UpdateMethods;

    platform::Runtime& runtime_;
    std::shared_ptr<UpdateMethods> updateMethods_;
    std::vector<std::unique_ptr<PropertyObserverProxy>> propertyObserverProxies_;
    std::unique_ptr<NotificationObserverProxy> notificationObserverProxy_;
};

// For registrations kept in a plain array of tokens: `addObserver` registers `handler` for `name`
// from any sender on the main queue and appends the token; `removeObservers` removes every token
// of the array from the centre and empties it. Main queue only.
void addObserver(std::vector<platform::ObserverToken>& tokens, std::string name, platform::NotificationHandler handler,
                 platform::NotificationCenter& center = platform::Runtime::shared().notificationCenter);
void removeObservers(std::vector<platform::ObserverToken>& tokens,
                     platform::NotificationCenter& center = platform::Runtime::shared().notificationCenter);

}  // namespace qv
