#include "foundation/PropertyObserverProxy.h"

#include <utility>

namespace qv {

// What a registration's callback needs; held weakly by the callbacks, so a change reported while
// the proxy goes away reaches nobody.
struct PropertyObserverProxy::State {
    std::weak_ptr<PropertyObserverDelegate> delegate;
    uint64_t options = 0;
    Handler handler;

    void report(const platform::PropertyChange& change, platform::KeyValueObservable& object) {
        if (handler) {
            auto call = handler;  // the handler may replace itself while it runs
            call(change.keyPath, object);
            return;
        }
        auto target = delegate.lock();
        if (!target) return;
        // An initial report has no old value to compare with.
        if (!(options & optionReportEveryChange) && !change.initial && change.oldValue == change.newValue) return;
        target->performUpdateMethod(updateMethodName(change.keyPath));
    }
};

PropertyObserverProxy::PropertyObserverProxy(const std::shared_ptr<platform::KeyValueObservable>& source,
                                             std::weak_ptr<PropertyObserverDelegate> delegate, uint64_t options,
                                             std::vector<std::string> properties)
    : state_(std::make_shared<State>(State{std::move(delegate), options, {}})),
      source_(source),
      properties_(std::move(properties)) {
    if (!source) return;
    const bool initial = platformOptions(options) & optionInitial;
    std::weak_ptr<State> weakState = state_;
    // The observed object is the only caller of these callbacks, so it is alive while they run.
    platform::KeyValueObservable* object = source.get();
    registrations_.reserve(properties_.size());
    for (const auto& keyPath : properties_) {
        registrations_.push_back(source->addPropertyObserver(
            keyPath, initial, [weakState, object](const platform::PropertyChange& change) {
                if (auto state = weakState.lock()) state->report(change, *object);
            }));
    }
}

PropertyObserverProxy::~PropertyObserverProxy() {
    if (auto source = source_.lock()) {
        for (const auto& registration : registrations_) source->removePropertyObserver(registration);
    }
}

std::shared_ptr<PropertyObserverDelegate> PropertyObserverProxy::delegate() const { return state_->delegate.lock(); }

uint64_t PropertyObserverProxy::options() const { return state_->options; }

const PropertyObserverProxy::Handler& PropertyObserverProxy::handler() const { return state_->handler; }

void PropertyObserverProxy::setHandler(Handler handler) { state_->handler = std::move(handler); }

std::string PropertyObserverProxy::updateMethodName(std::string_view keyPath) {
    std::string name = "on";
    name.append(keyPath);
    // Key paths are ASCII identifiers; upper-case without the process locale.
    if (name.size() > 2 && name[2] >= 'a' && name[2] <= 'z') name[2] = static_cast<char>(name[2] - 'a' + 'A');
    name += "Updated";
    return name;
}

uint64_t PropertyObserverProxy::platformOptions(uint64_t options) {
    if (options & optionReportEveryChange) return options & ~(optionNew | optionOld | optionReportEveryChange);
    return options | optionNew | optionOld;
}

}  // namespace qv
