/*
 * Runs a banner from request to click. nextAd starts the state machine, which calls sendRequest;
 * the stream's reply comes back through handleResponse, which makes a view and puts the banner in
 * pendingAds_. The renderer's ready callback moves it to queuedAds_, where nextAd finds it and
 * didServe takes it out. Renderer callbacks name a view, not a banner, so liveBanners_ maps one to
 * the other, also for banners that have left both lists.
 */
#include "ads/banner/BannerAdS2SPartnerAdapter.h"

#include <algorithm>
#include <cctype>

#include "ads/AdContext.h"
#include "ads/banner/BannerAdViewManager.h"
#include "ads/banner/S2SReply.h"
#include "session/ServerSettings.h"
#include "session/ZRStanza.h"

namespace qv {
namespace {

using platform::adsdk::MraidView;

platform::Clock::Duration seconds(double value) {
    return std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(value));
}

std::string lowerScheme(const std::string& url) {
    const auto colon = url.find(':');
    if (colon == std::string::npos) return {};
    std::string scheme = url.substr(0, colon);
    // The unsigned char parameter matters: std::tolower is undefined for the negative values a
    // plain char can hold.
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
    return scheme;
}

// Spaces, control characters and DEL anywhere in the text refuse the link; bytes above 0x7f pass.
bool isWebLink(const std::string& url) {
    const auto scheme = lowerScheme(url);
    return (scheme == "http" || scheme == "https") &&
           std::none_of(url.begin(), url.end(), [](unsigned char c) { return c <= ' ' || c == 0x7f; });
}

}  // namespace

// The log string and expiry read values_, not the moved-from parameter, so values_ must stay
// declared before them. Prefix "cm1_s2s" and vendor "acme" give "cm1_s2s_acme".
BannerAdS2S::BannerAdS2S(std::weak_ptr<BannerAdS2SPartnerAdapter> adapter, Values values,
                         platform::Clock::TimePoint now)
    : adapter_(std::move(adapter)),
      values_(std::move(values)),
      logString_(values_.logPrefix + "_" + values_.vendor),
      expirationDate_(now + seconds(values_.expirationInterval)) {}

std::shared_ptr<BannerAdPartnerAdapterProtocol> BannerAdS2S::adapter() const { return adapter_.lock(); }

// A tap that never became a click is reported here, but only while the adapter lives, since the
// context is reached through it. The view is stopped in either case.
void BannerAdS2S::retire() {
    if (auto owner = adapter_.lock()) {
        if (tracker().tapDetected && !tracker().clickReported) tracker().report(AdReportAction::unreportedClick, owner->context());
    }
    if (values_.view) values_.view->stop();
}

BannerAdPartnerConfiguration BannerAdS2SPartnerAdapter::builtInConfiguration(bool isPad) {
    BannerAdPartnerConfiguration config;
    config.placements = BannerAdPlacement(BannerAdPlacement::bottomOnly | BannerAdPlacement::inText |
                                          BannerAdPlacement::inCall);
    config.partnerID = AdPartnerID::s2s;
    config.formFactor = isPad ? BannerAdFormFactor::tablet : BannerAdFormFactor::phone;
    // The cycle time converts prices both ways: sendRequest multiplies the floor by it, and
    // handleResponse divides the raw eCPM by it. With 12, a raw 1.5 becomes 0.125.
    config.cycleTime = 12;
    config.tag = "s2s-tag";
    // In this adapter the value goes only into the start and stop reports; a banner's lifetime is
    // worked out from its reply and the server settings.
    config.expirationTime = 1800;
    config.cooldown = 1;
    config.logVendor = "cm1_s2s";
    config.cgSize = isPad ? CGSize{728, 90} : CGSize{320, 50};
    return config;
}

std::shared_ptr<BannerAdS2SPartnerAdapter> BannerAdS2SPartnerAdapter::make(
    AdContext& context, Parts parts, std::vector<BannerAdPartnerConfiguration> configurations) {
    auto adapter = std::make_shared<BannerAdS2SPartnerAdapter>(ConstructionKey{}, context, std::move(parts),
                                                               std::move(configurations));
    // Set-up is a second step because shared_from_this works only once a shared_ptr owns the
    // object, which is not yet so in the constructor.
    adapter->didMake();
    return adapter;
}

// cachedConfig_ must be declared before stateMachine_: it copies the first configuration, and the
// state machine's initializer then moves the list away. The copy serves the start report.
BannerAdS2SPartnerAdapter::BannerAdS2SPartnerAdapter(ConstructionKey, AdContext& context, Parts parts,
                                                     std::vector<BannerAdPartnerConfiguration> configurations)
    : context_(context),
      parts_(std::move(parts)),
      cachedConfig_(configurations.empty() ? builtInConfiguration(context.device().isPad()) : configurations.front()),
      stateMachine_(BannerAdConfigurationStateMachine::make(context, std::move(configurations))) {}

