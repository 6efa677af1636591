/*
 * Takes an ad network's banners from request to serving, expiry and teardown. `nextAd` starts the
 * state machine's walk when nothing usable is queued; the walk calls `requestAd`, the subclass
 * builds a banner, and the network's answer comes back through `adDidLoad`, which moves it from
 * pending to queued, or `adDidFail`, which tells the walk to go on. `didServe` takes the banner
 * out and asks for a replacement. Callbacks that carry just a view find their banner in a table of
 * weak pointers, filled when the banner is made through `make`. The lists and the table have no
 * locks, so calls must stay on the main queue.
 */
#include "ads/banner/BaseBannerAdapter.h"

#include <algorithm>
#include <chrono>
#include <unordered_map>
#include <utility>

#include "ads/AdContext.h"
#include "ads/banner/BannerAdViewManager.h"

namespace qv {

namespace {

// Banners by the view they were made around (the platform's associated object); main queue only.
std::unordered_map<const platform::ui::View*, std::weak_ptr<BaseBanner>>& bannersByView() {
    static std::unordered_map<const platform::ui::View*, std::weak_ptr<BaseBanner>> table;
    return table;
}

platform::Clock::Duration seconds(double value) {
    return std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(value));
}

}  // namespace

// --- BaseBanner ---

BaseBanner::BaseBanner(const std::shared_ptr<BaseBannerAdapter>& adapter, std::shared_ptr<platform::ui::View> view,
                       ZRUUID requestID, const BannerAdPartnerConfiguration& configuration)
    : adapter_(adapter),
      logString_(configuration.logVendor),
      impressionTime_(configuration.cycleTime),
      expirationInterval_(configuration.expirationTime),
      uuid_(std::move(requestID)),
      normalizedECPM_(configuration.normalizedECPM),
      allowedPlacements_(configuration.placements),
      view_(std::move(view)) {
    // The lifetime is capped first, then shortened by the draw, which spreads the dates of banners
    // made together. A lifetime of 100 with a draw of 25 gives 75; one of 20 with the same draw
    // stays 20, since subtracting would put the date in the past. `expirationInterval_` keeps the
    // configured value, uncapped.
    auto& context = adapter->context();
    const double maximum = std::max(static_cast<double>(context.serverSettings().bannerAdMaxExpiration()),
                                    BannerAdPartnerConfiguration::kMinimumExpirationTime);
    const double lifetime = std::min(maximum, configuration.expirationTime);
    const auto spread = static_cast<double>(context.runtime().random.nextBelow(BaseBannerAdapter::kExpirySpread));
    expirationDate_ = context.clock().now() + seconds(lifetime > spread ? lifetime - spread : lifetime);
}

BaseBanner::~BaseBanner() {
    // No owner is left here, so this banner's own entry has expired; a live entry belongs to
    // another banner around the same view and stays. `view_` is released after this body, so its
    // address can't be reused before the entry is gone.
    auto& table = bannersByView();
    const auto found = table.find(view_.get());
    if (found != table.end() && found->second.expired()) table.erase(found);
}

void BaseBanner::attach(const std::shared_ptr<BaseBanner>& banner) {
    // The latest banner made around a view takes over its entry. The weak pointer needs an
    // existing owner, which is why this can't happen in the constructor.
    if (banner->view_) bannersByView()[banner->view_.get()] = banner;
}

void BaseBanner::replaceView(std::shared_ptr<platform::ui::View> view) {
    auto& table = bannersByView();
    // The old entry is removed while `view_` still holds its key, and only if it points to this
    // banner, as another may have taken it over.
    if (view_) {
        const auto found = table.find(view_.get());
        if (found != table.end() && found->second.lock().get() == this) table.erase(found);
        view_->removeFromSuperview();
    }
    view_ = std::move(view);
    // `shared_from_this` needs an owner too, so a subclass can't pass a view here from its
    // constructor.
    if (view_) attach(std::static_pointer_cast<BaseBanner>(shared_from_this()));
}

std::shared_ptr<BaseBanner> BaseBanner::banner(const platform::ui::View* view) {
    const auto& table = bannersByView();
    const auto found = table.find(view);
    return found == table.end() ? nullptr : found->second.lock();
}

std::shared_ptr<BannerAdPartnerAdapterProtocol> BaseBanner::adapter() const { return adapter_.lock(); }

void BaseBanner::reportClick() {
    auto adapter = adapter_.lock();
    if (!adapter) return;
    auto& context = adapter->context();
    auto& state = tracker();
    // The flag limits "click" to one per banner, while the auto-open report below has no such
    // limit: two calls for an untapped banner give one "click" and two "sdk_auto_open".
    if (!state.clickReported) {
        state.clickReported = true;
        state.report(AdReportAction::click, context);
    }
    auto manager = context.viewManager();
    auto tapped = manager ? manager->tappedAd() : nullptr;
    if (!tapped || !tapped->isSame(*this)) tracker().report(AdReportAction::sdkAutoOpen, context);
}

