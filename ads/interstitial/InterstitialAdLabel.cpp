/*
 * Builds the developer label's text and shows it as a delayed toast.
 */
#include "ads/interstitial/InterstitialAdLabel.h"

#include "ads/AdContext.h"
#include "ads/reporting/BannerAdStanzaHandler.h"
#include "foundation/views/ToasterView.h"

namespace qv {

std::string InterstitialAdLabel::body(const ITSUnitConfig& unit) {
    // A price of 2.5 without a vendor gives "-, CPM: 2.5".
    return unit.logVendor.value_or("-") + ", CPM: " + adReportNumberText(unit.cpm);
}

void InterstitialAdLabel::show(AdContext& context, std::string_view title, const ITSUnitConfig& unit,
                               std::weak_ptr<platform::ui::View> target, double delay) {
    if (!context.adLabelsOn() || !target.lock()) return;
    const auto due = std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(delay));
    // The text is built now, as `unit` may be gone when the timer fires; the weak target is
    // checked again then, so a closed view gets no toast.
    context.clock().runAfter(due, [title = std::string(title), text = body(unit), target] {
        if (auto host = target.lock()) ToasterView::showToastWithTitle(title, text, std::string(kIcon), nullptr, host, kShownFor);
    });
}

}  // namespace qv
