/*
 * Connects the app's banner coordinator to ten ad network SDKs. The factory picks an adapter class
 * by partner; its setUpNetwork starts the SDK and returns true when the network can be used at
 * once, or false when readiness is left to the SDK's later answer. To get a banner, an adapter
 * makes an SDK view, wires it with the shared callbacks, adjusted where the network differs, and
 * hands it to startLoad, which queues the load. The view's answers then come back through those
 * callbacks as load, failure, click and page steps of the base adapter. Adapters can be rebuilt
 * while the SDK objects in BannerAdNetworks stay, so nearly every SDK callback holds its adapter
 * weakly and does nothing once the adapter is gone.
 */
#include "ads/banner/BannerAdNetworkAdapters.h"

#include <charconv>
#include <chrono>

#include "ads/AdContext.h"
#include "ads/banner/BannerAdOwnBannerAdapters.h"
#include "ads/banner/BannerAdViewManager.h"
#include "platform/ui/Application.h"

namespace qv {

using platform::adsdk::AdSdkRecord;
using platform::adsdk::AdSdkStep;
using platform::adsdk::BannerSdk;
using platform::adsdk::BannerSdkView;

namespace {

// The cast drops the fraction toward zero, so 320.9 becomes "320" and the networks get sizes
// without a decimal point.
std::string whole(double value) { return std::to_string(static_cast<int64_t>(value)); }
std::string sizeText(CGSize size) { return whole(size.width) + "x" + whole(size.height); }
// An exact comparison: a size that is off by a fraction of a point matches no named format.
bool isSize(CGSize size, double width, double height) { return size.width == width && size.height == height; }

// The profile's gender as the networks take it: only male (1) and female (2) are passed.
std::optional<std::string> knownGender(const XmppVCardInfo& profile) {
    // Any other value yields no entry at all, so the network is never told that the gender is
    // unknown.
    if (profile.gender() == 1 || profile.gender() == 2) return std::to_string(profile.gender());
    return std::nullopt;
}

// Gender and age for the networks that take them after set-up.
void noteTargeting(BannerSdk& sdk, const std::shared_ptr<const XmppVCardInfo>& profile) {
    if (!profile) return;
    AdSdkRecord record{"targeting", {}};
    if (auto gender = knownGender(*profile)) record.passed["gender"] = *gender;
    if (profile->ageInt() > 0) record.passed["age"] = std::to_string(profile->ageInt());
    // A record with nothing in it is not sent. A profile with gender 0 and age 25 notes only the
    // age; with gender 0 and age 0 nothing is noted.
    if (!record.passed.empty()) sdk.script.note(std::move(record));
}

}  // namespace

// Gives the one process-wide SDK object of a partner; the pointer stays owned by BannerAdNetworks.
// BannerAdNetworkViewAdapter's constructor dereferences the result, so an adapter built on it must
// name a partner that has a case here.
BannerSdk* BannerAdNetworks::sdk(AdPartnerID partner) {
    switch (partner) {
        case AdPartnerID::admob: return &admob;
        case AdPartnerID::smaato: return &smaato;
        case AdPartnerID::mobilefuse: return &mobilefuse;
        case AdPartnerID::pubmatic: return &pubmatic;
        case AdPartnerID::inmobi: return &inmobi;
        case AdPartnerID::criteo: return &criteo;
        case AdPartnerID::facebook: return &facebook;
        case AdPartnerID::tappx: return &tappx;
        case AdPartnerID::amazon: return &amazon;
        case AdPartnerID::inneractive: return &inneractive;
        default: return nullptr;
    }
}

BannerAdCoordinator::NetworkAdapterFactory bannerNetworkAdapters(AdContext& context, AdPartnerTables& partners,
                                                                 BannerAdNetworks& networks) {
    // The returned factory keeps references, not copies, so the context, the partner tables and
    // the networks must all live longer than the factory does.
    return [&context, &partners, &networks](AdPartnerID partner, std::vector<BannerAdPartnerConfiguration> configs)
               -> std::shared_ptr<BannerAdPartnerAdapterProtocol> {
        // The adapter class appears in no argument and cannot be deduced, hence the explicit
        // template call in each case below. Moving configs is fine because one call of the factory
        // runs at most one of these cases. A new partner needs a case both here and in
        // BannerAdNetworks::sdk.
        auto make = [&]<class T>() {
            return BaseBannerAdapter::make<T>(context, partners, std::move(configs), networks);
        };
        switch (partner) {
            case AdPartnerID::admob: return make.template operator()<BannerAdAdMobPartnerAdapter>();
            case AdPartnerID::smaato: return make.template operator()<BannerAdSmaatoPartnerAdapter>();
            case AdPartnerID::mobilefuse: return make.template operator()<BannerAdMobileFusePartnerAdapter>();
            case AdPartnerID::pubmatic: return make.template operator()<BannerAdPubmaticPartnerAdapter>();
            case AdPartnerID::inmobi: return make.template operator()<BannerAdInmobiPartnerAdapter>();
            case AdPartnerID::criteo: return make.template operator()<BannerAdCriteoPartnerAdapter>();
            case AdPartnerID::facebook: return make.template operator()<BannerAdFacebookPartnerAdapter>();
            case AdPartnerID::tappx: return make.template operator()<BannerAdTappxPartnerAdapter>();
            case AdPartnerID::amazon: return make.template operator()<BannerAdAmazonPartnerAdapter>();
            case AdPartnerID::inneractive: return make.template operator()<BannerAdInneractivePartnerAdapter>();
            default: return nullptr;
        }
    };
}

// --- the common ground ---

BannerAdNetworkViewAdapter::BannerAdNetworkViewAdapter(AdContext& context, AdPartnerTables& partners,
                                                       std::vector<BannerAdPartnerConfiguration> configurations,
                                                       BannerAdNetworks& networks, AdPartnerID partner)
    : BaseBannerAdapter(context, partners, std::move(configurations)),
      networks_(networks),
      sdk_(*networks.sdk(partner)),
      partner_(partner) {}

// Builds the default answers for one view. Networks edit the returned copy before passing it to
// startLoad, so a change made for one view leaves other views alone. It relies on weakSelf, so the
// adapter must already be owned by a shared_ptr, which rules out a call from a constructor.
BannerSdkView::Callbacks BannerAdNetworkViewAdapter::commonCallbacks() {
    std::weak_ptr<BannerAdNetworkViewAdapter> weak = weakSelf();
    BannerSdkView::Callbacks callbacks;
    callbacks.loaded = [weak](BannerSdkView& view, const AdSdkStep&) {
        auto self = weak.lock();
        if (!self) return;
        // The banner is looked up from the view rather than captured, because the callbacks are
        // made before or apart from the banner. A view that loaded but has no banner cannot be
        // offered to anyone and takes the failure path.
        if (auto banner = BaseBanner::banner(&view)) {
            self->adDidLoad(banner);
        } else {
            self->adDidFail(&view);
        }
    };
    callbacks.failed = [weak](BannerSdkView& view) {
        if (auto self = weak.lock()) self->adDidFail(&view);
    };
    callbacks.expired = [weak](BannerSdkView& view) {
        if (auto self = weak.lock()) self->removeQueuedAd(&view);
    };
    callbacks.clicked = [weak](BannerSdkView& view) {
        // The click goes to the banner itself; the adapter is only checked for being alive, so
        // clicks stop counting once it is gone.
        if (!weak.lock()) return;
        if (auto banner = BaseBanner::banner(&view)) banner->reportClick();
    };
    callbacks.pageOpened = [weak](BannerSdkView& view) {
        if (auto self = weak.lock()) self->pageWillPresent(BaseBanner::banner(&view));
    };
    callbacks.pageClosed = [weak](BannerSdkView&) {
        if (auto self = weak.lock()) self->pageDidDismiss();
    };
    return callbacks;
}

std::shared_ptr<platform::ui::View> BannerAdNetworkViewAdapter::startLoad(const std::shared_ptr<BannerSdkView>& view,
                                                                         BannerSdkView::Callbacks callbacks,
                                                                         std::map<std::string, std::string> passed) {
    // The callbacks go in before the load is queued, so that no answer can arrive at an unwired
    // view.
    view->setCallbacks(std::move(callbacks));
    std::weak_ptr<BannerSdkView> weak = view;
    // The load waits for a later turn of the main queue because the caller of makeBannerView still
    // has to tie a banner to the returned view. An SDK that answered at once would find no banner
    // in the loaded callback, and a good fill would count as a failure. The view is held weakly,
    // so one dropped before its turn is never loaded.
    context().runtime().mainQueue.async([weak, passed = std::move(passed)]() mutable {
        if (auto target = weak.lock()) target->load(std::move(passed));
    });
    return view;
}

void BannerAdNetworkViewAdapter::destroyAd(const std::shared_ptr<BaseBanner>& banner) {
    // An answer that arrives after the banner was discarded must not reach the adapter. A view
    // that is not an SDK view gives null from the cast and is left as it is.
    if (auto* view = dynamic_cast<BannerSdkView*>(banner->view().get())) view->clearCallbacks();
}

// --- AdMob ---

bool BannerAdAdMobPartnerAdapter::setUpNetwork(const std::vector<BannerAdPartnerConfiguration>&) {
    if (!networks().admobStarted) {
        // Set before the SDK is called, so that a further adapter, or a call made during the
        // start, does not start AdMob again.
        networks().admobStarted = true;
        AdSdkRecord record{"start", {}};
        // Age 17 gives "T" and 18 gives "MA"; without a profile no rating is passed.
        if (auto profile = context().currentProfile()) record.passed["rating"] = profile->ageInt() < 18 ? "T" : "MA";
        // The start runs once per process: its answer marks the network ready even when the
        // coordinator has rebuilt its adapters since, or the interstitial and native sides would
        // wait for AdMob for good.
        sdk().setUp(std::move(record), [mark = networkReadyMarker()](bool ready) {
            if (ready) mark();
        });
    }
    adRequest_ = true;  // one request object, used by every load
    return false;
}

std::shared_ptr<BaseBanner> BannerAdAdMobPartnerAdapter::makeBannerAd(const BannerAdPartnerConfiguration& configuration,
                                                                      const ZRUUID& requestID, CGSize size) {
    auto manager = context().viewManager();
    auto holder = manager ? manager->bannerHolderVC() : nullptr;
    std::optional<CGSize> adaptive;
    const auto found = configuration.extras.find("adaptive");
    // The adaptive size needs both the exact text "true" in the entry and a holder on screen to
    // measure; otherwise the size asked for is used.
    if (found != configuration.extras.end() && found->second == "true" && holder) {
        auto container = holder->adBannerHolderView();
        adaptive = CGSize{container ? container->frame().width : 0, sdk().adaptiveHeight};
    }
    // With a container 375 wide and an adaptive height of 60, the view is made as "375x60"
    // whatever size the caller gave.
    const CGSize bannerSize = adaptive.value_or(size);
    auto view = sdk().makeView({"make",
                                {{"unit", configuration.tag},
                                 {"size", sizeText(bannerSize)},
                                 {"root", holder ? "holder" : "none"},
                                 {"autoReload", "off"}}});
    if (!view) return nullptr;
    auto self = std::static_pointer_cast<BaseBannerAdapter>(shared_from_this());
    // AdMob builds its banner here instead of returning a bare view, because the banner must also
    // carry the adaptive size. The banner is tied to the view before the load is queued, as the
    // loaded callback looks it up.
    auto banner = BaseBanner::make(self, view, requestID, configuration);
    // Empty when the banner is not adaptive, which leaves it without a custom size.
    banner->setCustomSize(adaptive);
    auto callbacks = commonCallbacks();
    // With no expiry callback, an expired view is not taken out of the queue through this path.
    callbacks.expired = nullptr;
    startLoad(view, std::move(callbacks), {{"request", adRequest_ ? "kept" : "none"}});
    return banner;
}

// --- Smaato ---

bool BannerAdSmaatoPartnerAdapter::setUpNetwork(const std::vector<BannerAdPartnerConfiguration>& configurations) {
    if (configurations.empty()) return false;
    const auto& key = configurations.front().appKey;
    // Without a publisher key the SDK is not started and nothing here marks the network ready, but
    // the targeting below is still noted.
    if (!key.empty()) {
        std::weak_ptr<BannerAdNetworkViewAdapter> weak = weakSelf();
        sdk().setUp({"init",
                     {{"publisher", key}, {"logging", "off"}, {"sessionTracking", "off"}, {"rating", "0"}, {"gps", "off"}}},
                    [weak](bool ready) {
                        if (auto self = weak.lock(); self && ready) self->markNetworkReady();
                    });
    }
    noteTargeting(sdk(), context().currentProfile());
    return false;
}

std::shared_ptr<platform::ui::View> BannerAdSmaatoPartnerAdapter::makeBannerView(
    const BannerAdPartnerConfiguration& configuration, CGSize size) {
    if (configuration.tag.empty()) return nullptr;
    // The middle placement is tested first and wins over the device: a middle banner on an iPad
    // gets "2", any other banner on an iPad "3", and the rest "1".
    const char* code = configuration.placements.contains(BannerAdPlacement::middle) ? "2"
                       : context().device().isPad()                                ? "3"
                                                                                   : "1";
    auto view = sdk().makeView({"make", {{"size", sizeText(size)}, {"autoReload", "0"}}});
    if (!view) return nullptr;
    // The view gets its frame here from the requested size, so it is already laid out when the
    // load begins.
    view->setFrame({0, 0, size.width, size.height});
    return startLoad(view, commonCallbacks(), {{"space", configuration.tag}, {"sizeCode", code}});
}

// --- MobileFuse ---

bool BannerAdMobileFusePartnerAdapter::setUpNetwork(const std::vector<BannerAdPartnerConfiguration>&) {
    AdSdkRecord record{"init", {}};
    auto profile = context().currentProfile();
    // These two defaults are passed only when there is no consent string; a profile that has one
    // leads to an init record with no entries.
    if (!profile || !profile->gdprConsentString()) {
        record.passed["coppa"] = "no";
        record.passed["usPrivacy"] = "1---";
    }
    std::weak_ptr<BannerAdNetworkViewAdapter> weak = weakSelf();
    sdk().setUp(std::move(record), [weak](bool ready) {
        if (auto self = weak.lock(); self && ready) self->markNetworkReady();
    });
    return false;
}

std::shared_ptr<platform::ui::View> BannerAdMobileFusePartnerAdapter::makeBannerView(
    const BannerAdPartnerConfiguration& configuration, CGSize size) {
    // The network takes a code instead of a size. 320x50 gives "2" and 728x90 gives "5"; a size
    // outside the four listed, such as 320x100, falls to "1".
    const char* code = isSize(size, 300, 50)    ? "3"
                       : isSize(size, 320, 50)  ? "2"
                       : isSize(size, 300, 250) ? "4"
                       : isSize(size, 728, 90)  ? "5"
                                                : "1";
    auto view = sdk().makeView({"make", {{"placement", configuration.tag}, {"sizeCode", code}}});
    if (!view) return nullptr;
    return startLoad(view, commonCallbacks());
}

void BannerAdMobileFusePartnerAdapter::willShow(const std::shared_ptr<BannerAdProtocol>& ad) {
    if (!ad) return;
    auto* view = dynamic_cast<BannerSdkView*>(ad->view().get());
    // Only a loaded view is told to show itself; a banner whose view is still loading, or is of
    // another kind, passes through untouched.
    if (view && view->isLoaded()) view->showBanner();
}

void BannerAdMobileFusePartnerAdapter::destroyAd(const std::shared_ptr<BaseBanner>& banner) {
    // Replaces the common rule instead of adding to it: this network's view is destroyed, and the
    // base's clearing of callbacks is not called.
    if (auto* view = dynamic_cast<BannerSdkView*>(banner->view().get())) view->destroy();
}

// --- PubMatic ---

bool BannerAdPubmaticPartnerAdapter::setUpNetwork(const std::vector<BannerAdPartnerConfiguration>& configurations) {
    if (configurations.empty()) return false;
    // The entry's key must read as a whole number. A key that does not, or a missing store URL or
    // publisher, ends set-up before the SDK is touched, so the network is never marked ready from
    // here.
    const auto profileID = parseDecimalInteger(configurations.front().appKey);
    if (!profileID) return false;
    const auto& storeURL = context().serverSettings().productAppStoreURL();
    const auto& publisher = networks().deployment.pubmaticPublisherID;
    if (storeURL.empty() || publisher.empty()) return false;
    AdSdkRecord record{"init",
                       {{"logLevel", "0"},
                        {"secure", "on"},
                        {"storeURL", storeURL},
                        {"location", networks().locationEnabled() ? "allowed" : "denied"},
                        {"publisher", publisher},
                        {"profiles", std::to_string(*profileID)}}};
    if (auto profile = context().currentProfile()) {
        if (auto gender = knownGender(*profile)) record.passed["gender"] = *gender;
        // Rounds down to the day before reading the year. For times before 1970 this matters:
        // 18:00 on 31 December 1969 stays in 1969, where cutting toward zero would land on 1
        // January 1970.
        const std::chrono::year_month_day day{std::chrono::floor<std::chrono::days>(profile->birthday())};
        record.passed["birthYear"] = std::to_string(static_cast<int>(day.year()));
    }
    std::weak_ptr<BannerAdNetworkViewAdapter> weak = weakSelf();
    sdk().setUp(std::move(record), [weak](bool ready) {
        if (auto self = weak.lock(); self && ready) self->markNetworkReady();
    });
    return false;
}

std::shared_ptr<platform::ui::View> BannerAdPubmaticPartnerAdapter::makeBannerView(
    const BannerAdPartnerConfiguration& configuration, CGSize size) {
    const auto& deployment = networks().deployment;
    // The view's profile comes from the deployment settings, while set-up names the one in the
    // entry's key. Both deployment values are needed here, and without them no view is made.
    if (deployment.pubmaticPublisherID.empty() || !deployment.pubmaticProfileID) return nullptr;
    auto view = sdk().makeView({"make",
                                {{"publisher", deployment.pubmaticPublisherID},
                                 {"profile", std::to_string(*deployment.pubmaticProfileID)},
                                 {"unit", configuration.tag},
                                 {"size", sizeText(size)},
                                 {"testMode", "off"}}});
    if (!view) return nullptr;
    auto callbacks = commonCallbacks();
    callbacks.expired = nullptr;
    std::weak_ptr<BannerAdPubmaticPartnerAdapter> weak =
        std::static_pointer_cast<BannerAdPubmaticPartnerAdapter>(shared_from_this());
    // Replaces the common loaded step, since a fill must first prove to have a price. The weak
    // pointer has the derived type because bidAnswered belongs to this class.
    callbacks.loaded = [weak](BannerSdkView& answered, const AdSdkStep& step) {
        if (auto self = weak.lock()) self->bidAnswered(answered, step);
    };
    return startLoad(view, std::move(callbacks));
}

void BannerAdPubmaticPartnerAdapter::bidAnswered(BannerSdkView& view, const AdSdkStep& step) {
    auto banner = BaseBanner::banner(&view);
    if (!banner) return;
    // A bid must carry a price, and either that price or the banner's existing eCPM must be above
    // 0. A price of 0 on a banner with eCPM 0.4 passes; the same price with eCPM 0 fails, and so
    // does an answer with no price, whatever the eCPM.
    const bool priced = step.price && (*step.price > 0 || banner->normalizedECPM() > 0);
    if (!priced) {
        adDidFail(&view);
        return;
    }
    // Reading the price is valid here because an answer without one has returned above. A bid of
    // 1.0 with an impression time of 20 gives 0.05. A bid of 0 skips this and keeps the eCPM the
    // banner already had. The value is set before adDidLoad so that the base receives a priced
    // banner.
    if (*step.price > 0) banner->setNormalizedECPM(static_cast<float>(*step.price / banner->impressionTime()));
    adDidLoad(banner);
}

// --- InMobi ---

namespace {

// The shortest text that reads back to a location reading.
std::string readingText(double value) {
    // The shortest form of a double takes at most 24 characters, so 32 are enough. to_chars writes
    // no closing zero, which is why the string is built from the two ends. It also ignores the
    // locale: 52.5 is always "52.5", never "52,5".
    char buffer[32];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return error == std::errc() ? std::string(buffer, end) : std::string();
}

}  // namespace

bool BannerAdInmobiPartnerAdapter::setUpNetwork(const std::vector<BannerAdPartnerConfiguration>& configurations) {
    if (configurations.empty() || configurations.front().appKey.empty()) return false;
    AdSdkRecord record{"init", {{"logLevel", "0"}, {"account", configurations.front().appKey}}};
    auto profile = context().currentProfile();
    // Consent is passed only when the profile holds a consent string; otherwise both entries are
    // left out rather than sent as a refusal.
    if (profile && profile->gdprConsentString()) {
        record.passed["consent"] = *profile->gdprConsentString();
        record.passed["consentAvailable"] = "true";
    }
    std::weak_ptr<BannerAdNetworkViewAdapter> weak = weakSelf();
    // The networks outlive every adapter made on them.
    sdk().setUp(std::move(record), [weak, &networks = networks()](bool ready) {
        auto self = weak.lock();
        if (!self || !ready) return;
        self->markNetworkReady();
        // Once ready, the network gets the device's current location when one comes.
        if (!networks.locations) return;
        networks.locations->currentLocation([weak, &networks](std::optional<AdLocationFix> fix,
                                                              std::optional<std::string> error) {
            // The fix can arrive long after the request, so the adapter is checked again. The
            // location is noted only if the adapter still lives, a fix came and no error came with
            // it.
            if (weak.expired() || !fix || error) return;
            networks.inmobi.script.note({"location",
                                         {{"latitude", readingText(fix->latitude)},
                                          {"longitude", readingText(fix->longitude)},
                                          {"accuracy", readingText(fix->horizontalAccuracy)}}});
        });
    });
    // Noted right after the start is requested, without waiting for the network to report ready.
    noteTargeting(sdk(), profile);
    return false;
}

std::shared_ptr<platform::ui::View> BannerAdInmobiPartnerAdapter::makeBannerView(
    const BannerAdPartnerConfiguration& configuration, CGSize size) {
    // The tag must read as a whole number, since this network names placements by number; any
    // other tag yields no view.
    const auto placement = parseDecimalInteger(configuration.tag);
    if (!placement) return nullptr;
    auto view = sdk().makeView(
        {"make", {{"placement", std::to_string(*placement)}, {"size", sizeText(size)}, {"autoRefresh", "off"}}});
    if (!view) return nullptr;
    view->setFrame({0, 0, size.width, size.height});
    auto callbacks = commonCallbacks();
    callbacks.expired = nullptr;
    // The network's bid comes with the ad and is its price as given.
    callbacks.loaded = [weak = weakSelf(), common = callbacks.loaded](BannerSdkView& answered, const AdSdkStep& step) {
        if (!weak.lock()) return;
        if (auto banner = BaseBanner::banner(&answered); banner && step.price) {
            banner->setNormalizedECPM(static_cast<float>(*step.price));
        }
        common(answered, step);
    };
    return startLoad(view, std::move(callbacks));
}

// --- Criteo ---

bool BannerAdCriteoPartnerAdapter::setUpNetwork(const std::vector<BannerAdPartnerConfiguration>& configurations) {
    if (configurations.empty()) return false;
    const auto& first = configurations.front();
    // Only the first entry's ad unit and size are registered, though makeBannerView may be asked
    // for others. No ready callback is passed, which is why the method answers true itself.
    sdk().setUp({"register",
                 {{"publisher", first.appKey},
                  {"storeID", networks().deployment.criteoStoreID},
                  {"adUnit", first.tag},
                  {"size", sizeText(first.cgSize)},
                  {"usPrivacyOptOut", "false"}}});
    return true;
}

std::shared_ptr<platform::ui::View> BannerAdCriteoPartnerAdapter::makeBannerView(
    const BannerAdPartnerConfiguration& configuration, CGSize size) {
    auto view = sdk().makeView({"make", {{"adUnit", configuration.tag}, {"size", sizeText(size)}}});
    if (!view) return nullptr;
    auto callbacks = commonCallbacks();
    callbacks.expired = nullptr;
    // Without the two page callbacks, this network's views never send the page steps to the base.
    callbacks.pageOpened = nullptr;
    callbacks.pageClosed = nullptr;
    return startLoad(view, std::move(callbacks));
}

// --- Meta Audience Network ---

bool BannerAdFacebookPartnerAdapter::setUpNetwork(const std::vector<BannerAdPartnerConfiguration>&) {
    // Systems before 17 take the advertiser-tracking flag from the app; it follows the user's
    // tracking permission, so the network never tracks a user who said no. Later systems read
    // the permission themselves.
    if (platform::ui::Application::shared().device().systemVersion < 17) {
        sdk().setUp({"init", {{"advertiserTracking", context().trackingAllowed() ? "enabled" : "disabled"}}});
    }
    // True on every system version, including those where the SDK was not called, so readiness
    // does not depend on an answer.
    return true;
}

std::shared_ptr<platform::ui::View> BannerAdFacebookPartnerAdapter::makeBannerView(
    const BannerAdPartnerConfiguration& configuration, CGSize size) {
    // The network's flexible formats are chosen by height alone. 320x50 becomes "flexible50",
    // while 320x100 yields no view; the width plays no part.
    if (size.height != 50 && size.height != 90 && size.height != 250) return nullptr;
    auto view =
        sdk().makeView({"make", {{"placement", configuration.tag}, {"size", "flexible" + whole(size.height)}}});
    if (!view) return nullptr;
    auto callbacks = commonCallbacks();
    callbacks.expired = nullptr;
    callbacks.pageOpened = nullptr;  // nothing opens a page for this network: closing one posts nothing
    // For this network the entry's tag does double duty: it names the placement when the view is
    // made and is passed again as the bid payload of the load.
    return startLoad(view, std::move(callbacks), {{"bidPayload", configuration.tag}});
}

}  // namespace qv
