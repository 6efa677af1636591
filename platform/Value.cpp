/*
 * Lenient reads and map access for the dynamic value: each lenient read tries the kinds it accepts
 * in turn and gives the fallback when none fits.
 */
#include "platform/Value.h"

namespace qv::platform {

bool Value::boolOr(bool fallback) const {
    if (auto flag = asBool()) return *flag;
    if (auto number = asInteger()) return *number != 0;
    // Any nonzero real is true: 0.5, and NaN too, since it compares unequal to 0.
    if (auto number = asReal()) return *number != 0.0;
    return fallback;
}

int64_t Value::integerOr(int64_t fallback) const {
    if (auto number = asInteger()) return *number;
    if (auto number = asReal()) {
        // Only a real inside the 64-bit range converts; the comparison also rules out NaN.
        if (!(*number >= -0x1p63 && *number < 0x1p63)) return fallback;
        // -2.7 becomes -2; outside the checked range this cast would be undefined.
        return static_cast<int64_t>(*number);
    }
    if (auto flag = asBool()) return *flag ? 1 : 0;
    return fallback;
}

double Value::realOr(double fallback) const {
    if (auto number = asReal()) return *number;
    // Integers beyond 2^53 may round: 9007199254740993 becomes 9007199254740992.
    if (auto number = asInteger()) return static_cast<double>(*number);
    if (auto flag = asBool()) return *flag ? 1.0 : 0.0;
    return fallback;
}

std::string Value::textOr(std::string_view fallback) const {
    if (auto text = asText()) return *text;
    return std::string(fallback);
}

const Value* Value::find(std::string_view key) const {
    auto map = asMap();
    if (!map) return nullptr;
    auto found = map->find(key);
    return found == map->end() ? nullptr : &found->second;
}

Value& Value::operator[](std::string_view key) {
    // Whatever other kind was held before is discarded here.
    if (!asMap()) storage_ = Map{};
    auto map = asMap();
    auto found = map->find(key);
    if (found != map->end()) return found->second;
    // The new entry is null. Map nodes stay put, so the reference survives later insertions.
    return map->emplace(std::string(key), Value{}).first->second;
}

}  // namespace qv::platform
