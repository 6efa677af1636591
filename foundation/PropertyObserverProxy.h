#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/KeyValueObserving.h"

namespace qv {

// Whoever a property observer calls back by name. Main queue, or the thread that changes the
// observed property.
class PropertyObserverDelegate {
public:
    virtual ~PropertyObserverDelegate() = default;
    // Runs the update method of that name ("onKeepAliveIntervalUpdated"), which takes no
    // arguments; false, and nothing runs, when the delegate has no such method.
    virtual bool performUpdateMethod(std::string_view name) = 0;
};

// Follows some properties of one observed object for an owner: on each change it calls the
// delegate's method "on" + property + "Updated", or its handler when one is set. Callbacks run
// synchronously on the thread that changed the property; set up and release it on the main queue.
// Holds the source and the delegate weakly; releasing the proxy ends its registrations.
class PropertyObserverProxy {
public:
    // Observation options as the owner gives them. The platform ones report new and old values,
    // an initial report at registration and a report before each change; the app's own bit 31
    // means "report every change", also when the new value equals the old one.
    static constexpr uint64_t optionNew = 1;
    static constexpr uint64_t optionOld = 2;
    static constexpr uint64_t optionInitial = 4;
    static constexpr uint64_t optionPrior = 8;
    static constexpr uint64_t optionReportEveryChange = 2147483648u;

    using Handler = std::function<void(std::string_view keyPath, platform::KeyValueObservable& object)>;

    // Registers for each of `properties` on `source`. The platform's key-value observation has no
    // reports before a change, so `optionPrior` has no effect.
    PropertyObserverProxy(const std::shared_ptr<platform::KeyValueObservable>& source,
                          std::weak_ptr<PropertyObserverDelegate> delegate, uint64_t options,
                          std::vector<std::string> properties);
    ~PropertyObserverProxy();
    PropertyObserverProxy(const PropertyObserverProxy&) = delete;
    PropertyObserverProxy& operator=(const PropertyObserverProxy&) = delete;

    // Null once the observed object is gone.
    std::shared_ptr<platform::KeyValueObservable> source() const { return source_.lock(); }
    std::shared_ptr<PropertyObserverDelegate> delegate() const;
    const std::vector<std::string>& properties() const { return properties_; }
    uint64_t options() const;
    // A handler replaces the delegate call and is called on every change, equal values included.
    const Handler& handler() const;
    void setHandler(Handler handler);

    // "on", the key path with its first letter upper-cased, "Updated".
    static std::string updateMethodName(std::string_view keyPath);
    // The options handed to the platform for the options an owner gives: without bit 31, new and
    // old added; with it, new, old and bit 31 taken away.
    static uint64_t platformOptions(uint64_t options);

private:
    struct State;

    std::shared_ptr<State> state_;
    std::weak_ptr<platform::KeyValueObservable> source_;
    std::vector<std::string> properties_;
    std::vector<platform::PropertyObservationToken> registrations_;
};

}  // namespace qv
