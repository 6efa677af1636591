#pragma once

#include "ads/reporting/AdReportAction.h"
#include "ads/reporting/AdReportStanzaHandler.h"

namespace qv {

class NativeAdEventTracker;

// Writes the "report" stanzas of native ads on the ad stream (HTTP while it is down). Main queue.
class NativeAdStanzaHandler : public AdReportStanzaHandler {
public:
    using AdReportStanzaHandler::AdReportStanzaHandler;

    void sendReport(const NativeAdEventTracker& tracker, AdReportAction action) const;
    std::shared_ptr<ZRStanza> report(const NativeAdEventTracker& tracker, AdReportAction action) const;
};

}  // namespace qv