// --- BaseBannerAdapter ---

BaseBannerAdapter::BaseBannerAdapter(AdContext& context, AdPartnerTables& partners,
                                     std::vector<BannerAdPartnerConfiguration> configurations)
    : context_(context),
      partners_(partners),
      configurations_(std::move(configurations)),
      stateMachine_(BannerAdConfigurationStateMachine::make(context, configurations_)) {}

BaseBannerAdapter::~BaseBannerAdapter() = default;

// Kept out of the constructor because the weak pointer needs an owner, and because `partnerID` and
// `setUpNetwork` are virtual and would not reach the subclass from there.
void BaseBannerAdapter::didMake() {
    if (!configurations_.empty()) reportAdapter(AdReportAction::adapterStart, configurations_.front());
    std::weak_ptr<BaseBannerAdapter> weak = std::static_pointer_cast<BaseBannerAdapter>(shared_from_this());
    expiryCheckTimer_ = context_.clock().scheduleRepeating(seconds(kExpiryCheckInterval), [weak] {
        if (auto self = weak.lock()) self->checkExpiredAds();
    });
    // When `setUpNetwork` returns false the partner stays uninitialized, and `requestIfNeeded`
    // does nothing until the network is marked ready.
    if (!partners_.isInitialized(partnerID()) && setUpNetwork(configurations_)) markNetworkReady();
}

// Goes by the date and not by `expired()`, because a banner past its date can stay queued until
// the next sweep and must not hold back a new request.
bool BaseBannerAdapter::hasUsableQueuedAd(BannerAdPlacement placement) const {
    const auto now = context_.clock().now();
    return std::any_of(queuedAds_.begin(), queuedAds_.end(), [&](const auto& banner) {
        return banner->allowedPlacements().intersects(placement) && banner->expirationDate() > now;
    });
}

void BaseBannerAdapter::requestIfNeeded(BannerAdPlacement placement) {
    if (!partners_.isInitialized(partnerID())) return;
    // This check has to precede the reset: otherwise asking for a placement the adapter doesn't
    // serve would abandon a request under way for another.
    if (!placement.intersects(stateMachine_->availablePlacements())) return;
    if (!placement.intersects(stateMachine_->placement())) stateMachine_->reset();
    if (stateMachine_->running() || hasUsableQueuedAd(placement)) return;
    std::weak_ptr<BaseBannerAdapter> weak = std::static_pointer_cast<BaseBannerAdapter>(shared_from_this());
    stateMachine_->start(placement, [weak] {
        auto self = weak.lock();
        if (!self) return;
        const auto& current = self->stateMachine_->currentConfig();
        // Without a current entry there is nothing to request, so all the checks above run again
        // for the same placement.
        if (!current) {
            self->requestIfNeeded(self->stateMachine_->placement());
        } else {
            self->requestAd(*current);
        }
    });
}

void BaseBannerAdapter::requestAd(const BannerAdPartnerConfiguration& configuration) {
    // Copied before the build, since an answer within it changes the state machine through
    // `adDidLoad` or `adDidFail`.
    const ZRUUID requestID = stateMachine_->uuid();
    // A network may answer within the build (Tappx loads on the same call stack): the banner is
    // then queued or failed already and must not also wait in `pendingAds_`.
    // A failure answered within may start the next request of the walk, and so a build within
    // this one: each build keeps its own list.
    std::vector<const BaseBanner*> answered;
    auto* const outer = std::exchange(answeredWhileMaking_, &answered);
    auto made = makeBannerAd(configuration, requestID, configuration.cgSize);
    // The outer list must be back before this returns, as `answered` lives on this call's stack.
    // Its pointers are compared below, not dereferenced, so a banner that failed and is gone does
    // no harm there.
    answeredWhileMaking_ = outer;
    if (made) {
        if (std::find(answered.begin(), answered.end(), made.get()) == answered.end()) pendingAds_.push_back(std::move(made));
        return;
    }
    // The second maker is tried only when the first gave nothing. The view finds its banner once
    // `make` has run, so an answer given inside `makeBannerView` would find none.
    auto view = makeBannerView(configuration, configuration.cgSize);
    if (!view) return;
    auto self = std::static_pointer_cast<BaseBannerAdapter>(shared_from_this());
    pendingAds_.push_back(BaseBanner::make(self, std::move(view), requestID, configuration));
}

std::shared_ptr<BannerAdProtocol> BaseBannerAdapter::nextAd(BannerAdPlacement placement) {
    // Comes before the search so that a banner loaded on the same call stack is found at once. The
    // banner returned stays queued, and can be returned again, until `didServe` takes it out.
    requestIfNeeded(placement);
    const auto now = context_.clock().now();
    for (const auto& banner : queuedAds_) {
        if (banner->allowedPlacements().intersects(placement) && banner->expirationDate() > now) return banner;
    }
    return nullptr;
}

