#pragma once

#include <memory>
#include <string>

#include "ads/reporting/AdReportAction.h"
#include "platform/adsdk/ContentFeedSdk.h"
#include "session/ZRUUID.h"

namespace qv {

namespace platform::ui {
class ScrollView;
class View;
}  // namespace platform::ui

class AdContext;

// Reports of the post-call feed through the ad world's banner writer: one request id for the
// app run, the first attempt numbered once (a report dropped for want of a writer does not use
// it up). Main queue only.
class TaboolaLogger {
public:
    static constexpr const char* kVendor = "postcall_taboola_notiers";
    static constexpr int64_t kPlacement = 3;

    explicit TaboolaLogger(AdContext& context) : context_(context), adUUID_(ZRUUID::init()) {}

    void log(AdReportAction action);
    const ZRUUID& adUUID() const { return adUUID_; }
    bool isFirstAttempt() const { return isFirstAttempt_; }

private:
    AdContext& context_;
    ZRUUID adUUID_;
    bool isFirstAttempt_ = true;
};

// The app's one contact with the content-recommendation network: sets it up once, places a
// feed unit into the view a post-call screen offers (only for accounts that see ads) and reports
// the feed's attempts, loads, resizes, failures and clicks. Only the latest feed's page and unit
// are kept. Main queue only; the network holds it weakly as the page's delegate.
class TaboolaManager : public platform::adsdk::ContentFeedDelegate, public std::enable_shared_from_this<TaboolaManager> {
public:
    struct Settings {
        std::string publisherName = "vormelian-app-ios";
        std::string appStoreID = "1000000001";
        // The feed's page: the app's App Store page.
        std::string pageURL = "https://apps.apple.com/app/id1000000001";
    };

    static constexpr const char* kPageType = "article";
    static constexpr const char* kPlacement = "in app feed";
    static constexpr const char* kMode = "alternating-thumbnails-a";

    // Sets the network up with the app's publisher name and id.
    static std::shared_ptr<TaboolaManager> make(AdContext& context, platform::adsdk::ContentFeedSdk& sdk,
                                                Settings settings);
    static std::shared_ptr<TaboolaManager> make(AdContext& context, platform::adsdk::ContentFeedSdk& sdk) {
        return make(context, sdk, Settings());
    }

    // Places the feed into `view`, inside `scrollView`; nothing without a profile that has ads.
    void loadFeed(const std::shared_ptr<platform::ui::View>& view,
                  const std::shared_ptr<platform::ui::ScrollView>& scrollView);

    const std::shared_ptr<platform::adsdk::ContentFeedPage>& classicPage() const { return classicPage_; }
    const std::shared_ptr<platform::adsdk::ContentFeedUnit>& feedUnit() const { return feedUnit_; }
    const TaboolaLogger& logger() const { return logger_; }

    // ContentFeedDelegate.
    void didLoadOrResize(platform::adsdk::ContentFeedUnit& unit, double height) override;
    void didFailToLoad(platform::adsdk::ContentFeedUnit& unit, const std::string& message) override;
    bool didClickItem(const std::string& placement, const std::string& itemID, const std::string& clickURL,
                      bool isOrganic) override;

    struct ConstructionKey {
        explicit ConstructionKey() = default;
    };
    TaboolaManager(ConstructionKey, AdContext& context, Settings settings,
                   std::shared_ptr<platform::adsdk::AdSdkScript> network = nullptr);

private:
    AdContext& context_;
    Settings settings_;
    // The network's answers to the feeds' fetches.
    std::shared_ptr<platform::adsdk::AdSdkScript> network_;
    std::shared_ptr<platform::adsdk::ContentFeedPage> classicPage_;
    std::shared_ptr<platform::adsdk::ContentFeedUnit> feedUnit_;
    TaboolaLogger logger_;
};

}  // namespace qv
