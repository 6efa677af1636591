#pragma once

#include <string>

#include "ads/reporting/AdReportAction.h"
#include "session/ZRUUID.h"

namespace qv {

class AdContext;

// The report state of one native ad adapter: its report id, its vendor, the device and network
// tag, and whether its first request attempt was numbered yet. Main queue only.
class NativeAdEventTracker {
public:
    NativeAdEventTracker(AdContext& context, ZRUUID uuid, std::string vendorString);

    // Sends one native report; "sdkAttempt" goes out as "sdk_first_attempt" the first time and
    // "sdk_next_attempt" after, whether or not the first could be sent.
    void track(AdReportAction action);

    bool isFirstAttempt() const { return isFirstAttempt_; }
    const ZRUUID& uuid() const { return uuid_; }
    const std::string& vendorString() const { return vendorString_; }
    // {"device":"iphone", "net":"<vendor>"}, raw: the stanza writer escapes it.
    const std::string& tag() const { return tag_; }

private:
    AdContext& context_;
    bool isFirstAttempt_ = true;
    ZRUUID uuid_;
    std::string vendorString_;
    std::string tag_;
};

}  // namespace qv
