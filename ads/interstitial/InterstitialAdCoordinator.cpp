/*
 * Counts chat exits and turns them into interstitial loads and shows. A configuration notice
 * rebuilds the triggers, the price-ordered units and their adapters. An exit that reaches the
 * prewarm count starts the waterfall, and one that reaches the full count shows a ready ad.
 * Adapters answer through adDidLoad, which queues the ad and completes a waiting load handler. The
 * load and show paths share the ready-ad queue and curAdUnitIndex_, the waterfall's position.
 */
#include "ads/interstitial/InterstitialAdCoordinator.h"

#include <algorithm>

#include "ads/AdContext.h"
#include "ads/reporting/BannerAdStanzaHandler.h"
#include "session/EventLogger.h"
#include "session/ServerSettings.h"

namespace qv {

std::shared_ptr<InterstitialAdCoordinator> InterstitialAdCoordinator::make(AdContext& context,
                                                                           AdPartnerTables& partners,
                                                                           AdapterFactory adapters,
                                                                           Analytics analytics) {
    if (!analytics) analytics = defaultAnalytics();
    auto coordinator = std::make_shared<InterstitialAdCoordinator>(ConstructionKey{}, context, partners,
                                                                   std::move(adapters), std::move(analytics));
    // Observing has to wait until make_shared has returned, because weak_from_this() is still
    // empty inside the constructor. No configuration is read here, so exits do nothing until
    // reloadConfiguration has run.
    coordinator->observe();
    return coordinator;
}

InterstitialAdCoordinator::InterstitialAdCoordinator(ConstructionKey, AdContext& context, AdPartnerTables& partners,
                                                     AdapterFactory adapters, Analytics analytics)
    : context_(context),
      partners_(partners),
      adapterFactory_(std::move(adapters)),
      analytics_(std::move(analytics)),
      observer_(context.runtime()) {}

InterstitialAdCoordinator::Analytics InterstitialAdCoordinator::defaultAnalytics() {
    return [](std::string_view event) { EventLogger::trackEvent(event, std::nullopt, EventLogger::kToAnalytics); };
}

void InterstitialAdCoordinator::fireEventWithName(platform::NotificationCenter& center, std::string_view name) {
    center.post(kEventFiredNotification, std::make_shared<std::string>(name));
}

void InterstitialAdCoordinator::observe() {
    // The callbacks hold the coordinator weakly so that its own registrations do not keep it
    // alive.
    std::weak_ptr<InterstitialAdCoordinator> weak = weak_from_this();
    observer_.addObservers({kEventFiredNotification}, [weak](const platform::Notification& note) {
        auto self = weak.lock();
        const auto name = note.objectAs<std::string>();
        if (self && name && *name == TriggerEvent::kChatExit) self->onChatExit();
    });
    observer_.addObservers({std::string(ServerSettings::kUpdatedNotification)}, [weak](const platform::Notification& note) {
        auto self = weak.lock();
        const auto module = note.objectAs<platform::Value>();
        const auto* number = module ? module->asInteger() : nullptr;
        if (self && number && *number == kConfigurationModule) self->reloadConfiguration();
    });
}

void InterstitialAdCoordinator::reloadConfiguration() {
    auto config = InterstitialAdConfig::current(context_.serverSettings());
    // An empty or malformed document returns before anything is cleared, so the previous
    // configuration stays in force.
    if (!config) return;
    availableAds_.clear();
    adapters_.clear();

    auto* defaults = context_.standardDefaults();
    const int64_t stored = defaults ? defaults->integerForKey(kChatExitCounterKey) : 0;
    events_.clear();
    for (const auto& trigger : config->triggerEvents) {
        EventConfig entry{trigger, stored};
        // The ready ads were just dropped, so a count at or past the prewarm point is pulled back
        // to one before it. With prewarmCounter 3 and a stored count of 4, the entry starts at 2
        // and the next exit makes 3, which loads again. The stored value itself changes only at
        // that exit.
        if (trigger.prewarmCounter && stored >= *trigger.prewarmCounter) entry.currentCounter = *trigger.prewarmCounter - 1;
        events_.push_back(entry);
    }

    adUnits_.clear();
    std::copy_if(config->units.begin(), config->units.end(), std::back_inserter(adUnits_),
                 [](const ITSUnitConfig& unit) { return unit.enabled; });
    // Highest price first: units at 2.5 and 3 are tried as 3, then 2.5. The stable sort keeps
    // document order between equal prices.
    std::stable_sort(adUnits_.begin(), adUnits_.end(),
                     [](const ITSUnitConfig& a, const ITSUnitConfig& b) { return a.cpm > b.cpm; });

    for (const auto& unit : adUnits_) {
        // Units of the same partner share one adapter. A unit whose partner gets no adapter stays
        // in adUnits_, and loadNextAdUnit steps over it.
        if (adapter(unit)) continue;
        if (auto made = makeAdapter(unit.partnerID)) adapters_.push_back(std::move(made));
    }
}

// With no events and no units left, later chat exits and load calls find nothing to do. The exit
// count in the defaults is left as it was.
void InterstitialAdCoordinator::clear() {
    events_.clear();
    adapters_.clear();
    availableAds_.clear();
    adUnits_.clear();
    curAdUnitIndex_ = 0;
}

std::shared_ptr<InterstitialAdAdapter> InterstitialAdCoordinator::makeAdapter(AdPartnerID partner) {
    if (partners_.isDisabled(partner, context_.state())) return nullptr;
    const auto& supported = context_.serverSettings().adSupportedPartners();
    const auto wire = rawValue(partner);
    // The match is by containment: a supported entry "admob2" admits the partner whose wire name
    // is "admob".
    const bool isSupported = std::any_of(supported.begin(), supported.end(), [&](const std::string& text) {
        return text.find(wire) != std::string::npos;
    });
    if (!isSupported) return nullptr;
    switch (partner) {
        case AdPartnerID::inneractive:
        case AdPartnerID::admob:
        case AdPartnerID::pubmatic:
        case AdPartnerID::mobilefuse:
        case AdPartnerID::tappx:
        case AdPartnerID::inmobi:
            // The factory gets a weak pointer because the coordinator owns the adapters; a strong
            // one kept by an adapter would form a cycle.
            return adapterFactory_ ? adapterFactory_(partner, weak_from_this()) : nullptr;
        default:
            return nullptr;  // no interstitial format
    }
}

std::shared_ptr<InterstitialAdAdapter> InterstitialAdCoordinator::adapter(const ITSUnitConfig& unit) const {
    for (const auto& candidate : adapters_) {
        if (rawValue(candidate->partner()) == rawValue(unit.partnerID)) return candidate;
    }
    return nullptr;
}

// Only the first trigger is counted. With prewarmCounter 3 and counter 5, exit 3 loads, and exit 5
// shows and starts again from 0. Both tests are for equality, and the prewarm branch returns
// first, so prewarmCounter must differ from counter for the show to be reached.
void InterstitialAdCoordinator::onChatExit() {
    const auto profile = context_.currentProfile();
    if (!profile || !profile->hasAnyAds()) return;
    if (events_.empty()) return;
    auto& entry = events_.front();
    auto* defaults = context_.standardDefaults();
    auto store = [defaults](int64_t value) {
        if (!defaults) return;
        defaults->setInteger(value, kChatExitCounterKey);
        defaults->synchronize();
    };

    int64_t count = entry.currentCounter + 1;
    store(count);
    const auto prewarm = entry.event.prewarmCounter;
    if (prewarm && *prewarm == count) {
        // The count is saved before loading because entry refers into events_, which a reload
        // clears; nothing touches entry after the call.
        entry.currentCounter = count;
        loadNextAdUnit();
        return;
    }
    if (entry.event.counter == count) {
        curAdUnitIndex_ = 0;
        if (!availableAds_.empty()) {
            store(0);
            count = 0;
            // Written back before showing: the show may post notifications that reach us again.
            entry.currentCounter = count;
            showNextAd();
            analytics_("message_chat_interstitial_attempt");
            return;
        }
        // No ad was ready, so the count steps back to just before prewarm instead of to 0: with
        // prewarmCounter 3 it becomes 2, and the very next exit tries to load again. Without a
        // prewarm count the cycle starts over.
        count = prewarm && *prewarm >= 1 ? *prewarm - 1 : 0;
        store(count);
        analytics_("message_chat_interstitial_attempt_noads");
    }
    entry.currentCounter = count;
}

// Starts at most one load per call. Each pass either returns or steps over a unit without an
// adapter, so the loop ends. The index is not moved past a unit that was asked to load; whoever
// continues the waterfall must advance it first.
void InterstitialAdCoordinator::loadNextAdUnit() {
    while (true) {
        if (!availableAds_.empty()) {
            completeAdLoadHandler(true);
            return;
        }
        if (curAdUnitIndex_ >= adUnits_.size()) {
            // The waterfall is exhausted. A waiting load handler is not completed here; if the
            // load watch was started, it answers with false.
            curAdUnitIndex_ = 0;
            return;
        }
        // A copy, because load() may call back into this object and the unit is still needed for
        // the report afterwards.
        const ITSUnitConfig unit = adUnits_[curAdUnitIndex_];
        auto found = adapter(unit);
        if (!found) {
            ++curAdUnitIndex_;
            continue;
        }
        found->load(unit);
        if (unit.logVendor) {
            const auto& vendor = *unit.logVendor;
            // The vendor's suffix picks the action: "admob_tier1" reports sdk_first_attempt, and a
            // name with neither suffix reports sdk_next_attempt.
            const bool first = vendor.ends_with("remnant") || vendor.ends_with("tier1");
            sendReport(first ? "sdk_first_attempt" : "sdk_next_attempt", unit);
        }
        return;
    }
}

void InterstitialAdCoordinator::adDidLoad(std::shared_ptr<InterstitialAd> ad) {
    if (!ad) return;
    const ITSUnitConfig unit = ad->unit;
    // The ad is queued before the load handler runs, so the handler can call showNextAd right
    // away. The index goes back to 0 so that the next load begins with the highest price.
    availableAds_.push_back(std::move(ad));
    curAdUnitIndex_ = 0;
    sendReport("sdk_load", unit);
    completeAdLoadHandler(true);
}

void InterstitialAdCoordinator::removeAd(const ITSUnitConfig& unit) {
    // Matches by unit id alone and drops every ready ad that has it. If none are left, a new
    // waterfall starts from the top.
    std::erase_if(availableAds_, [&](const auto& ad) { return ad->unit.unitID == unit.unitID; });
    if (availableAds_.empty()) {
        curAdUnitIndex_ = 0;
        loadNextAdUnit();
    }
}

void InterstitialAdCoordinator::showNextAd() {
    if (availableAds_.empty()) {
        completeAdShowHandler(false);
        return;
    }
    const auto ad = availableAds_.front();
    // Taken off the queue before showing, so a call that comes back in during the show cannot pick
    // the same ad.
    availableAds_.erase(availableAds_.begin());
    auto owner = ad->adapter.lock();
    // The ad holds its adapter weakly, so an adapter dropped by a reload counts as not shown.
    // After a true result the handler stays set until the adapter reports how the presentation
    // ended.
    const bool shown = owner && owner->show(*ad);
    if (!shown) completeAdShowHandler(false);
    sendReport("show", ad->unit);
}

// Gives up on the wait, not on the load: an ad that arrives later is still queued by adDidLoad.
// The handler is moved out and cleared before it runs, so it may set a new one.
void InterstitialAdCoordinator::adLoadWatchdogFired() {
    if (!adLoadHandler_) return;
    auto handler = std::move(adLoadHandler_);
    adLoadHandler_ = nullptr;
    handler(false);
}

void InterstitialAdCoordinator::beginAdLoadWatchdog() {
    std::weak_ptr<InterstitialAdCoordinator> weak = weak_from_this();
    context_.timers().watchBegin(adLoadWatchdogTimerName, kAdLoadWatchdogInterval, [weak] {
        if (auto self = weak.lock()) self->adLoadWatchdogFired();
    });
}

void InterstitialAdCoordinator::completeAdLoadHandler(bool loaded) {
    if (!adLoadHandler_) return;
    auto handler = std::move(adLoadHandler_);
    adLoadHandler_ = nullptr;
    // The watch ends before the handler runs, so a watch the handler starts is not ended by this
    // call. Without a handler the timer is left alone.
    context_.timers().watchEnd(adLoadWatchdogTimerName);
    handler(loaded);
}

void InterstitialAdCoordinator::completeAdShowHandler(bool shown) {
    if (!adShowHandler_) return;
    auto handler = std::move(adShowHandler_);
    adShowHandler_ = nullptr;
    handler(shown);
}

void InterstitialAdCoordinator::sendReport(std::string_view action, const ITSUnitConfig& unit) const {
    // Without a banner handler in the context the report is dropped, not queued.
    if (auto handler = context_.bannerHandler()) handler->sendInterstitialReport(action, unit.logVendor, std::string(kPlacement), unit.cpm);
}

}  // namespace qv
