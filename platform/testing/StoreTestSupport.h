#pragma once

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/store/EntityDescription.h"
#include "platform/store/ManagedObject.h"
#include "platform/store/ManagedObjectModel.h"

namespace qv::platform::testing {

// A folder of its own under the temporary folder, removed with everything in it at the end.
class TemporaryFolder {
public:
    TemporaryFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "qv-store-XXXXXX").string();
        if (::mkdtemp(pattern.data())) path_ = pattern;
    }
    ~TemporaryFolder() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// A small entity with one attribute of every kind, for the store's own tests.
class Note : public store::ManagedObject {
public:
    using ManagedObject::ManagedObject;
    enum Attribute : std::size_t { kChannel, kText, kUnread, kPriority, kScore, kTime, kData, kRank };

    static const std::shared_ptr<const store::EntityDescription>& entityDescription() {
        using store::AttributeType;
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

    std::string channel() const { return text(kChannel); }
    std::string body() const { return text(kText); }
    bool unread() const { return boolean(kUnread); }
    int64_t rank() const { return integer(kRank); }
};

}  // namespace qv::platform::testing
