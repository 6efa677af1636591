/*
 * Chooses the action name to report and hands the tracker itself to the context's native handler,
 * which reads the id, vendor and tag from it. Without a handler the report is dropped.
 */
#include "ads/reporting/NativeAdEventTracker.h"

#include "ads/AdContext.h"
#include "ads/reporting/NativeAdStanzaHandler.h"

namespace qv {

// The tag is built from the member, not the parameter, which has been moved from by then. This
// relies on vendorString_ being declared before tag_.
NativeAdEventTracker::NativeAdEventTracker(AdContext& context, ZRUUID uuid, std::string vendorString)
    : context_(context),
      uuid_(std::move(uuid)),
      vendorString_(std::move(vendorString)),
      tag_("{\"device\":\"" + context.device().deviceType() + "\", \"net\":\"" + vendorString_ + "\"}") {}

void NativeAdEventTracker::track(AdReportAction action) {
    auto handler = context_.nativeHandler();
    if (action == AdReportAction::sdkAttempt) {
        const auto numbered = isFirstAttempt_ ? AdReportAction::sdkFirstAttempt : AdReportAction::sdkNextAttempt;
        if (handler) handler->sendReport(*this, numbered);
        isFirstAttempt_ = false;
        return;
    }
    if (handler) handler->sendReport(*this, action);
}

}  // namespace qv
