#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/Value.h"
#include "platform/store/EntityDescription.h"
#include "platform/store/ManagedObject.h"

namespace qv {

// One stored call of the main store (entity "HistoryEventCall"), keyed by the service's call id.
// Besides its stored attributes it keeps the calendar day of its time, worked out on first use
// in the device's zone. Main queue only, like the main context.
class HistoryEventCall : public platform::store::ManagedObject {
public:
    using ManagedObject::ManagedObject;
    enum Attribute : std::size_t {
        kUid,
        kPhone,
        kRemoteName,
        kTimestamp,
        kDuration,
        kIsEstablished,
        kIsMissed,
        kIsOutgoing,
        kIsUnread
    };

    static const std::shared_ptr<const platform::store::EntityDescription>& entityDescription();

    // The group of a recents row: one calendar day, one number, missed or not.
    struct MergeKey {
        int day = 0;
        int month = 0;
        int year = 0;
        std::string phone;
        bool isMissed = false;

        bool operator==(const MergeKey&) const = default;
        struct Hash {
            std::size_t operator()(const MergeKey& key) const;
        };
    };

    std::string uid() const { return text(kUid); }
    std::string phone() const { return text(kPhone); }
    std::optional<std::string> remoteName() const { return optionalText(kRemoteName); }
    platform::Value::Date timestamp() const { return date(kTimestamp).value_or(platform::Value::Date{}); }
    double duration() const { return real(kDuration); }
    bool isEstablished() const { return boolean(kIsEstablished); }
    bool isMissed() const { return boolean(kIsMissed); }
    bool isOutgoing() const { return boolean(kIsOutgoing); }
    bool isUnread() const { return boolean(kIsUnread); }

    // The key of the call's group; the calendar day is worked out once (and again after
    // `forgetDay`, when the time changed).
    MergeKey mergeKey();
    void forgetDay() { year_ = 0; }

private:
    int day_ = 0;
    int month_ = 0;
    int year_ = 0;
};

}  // namespace qv
