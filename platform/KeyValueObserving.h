#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Value.h"

namespace qv::platform {

// One change of an observed property: its key path and its value before and after.
struct PropertyChange {
    std::string keyPath;
    Value oldValue;
    Value newValue;
    bool initial = false;  // the report made at registration, when asked for
};

using PropertyObserverCallback = std::function<void(const PropertyChange&)>;

class PropertyObservation {
public:
    PropertyObservation(std::string keyPath, PropertyObserverCallback callback)
        : keyPath_(std::move(keyPath)), callback_(std::move(callback)) {}
    const std::string& keyPath() const { return keyPath_; }
    void report(const PropertyChange& change) const { callback_(change); }

private:
    std::string keyPath_;
    PropertyObserverCallback callback_;
};
// Holding the token keeps the registration; releasing it ends the registration.
using PropertyObservationToken = std::shared_ptr<PropertyObservation>;

// Key-value observation for objects whose properties others follow. A subclass reports each
// change of an observable property with `didChange`; observers are called synchronously on the
// thread that made the change. Registrations end when their token is released; the observed
// object keeps no strong reference to its observers.
class KeyValueObservable {
public:
    KeyValueObservable() = default;
    // Observers belong to one object: a copy starts without any.
    KeyValueObservable(const KeyValueObservable&) {}
    KeyValueObservable& operator=(const KeyValueObservable&) { return *this; }
    virtual ~KeyValueObservable() = default;

    // Registers `callback` for `keyPath`. With `initial`, the callback is called at once with the
    // current value (`valueForKey`) as the new value.
    [[nodiscard]] PropertyObservationToken addPropertyObserver(std::string keyPath, bool initial,
                                                               PropertyObserverCallback callback);
    void removePropertyObserver(const PropertyObservationToken& token);

    // The current value of an observable property, for initial reports; null when unknown.
    virtual Value valueForKey(std::string_view keyPath) const;

protected:
    // Cheap check that lets a setter skip building the values of a change nobody follows.
    bool hasPropertyObservers() const {
        auto registry = registry_.load(std::memory_order_acquire);
        return registry && registry->count.load(std::memory_order_relaxed) > 0;
    }
    void didChange(std::string_view keyPath, const Value& oldValue, const Value& newValue) const;

private:
    struct Registry {
        std::mutex mutex;
        std::vector<std::weak_ptr<PropertyObservation>> observations;
        std::atomic<std::size_t> count{0};  // entries, released ones included until swept
    };
    Registry& registry();

    // Made on the first registration: most observable objects (every parsed stanza node) never
    // get an observer, and should not pay for the table.
    std::once_flag registryOnce_;
    std::unique_ptr<Registry> registryOwner_;
    std::atomic<Registry*> registry_{nullptr};
};

}  // namespace qv::platform
