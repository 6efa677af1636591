/*
 * Describes the stored entities of the private contacts store, and one of the main message store,
 * as tables of attribute names and types. Each description is a function-local static, built on
 * the first call and shared by later callers, and model() gathers three of them into one schema.
 * Rows follow the order of the Attribute enums in the header, which the accessors use as
 * positions, so both must change together.
 */
#include "contacts/PrivateContactEntities.h"

namespace qv {

using platform::Value;
using platform::store::AttributeType;
using platform::store::EntityDescription;

const std::shared_ptr<const EntityDescription>& PrivateContact::entityDescription() {
    // Row order gives kContactId 0, kAvatar 1, kFavourite 2 and so on. A row slipped in between
    // would shift the later ones and make favourite() read another attribute.
    static const auto entity = EntityDescription::make<PrivateContact>(
        "Contact",
        {
            {"contactId", AttributeType::String},
            {"avatar", AttributeType::Binary},
            {"favourite", AttributeType::Boolean, false, Value(false)},
            {"ringTone", AttributeType::String},
            {"textTone", AttributeType::String},
        },
        {{{"contactId"}}});
    return entity;
}

const std::shared_ptr<const EntityDescription>& NameComponent::entityDescription() {
    static const auto entity = EntityDescription::make<NameComponent>(
        "NameComponent",
        {
            {"title", AttributeType::String, false, Value("")},
            {"type", AttributeType::Integer16, false, Value(0)},
            {"contact", AttributeType::String},
        },
        {{{"contact"}}});
    return entity;
}

const std::shared_ptr<const EntityDescription>& PhoneComponent::entityDescription() {
    static const auto entity = EntityDescription::make<PhoneComponent>(
        "PhoneComponent",
        {
            {"phone", AttributeType::String, false, Value("")},
            {"type", AttributeType::Integer16, false, Value(0)},
            {"order", AttributeType::Integer16, false, Value(0)},
            {"contact", AttributeType::String},
        },
        {{{"phone"}}, {{"contact"}}});
    return entity;
}

const std::shared_ptr<const platform::store::ManagedObjectModel>& PrivateContactsFile::model() {
    static const auto model = std::make_shared<const platform::store::ManagedObjectModel>(
        "PrivateContacts", std::vector{PrivateContact::entityDescription(), NameComponent::entityDescription(),
                                       PhoneComponent::entityDescription()});
    return model;
}

std::filesystem::path PrivateContactsFile::storeFile(const std::filesystem::path& container) {
    // PrivateContacts.sqlite is a folder first and then the file in it. Only the path is put
    // together here; no folder is created.
    return container / "CoreDataStore" / "PrivateContacts.sqlite" / "PrivateContacts.sqlite";
}

// Left out of model() above, so the private contacts store has no such entity.
const std::shared_ptr<const EntityDescription>& ContactExtension::entityDescription() {
    static const auto entity = EntityDescription::make<ContactExtension>(
        "ContactExtension",
        {
            {"identifier", AttributeType::String},
            {"favourite", AttributeType::Boolean, false, Value(false)},
            {"ringTone", AttributeType::String},
            {"textTone", AttributeType::String},
        },
        {{{"identifier"}}});
    return entity;
}

}  // namespace qv
