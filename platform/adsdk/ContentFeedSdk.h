#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/adsdk/AdSdkScript.h"
#include "platform/ui/View.h"

namespace qv::platform::ui {
class ScrollView;
}

namespace qv::platform::adsdk {

class ContentFeedUnit;

// What the content-recommendation network tells its page's delegate.
class ContentFeedDelegate {
public:
    virtual ~ContentFeedDelegate() = default;
    // The unit loaded its content or changed its height.
    virtual void didLoadOrResize(ContentFeedUnit& unit, double height) = 0;
    virtual void didFailToLoad(ContentFeedUnit& unit, const std::string& message) = 0;
    // An item was tapped; true lets the network open it itself.
    virtual bool didClickItem(const std::string& placement, const std::string& itemID, const std::string& clickURL,
                              bool isOrganic) = 0;
};

// The network's set-up, once per process: publisher name and app id. A stand-in: it records
// what it was given, and its script answers every unit's fetch (fill: the unit loads its rows at
// a height of 600; no fill or error: it fails), on `clock`.
struct ContentFeedSdk {
    explicit ContentFeedSdk(Clock& clock) : script(std::make_shared<AdSdkScript>(clock)) {}

    // Shared with the pages made on it, so a unit left on a screen never outlives it.
    std::shared_ptr<AdSdkScript> script;
    std::string publisherName;
    std::string appStoreID;
    int initializations = 0;

    void initialize(std::string publisher, std::string appID) {
        publisherName = std::move(publisher);
        appStoreID = std::move(appID);
        ++initializations;
    }
};

// One page of the network: its type and address, its delegate (held weakly), the scroll view
// it lives in and its extra properties; it makes the units. Main queue only.
class ContentFeedPage : public std::enable_shared_from_this<ContentFeedPage> {
public:
    // `script` answers the units' fetches; none: only a test's `deliver...` answers them.
    ContentFeedPage(std::string pageType, std::string pageURL, std::weak_ptr<ContentFeedDelegate> delegate,
                    std::weak_ptr<ui::ScrollView> scrollView, std::shared_ptr<AdSdkScript> script = nullptr)
        : pageType(std::move(pageType)),
          pageURL(std::move(pageURL)),
          delegate(std::move(delegate)),
          scrollView(std::move(scrollView)),
          script(std::move(script)) {}

    // A unit for a placement in a layout mode; none when the test says the page makes none.
    std::shared_ptr<ContentFeedUnit> createUnit(std::string placement, std::string mode);

    std::string pageType;
    std::string pageURL;
    std::weak_ptr<ContentFeedDelegate> delegate;
    std::weak_ptr<ui::ScrollView> scrollView;
    std::map<std::string, std::string> extraProperties;
    bool makesUnits = true;
    std::shared_ptr<AdSdkScript> script;
};

// A feed unit: a view that, once asked to fetch, is answered by its page's script, and later by
// the test (`deliverLoaded`, `deliverResize`, `deliverFailure`, `deliverItemClick`), which the
// page's delegate hears. It draws a few rows of items. Main queue only.
class ContentFeedUnit : public ui::View {
public:
    ContentFeedUnit(std::weak_ptr<ContentFeedPage> page, std::string placement, std::string mode,
                    std::shared_ptr<AdSdkScript> script = nullptr)
        : page_(std::move(page)), placement_(std::move(placement)), mode_(std::move(mode)), script_(std::move(script)) {}

    static constexpr double kLoadedHeight = 600;

    void fetchContent();
    void setProgressBarEnabled(bool enabled) { progressBar_ = enabled; }

    const std::string& placement() const { return placement_; }
    const std::string& mode() const { return mode_; }
    int fetches() const { return fetches_; }
    bool progressBarEnabled() const { return progressBar_; }

    void deliverLoaded(double height = 600);
    void deliverResize(double height) { deliverLoaded(height); }
    void deliverFailure(const std::string& message);
    // True when the delegate let the network open the item.
    bool deliverItemClick(const std::string& itemID, const std::string& clickURL, bool isOrganic);

private:
    std::shared_ptr<ContentFeedDelegate> delegate() const;
    void showRows(int count);

    std::weak_ptr<ContentFeedPage> page_;
    std::string placement_;
    std::string mode_;
    int fetches_ = 0;
    bool progressBar_ = false;
    std::shared_ptr<AdSdkScript> script_;
    // The fetch in flight; its answer never outlives the unit.
    std::shared_ptr<AdSdkScript::Request> request_;
};

}  // namespace qv::platform::adsdk
