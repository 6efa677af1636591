/*
 * Holds an entity's values by attribute index and gives typed access to them. Writes by key or
 * index pass through one method, which normalizes the value and, for an object in a context,
 * leaves the change to that context. The typed getters return copies and treat a missing value and
 * one of another kind alike.
 */
#include "platform/store/ManagedObject.h"

#include "platform/store/EntityDescription.h"
#include "platform/store/ManagedObjectContext.h"

namespace qv::platform::store {

namespace {
// Has static storage, so `valueForKey` can return a reference to it.
const Value kNull;
}

// The values are filled in by `EntityDescription::instantiate`, from the defaults or from a row.
ManagedObject::ManagedObject(ConstructionKey, std::shared_ptr<const EntityDescription> entity)
    : entity_(std::move(entity)) {}

ManagedObject::~ManagedObject() = default;

const Value& ManagedObject::valueForKey(std::string_view key) const {
    const auto index = entity_->attributeIndex(key);
    // An unknown key and an attribute without a value look the same to the caller.
    return index ? values_[*index] : kNull;
}

void ManagedObject::setValue(std::size_t attribute, Value value) {
    // A value that does not fit stays as given; saving reports it.
    normalizeValue(entity_->attributes()[attribute].type, value);
    // The context has to see the change, for instance to refile the object in its index of
    // inserted objects before and after. Without a context nobody follows the object, so the value
    // is stored directly.
    if (context_) {
        context_->setObjectValue(*this, attribute, std::move(value));
    } else {
        values_[attribute] = std::move(value);
    }
}

bool ManagedObject::setValueForKey(std::string_view key, Value value) {
    const auto index = entity_->attributeIndex(key);
    // An unknown key leaves the object as it was and drops the value.
    if (!index) return false;
    setValue(*index, std::move(value));
    return true;
}

std::string ManagedObject::text(std::size_t attribute) const {
    const auto* text = values_[attribute].asText();
    // An empty result may also mean that no text is held; `optionalText` tells the two apart.
    return text ? *text : std::string();
}

std::optional<std::string> ManagedObject::optionalText(std::size_t attribute) const {
    const auto* text = values_[attribute].asText();
    return text ? std::optional<std::string>(*text) : std::nullopt;
}

int64_t ManagedObject::integer(std::size_t attribute, int64_t fallback) const {
    const auto* number = values_[attribute].asInteger();
    // A stored number equal to `fallback` cannot be told from a missing one; `optionalInteger`
    // can.
    return number ? *number : fallback;
}

std::optional<int64_t> ManagedObject::optionalInteger(std::size_t attribute) const {
    const auto* number = values_[attribute].asInteger();
    return number ? std::optional<int64_t>(*number) : std::nullopt;
}

bool ManagedObject::boolean(std::size_t attribute, bool fallback) const {
    const auto* flag = values_[attribute].asBool();
    return flag ? *flag : fallback;
}

double ManagedObject::real(std::size_t attribute, double fallback) const {
    const auto* number = values_[attribute].asReal();
    return number ? *number : fallback;
}

std::optional<Value::Date> ManagedObject::date(std::size_t attribute) const {
    const auto* date = values_[attribute].asDate();
    return date ? std::optional<Value::Date>(*date) : std::nullopt;
}

Bytes ManagedObject::bytes(std::size_t attribute) const {
    const auto* bytes = values_[attribute].asBytes();
    return bytes ? *bytes : Bytes();
}

}  // namespace qv::platform::store