void BannerAdS2SPartnerAdapter::didMake() {
    reportAdapter(AdReportAction::adapterStart, cachedConfig_);
    std::weak_ptr<BannerAdS2SPartnerAdapter> weak = std::static_pointer_cast<BannerAdS2SPartnerAdapter>(shared_from_this());
    // A strong pointer in the callback would keep the adapter alive for as long as the timer holds
    // the callback.
    expiryCheckTimer_ = context_.clock().scheduleRepeating(seconds(kExpiryCheckInterval), [weak] {
        if (auto self = weak.lock()) self->checkExpiredAds();
    });
    handler_ = QVRNStanzaHandler::initWithStream<S2SStanzaHandler>(
        parts_.stream, S2SStanzaHandler::Parts{[this] { return context_.userAgent(); }, parts_.sizeCode,
                                               [weak](const ZRStanza& reply) {
                                                   if (auto self = weak.lock()) self->handleResponse(reply);
                                               }});
}

void BannerAdS2SPartnerAdapter::reportAdapter(AdReportAction action, const BannerAdPartnerConfiguration& config) const {
    context_.sendBannerReport(name(action), ZRUUID::init(), config.logVendor, context_.holderPlacement(), config.cycleTime,
                              config.normalizedECPM, config.expirationTime);
}

// Starts a request only if the placement is available, no run is under way and no ready banner
// would do. Banners still loading do not count as ready.
void BannerAdS2SPartnerAdapter::requestIfNeeded(BannerAdPlacement placement) {
    if (!placement.intersects(stateMachine_->availablePlacements())) return;
    // Done before the running check below, so a run for an unrelated placement does not hold this
    // one back.
    if (!placement.intersects(stateMachine_->placement())) stateMachine_->reset();
    const auto now = context_.clock().now();
    const bool usable = std::any_of(queuedAds_.begin(), queuedAds_.end(), [&](const auto& banner) {
        return banner->allowedPlacements().intersects(placement) && banner->expirationDate() > now;
    });
    if (stateMachine_->running() || usable) return;
    std::weak_ptr<BannerAdS2SPartnerAdapter> weak = std::static_pointer_cast<BannerAdS2SPartnerAdapter>(shared_from_this());
    stateMachine_->start(placement, [weak] {
        if (auto self = weak.lock()) self->sendRequest();
    });
}

// Called by the state machine when it is time to ask. With no current configuration there is
// nothing to price a request with, so the whole decision is taken again from requestIfNeeded.
void BannerAdS2SPartnerAdapter::sendRequest() {
    const auto& current = stateMachine_->currentConfig();
    if (!current) {
        requestIfNeeded(stateMachine_->placement());
        return;
    }
    // The floor is per second of display and the service is asked for a whole cycle: 0.05 with a
    // 30-second cycle asks for at least 1.5.
    const float minimum = context_.state().bannerAdPriceFloor() * static_cast<float>(current->cycleTime);
    // A request that could not be sent is failed at once instead of being left to the time-out.
    if (!handler_->sendRequest(stateMachine_->uuid(), minimum)) stateMachine_->requestFailed();
}

bool BannerAdS2SPartnerAdapter::handleResponse(const ZRStanza& element) {
    // A reply answers the request outstanding now; one that comes with none asked (late, after a
    // time-out, or unasked) is dropped and leaves the state machine alone.
    if (!stateMachine_->isRequesting() || !stateMachine_->currentConfig()) return false;
    const auto reply = S2SReply::read(element);
    if (!reply) {
        stateMachine_->requestFailed();
        return false;
    }
    // Copied, so the banner keeps the terms of this request even if the state machine moves on
    // while the view is made.
    const BannerAdPartnerConfiguration config = *stateMachine_->currentConfig();

    std::weak_ptr<BannerAdS2SPartnerAdapter> weak = std::static_pointer_cast<BannerAdS2SPartnerAdapter>(shared_from_this());
    // Must be set before createView, because the renderer may call back from inside it, when no
    // banner exists for the view; isBeingBuilt then has those callbacks put off.
    building_ = true;
    // Only web links are ever opened from a creative, so it is told of no other features.
    buildingAdView_ = parts_.renderer.createView(platform::ui::Rect{0, 0, 320, 50}, reply->html, reply->baseURL, {},
                                                 std::weak_ptr<MraidViewDelegate>(weak));
    if (!buildingAdView_) {
        building_ = false;
        return false;  // the state machine's time-out covers the request
    }
    const double interval = s2sExpirationInterval(static_cast<double>(context_.serverSettings().bannerAdMaxExpiration()),
                                                  reply->expiresIn, context_.runtime().random);
    auto banner = std::make_shared<BannerAdS2S>(
        weak,
        BannerAdS2S::Values{buildingAdView_, reply->id, config.logVendor, reply->vendor, config.placements,
                            reply->rawECPM / static_cast<float>(config.cycleTime), config.cycleTime, interval},
        context_.clock().now());
    // Set here because the shared pointer exists only after construction.
    banner->tracker().owner = banner;
    // Dead entries are swept whenever a banner is made, so the list does not grow with each one
    // ever shown.
    std::erase_if(liveBanners_, [](const auto& entry) { return entry.expired(); });
    liveBanners_.push_back(banner);

    // The older banners of this vendor go before the new one is added; the other way round, the
    // new one would be discarded with them.
    queuedAds_ = discardAds(std::move(queuedAds_), reply->vendor);
    pendingAds_ = discardAds(std::move(pendingAds_), reply->vendor);
    buildingAdView_.reset();
    building_ = false;
    pendingAds_.push_back(banner);
    banner->tracker().report(AdReportAction::sdkLoad, context_);
    // Ends the request, so a second reply to it fails the isRequesting check above.
    stateMachine_->reset();
    return true;
}

