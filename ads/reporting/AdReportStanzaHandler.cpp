/*
 * Chooses the route anew for each report; with neither available, the report is dropped.
 */
#include "ads/reporting/AdReportStanzaHandler.h"

namespace qv {

void AdReportStanzaHandler::sendReport(const ZRStanza& stanza) const {
    if (stream() && stream()->isReady()) {
        writeStanza(stanza);
    } else if (http_) {
        http_->report(stanza);
    }
}

}  // namespace qv
