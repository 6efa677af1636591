#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/Clock.h"

namespace qv {

// One event of the service's app-event tracker: a page view ("PAGE") or a named action ("ACT")
// stamped with its creation time, which writes its own element of the tracking document.
// Immutable once made; any thread.
class QBTrackerEvent {
public:
    // Parameter names to values, written in this order.
    using Parameters = std::map<std::string, std::string>;

    // A "PAGE" event with `pageKey` = path, `trackingCode` = code, no parameters, stamped now.
    static std::shared_ptr<QBTrackerEvent> pageEventWithPath(std::string path, std::optional<std::string> code,
                                                             platform::Clock::WallTime now);
    // An "ACT" event with `pageKey` = sub-category and `trackingCode` = action, stamped now.
    static std::shared_ptr<QBTrackerEvent> actionEventWithSubCategory(std::string subCategory, std::string action,
                                                                      std::optional<Parameters> parameters,
                                                                      platform::Clock::WallTime now);

    const std::string& category() const { return category_; }
    const std::string& pageKey() const { return pageKey_; }
    const std::optional<std::string>& trackingCode() const { return trackingCode_; }
    // Milliseconds since 1970 in decimal.
    const std::string& timeString() const { return timeString_; }
    const std::optional<Parameters>& parameters() const { return parameters_; }

    // The "appEvent" element, every text XML-escaped.
    std::string xml() const;

private:
    // Only the class's own factories can name this, so they alone construct it.
    struct ConstructionKey {
        explicit ConstructionKey() = default;
    };

public:
    QBTrackerEvent(ConstructionKey, std::string category, std::string pageKey, std::optional<std::string> trackingCode,
                   platform::Clock::WallTime now, std::optional<Parameters> parameters);

private:

    std::string category_;
    std::string pageKey_;
    std::optional<std::string> trackingCode_;
    std::string timeString_;
    std::optional<Parameters> parameters_;
};

}  // namespace qv
