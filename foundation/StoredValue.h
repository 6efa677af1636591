#pragma once

#include <functional>
#include <optional>
#include <string>
#include <type_traits>

#include "foundation/AppGroupContainer.h"
#include "foundation/StoredKey.h"
#include "platform/Bytes.h"
#include "platform/UserDefaults.h"
#include "platform/Value.h"

namespace qv {

// One typed value of the app-group suite with a default, read once and then kept: after its
// first read or write it never looks at the suite again, so a change the other process makes is
// seen only by a new `StoredValue`. Writes of a new value are forced to disk at once. T is one
// of bool, an integer type, double, std::string, Bytes, a date, an array or a map of values.
// Used from one thread (the main queue in the app); no lock.
template <typename T>
class StoredValue {
public:
    StoredValue(StoredKey key, T defaultValue)
        : StoredValue(key, std::move(defaultValue), AppGroupContainer::shared().appUserDefaults()) {}
    StoredValue(StoredKey key, T defaultValue, platform::UserDefaults& suite)
        : defaultValue_(std::move(defaultValue)), key_(key), suite_(suite) {}

    const T& defaultValue() const { return defaultValue_; }
    StoredKey key() const { return key_; }

    // The kept value; on first use what the suite holds under the key, or the default when it
    // holds nothing of type T.
    const T& value() {
        if (!value_) {
            std::optional<T> stored;
            if (auto object = suite_.get().objectForKey(rawValue(key_))) stored = fromValue(*object);
            value_ = stored ? std::move(*stored) : defaultValue_;
        }
        return *value_;
    }

    // Keeps and stores `value`; nothing is written when it equals the kept one.
    void setValue(T value) {
        if (value_ && *value_ == value) return;
        suite_.get().setObject(platform::Value(value), rawValue(key_));
        suite_.get().synchronize();
        value_ = std::move(value);
    }

private:
    static std::optional<T> fromValue(const platform::Value& object) {
        if constexpr (std::is_same_v<T, bool>) {
            if (auto v = object.asBool()) return *v;
        } else if constexpr (std::is_integral_v<T>) {
            if (auto v = object.asInteger()) return static_cast<T>(*v);
        } else if constexpr (std::is_same_v<T, double>) {
            if (auto v = object.asReal()) return *v;
            if (auto v = object.asInteger()) return static_cast<double>(*v);
        } else if constexpr (std::is_same_v<T, std::string>) {
            if (auto v = object.asText()) return *v;
        } else if constexpr (std::is_same_v<T, Bytes>) {
            if (auto v = object.asBytes()) return *v;
        } else if constexpr (std::is_same_v<T, platform::Value::Date>) {
            if (auto v = object.asDate()) return *v;
        } else if constexpr (std::is_same_v<T, platform::Value::Array>) {
            if (auto v = object.asArray()) return *v;
        } else if constexpr (std::is_same_v<T, platform::Value::Map>) {
            if (auto v = object.asMap()) return *v;
        } else {
            static_assert(!sizeof(T), "StoredValue holds property-list values only");
        }
        return std::nullopt;
    }

    T defaultValue_;
    StoredKey key_;
    std::optional<T> value_;
    std::reference_wrapper<platform::UserDefaults> suite_;
};

}  // namespace qv
