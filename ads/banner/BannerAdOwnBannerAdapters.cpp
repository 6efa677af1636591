/*
 * Connects three banner networks, Tappx, Amazon and DT Exchange, to the shared adapter flow of
 * set-up, banner creation and a load or fail report. Each adapter passes its privacy or key
 * settings in setUpNetwork, and either is ready at once or calls markNetworkReady later.
 * makeBannerAd builds a banner that owns the network's view object, installs callbacks on it and
 * then starts the load. Those callbacks hold weak references, so an answer arriving after the
 * adapter or banner has gone is dropped. Amazon adds a second, rendering step before it reports a
 * load, and DT Exchange also moves its banner off and back onto the screen.
 */
#include "ads/banner/BannerAdOwnBannerAdapters.h"

#include <charconv>
#include <chrono>
#include <cmath>

#include <nlohmann/json.hpp>

#include "ads/AdContext.h"
#include "ads/banner/BannerAdViewManager.h"

namespace qv {

using platform::adsdk::AdSdkRecord;
using platform::adsdk::AdSdkStep;
using platform::adsdk::BannerSdkView;

namespace {

// Cuts toward zero, so 320.9 becomes "320"; sizeText relies on it to give "320x50" with no
// decimals.
std::string whole(double value) { return std::to_string(static_cast<int64_t>(value)); }
std::string sizeText(CGSize size) { return whole(size.width) + "x" + whole(size.height); }

// The shortest text that reads back to `value`.
std::string shortest(double value) {
    // The longest shortest-form double takes 24 characters, so 32 always suffice and the error
    // code needs no check. The text isn't null-terminated, hence the string built from two
    // pointers.
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// Goes through a duration of doubles so that fractions survive: an interval of 0.3 would become 0
// as whole seconds.
platform::Clock::Duration seconds(double value) {
    return std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(value));
}

}  // namespace

std::optional<std::map<std::string, std::string>> iaUserData(const XmppVCardInfo* profile) {
    if (!profile) return std::nullopt;
    // Values other than 1 and 2 are folded into 0, so a gender of 7 is sent as "0". The age is
    // passed on unchanged.
    const int64_t gender = profile->gender() == 1 || profile->gender() == 2 ? profile->gender() : 0;
    return std::map<std::string, std::string>{{"age", std::to_string(profile->ageInt())},
                                              {"gender", std::to_string(gender)}};
}

std::string tappxErrorText(int code) {
    switch (code) {
        case 0: return "No fill";
        case 1: return "Server error";
        case 2: return "Developer error";
        case 3: return "View inconsistency error";
        case 4: return "Canceled";
        case 5: return "No Connection";
        default: return "Unknown";
    }
}

std::string amazonErrorText(int code) {
    switch (code) {
        case 81: return "Network error";
        case 82: return "Network timeout";
        case 83: return "No fill";
        case 84: return "Internal error";
        case 85: return "Request error";
        default: return "Unknown error";
    }
}

// --- Tappx ---

void TappxBanner::retireHook() {
    // Resetting the pointer after destroy() keeps BannerDelegate's destructor from destroying the
    // same controller again when the delegate goes.
    if (delegate_->controller) delegate_->controller->destroy();
    delegate_->controller.reset();
}

bool BannerAdTappxPartnerAdapter::setUpNetwork(const std::vector<BannerAdPartnerConfiguration>&) {
    AdSdkRecord record{"init", {}};
    auto profile = context().currentProfile();
    // Exactly one of the two keys is sent: the consent string when the profile has one, otherwise
    // the US privacy text, which also covers having no profile at all.
    if (profile && profile->gdprConsentString()) {
        record.passed["consent"] = *profile->gdprConsentString();
    } else {
        record.passed["usPrivacy"] = "1---";
    }
    networks_.tappx.setUp(std::move(record));
    // No callback is awaited, unlike the other two networks, so the adapter counts as ready as
    // soon as this returns.
    return true;
}

std::shared_ptr<BaseBanner> BannerAdTappxPartnerAdapter::makeBannerAd(const BannerAdPartnerConfiguration& configuration,
                                                                      const ZRUUID& requestID, CGSize size) {
    if (configuration.tag.empty()) return nullptr;
    auto self = std::static_pointer_cast<BaseBannerAdapter>(shared_from_this());
    auto delegate = std::make_shared<BannerDelegate>();
    delegate->adapter = self;
    // Only exact matches get a code of their own: 728x90 gives "2", while 320x100 matches no pair
    // and gives "0".
    const char* code = size.width == 320 && size.height == 50    ? "1"
                       : size.width == 728 && size.height == 90  ? "2"
                       : size.width == 300 && size.height == 250 ? "3"
                                                                 : "0";
    delegate->controller = networks_.tappx.makeView({"make", {{"key", configuration.tag}, {"sizeCode", code}}});
    // Without a controller there is nothing to load, so no banner is made and the delegate is
    // dropped with its unused view.
    if (!delegate->controller) return nullptr;
    delegate->controller->renderInto(delegate->adView);
    auto banner = BaseBanner::make<TappxBanner>(self, delegate, requestID, configuration);

    // The banner owns the delegate, which owns the controller, which holds these callbacks. Strong
    // captures of the view or adapter would let the callbacks keep them alive past the banner's
    // end.
    std::weak_ptr<BaseBannerAdapter> weakAdapter = self;
    std::weak_ptr<platform::ui::View> weakView = delegate->adView;
    auto find = [weakAdapter, weakView]() -> std::pair<std::shared_ptr<BaseBannerAdapter>, std::shared_ptr<platform::ui::View>> {
        return {weakAdapter.lock(), weakView.lock()};
    };
    BannerSdkView::Callbacks callbacks;
    callbacks.loaded = [find](BannerSdkView&, const AdSdkStep&) {
        auto [adapter, view] = find();
        if (!adapter || !view) return;
        // The banner is looked up from its view, as the callbacks are built without a pointer to
        // it. When the lookup finds none, the load is reported as a failure for that view.
        if (auto loaded = BaseBanner::banner(view.get())) {
            adapter->adDidLoad(loaded);
        } else {
            adapter->adDidFail(view.get());
        }
    };
    callbacks.failed = [find](BannerSdkView&) {
        auto [adapter, view] = find();
        if (adapter && view) adapter->adDidFail(view.get());
    };
    callbacks.clicked = [find](BannerSdkView&) {
        auto [adapter, view] = find();
        if (!adapter || !view) return;
        if (auto clicked = BaseBanner::banner(view.get())) clicked->reportClick();
    };
    // Nothing of Tappx opens a page, so its close posts nothing.
    callbacks.pageClosed = [find](BannerSdkView&) {
        // Needs only the adapter, so a page closing is still passed on after the banner's view has
        // gone.
        if (auto adapter = find().first) adapter->pageDidDismiss();
    };
    // Callbacks go in before load(), so no answer can arrive without a receiver.
    delegate->controller->setCallbacks(std::move(callbacks));
    delegate->controller->load();  // at once, within the request
    return banner;
}

// --- Amazon ---

std::optional<double> AmazonBannerAd::price() const {
    // Every gap ends in no price: no price point, no "price_map", text that isn't a JSON object, a
    // missing entry or a value that isn't a positive number. With price point "a", {"a": 1.5}
    // gives 1.5, but {"a": "1.5"} gives none because the entry is a string. The false passed to
    // parse turns malformed text into a discarded value instead of an exception.
    if (!pricePoint) return std::nullopt;
    const auto found = extras.find("price_map");
    if (found == extras.end()) return std::nullopt;
    const auto map = nlohmann::json::parse(found->second, nullptr, false);
    if (!map.is_object()) return std::nullopt;
    const auto entry = map.find(*pricePoint);
    if (entry == map.end() || !entry->is_number()) return std::nullopt;
    const double value = entry->get<double>();
    if (!std::isfinite(value) || value <= 0) return std::nullopt;
    return value;
}

bool BannerAdAmazonPartnerAdapter::setUpNetwork(const std::vector<BannerAdPartnerConfiguration>& configurations) {
    // Only the first configuration's app key is used; those after it are not consulted.
    if (configurations.empty() || configurations.front().appKey.empty()) return false;
    networks_.amazon.setUp({"init",
                            {{"logLevel", "70"},
                             {"appKey", configurations.front().appKey},
                             {"geolocation", networks_.locationEnabled() ? "on" : "off"}}});
    if (networks_.amazon.isReady()) return true;
    // The adapter owns the timer handle, so the timer's closure takes it weakly and does nothing
    // once it has gone.
    std::weak_ptr<BannerAdAmazonPartnerAdapter> weak =
        std::static_pointer_cast<BannerAdAmazonPartnerAdapter>(shared_from_this());
    readinessTimer_ = context().clock().scheduleRepeating(seconds(kReadinessPollInterval), [weak] {
        auto self = weak.lock();
        if (!self) return;
        self->readinessWaited_ += kReadinessPollInterval;
        // The limit is tested before readiness. At 0.3 s a tick, the 16th tick (4.8 s) is the last
        // to ask the network; the 17th (5.1 s) only cancels, and the adapter is not marked ready
        // by this poll.
        if (self->readinessWaited_ > kReadinessPollLimit) {
            self->readinessTimer_.cancel();
        } else if (self->networks_.amazon.isReady()) {
            self->readinessTimer_.cancel();
            self->markNetworkReady();
        }
    });
    // Means not ready yet; the poll above completes set-up through markNetworkReady.
    return false;
}

std::shared_ptr<BaseBanner> BannerAdAmazonPartnerAdapter::makeBannerAd(const BannerAdPartnerConfiguration& configuration,
                                                                       const ZRUUID& requestID, CGSize size) {
    if (configuration.tag.empty()) return nullptr;
    auto self = std::static_pointer_cast<BaseBannerAdapter>(shared_from_this());
    auto banner = BaseBanner::make<AmazonBannerAd>(self, std::make_shared<platform::ui::View>(), requestID, configuration);
    // A size the network refuses leaves the banner waiting until it expires.
    banner->adLoader = networks_.amazon.makeView(
        {"bid", {{"slot", configuration.tag}, {"size", sizeText(size)}, {"mediation", "7"}}});
    if (!banner->adLoader) return banner;
    std::weak_ptr<BannerAdAmazonPartnerAdapter> weak =
        std::static_pointer_cast<BannerAdAmazonPartnerAdapter>(shared_from_this());
    // The banner owns the loader that holds these callbacks, so a strong capture would form a
    // cycle and neither would be freed.
    std::weak_ptr<AmazonBannerAd> weakBanner = banner;
    BannerSdkView::Callbacks callbacks;
    callbacks.loaded = [weak, weakBanner](BannerSdkView&, const AdSdkStep& step) {
        auto self = weak.lock();
        auto ad = weakBanner.lock();
        if (self && ad) self->bidAnswered(ad, step);
    };
    callbacks.failed = [weak, weakBanner](BannerSdkView&) {
        auto self = weak.lock();
        auto ad = weakBanner.lock();
        if (self && ad) self->adDidFail(ad->view().get());
    };
    banner->adLoader->setCallbacks(std::move(callbacks));
    banner->adLoader->load();
    return banner;
}

void BannerAdAmazonPartnerAdapter::bidAnswered(const std::shared_ptr<AmazonBannerAd>& banner, const AdSdkStep& step) {
    // Kept on the banner because price() reads it only after rendering. A bid without a price
    // point is still rendered, with an empty text, and fails in rendered().
    banner->pricePoint = step.pricePoint;
    banner->adDispatcher = networks_.amazon.makeView({"render", {{"frame", sizeText(banner->size)}}});
    if (!banner->adDispatcher) {
        adDidFail(banner->view().get());
        return;
    }
    std::weak_ptr<BannerAdAmazonPartnerAdapter> weak =
        std::static_pointer_cast<BannerAdAmazonPartnerAdapter>(shared_from_this());
    std::weak_ptr<AmazonBannerAd> weakBanner = banner;
    BannerSdkView::Callbacks callbacks;
    callbacks.loaded = [weak, weakBanner](BannerSdkView&, const AdSdkStep&) {
        auto self = weak.lock();
        auto ad = weakBanner.lock();
        if (self && ad) self->rendered(ad);
    };
    callbacks.failed = [weak, weakBanner](BannerSdkView&) {
        auto self = weak.lock();
        auto ad = weakBanner.lock();
        if (self && ad) self->adDidFail(ad->view().get());
    };
    // Captures nothing: the rendered view itself is the key for finding the banner, which takes
    // that view as its own in adopt().
    callbacks.clicked = [](BannerSdkView& view) {
        if (auto clicked = BaseBanner::banner(&view)) clicked->reportClick();
    };
    banner->adDispatcher->setCallbacks(std::move(callbacks));
    banner->adDispatcher->load({{"pricePoint", step.pricePoint.value_or("")}});
}

// Last step of the Amazon path. A rendered banner without a usable price is failed rather than
// shown, since it would have no value to be ranked by.
void BannerAdAmazonPartnerAdapter::rendered(const std::shared_ptr<AmazonBannerAd>& banner) {
    const auto price = banner->price();
    if (!price) {
        adDidFail(banner->view().get());
        return;
    }
    // Spreads the price over the entry's cycle: 3.0 with a cycle of 30 gives 0.1.
    banner->setNormalizedECPM(static_cast<float>(*price / banner->cycleTime));
    // The rendered view must replace the placeholder before the load is reported, so whoever
    // receives the banner gets the view with the ad in it.
    banner->adopt(banner->adDispatcher);
    adDidLoad(banner);
}

// --- DT Exchange ---

bool BannerAdInneractivePartnerAdapter::setUpNetwork(const std::vector<BannerAdPartnerConfiguration>& configurations) {
    if (configurations.empty() || configurations.front().appKey.empty()) return false;
    std::weak_ptr<BannerAdInneractivePartnerAdapter> weak =
        std::static_pointer_cast<BannerAdInneractivePartnerAdapter>(shared_from_this());
    // Readiness comes solely from this completion; after a failed initialisation the adapter is
    // not marked ready here.
    networks_.inneractive.setUp({"init", {{"appID", configurations.front().appKey}}}, [weak](bool succeeded) {
        auto self = weak.lock();
        if (self && succeeded) self->initialized();
    });
    return false;
}

void BannerAdInneractivePartnerAdapter::initialized() {
    auto profile = context().currentProfile();
    AdSdkRecord record{"privacy", {}};
    if (profile && profile->gdprConsentString()) {
        // Only the fact of consent is passed, not the consent string that Tappx receives.
        record.passed["gdprConsent"] = "yes";
    } else {
        record.passed["usPrivacy"] = "1---";
    }
    if (auto data = iaUserData(profile.get())) {
        // The prefix turns iaUserData's keys into "user.age" and "user.gender"; without a profile
        // neither is sent.
        for (const auto& [key, value] : *data) record.passed["user." + key] = value;
    }
    record.passed["audio"] = "muted";
    networks_.inneractive.script.note(std::move(record));
    // Comes last so that the privacy and user settings are in place before the adapter is marked
    // ready for requests.
    markNetworkReady();
}

std::shared_ptr<BaseBanner> BannerAdInneractivePartnerAdapter::makeBannerAd(
    const BannerAdPartnerConfiguration& configuration, const ZRUUID& requestID, CGSize) {
    auto spot = networks_.inneractive.makeView(
        {"spot", {{"spot", configuration.tag}, {"secure", "on"}, {"timeout", shortest(configuration.cycleTime / 2)}}});
    if (!spot) return nullptr;
    auto self = std::static_pointer_cast<BaseBannerAdapter>(shared_from_this());
    auto banner =
        BaseBanner::make<BannerAdInneractive>(self, std::make_shared<platform::ui::View>(), requestID, configuration);
    // From here view() can switch to the spot's ad view as soon as one exists, with no explicit
    // replacement step as Amazon has.
    banner->spot = spot;
    std::weak_ptr<BaseBannerAdapter> weak = self;
    std::weak_ptr<BannerAdInneractive> weakBanner = banner;
    BannerSdkView::Callbacks callbacks;
    callbacks.loaded = [weak, weakBanner](BannerSdkView&, const AdSdkStep&) {
        auto adapter = weak.lock();
        auto ad = weakBanner.lock();
        if (adapter && ad) adapter->adDidLoad(ad);
    };
    callbacks.failed = [weak, weakBanner](BannerSdkView&) {
        auto adapter = weak.lock();
        auto ad = weakBanner.lock();
        // Passes the placeholder and not view(), which may already return the network's own ad
        // view.
        if (adapter && ad) adapter->adDidFail(ad->placeholder().get());
    };
    callbacks.clicked = [weakBanner](BannerSdkView&) {
        if (auto ad = weakBanner.lock()) ad->reportClick();
    };
    callbacks.pageOpened = [weak, weakBanner](BannerSdkView&) {
        auto adapter = weak.lock();
        auto ad = weakBanner.lock();
        if (adapter && ad) adapter->pageWillPresent(ad);
    };
    callbacks.pageClosed = [weak](BannerSdkView&) {
        if (auto adapter = weak.lock()) adapter->pageDidDismiss();
    };
    // resize, expand and collapse belong to this class and not to BaseBannerAdapter, so these
    // callbacks need a pointer of the derived type.
    std::weak_ptr<BannerAdInneractivePartnerAdapter> weakSelf =
        std::static_pointer_cast<BannerAdInneractivePartnerAdapter>(self);
    callbacks.resized = [weakSelf, weakBanner](BannerSdkView&, CGSize size) {
        auto adapter = weakSelf.lock();
        auto ad = weakBanner.lock();
        if (!adapter || !ad) return;
        // The user's resize counts as a click even when resize() then ignores it because the
        // banner isn't the current one.
        ad->reportClick();
        adapter->resize(ad, size);
    };
    callbacks.expanded = [weakSelf, weakBanner](BannerSdkView&) {
        auto adapter = weakSelf.lock();
        auto ad = weakBanner.lock();
        if (!adapter || !ad) return;
        ad->reportClick();
        adapter->expand(ad);
    };
    callbacks.collapsed = [weakSelf, weakBanner](BannerSdkView&) {
        auto adapter = weakSelf.lock();
        auto ad = weakBanner.lock();
        if (adapter && ad) adapter->collapse(ad);
    };
    spot->setCallbacks(std::move(callbacks));
    std::weak_ptr<BannerSdkView> weakSpot = spot;
    // The load waits for a later turn of the main queue, so the banner is returned first. The weak
    // reference means a banner dropped in the meantime starts no load.
    context().runtime().mainQueue.async([weakSpot] {
        if (auto target = weakSpot.lock()) target->load();
    });
    return banner;
}

bool BannerAdInneractivePartnerAdapter::isCurrent(const BannerAdInneractive& banner) const {
    auto manager = context().viewManager();
    auto current = manager ? manager->currentAd() : nullptr;
    // Compares views, not banner objects, and a null view never matches. A true result also
    // implies the view manager exists, which resize() and expand() rely on.
    return current && current->view() && current->view() == banner.view();
}

void BannerAdInneractivePartnerAdapter::resize(const std::shared_ptr<BannerAdInneractive>& banner, CGSize size) {
    if (!isCurrent(*banner)) return;
    auto manager = context().viewManager();
    auto resized = std::make_shared<BannerAdResizedViewController>();
    manager->setResizedViewController(resized);
    context().runtime().notificationCenter.post(kBrowserOpenedNotification);
    // The view leaves its holder before it is handed to the new screen, so it isn't claimed by two
    // places at once.
    manager->takeOutCurrentView();
    resized->adView = banner->view();
    resized->adSize = size;
    if (auto presentation = manager->presentation()) presentation->showAgnosticModalViewController(resized, 1);
}

void BannerAdInneractivePartnerAdapter::expand(const std::shared_ptr<BannerAdInneractive>& banner) {
    if (!isCurrent(*banner)) return;
    // No resized controller is set on this path, since the network shows its own page; that is how
    // collapse() tells the two cases apart.
    context().runtime().notificationCenter.post(kBrowserOpenedNotification);
    context().viewManager()->takeOutCurrentView();
}

void BannerAdInneractivePartnerAdapter::collapse(const std::shared_ptr<BannerAdInneractive>& banner) {
    auto manager = context().viewManager();
    if (!manager) return;
    if (auto resized = manager->resizedViewController()) {
        if (auto presentation = manager->presentation()) presentation->dismissPresentedViewController(resized, nullptr);
        // Cleared so that a later collapse doesn't dismiss the same screen again.
        manager->setResizedViewController(nullptr);
    }
    // Both paths end here: the banner returns to its holder, and then the closed notification
    // balances the opened one posted by resize() or expand().
    manager->show(banner);
    context().runtime().notificationCenter.post(kBrowserClosedNotification);
}

}  // namespace qv
