/*
 * Gives store tests one managed object class together with the description of its attributes and a
 * model that holds just that description. Each model made here shares the same description, and
 * helpers supply a fixed date and turn a list of notes into plain rank numbers to compare.
 */
#pragma once

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/store/EntityDescription.h"
#include "platform/store/ManagedObject.h"
#include "platform/store/ManagedObjectModel.h"
#include "platform/testing/TemporaryFolder.h"

namespace qv::platform::testing {

// A small entity with one attribute of every kind, for the store's own tests.
class Note : public store::ManagedObject {
public:
    using ManagedObject::ManagedObject;
    // The values follow the order of the attribute list in entityDescription(): kRank is 7 and
    // "rank" is the eighth entry. Change both together.
    enum Attribute : std::size_t { kChannel, kText, kUnread, kPriority, kScore, kTime, kData, kRank };

    static const std::shared_ptr<const store::EntityDescription>& entityDescription() {
        using store::AttributeType;
        // Built on the first call and kept until the program ends, so the returned reference stays
        // valid.
        static const auto entity = store::EntityDescription::make<Note>(
            "Note",
            {
                {"channel", AttributeType::String},
                {"text", AttributeType::String, false, platform::Value("")},
                {"unread", AttributeType::Boolean, false, platform::Value(false)},
                {"priority", AttributeType::Integer16},
                {"score", AttributeType::Double},
                {"time", AttributeType::Date},
                {"data", AttributeType::Binary},
                {"rank", AttributeType::Integer64},
            },
            {{{"channel", "time"}}});
        return entity;
    }
    static std::shared_ptr<const store::ManagedObjectModel> model() {
        return std::make_shared<const store::ManagedObjectModel>("Notes",
                                                                 std::vector{entityDescription()});
    }

    // A fixed moment to date notes from.
    static platform::Value::Date epoch() {
        // Midnight UTC at the start of 1 March 2026.
        return platform::Value::Date(std::chrono::sys_days(std::chrono::year(2026) / 3 / 1));
    }
    // The ranks of the notes, in order.
    static std::vector<int64_t> ranks(const std::vector<std::shared_ptr<store::ManagedObject>>& objects) {
        std::vector<int64_t> result;
        // A note without an integer rank counts as -1, so the result keeps one entry per object.
        for (const auto& object : objects) result.push_back(object->value(kRank).integerOr(-1));
        return result;
    }
};

}  // namespace qv::platform::testing
