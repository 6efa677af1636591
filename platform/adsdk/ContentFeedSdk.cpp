/*
 * Turns scripted fetches into story rows and delegate calls. A page makes units that refer back to
 * it weakly; a unit's fetch asks the script for a step, and the answer either rebuilds the rows
 * and reports a height or reports a failure. Notices reach the delegate through the page, so they
 * vanish once either is gone.
 */
#include "platform/adsdk/ContentFeedSdk.h"

#include "platform/ui/Label.h"

namespace qv::platform::adsdk {

std::shared_ptr<ContentFeedUnit> ContentFeedPage::createUnit(std::string placement, std::string mode) {
    if (!makesUnits) return nullptr;
    return std::make_shared<ContentFeedUnit>(weak_from_this(), std::move(placement), std::move(mode), script);
}

void ContentFeedUnit::fetchContent() {
    ++fetches_;
    // Without a script the fetch is only counted, and no answer follows.
    if (!script_) return;
    request_ = script_->request({"fetch", {{"placement", placement_}, {"mode", mode_}}},
                                {[this](const AdSdkStep& step) {
                                     if (step.outcome == AdSdkOutcome::fill) {
                                         deliverLoaded(kLoadedHeight);
                                     } else {
                                         deliverFailure(step.outcome == AdSdkOutcome::noFill ? "no fill" : "error");
                                     }
                                 },
                                 {}});
}

std::shared_ptr<ContentFeedDelegate> ContentFeedUnit::delegate() const {
    const auto page = page_.lock();
    return page ? page->delegate.lock() : nullptr;
}

void ContentFeedUnit::showRows(int count) {
    while (!subviews().empty()) subviews().back()->removeFromSuperview();
    for (int i = 0; i < count; ++i) {
        auto row = std::make_shared<ui::Label>();
        row->setText("Recommended story " + std::to_string(i + 1));
        // Rows are 24 high and 28 apart: three start at 8, 36 and 64, the last ending at 88.
        row->setFrame({12, 8 + 28.0 * i, 320, 24});
        addSubview(row);
    }
}

void ContentFeedUnit::deliverLoaded(double height) {
    showRows(3);
    if (auto target = delegate()) target->didLoadOrResize(*this, height);
}

void ContentFeedUnit::deliverFailure(const std::string& message) {
    if (auto target = delegate()) target->didFailToLoad(*this, message);
}

bool ContentFeedUnit::deliverItemClick(const std::string& itemID, const std::string& clickURL, bool isOrganic) {
    auto target = delegate();
    // Without a delegate the click reports false.
    return target && target->didClickItem(placement_, itemID, clickURL, isOrganic);
}

}  // namespace qv::platform::adsdk
