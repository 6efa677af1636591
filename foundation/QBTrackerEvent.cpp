/*
 * Makes tracker events and writes each one as an XML element. Both factories go through the one
 * constructor, which turns the creation time into text at once; xml() then only reads the stored
 * fields, so repeated calls give the same string. Optional parts are left out when there is
 * nothing to write.
 */
#include "foundation/QBTrackerEvent.h"

#include "foundation/DateExtensions.h"
#include "foundation/XmlEscaping.h"

namespace qv {

QBTrackerEvent::QBTrackerEvent(ConstructionKey, std::string category, std::string pageKey, std::optional<std::string> trackingCode,
                               platform::Clock::WallTime now, std::optional<Parameters> parameters)
    : category_(std::move(category)),
      pageKey_(std::move(pageKey)),
      trackingCode_(std::move(trackingCode)),
      timeString_(std::to_string(javaTime(now))),
      parameters_(std::move(parameters)) {}

std::shared_ptr<QBTrackerEvent> QBTrackerEvent::pageEventWithPath(std::string path, std::optional<std::string> code,
                                                                  platform::Clock::WallTime now) {
    return std::make_shared<QBTrackerEvent>(ConstructionKey(), "PAGE", std::move(path), std::move(code), now,
                                            std::nullopt);
}

std::shared_ptr<QBTrackerEvent> QBTrackerEvent::actionEventWithSubCategory(std::string subCategory, std::string action,
                                                                           std::optional<Parameters> parameters,
                                                                           platform::Clock::WallTime now) {
    return std::make_shared<QBTrackerEvent>(ConstructionKey(), "ACT", std::move(subCategory), std::move(action), now,
                                            std::move(parameters));
}

std::string QBTrackerEvent::xml() const {
    std::string out = "<appEvent><category>";
    // Every text is escaped so that no name or code can break the document the whole batch
    // travels in; the fixed texts of the app have nothing to escape and go out unchanged.
    appendXmlEscaped(out, category_);
    out += "</category><pageKey>";
    appendXmlEscaped(out, pageKey_);
    out += "</pageKey>";
    // Only a missing code drops the element; an empty string still writes an empty trackingCode
    // pair.
    if (trackingCode_) {
        out += "<trackingCode>";
        appendXmlEscaped(out, *trackingCode_);
        out += "</trackingCode>";
    }
    out += "<timeStamp>";
    // Needs no escaping, as std::to_string yields only digits, with a minus sign for a time before
    // 1970.
    out += timeString_;
    out += "</timeStamp>";
    // The first test guards the dereference; the second keeps an empty map from writing an empty
    // params element.
    if (parameters_ && !parameters_->empty()) {
        out += "<params>";
        // The map runs in ascending order of the names, whatever order the caller gave them in.
        for (const auto& [name, value] : *parameters_) {
            out += "<param><name>";
            appendXmlEscaped(out, name);
            out += "</name><value>";
            appendXmlEscaped(out, value);
            out += "</value></param>";
        }
        out += "</params>";
    }
    out += "</appEvent>";
    return out;
}

}  // namespace qv
