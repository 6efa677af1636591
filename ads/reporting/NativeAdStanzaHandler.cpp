/*
 * Describes a native ad action as an "ad" stanza with the tracker's identity in its attributes and
 * the action in a child element, then sends it through the base class.
 */
#include "ads/reporting/NativeAdStanzaHandler.h"

#include "ads/reporting/NativeAdEventTracker.h"

namespace qv {

std::shared_ptr<ZRStanza> NativeAdStanzaHandler::report(const NativeAdEventTracker& tracker,
                                                        AdReportAction action) const {
    auto stanza = ZRStanza::initWithName("ad");
    stanza->addAttributeNamed("type", "report");
    stanza->addAttributeNamed("id", tracker.uuid().serialize().value_or(""));
    stanza->addAttributeNamed("vendor", tracker.vendorString());
    // An empty tag leaves the attribute out, whereas an id that does not serialize is written as
    // empty text.
    if (!tracker.tag().empty()) stanza->addAttributeNamed("tag", tracker.tag());
    auto child = ZRStanza::initWithName("action");
    child->addAttributeNamed("name", std::string(name(action)));
    stanza->addChild(std::move(child));
    return stanza;
}

void NativeAdStanzaHandler::sendReport(const NativeAdEventTracker& tracker, AdReportAction action) const {
    // The base must be named: this class's own sendReport hides the inherited one, so an
    // unqualified call with a stanza would not compile.
    AdReportStanzaHandler::sendReport(*report(tracker, action));
}

}  // namespace qv
