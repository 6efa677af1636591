#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Value.h"

namespace qv::platform::store {

class ManagedObject;

// What an attribute holds, and so how it is stored: whole numbers, booleans and dates (whole
// microseconds since 1970) as SQLite integers, doubles as reals, text as text, bytes as blobs.
enum class AttributeType { Integer16, Integer32, Integer64, Double, Boolean, String, Date, Binary };

struct AttributeDescription {
    std::string name;
    AttributeType type = AttributeType::String;
    // A mandatory attribute must hold a value when its object is saved.
    bool optional = true;
    // The value of a new object, and of the rows of an older file that gains the attribute.
    Value defaultValue{};
};

// Brings a value to the kind its attribute stores: whole numbers widen to reals for doubles, 0
// and 1 become booleans, dates keep whole microseconds. None when the value cannot be stored
// there; null stays null.
std::optional<Value> normalizedValue(AttributeType type, const Value& value);
// The same in place; false, leaving it as it was, when `value` cannot be stored there.
bool normalizeValue(AttributeType type, Value& value);

// An index over one or more attributes, in order.
struct IndexDescription {
    std::vector<std::string> attributes;
};

// One kind of stored object: a table of the store whose columns are the attributes. Declared
// once, by code, as a function-local static of the object class (see `make`). Names are
// checked against a strict set (a letter, then letters, digits and "_"; at most 64 bytes; no
// "Z_" prefix, which the store keeps for itself; no two equal when case is ignored); an entity
// that breaks a rule carries the reason and no store will open with it.
class EntityDescription : public std::enable_shared_from_this<EntityDescription> {
public:
    static constexpr std::size_t kMaxAttributes = 64;

    // An entity whose objects are `T` (a `ManagedObject` subclass with a constructor taking
    // `ManagedObject::ConstructionKey` and the entity), in the order of `T`'s attribute indexes.
    template <typename T>
    static std::shared_ptr<const EntityDescription> make(std::string name, std::vector<AttributeDescription> attributes,
                                                         std::vector<IndexDescription> indexes = {});
    // An entity of plain `ManagedObject`s.
    static std::shared_ptr<const EntityDescription> make(std::string name, std::vector<AttributeDescription> attributes,
                                                         std::vector<IndexDescription> indexes = {});

    const std::string& name() const { return name_; }
    const std::vector<AttributeDescription>& attributes() const { return attributes_; }
    const std::vector<IndexDescription>& indexes() const { return indexes_; }
    std::optional<std::size_t> attributeIndex(std::string_view name) const;
    // The attributes that lead an index, in the order of the indexes: those reads look objects up
    // by. Contexts keep their new, unsaved objects by these attributes' values too.
    const std::vector<std::size_t>& lookupAttributes() const { return lookupAttributes_; }
    bool isLookupAttribute(std::size_t attribute) const { return (lookupMask_ >> attribute) & 1; }
    // The kind of value an attribute stores (integers for all three integer types), and whether it
    // must hold one: what a save checks of every value.
    Value::Kind storedKind(std::size_t attribute) const { return storedKinds_[attribute]; }
    bool isMandatory(std::size_t attribute) const { return (mandatoryMask_ >> attribute) & 1; }
    // Why the declaration cannot be stored; none when it can.
    const std::optional<std::string>& invalidReason() const { return invalidReason_; }

    // A new object of this entity with the default values, or with `values` (one per attribute)
    // when given; it belongs to no context yet.
    std::shared_ptr<ManagedObject> instantiate() const;
    std::shared_ptr<ManagedObject> instantiate(std::vector<Value> values) const;

    // The rule for entity and attribute names.
    static bool isValidName(std::string_view name);

    using Factory = std::function<std::shared_ptr<ManagedObject>(std::shared_ptr<const EntityDescription>)>;
    struct ConstructionKey {
        explicit ConstructionKey() = default;
    };
    EntityDescription(ConstructionKey, std::string name, std::vector<AttributeDescription> attributes,
                      std::vector<IndexDescription> indexes, Factory factory);

private:
    static Factory plainFactory();

    std::string name_;
    std::vector<AttributeDescription> attributes_;
    std::vector<IndexDescription> indexes_;
    // The values of a new object, one per attribute.
    std::vector<Value> defaults_;
    std::vector<std::size_t> lookupAttributes_;
    uint64_t lookupMask_ = 0;  // bit i: attribute i leads an index
    std::vector<Value::Kind> storedKinds_;
    uint64_t mandatoryMask_ = 0;  // bit i: attribute i is not optional
    Factory factory_;
    std::optional<std::string> invalidReason_;
};

}  // namespace qv::platform::store

#include "platform/store/ManagedObject.h"

namespace qv::platform::store {

template <typename T>
std::shared_ptr<const EntityDescription> EntityDescription::make(std::string name,
                                                                 std::vector<AttributeDescription> attributes,
                                                                 std::vector<IndexDescription> indexes) {
    static_assert(std::is_base_of_v<ManagedObject, T>);
    return std::make_shared<const EntityDescription>(
        ConstructionKey{}, std::move(name), std::move(attributes), std::move(indexes),
        [](std::shared_ptr<const EntityDescription> entity) -> std::shared_ptr<ManagedObject> {
            return std::make_shared<T>(ManagedObject::ConstructionKey{}, std::move(entity));
        });
}

}  // namespace qv::platform::store
