/*
 * Checks the declaration of a stored entity once, at construction, and derives what is later read
 * by attribute index: stored kinds, defaults, and bit masks for mandatory and lookup attributes. A
 * broken rule does not throw; the first one found is kept as the invalid reason and the checks run
 * on. The value rules applied to defaults are also offered on their own, in place or on a copy.
 * New objects come from the factory given at construction and are then filled with a row of
 * values.
 */
#include "platform/store/EntityDescription.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace qv::platform::store {

namespace {

std::string lowered(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

Value::Kind storedKindOf(AttributeType type) {
    switch (type) {
        case AttributeType::Double: return Value::Kind::Real;
        case AttributeType::Boolean: return Value::Kind::Bool;
        case AttributeType::String: return Value::Kind::Text;
        case AttributeType::Date: return Value::Kind::Date;
        case AttributeType::Binary: return Value::Kind::Bytes;
        // The three integer types end here, being the only ones not named above.
        default: return Value::Kind::Integer;
    }
}

// Null fits every type, so a mandatory attribute may have a null default; its object then needs a
// value before it is saved.
bool fitsType(AttributeType type, const Value& value) {
    if (value.isNull()) return true;
    return normalizedValue(type, value).has_value();
}

}  // namespace

bool normalizeValue(AttributeType type, Value& value) {
    using Kind = Value::Kind;
    // This is the kind on entry. The Double and Boolean cases ask value.kind() again because they
    // may just have replaced the value.
    const Kind kind = value.kind();
    if (kind == Kind::Null) return true;
    switch (type) {
        case AttributeType::Integer16:
        case AttributeType::Integer32:
        case AttributeType::Integer64:
            return kind == Kind::Integer;
        case AttributeType::Double:
            if (kind == Kind::Integer) value = Value(static_cast<double>(*value.asInteger()));
            return value.kind() == Kind::Real;
        case AttributeType::Boolean:
            // For a Boolean, 1 becomes true and 0 false, while 2 stays an integer and is refused
            // by the check below.
            if (kind == Kind::Integer && (*value.asInteger() == 0 || *value.asInteger() == 1)) {
                value = Value(*value.asInteger() == 1);
            }
            return value.kind() == Kind::Bool;
        case AttributeType::String:
            return kind == Kind::Text;
        case AttributeType::Date:
            if (kind != Kind::Date) return false;
            // Any part finer than a microsecond is cut toward zero: 1.7 microseconds after the
            // epoch becomes 1.
            value = Value(std::chrono::time_point_cast<std::chrono::microseconds>(*value.asDate()));
            return true;
        case AttributeType::Binary:
            return kind == Kind::Bytes;
    }
    return false;
}

std::optional<Value> normalizedValue(AttributeType type, const Value& value) {
    Value copy = value;
    if (!normalizeValue(type, copy)) return std::nullopt;
    return copy;
}

bool EntityDescription::isValidName(std::string_view name) {
    if (name.empty() || name.size() > 64) return false;
    if (!std::isalpha(static_cast<unsigned char>(name[0]))) return false;
    for (char c : name) {
        const auto u = static_cast<unsigned char>(c);
        // The first character is tested here too, and the 0x80 test keeps names ASCII whatever
        // letters the C locale accepts.
        if (!(std::isalnum(u) || c == '_') || u >= 0x80) return false;
    }
    // The store keeps "Z_" names (its key and version columns) and SQLite its "sqlite_" tables.
    const std::string lower = lowered(name);
    // Lowering the name first makes the reserved prefixes match in any case: "SQLite_x" is refused
    // like "sqlite_x".
    return !lower.starts_with("z_") && !lower.starts_with("sqlite_");
}

EntityDescription::EntityDescription(ConstructionKey, std::string name, std::vector<AttributeDescription> attributes,
                                     std::vector<IndexDescription> indexes, Factory factory)
    : name_(std::move(name)), attributes_(std::move(attributes)), indexes_(std::move(indexes)),
      factory_(std::move(factory)) {
    auto fail = [this](std::string reason) {
        if (!invalidReason_) invalidReason_ = "entity \"" + name_ + "\": " + std::move(reason);
    };
    if (!isValidName(name_)) fail("invalid entity name");
    if (attributes_.size() > kMaxAttributes) fail("more than 64 attributes");
    std::set<std::string> seen;
    defaults_.reserve(attributes_.size());
    storedKinds_.reserve(attributes_.size());
    for (const auto& attribute : attributes_) {
        // The size of storedKinds_ is the index of the current attribute, so this must run before
        // the push below. Mandatory attributes 0 and 2 give the mask 5. The bound matters because
        // shifting a 64-bit value by 64 or more is undefined.
        if (!attribute.optional && storedKinds_.size() < kMaxAttributes) mandatoryMask_ |= uint64_t{1} << storedKinds_.size();
        storedKinds_.push_back(storedKindOf(attribute.type));
        defaults_.push_back(attribute.defaultValue);
        if (!isValidName(attribute.name)) fail("invalid attribute name \"" + attribute.name + "\"");
        if (!seen.insert(lowered(attribute.name)).second) fail("duplicate attribute \"" + attribute.name + "\"");
        if (!fitsType(attribute.type, attribute.defaultValue)) fail("default of \"" + attribute.name + "\" has the wrong type");
    }
    for (const auto& index : indexes_) {
        if (index.attributes.empty()) fail("empty index");
        for (const auto& key : index.attributes) {
            if (!attributeIndex(key)) fail("index over unknown attribute \"" + key + "\"");
        }
        // An empty index has no front to read, and with more than 64 attributes a lead might not
        // fit the mask.
        if (index.attributes.empty() || attributes_.size() > kMaxAttributes) continue;
        // Two indexes led by the same attribute add it once; an unknown lead, already reported
        // above, is skipped.
        if (const auto lead = attributeIndex(index.attributes.front()); lead && !isLookupAttribute(*lead)) {
            lookupAttributes_.push_back(*lead);
            lookupMask_ |= uint64_t{1} << *lead;
        }
    }
}

std::shared_ptr<const EntityDescription> EntityDescription::make(std::string name,
                                                                 std::vector<AttributeDescription> attributes,
                                                                 std::vector<IndexDescription> indexes) {
    return std::make_shared<const EntityDescription>(ConstructionKey{}, std::move(name), std::move(attributes),
                                                     std::move(indexes), plainFactory());
}

EntityDescription::Factory EntityDescription::plainFactory() {
    return [](std::shared_ptr<const EntityDescription> entity) {
        return std::make_shared<ManagedObject>(ManagedObject::ConstructionKey{}, std::move(entity));
    };
}

std::optional<std::size_t> EntityDescription::attributeIndex(std::string_view name) const {
    for (std::size_t i = 0; i < attributes_.size(); ++i) {
        if (attributes_[i].name == name) return i;
    }
    return std::nullopt;
}

std::shared_ptr<ManagedObject> EntityDescription::instantiate() const { return instantiate(defaults_); }

std::shared_ptr<ManagedObject> EntityDescription::instantiate(std::vector<Value> values) const {
    // shared_from_this works only on an entity owned by a shared_ptr, which is how both forms of
    // make create it.
    auto object = factory_(shared_from_this());
    // The row is brought to one value per attribute: a short list is padded with
    // default-constructed values, a long one is cut.
    values.resize(attributes_.size());
    object->values_ = std::move(values);
    return object;
}

}  // namespace qv::platform::store