void BaseBannerAdapter::didServe(const std::shared_ptr<BannerAdProtocol>& ad) {
    ++servedAdCount_;
    auto banner = std::dynamic_pointer_cast<BaseBanner>(ad);
    if (!banner) return;
    // Erased before asking, or `hasUsableQueuedAd` could still find it and no replacement would
    // start.
    std::erase(queuedAds_, banner);
    requestIfNeeded(banner->allowedPlacements());
}

void BaseBannerAdapter::prefetch(BannerAdPlacement placement) {
    const auto& waterfall = stateMachine_->waterfalls();
    // Goes straight to the first entry for the placement, without starting the walk, so no later
    // entry is tried by this call if it fails.
    const auto found = std::find_if(waterfall.begin(), waterfall.end(),
                                    [&](const auto& entry) { return entry.placements.contains(placement); });
    if (found == waterfall.end() || hasUsableQueuedAd(placement)) return;
    requestAd(*found);
}

void BaseBannerAdapter::adDidLoad(const std::shared_ptr<BaseBanner>& banner) {
    if (answeredWhileMaking_) answeredWhileMaking_->push_back(banner.get());
    // A repeated load of a queued banner doesn't queue it twice. Queuing comes before the erase
    // below, so the adapter holds the banner throughout.
    if (std::find(queuedAds_.begin(), queuedAds_.end(), banner) == queuedAds_.end()) queuedAds_.push_back(banner);
    std::erase(pendingAds_, banner);
    banner->tracker().report(AdReportAction::sdkLoad, context_);
    stateMachine_->reset();
}

void BaseBannerAdapter::adDidFail(const platform::ui::View* view) {
    // A banner already queued stays there after a failure. The walk is told even when no banner is
    // found, and last, because it may start the next request on this call stack.
    if (auto banner = BaseBanner::banner(view)) {
        if (answeredWhileMaking_) answeredWhileMaking_->push_back(banner.get());
        std::erase(pendingAds_, banner);
    }
    stateMachine_->requestFailed();
}

void BaseBannerAdapter::removeQueuedAd(const platform::ui::View* view) {
    if (auto banner = BaseBanner::banner(view)) std::erase(queuedAds_, banner);
}

void BaseBannerAdapter::pageWillPresent(const std::shared_ptr<BaseBanner>& banner) {
    if (banner) banner->reportClick();
    hasOpenModal_ = true;
    context_.runtime().notificationCenter.post(kBrowserOpenedNotification);
}

void BaseBannerAdapter::pageDidDismiss() {
    if (!hasOpenModal_) return;
    hasOpenModal_ = false;
    context_.runtime().notificationCenter.post(kBrowserClosedNotification);
}

void BaseBannerAdapter::checkExpiredAds() {
    auto manager = context_.viewManager();
    auto current = manager ? manager->currentAd() : nullptr;
    const auto now = context_.clock().now();
    auto sweep = [&](std::vector<std::shared_ptr<BaseBanner>>& banners) {
        // The banner on screen keeps its flag as it stands and gets no expiry report. For the
        // others the date must be strictly past, and each one dropped is reported as it goes.
        std::erase_if(banners, [&](const std::shared_ptr<BaseBanner>& banner) {
            if (current && current->isSame(*banner)) return banner->expired();
            banner->setExpired(banner->expirationDate() < now);
            if (banner->expired()) banner->tracker().report(AdReportAction::sdkExpire, context_);
            return banner->expired();
        });
    };
    sweep(queuedAds_);
    sweep(pendingAds_);
}

void BaseBannerAdapter::reportUnreportedClick(const std::shared_ptr<BaseBanner>& banner) const {
    const auto& tracker = banner->tracker();
    if (tracker.tapDetected && !tracker.clickReported) tracker.report(AdReportAction::unreportedClick, context_);
}

void BaseBannerAdapter::stop() {
    // Read before the reset, which ends the walk; with no current entry no stop is reported.
    if (const auto& current = stateMachine_->currentConfig()) reportAdapter(AdReportAction::adapterStop, *current);
    stateMachine_->reset();
    // Queued banners get a discard report, pending ones don't. `destroyAd` must not lead back to
    // `removeQueuedAd` or `adDidFail`, which would erase from a list being looped over.
    for (const auto& banner : queuedAds_) {
        banner->tracker().report(AdReportAction::sdkDiscard, context_);
        reportUnreportedClick(banner);
        destroyAd(banner);
    }
    for (const auto& banner : pendingAds_) {
        reportUnreportedClick(banner);
        destroyAd(banner);
    }
    queuedAds_.clear();
    pendingAds_.clear();
    expiryCheckTimer_.cancel();
}

void BaseBannerAdapter::reportAdapter(AdReportAction action, const BannerAdPartnerConfiguration& configuration) const {
    // The expiration sent is the configured one, without the cap or the spread a banner applies.
    context_.sendBannerReport(name(action), ZRUUID::init(), configuration.logVendor, context_.holderPlacement(),
                              configuration.cycleTime, configuration.normalizedECPM, configuration.expirationTime);
}

}  // namespace qv
