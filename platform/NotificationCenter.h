#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "platform/Queue.h"
#include "platform/Value.h"

namespace qv::platform {

// The object of a notification, shared, with the type it was posted as. A receiver that asks
// for another type gets nothing, so a poster and a receiver that disagree never reinterpret
// each other's memory.
class NotificationObject {
public:
    NotificationObject() = default;
    NotificationObject(std::nullptr_t) {}  // NOLINT: a notification without an object
    template <typename T>
    NotificationObject(std::shared_ptr<T> object)  // NOLINT: posting is `post(name, object)`
        : object_(std::move(object)), type_(&typeid(T)) {}

    // The object when it was posted as exactly `T`, otherwise null.
    template <typename T>
    std::shared_ptr<T> as() const {
        if (!object_ || *type_ != typeid(T)) return nullptr;
        return std::static_pointer_cast<T>(object_);
    }
    // The object's address, for matching an observer's sender filter.
    const void* identity() const { return object_.get(); }
    explicit operator bool() const { return object_ != nullptr; }

private:
    std::shared_ptr<void> object_;
    const std::type_info* type_ = nullptr;
};

// A notification: a name, the object that posted it (may be null) and a map of user info.
struct Notification {
    std::string name;
    NotificationObject object;
    Value userInfo;

    // The object when it was posted as a `T`; null when there is none or it has another type.
    template <typename T>
    std::shared_ptr<T> objectAs() const { return object.as<T>(); }
};

using NotificationHandler = std::function<void(const Notification&)>;

// One registration with a centre. The registration lasts as long as someone holds its token:
// releasing the last reference removes it.
class ObserverRegistration {
public:
    explicit ObserverRegistration(NotificationHandler handler) : handler_(std::move(handler)) {}
    void deliver(const Notification& note) const { handler_(note); }

private:
    NotificationHandler handler_;
};
using ObserverToken = std::shared_ptr<ObserverRegistration>;

// Notifications by string name. An observer names the notification, optionally the only sender
// it wants (compared by identity), and the queue to be told on. `post` may be called from any
// thread; an observer is told at once when its queue is the posting thread's, otherwise its
// handler is put on its queue. A registration released before delivery is not told.
class NotificationCenter {
public:
    explicit NotificationCenter(Queue& mainQueue) : mainQueue_(mainQueue) {}

    // Delivers on the main queue.
    [[nodiscard]] ObserverToken addObserver(std::string name, const void* sender, NotificationHandler handler);
    // Delivers on `queue`, or on the posting thread when `queue` is null.
    [[nodiscard]] ObserverToken addObserver(std::string name, const void* sender, Queue* queue,
                                            NotificationHandler handler);
    void removeObserver(const ObserverToken& token);

    void post(Notification note);
    void post(std::string name, NotificationObject object = nullptr, Value userInfo = {}) {
        post(Notification{std::move(name), std::move(object), std::move(userInfo)});
    }

    Queue& mainQueue() const { return mainQueue_; }

private:
    struct Entry {
        std::string name;
        const void* sender;
        Queue* queue;
        std::weak_ptr<ObserverRegistration> registration;
    };

    Queue& mainQueue_;
    std::mutex mutex_;
    std::vector<Entry> entries_;
};

}  // namespace qv::platform