// Takes the list by value so callers can move theirs in and assign the result back. The banners of
// other vendors keep their order.
std::vector<std::shared_ptr<BannerAdS2S>> BannerAdS2SPartnerAdapter::discardAds(
    std::vector<std::shared_ptr<BannerAdS2S>> ads, const std::string& vendor) const {
    std::vector<std::shared_ptr<BannerAdS2S>> kept;
    for (auto& banner : ads) {
        if (banner->vendorString() == vendor) {
            banner->tracker().report(AdReportAction::sdkDiscard, context_);
        } else {
            kept.push_back(std::move(banner));
        }
    }
    return kept;
}

// Matches by address. A view whose banner is gone gives null, which the callbacks treat as nothing
// to do.
std::shared_ptr<BannerAdS2S> BannerAdS2SPartnerAdapter::bannerFor(const platform::ui::View& view) const {
    for (const auto& entry : liveBanners_) {
        auto banner = entry.lock();
        if (banner && banner->mraidView().get() == &view) return banner;
    }
    return nullptr;
}

bool BannerAdS2SPartnerAdapter::isBeingBuilt(const MraidView& view) const {
    // While the renderer makes the view, its callbacks can come before the view is known here.
    return building_ && (!buildingAdView_ || buildingAdView_.get() == &view);
}

// The view must already be owned by a shared_ptr. When the delay ends the step starts from the
// top, so it would be put off again if the view were still being built; if the adapter or view has
// gone, the callback is dropped.
void BannerAdS2SPartnerAdapter::defer(MraidView& view, void (BannerAdS2SPartnerAdapter::*step)(MraidView&)) {
    std::weak_ptr<BannerAdS2SPartnerAdapter> weak = std::static_pointer_cast<BannerAdS2SPartnerAdapter>(shared_from_this());
    std::weak_ptr<platform::ui::View> weakView = view.shared_from_this();
    context_.clock().runAfter(seconds(kBuildingDeferral), [weak, weakView, step] {
        auto self = weak.lock();
        auto again = std::static_pointer_cast<MraidView>(weakView.lock());
        if (self && again) ((*self).*step)(*again);
    });
}

void BannerAdS2SPartnerAdapter::creativeReady(MraidView& view) {
    if (isBeingBuilt(view)) return defer(view, &BannerAdS2SPartnerAdapter::creativeReady);
    auto banner = bannerFor(view);
    if (!banner) return;
    queuedAds_.push_back(banner);
    std::erase_if(pendingAds_, [&](const auto& pending) { return pending->mraidView().get() == &view; });
}

void BannerAdS2SPartnerAdapter::creativeFailed(MraidView& view) {
    if (isBeingBuilt(view)) return defer(view, &BannerAdS2SPartnerAdapter::creativeFailed);
    auto banner = bannerFor(view);
    if (!banner) return;
    banner->tracker().report(AdReportAction::renderFailed, context_);
    std::erase_if(pendingAds_, [&](const auto& pending) { return pending == banner; });
}

// The banner returned stays queued until didServe, so asking twice can give the same one. The test
// here matches the one in requestIfNeeded, so a usable banner is handed out without a new request,
// unless its placement is unavailable, when none is asked for anyway.
std::shared_ptr<BannerAdProtocol> BannerAdS2SPartnerAdapter::nextAd(BannerAdPlacement placement) {
    requestIfNeeded(placement);
    const auto now = context_.clock().now();
    for (const auto& banner : queuedAds_) {
        if (banner->allowedPlacements().intersects(placement) && banner->expirationDate() > now) return banner;
    }
    return nullptr;
}

