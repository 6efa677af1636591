/*
 * Notifications and a self-rearming timer drive one cycle of choosing, showing and timing banners.
 * A start loads the adapters and arms the timer; a tick either lets the banner on show go on or
 * moves to showNextAd(), which picks by price, sets the timer's next interval and hands the banner
 * to the view manager. Stopping, pausing and going to the background all cancel the timer, and
 * resume() brings it back. The timer fields change together: scheduling sets interval and origin,
 * arming sets the period number, and cancelling raises a generation that makes older callbacks
 * void.
 */
#include "ads/banner/BannerAdCoordinator.h"

#include <algorithm>
#include <utility>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "ads/AdContext.h"
#include "ads/banner/BannerAdViewManager.h"
#include "ads/reporting/AdReportAction.h"
#include "session/VCardStanzaHandler.h"

namespace qv {

std::shared_ptr<BannerAdCoordinator> BannerAdCoordinator::make(AdContext& context, AdPartnerTables& partners,
                                                               std::shared_ptr<BannerAdViewManager> viewManager,
                                                               NetworkAdapterFactory networkAdapters,
                                                               HouseAdRouting routing, Settings settings) {
    auto coordinator = std::make_shared<BannerAdCoordinator>(ConstructionKey(), context, partners, viewManager,
                                                             std::move(networkAdapters), std::move(routing),
                                                             std::move(settings));
    // Observers are added here rather than in the constructor, because weak_from_this() gives an
    // empty pointer until a shared_ptr owns the object.
    coordinator->observe();
    if (auto profile = context.currentProfile()) {
        if (profile->hasRegularAds() != coordinator->running_) {
            if (profile->hasRegularAds()) {
                coordinator->start();
            } else {
                coordinator->stop();
            }
        }
        // The privacy default is written just for a profile without a consent string; with one, or
        // with no profile yet, the stored key is left as it is.
        if (!profile->gdprConsentString()) {
            if (auto* defaults = context.standardDefaults()) {
                defaults->setObject(platform::Value(coordinator->settings_.usPrivacyDefaultString),
                                    coordinator->settings_.usPrivacyKey);
            }
        }
    }
    return coordinator;
}

BannerAdCoordinator::BannerAdCoordinator(ConstructionKey, AdContext& context, AdPartnerTables& partners,
                                         std::shared_ptr<BannerAdViewManager> viewManager,
                                         NetworkAdapterFactory networkAdapters, HouseAdRouting routing,
                                         Settings settings)
    : context_(context),
      partners_(partners),
      viewManager_(viewManager),
      networkAdapters_(std::move(networkAdapters)),
      routing_(std::move(routing)),
      settings_(std::move(settings)),
      lastTimerTick_(context.clock().now()),
      observer_(context.runtime()) {}

void BannerAdCoordinator::observe() {
    // Observers keep a weak pointer, so they do not prolong the coordinator's life; the lock holds
    // it alive while an action runs.
    std::weak_ptr<BannerAdCoordinator> weak = weak_from_this();
    auto on = [&](std::vector<std::string> names, std::function<void(BannerAdCoordinator&, const platform::Notification&)> action) {
        observer_.addObservers(names, [weak, action](const platform::Notification& note) {
            if (auto self = weak.lock()) action(*self, note);
        });
    };
    on({kBannerAdHolderChangedNotification}, [](BannerAdCoordinator& self, const auto&) { self.holderChanged(); });
    on({kBrowserOpenedNotification}, [](BannerAdCoordinator& self, const auto&) { self.pause(); });
    on({kBrowserClosedNotification, kDidBecomeActiveNotification},
       [](BannerAdCoordinator& self, const auto&) { self.resume(); });
    // The notification's object has to be an integer value of 1 or 2; anything else is ignored.
    // The throttle folds a burst into one reload: posts of 2, 2 and 1 within 0.3 s rebuild the
    // adapters once. Its callback runs later, so it locks the weak pointer again.
    on({std::string(ServerSettings::kUpdatedNotification)}, [weak](BannerAdCoordinator& self, const auto& note) {
        auto module = note.template objectAs<platform::Value>();
        const auto* number = module ? module->asInteger() : nullptr;
        if (!number || (*number != 1 && *number != 2)) return;
        self.context_.timers().throttle(kReloadThrottleName, kReloadThrottle, [weak] {
            if (auto again = weak.lock()) again->reloadAdapters();
        });
    });
    on({VCardStanzaHandler::kVCardUpdatedNotification}, [](BannerAdCoordinator& self, const auto& note) {
        const auto* info = note.userInfo.asMap();
        if (!info) return;
        const auto found = info->find(VCardStanzaHandler::kVCardInfoKey);
        if (found == info->end()) return;
        if (auto profile = XmppVCardInfo::fromArchive(found->second)) self.accountChanged(profile->hasRegularAds());
    });
    on({kDidEnterBackgroundNotification}, [](BannerAdCoordinator& self, const auto&) { self.enterBackground(); });
    // Read once, when the observers are added: a later change of this setting takes effect with
    // the next coordinator made.
    if (context_.serverSettings().bannerMRECPreloadEnabled()) {
        on({kCallEstablishedNotification}, [](BannerAdCoordinator& self, const auto&) { self.callEstablished(); });
    }
}

// Does nothing when the app is not active, ads are not allowed or banners already run. A start
// refused for inactivity gets another chance through resume() when the app becomes active.
// running_ is set before started_ is called, so the callback sees a running coordinator.
void BannerAdCoordinator::start() {
    if (!context_.isActive() || !context_.regularAdsAllowed() || running_) return;
    context_.sendBannerReport(name(AdReportAction::systemStart), ZRUUID::init(), "", BannerAdPlacement::bottom, 0, 0, 0);
    reloadAdapters();
    scheduleUpdateTimer(0.01);
    running_ = true;
    if (started_) started_();
}

// Cancelling the timer also voids a callback already on its way. The interstitial coordinator is
// cleared but kept, so pointers handed out earlier stay valid for the next start.
void BannerAdCoordinator::stop() {
    if (!running_) return;
    context_.sendBannerReport(name(AdReportAction::systemStop), ZRUUID::init(), "", BannerAdPlacement::bottom, 0, 0, 0);
    adapters_.clear();
    cancelUpdateTimer();
    running_ = false;
    if (interstitialCoordinator_) interstitialCoordinator_->clear();
}

std::shared_ptr<InterstitialAdCoordinator> BannerAdCoordinator::interstitialCoordinator() {
    if (!interstitialCoordinator_) {
        interstitialCoordinator_ = InterstitialAdCoordinator::make(context_, partners_, interstitialAdapters_);
    }
    return interstitialCoordinator_;
}

void BannerAdCoordinator::setInterstitialAdapters(InterstitialAdCoordinator::AdapterFactory factory) {
    interstitialAdapters_ = std::move(factory);
    if (!interstitialCoordinator_) return;
    interstitialCoordinator_->setAdapterFactory(interstitialAdapters_);
    if (running_) interstitialCoordinator_->reloadConfiguration();
}

// Replaces the whole adapter set. The house adapter is in the map on return, while network
// adapters are added from a later turn of the main queue, so right after a start the map may hold
// just the house.
void BannerAdCoordinator::reloadAdapters() {
    configurations_ = loadBannerAdConfigurations(context_, partners_);
    for (const auto& [partner, adapter] : adapters_) adapter->stop();
    adapters_.clear();
    for (const auto& text : context_.serverSettings().adSupportedPartners()) {
        const auto partner = adPartnerFromString(text);
        // Skips names that are not known partners, partners switched off, and those already in the
        // map.
        if (!partner || partners_.isDisabled(*partner, context_.state()) || adapters_.contains(*partner)) continue;
        const auto found = configurations_.find(*partner);
        if (found == configurations_.end()) continue;
        if (*partner == AdPartnerID::house) {
            adapters_[*partner] = BannerAdHousePartnerAdapter::make(context_, routing_, found->second);
            continue;
        }
        if (!networkAdapters_) continue;
        // Network adapters (and their SDKs' start-up) come after the current work.
        std::weak_ptr<BannerAdCoordinator> weak = weak_from_this();
        // Partner and configurations are captured by value, as configurations_ may be replaced
        // before this runs. A factory that returns null leaves no entry, so the map holds no null
        // adapter from here.
        context_.runtime().mainQueue.async([weak, partner = *partner, configs = found->second] {
            auto self = weak.lock();
            if (!self) return;
            if (auto adapter = self->networkAdapters_(partner, configs)) self->adapters_[partner] = std::move(adapter);
        });
    }
    interstitialCoordinator()->reloadConfiguration();
}

std::optional<double> BannerAdCoordinator::updateInterval() const {
    return adUpdateTimerValid_ ? std::optional(adUpdateInterval_) : std::nullopt;
}

std::optional<platform::Clock::TimePoint> BannerAdCoordinator::nextUpdateTick() const {
    if (!adUpdateTimerValid_) return std::nullopt;
    // Computed from the origin, not from the last tick, so lateness does not add up. With an
    // origin at 10 ms, a 0.5 s interval and period 6, the tick is due at 3010 ms.
    return adUpdateTimerOrigin_ + adUpdateTimerPeriod_ * updatePeriod();
}

platform::Clock::Duration BannerAdCoordinator::updatePeriod() const {
    // As the clock's repeating timers: a period of at least a millisecond.
    return std::max<platform::Clock::Duration>(platform::seconds(adUpdateInterval_), std::chrono::milliseconds(1));
}

void BannerAdCoordinator::scheduleUpdateTimer(double interval) {
    // Asking for the interval already in use keeps the origin and the pending tick, so repeated
    // calls from showNextAd() do not push the next tick away.
    if (adUpdateTimerValid_ && adUpdateInterval_ == interval) return;
    cancelUpdateTimer();
    adUpdateTimerValid_ = true;
    adUpdateInterval_ = interval;
    adUpdateTimerOrigin_ = context_.clock().now();
    armUpdateTimer(1);
}

// Besides cancelling the handle, raises the generation so a late callback is ignored, and clears
// nextUpdatePeriod_ so a tick that is running does not arm the timer again.
void BannerAdCoordinator::cancelUpdateTimer() {
    adUpdateTimerValid_ = false;
    ++adUpdateTimerGeneration_;
    nextUpdatePeriod_.reset();
    adUpdateTimer_.cancel();
}

// Needs adUpdateTimerValid_ to be set first: nextUpdateTick() is empty otherwise and value() would
// throw.
void BannerAdCoordinator::armUpdateTimer(int64_t period) {
    std::weak_ptr<BannerAdCoordinator> weak = weak_from_this();
    adUpdateTimerPeriod_ = period;
    adUpdateTimer_ = context_.clock().scheduleAt(nextUpdateTick().value(),
                                                 [weak, generation = adUpdateTimerGeneration_] {
                                                     if (auto self = weak.lock()) self->updateTimerFired(generation);
                                                 });
}

void BannerAdCoordinator::updateTimerFired(uint64_t generation) {
    if (generation != adUpdateTimerGeneration_ || !adUpdateTimerValid_) return;
    // Like a repeating timer without drift: the next period follows, however late this one ran.
    nextUpdatePeriod_ = adUpdateTimerPeriod_ + 1;
    // The tick may change nextUpdatePeriod_: sleepUntilBannerIsDone() raises it,
    // cancelUpdateTimer() clears it. Outside a tick it is empty, which is how the sleep code tells
    // the two cases apart.
    timerTick();
    // None when the tick stopped the timer or scheduled one of another interval.
    if (const auto next = std::exchange(nextUpdatePeriod_, std::nullopt)) armUpdateTimer(*next);
}

// Moves the next wake-up to the first tick at which the banner has to be replaced. It must follow
// scheduleUpdateTimer(), since it works with the current interval and origin.
void BannerAdCoordinator::sleepUntilBannerIsDone(const BannerAdProtocol& banner) {
    using Duration = platform::Clock::Duration;
    const Duration period = updatePeriod();
    if (!adUpdateTimerValid_) return;
    // A tick adds the time since the last one to the banner's screen time, so the ticks before
    // the one at which that time is used up (or the banner expired) change nothing: that one
    // adds it all at once. A day bounds the sleep.
    const double left = banner.impressionTime() - banner.impressionTimeElapsed();
    // With no time left the timer keeps its plain next period, and that tick replaces the banner.
    if (!(left > 0)) return;
    const Duration bound = std::chrono::hours(24);
    // The cap also keeps a very large screen time from overflowing the conversion to clock units.
    Duration wait = left >= 86400.0 ? bound : std::chrono::duration_cast<Duration>(std::chrono::duration<double>(left));
    // Rounded up, so the tick that wakes finds the time used up.
    if (std::chrono::duration<double>(wait).count() < left) wait += Duration(1);
    // Counted from the tick's place in the period rather than from the moment it ran, which
    // is a little later on a real clock: the tick that wakes then still finds the time used up
    // only when it runs at least as late, as a tick of the plain repeating timer would.
    auto from = lastTimerTick_;
    if (nextUpdatePeriod_) from = std::min(from, adUpdateTimerOrigin_ + adUpdateTimerPeriod_ * period);
    auto done = from + wait;
    if (banner.expirationDate() < done) done = banner.expirationDate();
    if (done <= adUpdateTimerOrigin_) return;
    // Division rounded up to a whole period. With 0.5 s periods, a banner done 3 s after the
    // origin gives period 6; one that expires at 3.2 s gives 7, the tick at 3.5 s.
    const int64_t due = (done - adUpdateTimerOrigin_ + period - Duration(1)) / period;
    if (nextUpdatePeriod_) {
        // Inside a tick the wake-up is just noted for updateTimerFired() to arm; outside one the
        // timer is armed again here, and only to a later period.
        nextUpdatePeriod_ = std::max(*nextUpdatePeriod_, due);
    } else if (due > adUpdateTimerPeriod_) {
        armUpdateTimer(due);
    }
}

void BannerAdCoordinator::timerTick() {
    const auto now = context_.clock().now();
    const double elapsed = std::chrono::duration<double>(now - lastTimerTick_).count();
    // Updated even with no banner on show, so time spent waiting for one is not charged to the
    // next.
    lastTimerTick_ = now;
    auto manager = viewManager_.lock();
    auto current = manager ? manager->currentAd() : nullptr;
    if (!current) {
        showNextAd();
        return;
    }
    // The absolute value makes a clock that stepped back add to the screen time instead of taking
    // from it.
    current->setImpressionTimeElapsed(current->impressionTimeElapsed() + std::abs(elapsed));
    if (manager->adLabelsOn()) {
        auto adapter = current->adapter();
        char price[32];
        std::snprintf(price, sizeof price, "%0.2f", static_cast<double>(current->normalizedECPM()));
        // The seconds are cut, not rounded: 2.9 of 3 reads "2/3". The two counts before them are
        // the adapter's and the coordinator's.
        manager->adLabel()->setText(current->logString() + " $" + price + " " +
                                    std::to_string(adapter ? adapter->servedAdCount() : 0) + ":" +
                                    std::to_string(servedAdCount_) + " " +
                                    std::to_string(static_cast<int64_t>(current->impressionTimeElapsed())) + "/" +
                                    std::to_string(static_cast<int64_t>(current->impressionTime())));
    }
    // Reaching either limit exactly counts as done, which the sleep relies on: its wake-up may
    // land on the very moment 3 of 3 seconds are used.
    if (current->impressionTimeElapsed() < current->impressionTime() && current->expirationDate() > now) {
        // The ad label shows the seconds as they pass; without it nothing changes until then.
        if (!manager->adLabelsOn()) sleepUntilBannerIsDone(*current);
        return;
    }
    showNextAd();
}

// Retires the current banner before choosing, so a call ends its turn even if nothing can replace
// it yet. Without a holder it asks again every 0.1 s.
void BannerAdCoordinator::showNextAd() {
    auto manager = viewManager_.lock();
    if (!manager) return;
    if (const auto& current = manager->currentAd()) current->retire();
    if (!context_.regularAdsAllowed()) return;
    auto holder = manager->bannerHolderVC();
    if (!holder) {
        scheduleUpdateTimer(0.1);
        return;
    }
    const BannerAdPlacement placement(holder->bannerAdPlacement());
    std::shared_ptr<BannerAdProtocol> best;
    float floor = 0;
    // Copied: an adapter may be replaced while it is asked.
    const auto adapters = adapters_;
    for (const auto& [partner, adapter] : adapters) {
        auto candidate = adapter->nextAd(placement);
        if (!candidate) continue;
        if (!best) {
            best = std::move(candidate);
        } else if (candidate->normalizedECPM() > best->normalizedECPM()) {
            // The dethroned best becomes a candidate for the floor. For prices met as 0.3, 0.9,
            // 0.0002, the floor goes to 0.3 when 0.9 wins and stays there. A lone banner leaves it
            // at 0; on a tie the earlier one stays best and the floor equals its price.
            floor = std::max(floor, best->normalizedECPM());
            best = std::move(candidate);
        } else {
            floor = std::max(floor, candidate->normalizedECPM());
        }
    }
    if (best) {
        if (auto adapter = best->adapter()) adapter->didServe(best);
        // Scheduled before the sleep, which would otherwise reckon with the old interval. With no
        // banner ready, adapters are asked again every 0.2 s.
        scheduleUpdateTimer(0.5);
        if (!manager->adLabelsOn()) sleepUntilBannerIsDone(*best);
    } else {
        scheduleUpdateTimer(0.2);
    }
    context_.state().setBannerAdPriceFloor(floor);
    if (best) best->tracker().report(AdReportAction::use, context_);
    // A null best is passed on too, so the banner just retired does not stay as the current one.
    manager->show(best);
    ++servedAdCount_;
}

void BannerAdCoordinator::pause() {
    auto manager = viewManager_.lock();
    if (auto current = manager ? manager->currentAd() : nullptr) {
        // Using up the screen time here leaves the banner visible during the pause but has the
        // first tick after resume() replace it.
        current->setImpressionTimeElapsed(current->impressionTime());
    }
    cancelUpdateTimer();
}

void BannerAdCoordinator::resume() {
    if (!context_.isActive()) return;
    if (!running_) {
        start();
        return;
    }
    // Starts the count afresh, so the time the timer stood still is not added to the banner's
    // screen time.
    lastTimerTick_ = context_.clock().now();
    scheduleUpdateTimer(0.01);
}

// With no banner on show there is nothing to do, as the timer's own retries pick up the new
// holder. A banner that may not go in the new place is replaced at once instead of at the next
// tick.
void BannerAdCoordinator::holderChanged() {
    auto manager = viewManager_.lock();
    auto holder = manager ? manager->bannerHolderVC() : nullptr;
    auto current = manager ? manager->currentAd() : nullptr;
    if (!holder || !current) return;
    if (!adUpdateTimerValid_) resume();
    if (!current->allowedPlacements().intersects(holder->bannerAdPlacement())) showNextAd();
}

void BannerAdCoordinator::accountChanged(bool hasRegularAds) {
    // Account updates that leave the flag as it was cause no restart or reload.
    if (hasRegularAds == running_) return;
    if (hasRegularAds) {
        start();
    } else {
        stop();
    }
}

// Unlike pause(), takes the banner off. running_ and the adapters stay, so resume() needs just to
// restart the timer.
void BannerAdCoordinator::enterBackground() {
    cancelUpdateTimer();
    auto manager = viewManager_.lock();
    if (!manager) return;
    if (const auto& current = manager->currentAd()) current->retire();
    manager->show(nullptr);
}

void BannerAdCoordinator::callEstablished() {
    if (!context_.isActive()) return;
    // Iterates over a copy, so a change to adapters_ during a prefetch cannot invalidate the loop.
    const auto adapters = adapters_;
    for (const auto& [partner, adapter] : adapters) adapter->prefetch(BannerAdPlacement::middle);
}

}  // namespace qv
