/*
 * Keeps a native partner adapter supplied with ads by running numbered loads one at a time.
 * requestIfNeeded starts a load through the subclass, and adLoaded, loadFailed or the load watch
 * ends it; ending it changes the number, so later answers fall away. Loaded ads wait in a queue
 * until they are put on screen or expire.
 */
#include "ads/native/NativeAdBasePartnerAdapter.h"

#include <algorithm>
#include <chrono>

#include "ads/AdContext.h"
#include "ads/native/NativeAdCoordinator.h"

namespace qv {
namespace {

// Seconds as a clock duration, kept within a few decades so a huge configured time cannot
// overflow the clock.
platform::Clock::Duration seconds(double value) {
    // Negative times become 0, which means at once.
    value = std::clamp(value, 0.0, 1.0e9);
    return std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(value));
}

}  // namespace

bool isPadDevice(const AdContext& context) { return context.device().isPad(); }

NativeAdBasePartnerAdapter::NativeAdBasePartnerAdapter(Setup setup)
    : context_(setup.context),
      partners_(setup.partners),
      coordinator_(std::move(setup.coordinator)),
      config_(std::move(setup.config)),
      currentAdUnit_(std::move(setup.unit)) {}

NativeAdBasePartnerAdapter::~NativeAdBasePartnerAdapter() = default;

void NativeAdBasePartnerAdapter::start() {
    if (running_) return;
    running_ = true;
    // Five checks fit into one lifetime: with an expirationTime of 3600 the timer fires every 720
    // seconds, so an expired ad may stay queued for up to that long.
    if (!expirationCheckTimer_.isActive()) {
        std::weak_ptr<NativeAdBasePartnerAdapter> weak = weak_from_this();
        // The unit was chosen for a positive, finite lifetime, so the check has an interval.
        expirationCheckTimer_ = context_.clock().scheduleRepeating(seconds(currentAdUnit_.expirationTime / 5), [weak] {
            if (auto self = weak.lock()) self->removeExpiredAds();
        });
    }
    requestIfNeeded();
}

// Ends only the expiry check; ready ads stay, and a load under way can still add its ad.
void NativeAdBasePartnerAdapter::stop() {
    if (!running_) return;
    running_ = false;
    expirationCheckTimer_.cancel();
}

void NativeAdBasePartnerAdapter::requestIfNeeded() {
    if (!partners_.isInitialized(partnerID())) return;
    if (requestPending_ || !readyAds_.empty()) return;
    // Tracked before the network is asked, so an attempt counts even when requestAd returns false.
    tracker().track(AdReportAction::sdkAttempt);
    const uint64_t load = ++currentLoad_;
    if (!requestAd(load)) return;
    // The network may have answered within `requestAd` already.
    if (currentLoad_ != load) return;
    // Set only for a load still open. If load 1 was answered within requestAd, currentLoad_ is
    // already 2, and a flag set now would block further requests.
    requestPending_ = true;
    std::weak_ptr<NativeAdBasePartnerAdapter> weak = weak_from_this();
    // A cycle time of 3 gives a 6 second watch, one of 10 gives 10.
    const double timeout = std::max(currentAdUnit_.cycleTime, kMinimumLoadTimeout);
    loadWatch_ = context_.clock().schedule(seconds(timeout), [weak, load] {
        if (auto self = weak.lock()) self->loadFailed(load);
    });
}

void NativeAdBasePartnerAdapter::endLoad() {
    ++currentLoad_;  // a later answer to the ended load no longer matches
    requestPending_ = false;
    loadWatch_.cancel();
}

void NativeAdBasePartnerAdapter::adLoaded(uint64_t load, std::shared_ptr<NativeAdProtocol> ad) {
    if (load != currentLoad_) return;
    // Comes before the null check, so an answer without an ad also frees the adapter for the next
    // request.
    endLoad();
    if (!ad) return;
    readyAds_.push_back(std::move(ad));
    tracker().track(AdReportAction::sdkLoad);
}

// Starts no new load itself; the next requestIfNeeded does.
void NativeAdBasePartnerAdapter::loadFailed(uint64_t load) {
    if (load != currentLoad_) return;
    endLoad();
}

// The ad is matched by uuid, and the count rises even if it was no longer queued. Showing the last
// ready ad asks for the next one.
void NativeAdBasePartnerAdapter::adShown(const NativeAdProtocol& ad) {
    std::erase_if(readyAds_, [&](const auto& ready) { return ready->uuid() == ad.uuid(); });
    ++servedAdCount_;
    if (readyAds_.empty()) requestIfNeeded();
}

void NativeAdBasePartnerAdapter::removeExpiredAds() {
    const auto now = context_.clock().now();
    std::erase_if(readyAds_, [&](const auto& ready) { return ready->isExpired(now); });
}

// Created on first use and then kept, so the vendor string is fixed at that moment, including
// whether the coordinator still existed to give its prefix.
NativeAdEventTracker& NativeAdBasePartnerAdapter::tracker() {
    if (!tracker_) tracker_ = std::make_unique<NativeAdEventTracker>(context_, ZRUUID::init(), vendorString());
    return *tracker_;
}

std::string NativeAdBasePartnerAdapter::vendorString() const {
    const auto coordinator = coordinator_.lock();
    return (coordinator ? coordinator->mediatorPrefix() : std::string()) + config_.logPrefix + currentAdUnit_.vendorTag;
}

platform::Clock::TimePoint NativeAdBasePartnerAdapter::expiryAfter(double interval) const {
    return context_.clock().now() + seconds(interval);
}

}  // namespace qv
