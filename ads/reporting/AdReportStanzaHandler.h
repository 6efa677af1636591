#pragma once

#include <memory>

#include "ads/reporting/HttpAdReportOperation.h"
#include "session/QVRNStanzaHandler.h"

namespace qv {

// The base of the ad report writers: a report goes out on the ad stream while it is ready, and
// over HTTP otherwise; nothing is queued on the stream and nothing is retried. Main queue only.
class AdReportStanzaHandler : public QVRNStanzaHandler {
public:
    AdReportStanzaHandler(std::shared_ptr<CommKitElementalStream> stream, std::shared_ptr<HttpAdReporter> http)
        : QVRNStanzaHandler(std::move(stream)), http_(std::move(http)) {}

protected:
    void sendReport(const ZRStanza& stanza) const;

private:
    std::shared_ptr<HttpAdReporter> http_;
};

}  // namespace qv
