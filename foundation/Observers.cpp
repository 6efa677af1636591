/*
 * Connects an owner to property changes and notifications. Each property observation becomes a
 * proxy that shares one table of named methods, and a change comes back through
 * `performUpdateMethod`, which looks the name up there. The notification overloads all end in the
 * one taking a queue and a once flag, which hands over to a proxy made on first use. The free
 * functions serve callers who keep their tokens in a vector of their own.
 */
#include "foundation/Observers.h"

#include <algorithm>
#include <map>
#include <utility>

namespace qv {

// The owner's named update methods, as the delegate of its property proxies. The proxies hold it
// weakly, so nothing reaches the owner once its `ObserverOwner` is gone.
class ObserverOwner::UpdateMethods : public PropertyObserverDelegate {
public:
    // A second call with the same name replaces the first. Storing an empty function switches the
    // name off, since `performUpdateMethod` treats it as missing.
    void set(std::string name, std::function<void()> method) { methods_[std::move(name)] = std::move(method); }

    // Returns false, without calling anything, when the name is unknown or its function is empty.
    bool performUpdateMethod(std::string_view name) override {
        auto it = methods_.find(name);
        if (it == methods_.end() || !it->second) return false;
        auto method = it->second;  // the method may change the table while it runs
        method();
        return true;
    }

private:
    // `std::less<>` allows lookup by `string_view` without building a string.
    std::map<std::string, std::function<void()>, std::less<>> methods_;
};

ObserverOwner::ObserverOwner(platform::Runtime& runtime)
    : runtime_(runtime), updateMethods_(std::make_shared<UpdateMethods>()) {}

// Members are destroyed in reverse order of declaration, so both kinds of proxy go before the
// method table.
ObserverOwner::~ObserverOwner() = default;

void ObserverOwner::setUpdateMethod(std::string name, std::function<void()> method) {
    updateMethods_->set(std::move(name), std::move(method));
}

// The null test matters in the search for an earlier proxy: a null `source` would otherwise equal
// every proxy whose source has gone.
void ObserverOwner::observe(const std::shared_ptr<platform::KeyValueObservable>& source, uint64_t options,
                            std::vector<std::string> properties) {
    // The earlier proxy goes first, so only the new one is registered from here on.
    std::erase_if(propertyObserverProxies_, [&](const auto& proxy) { return source && proxy->source() == source; });
    propertyObserverProxies_.push_back(
        std::make_unique<PropertyObserverProxy>(source, updateMethods_, options, std::move(properties)));
}

void ObserverOwner::observe(const std::shared_ptr<platform::KeyValueObservable>& source, uint64_t options,
                            std::vector<std::string> properties, PropertyObserverProxy::Handler handler) {
    observe(source, options, std::move(properties));
    // `back()` is the proxy just made, because the call above always ends by appending one.
    propertyObserverProxies_.back()->setHandler(std::move(handler));
}

// Leaves the method table and the notifications alone, so the owner can observe again without
// naming its methods anew.
void ObserverOwner::removeAllPropertieObservers() {
    propertyObserverProxies_.clear();
}

void ObserverOwner::observeNotification(std::string name, platform::NotificationHandler handler) {
    observeNotification(std::move(name), &runtime_.mainQueue, false, std::move(handler));
}

void ObserverOwner::observeNotificationOnce(std::string name, platform::NotificationHandler handler) {
    observeNotification(std::move(name), &runtime_.mainQueue, true, std::move(handler));
}

void ObserverOwner::observeNotifications(const std::vector<std::string>& names,
                                         const platform::NotificationHandler& handler) {
    // Each registration gets its own copy of the handler.
    for (const auto& name : names) observeNotification(name, &runtime_.mainQueue, false, handler);
}

void ObserverOwner::observeNotification(std::string name, platform::Queue* queue,
                                        platform::NotificationHandler handler) {
    observeNotification(std::move(name), queue, false, std::move(handler));
}

void ObserverOwner::observeNotification(std::string name, platform::Queue* queue, bool observeOnce,
                                        platform::NotificationHandler handler) {
    if (!notificationObserverProxy_) {
        notificationObserverProxy_ = std::make_unique<NotificationObserverProxy>(runtime_.notificationCenter);
    }
    notificationObserverProxy_->addObserverForNotification(std::move(name), queue, observeOnce, std::move(handler));
}

void addObserver(std::vector<platform::ObserverToken>& tokens, std::string name, platform::NotificationHandler handler,
                 platform::NotificationCenter& center) {
    tokens.push_back(center.addObserver(std::move(name), nullptr, std::move(handler)));
}

void removeObservers(std::vector<platform::ObserverToken>& tokens, platform::NotificationCenter& center) {
    // Removing each token explicitly ends its registration even if a copy of the token is held
    // elsewhere; clearing the array alone would not.
    for (const auto& token : tokens) center.removeObserver(token);
    tokens.clear();
}

}  // namespace qv