// Takes the served banner off the queue and asks for its replacement straight away. The count
// rises for whatever ad is passed, even null or another partner's.
void BannerAdS2SPartnerAdapter::didServe(const std::shared_ptr<BannerAdProtocol>& ad) {
    ++servedAdCount_;
    if (auto banner = std::dynamic_pointer_cast<BannerAdS2S>(ad)) {
        std::erase_if(queuedAds_, [&](const auto& queued) { return queued->mraidView() == banner->mraidView(); });
        requestIfNeeded(banner->allowedPlacements());
    }
    auto view = ad ? std::dynamic_pointer_cast<MraidView>(ad->view()) : nullptr;
    if (!view) return;
    std::weak_ptr<MraidView> weakView = view;
    context_.clock().runAfter(seconds(kViewableDelay), [weakView] {
        if (auto shown = weakView.lock()) shown->setViewable(true);
    });
    // The openBrowser callback names no view, so it falls back on this one.
    lastUsedMRAIDView_ = view;
}

void BannerAdS2SPartnerAdapter::checkExpiredAds() {
    const auto now = context_.clock().now();
    const auto manager = context_.viewManager();
    const auto onScreen = manager ? manager->currentAd() : nullptr;
    for (auto* list : {&queuedAds_, &pendingAds_}) {
        for (const auto& banner : *list) {
            // The shown banner keeps its old flag, so the sweep below leaves it in the list.
            if (onScreen && banner->isSame(*onScreen)) continue;
            // A banner whose date is exactly now is not yet expired here, although nextAd already
            // refuses it.
            banner->setExpired(banner->expirationDate() < now);
            if (banner->expired()) banner->tracker().report(AdReportAction::sdkExpire, context_);
        }
        std::erase_if(*list, [](const auto& banner) { return banner->expired(); });
    }
}

// The flag is shared with retire and stop, which report an unreported click only while it is
// unset.
void BannerAdS2SPartnerAdapter::reportClickOnce(BannerAdS2S& banner) const {
    if (banner.tracker().clickReported) return;
    banner.tracker().clickReported = true;
    banner.tracker().report(AdReportAction::click, context_);
}

void BannerAdS2SPartnerAdapter::willExpand(MraidView& view) {
    if (auto banner = bannerFor(view)) reportClickOnce(*banner);
}

void BannerAdS2SPartnerAdapter::navigate(MraidView& view, const std::optional<std::string>& url) {
    if (url) creativeOpened(view, *url);
}

// The click is counted before the tap is checked: a creative that opens a link by itself gets both
// a click and an auto-open report, but no browser. With no view manager, no banner counts as
// tapped.
void BannerAdS2SPartnerAdapter::creativeOpened(MraidView& view, const std::string& url) {
    auto banner = bannerFor(view);
    if (!banner) return;
    reportClickOnce(*banner);
    const auto manager = context_.viewManager();
    const auto tapped = manager ? manager->tappedAd() : nullptr;
    if (!tapped || !banner->isSame(*tapped)) {
        banner->tracker().report(AdReportAction::sdkAutoOpen, context_);
        return;
    }
    if (isWebLink(url) && parts_.openBrowser) parts_.openBrowser(url);
}

// Only spaces are escaped, so "a b" becomes "a%20b", while a tab still refuses the link. A refused
// link stops here, before the click is counted, unlike one that comes through navigate.
void BannerAdS2SPartnerAdapter::openBrowser(const std::optional<std::string>& text) {
    if (!text) return;
    std::string url;
    for (char c : *text) url += c == ' ' ? std::string("%20") : std::string(1, c);
    if (!isWebLink(url)) return;
    if (auto view = lastUsedMRAIDView_.lock()) creativeOpened(*view, url);
}

void BannerAdS2SPartnerAdapter::stop() {
    // The configuration is read before the reset touches the state machine.
    if (const auto& current = stateMachine_->currentConfig()) reportAdapter(AdReportAction::adapterStop, *current);
    stateMachine_->reset();
    auto unreported = [this](BannerAdS2S& banner) {
        if (banner.tracker().tapDetected && !banner.tracker().clickReported)
            banner.tracker().report(AdReportAction::unreportedClick, context_);
    };
    for (const auto& banner : queuedAds_) {
        banner->tracker().report(AdReportAction::sdkDiscard, context_);
        unreported(*banner);
    }
    // Banners still loading get no discard report, only the one for a tap that was not counted.
    for (const auto& banner : pendingAds_) unreported(*banner);
    queuedAds_.clear();
    pendingAds_.clear();
    expiryCheckTimer_.cancel();
}

}  // namespace qv
