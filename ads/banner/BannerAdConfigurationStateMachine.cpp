/*
 * Drives one partner's waterfall through requests, time-outs and cooldowns. start calls
 * requestNext, which passes the next fitting entry to request or ignore. A failed or timed-out
 * request and an ignored entry both lead to a cooldown, and its end calls requestNext again. When
 * no entry is left, the machine resets and calls the closure with no current config, which marks
 * the end. There is no success step: unless reset cancels it, the time-out counts a request as
 * failed.
 */
#include "ads/banner/BannerAdConfigurationStateMachine.h"

#include <algorithm>
#include <chrono>

#include "ads/AdContext.h"
#include "ads/reporting/AdReportAction.h"

namespace qv {

std::shared_ptr<BannerAdConfigurationStateMachine> BannerAdConfigurationStateMachine::make(
    AdContext& context, std::vector<BannerAdPartnerConfiguration> waterfalls) {
    return std::make_shared<BannerAdConfigurationStateMachine>(ConstructionKey(), context, std::move(waterfalls));
}

BannerAdConfigurationStateMachine::BannerAdConfigurationStateMachine(ConstructionKey, AdContext& context,
                                                                     std::vector<BannerAdPartnerConfiguration> waterfalls)
    : context_(context), waterfalls_(std::move(waterfalls)) {
    for (const auto& entry : waterfalls_) availablePlacements_.rawValue |= entry.placements.rawValue;
    std::stable_sort(waterfalls_.begin(), waterfalls_.end(), [](const auto& a, const auto& b) {
        const bool aBid = a.normalizedECPM == 0;
        const bool bBid = b.normalizedECPM == 0;
        // A normalised price of 0 marks a bid, which would otherwise sort last: 0.2, 0, 0.9
        // becomes 0, 0.9, 0.2.
        if (aBid != bBid) return aBid;
        return a.normalizedECPM > b.normalizedECPM;
    });
    const bool anyCooldown = std::any_of(waterfalls_.begin(), waterfalls_.end(), [](const auto& e) { return e.cooldown > 0; });
    if (!anyCooldown) {
        waterfalls_.clear();
        availablePlacements_ = {};
    }
}

platform::TimerHandle BannerAdConfigurationStateMachine::scheduleOnce(double seconds,
                                                                     void (BannerAdConfigurationStateMachine::*step)()) {
    std::weak_ptr<BannerAdConfigurationStateMachine> weak = weak_from_this();
    return context_.clock().schedule(
        std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(seconds)), [weak, step] {
            if (auto self = weak.lock()) ((*self).*step)();
        });
}

void BannerAdConfigurationStateMachine::start(BannerAdPlacement placement, std::function<void()> requestClosure) {
    if (running_) return;
    nextConfigIndex_ = 0;
    placement_ = placement;
    uuid_ = ZRUUID::init();
    requestClosure_ = std::move(requestClosure);
    running_ = true;
    // The result is dropped: when no entry fits, the machine stays running without a timer until
    // reset.
    requestNext();
}

bool BannerAdConfigurationStateMachine::requestNext() {
    if (cooldownTimer_.isActive()) return true;
    // The current entry is the one just left behind, so an ignored entry also gets an sdk_fail
    // when its cooldown ends.
    if (currentConfig_) report(name(AdReportAction::sdkFail), *currentConfig_);
    if (!nextConfigIndex_ || waterfalls_.empty()) return false;
    const float floor = context_.state().bannerAdPriceFloor();
    for (std::size_t i = *nextConfigIndex_; i < waterfalls_.size(); ++i) {
        const auto& entry = waterfalls_[i];
        if (!entry.placements.intersects(placement_) || !entry.hasValidRegion) continue;
        // Stored before the request, because the closure may reset or restart the machine and a
        // later write would overwrite that.
        nextConfigIndex_ = i + 1;
        requestTimeout_.cancel();
        // An entry without a fixed price is requested whatever the floor. Others must be strictly
        // above it: with a floor of 0.5, 1.0 is requested and 0.5 ignored.
        if (entry.eCPM <= 0 || floor < entry.normalizedECPM) {
            request(entry);
        } else {
            ignore(entry);
        }
        return true;
    }
    return false;
}

void BannerAdConfigurationStateMachine::request(const BannerAdPartnerConfiguration& entry) {
    // Must come before currentConfig_ is replaced: it is still empty only for the first entry of a
    // run.
    report(name(currentConfig_ ? AdReportAction::sdkNextAttempt : AdReportAction::sdkFirstAttempt), entry);
    // Armed before the closure runs, so a failure reported from inside the closure finds a
    // time-out to cancel. A cycle time of 3 gives 6 s, and 30 gives 30 s.
    requestTimeout_ = scheduleOnce(std::max(entry.cycleTime, kMinimumRequestTimeout),
                                   &BannerAdConfigurationStateMachine::requestFailed);
    currentConfig_ = entry;
    cooldown_ = entry.cooldown > 0 ? entry.cooldown : kDefaultCooldown;
    // The closure may reset or restart this machine; keep it alive for the call.
    auto closure = requestClosure_;
    closure();
}

void BannerAdConfigurationStateMachine::ignore(const BannerAdPartnerConfiguration& entry) {
    report(name(AdReportAction::sdkIgnore), entry);
    currentConfig_ = entry;
    cooldown_ = entry.cooldown > 0 ? entry.cooldown : kDefaultCooldown;
    startCooldown();
}

void BannerAdConfigurationStateMachine::requestFailed() {
    if (!running_) {
        reset();
        return;
    }
    // A repeated failure neither restarts nor lengthens the cooldown.
    if (cooldownTimer_.isActive()) return;
    requestTimeout_.cancel();
    startCooldown();
}

void BannerAdConfigurationStateMachine::startCooldown() {
    // cooldown_ is 0 until a first entry is requested or ignored, so a failure before that starts
    // nothing.
    if (cooldownTimer_.isActive() || !(cooldown_ > 0)) return;
    cooldownTimer_ = scheduleOnce(cooldown_, &BannerAdConfigurationStateMachine::cooldownFired);
}

void BannerAdConfigurationStateMachine::cooldownFired() {
    // An inactive app ends the run without calling the closure, so the owner is not prompted to
    // start another.
    if (!context_.isActive()) {
        reset();
        return;
    }
    // requestNext returns early while this handle is active, so it is cleared first.
    cooldownTimer_ = {};
    if (!requestNext()) {
        // Reset comes first so that the closure sees no current config and may call start, which
        // does nothing while running_ is true.
        reset();
        auto closure = requestClosure_;
        closure();
    }
}

void BannerAdConfigurationStateMachine::reset() {
    nextConfigIndex_.reset();
    currentConfig_.reset();
    requestTimeout_.cancel();
    cooldownTimer_.cancel();
    running_ = false;
}

void BannerAdConfigurationStateMachine::report(std::string_view action, const BannerAdPartnerConfiguration& entry) const {
    context_.sendBannerReport(action, uuid_, entry.logVendor, placement_.rawValue, entry.cycleTime, entry.normalizedECPM,
                              entry.expirationTime);
}

}  // namespace qv
