#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "platform/Bytes.h"

namespace qv::platform {

// The one dynamic value of the project, shaped like a property list: null, bool, integer, real,
// text, bytes, date, array and map. It carries notification user info, defaults, archives and
// payloads. A plain value type: copies are deep, no thread of its own.
class Value {
public:
    using Array = std::vector<Value>;
    using Map = std::map<std::string, Value, std::less<>>;
    using Date = std::chrono::system_clock::time_point;

    enum class Kind { Null = 0, Bool = 1, Integer = 2, Real = 3, Text = 4, Bytes = 5, Date = 6, Array = 7, Map = 8 };

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool flag) : storage_(flag) {}
    template <typename Int, std::enable_if_t<std::is_integral_v<Int> && !std::is_same_v<Int, bool>, int> = 0>
    Value(Int number) : storage_(static_cast<int64_t>(number)) {}
    Value(double number) : storage_(number) {}
    Value(std::string text) : storage_(std::move(text)) {}
    Value(std::string_view text) : storage_(std::string(text)) {}
    Value(const char* text) : storage_(std::string(text)) {}
    Value(qv::Bytes bytes) : storage_(std::move(bytes)) {}
    Value(Date date) : storage_(date) {}
    Value(Array array) : storage_(std::move(array)) {}
    Value(Map map) : storage_(std::move(map)) {}

    Kind kind() const { return static_cast<Kind>(storage_.index()); }
    bool isNull() const { return kind() == Kind::Null; }

    // Typed views: the stored value, or nullptr when the value is of another kind.
    const bool* asBool() const { return std::get_if<bool>(&storage_); }
    const int64_t* asInteger() const { return std::get_if<int64_t>(&storage_); }
    const double* asReal() const { return std::get_if<double>(&storage_); }
    const std::string* asText() const { return std::get_if<std::string>(&storage_); }
    const qv::Bytes* asBytes() const { return std::get_if<qv::Bytes>(&storage_); }
    const Date* asDate() const { return std::get_if<Date>(&storage_); }
    const Array* asArray() const { return std::get_if<Array>(&storage_); }
    const Map* asMap() const { return std::get_if<Map>(&storage_); }
    Array* asArray() { return std::get_if<Array>(&storage_); }
    Map* asMap() { return std::get_if<Map>(&storage_); }

    // Lenient reads with a fallback. Numbers convert between integer and real (a real is cut
    // toward zero; one beyond the 64-bit range, or not a number, reads as the fallback, as does
    // any other kind); bools read as 0 or 1.
    bool boolOr(bool fallback) const;
    int64_t integerOr(int64_t fallback) const;
    double realOr(double fallback) const;
    std::string textOr(std::string_view fallback) const;

    // Map access. `find` gives nullptr when this is no map or the key is missing; `operator[]`
    // first turns a value that is not a map (null included) into an empty map.
    const Value* find(std::string_view key) const;
    Value& operator[](std::string_view key);

    bool operator==(const Value& other) const = default;

private:
    std::variant<std::monostate, bool, int64_t, double, std::string, qv::Bytes, Date, Array, Map> storage_;
};

}  // namespace qv::platform
