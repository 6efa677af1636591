/*
 * Puts a content-recommendation feed into a post-call view and turns the network's callbacks into
 * banner reports. make sets the SDK up before it builds the manager; loadFeed then goes from page
 * to unit to fetch. The delegate methods hand each answer to the one logger, so the reports of a
 * run share its request id.
 */
#include "ads/feed/TaboolaManager.h"

#include "ads/AdContext.h"
#include "foundation/cells/ViewLayoutExtensions.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/View.h"

namespace qv {

void TaboolaLogger::log(AdReportAction action) {
    if (!context_.bannerHandler()) return;  // dropped; the first attempt stays unnumbered
    AdReportAction sent = action;
    if (action == AdReportAction::sdkAttempt) {
        sent = isFirstAttempt_ ? AdReportAction::sdkFirstAttempt : AdReportAction::sdkNextAttempt;
        isFirstAttempt_ = false;
    }
    context_.sendBannerReport(name(sent), adUUID_, kVendor, kPlacement, 0, 0, 0);
}

std::shared_ptr<TaboolaManager> TaboolaManager::make(AdContext& context, platform::adsdk::ContentFeedSdk& sdk,
                                                     Settings settings) {
    // Reads the settings here because the next line moves them away.
    sdk.initialize(settings.publisherName, settings.appStoreID);
    return std::make_shared<TaboolaManager>(ConstructionKey{}, context, std::move(settings), sdk.script);
}

TaboolaManager::TaboolaManager(ConstructionKey, AdContext& context, Settings settings,
                               std::shared_ptr<platform::adsdk::AdSdkScript> network)
    : context_(context), settings_(std::move(settings)), network_(std::move(network)), logger_(context) {}

void TaboolaManager::loadFeed(const std::shared_ptr<platform::ui::View>& view,
                              const std::shared_ptr<platform::ui::ScrollView>& scrollView) {
    const auto profile = context_.currentProfile();
    if (!profile || !profile->hasAnyAds() || !view) return;
    // weak_from_this needs a manager already owned by a shared_ptr, as make returns it; otherwise
    // the page would get an empty delegate.
    classicPage_ = std::make_shared<platform::adsdk::ContentFeedPage>(kPageType, settings_.pageURL, weak_from_this(),
                                                                     scrollView, network_);
    if (scrollView && scrollView->traitCollection().isDark()) classicPage_->extraProperties["darkMode"] = "true";
    feedUnit_ = classicPage_->createUnit(kPlacement, kMode);
    // Without a unit nothing is fetched and no attempt is reported, though the new page has
    // already replaced the old one.
    if (!feedUnit_) return;
    feedUnit_->setAccessibilityIdentifier("postcall.feed");
    view->addSubview(feedUnit_);
    UIView::pinToSuperview(*feedUnit_);
    feedUnit_->setClipsToBounds(true);
    feedUnit_->setProgressBarEnabled(true);
    feedUnit_->fetchContent();
    logger_.log(AdReportAction::sdkAttempt);
}

// A resize is reported as another load; the height is not used.
void TaboolaManager::didLoadOrResize(platform::adsdk::ContentFeedUnit&, double) { logger_.log(AdReportAction::sdkLoad); }

void TaboolaManager::didFailToLoad(platform::adsdk::ContentFeedUnit&, const std::string&) {
    logger_.log(AdReportAction::sdkFail);
}

// Organic or not, the click is reported and answered with true.
bool TaboolaManager::didClickItem(const std::string&, const std::string&, const std::string&, bool) {
    logger_.log(AdReportAction::click);
    return true;
}

}  // namespace qv
