#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "ads/banner/AdPartnerID.h"
#include "ads/interstitial/InterstitialAdConfig.h"
#include "foundation/NotificationObserver.h"

namespace qv {

class AdContext;
class InterstitialAdAdapter;
class InterstitialAdCoordinator;

// A loaded interstitial of one unit, ready to show. Holds its adapter weakly: an ad whose
// adapter went can no longer be shown. A network's ad adds its own loaded object.
struct InterstitialAd {
    ITSUnitConfig unit;
    std::weak_ptr<InterstitialAdAdapter> adapter;
    virtual ~InterstitialAd() = default;
};

// What the coordinator needs of one network's interstitials. `load` either hands a loaded ad
// back through `InterstitialAdCoordinator::adDidLoad`, or, when the load cannot start or fails,
// moves the waterfall on by one unit (`advanceWaterfall`). `show` says whether the ad is being
// shown; once it closes, the adapter completes the coordinator's show handler. The network's
// SDK is never set up here: the banner side does that, and until it has, every unit is skipped.
// Make adapters with `make<T>`. Main queue only; holds the coordinator weakly.
class InterstitialAdAdapter : public std::enable_shared_from_this<InterstitialAdAdapter> {
public:
    static constexpr const char* kCallIncomingNotification = "rtp.call.incoming";
    static constexpr const char* kCallOutgoingNotification = "rtp.call.outgoing";
    static constexpr const char* kToasterTapNotification = "toaster.tap.notification";

    template <class T, class... Arguments>
    static std::shared_ptr<T> make(Arguments&&... arguments) {
        auto adapter = std::make_shared<T>(std::forward<Arguments>(arguments)...);
        adapter->didMake();
        return adapter;
    }

    InterstitialAdAdapter(AdContext& context, AdPartnerTables& partners,
                          std::weak_ptr<InterstitialAdCoordinator> coordinator);
    virtual ~InterstitialAdAdapter() = default;
    InterstitialAdAdapter(const InterstitialAdAdapter&) = delete;
    InterstitialAdAdapter& operator=(const InterstitialAdAdapter&) = delete;

    virtual AdPartnerID partner() const = 0;
    // Whether a call or a tapped notice interrupts this network's ads.
    virtual bool observesInterruptions() const { return false; }
    virtual void load(const ITSUnitConfig& unit) = 0;
    virtual bool show(const InterstitialAd& ad) = 0;
    virtual void handleInterruption() {}

    const std::optional<ITSUnitConfig>& curUnit() const { return curUnit_; }

protected:
    std::shared_ptr<InterstitialAdCoordinator> coordinator() const { return coordinator_.lock(); }
    AdContext& context() const { return context_; }
    // The network is set up and the app is active; otherwise the unit is skipped at once.
    bool passesLoadGate();
    // The load of the current unit did not start or failed: try the next unit.
    void advanceWaterfall();
    // The ad came on screen: "message_chat_interstitial_done", and "use" for the current unit.
    void adDidAppear();
    // The ad closed: the coordinator's show handler learns it was shown.
    void completeShow();
    void setCurUnit(std::optional<ITSUnitConfig> unit) { curUnit_ = std::move(unit); }

    // The network's answer to a load. A network may answer within the call that makes its
    // object, before the adapter holds that object, and the answer may move the waterfall on to
    // a next load of this same adapter before that call returns. So a load is known by its
    // number, not by its object: only the first answer to the latest load counts.
    // Starts a new load, in flight until answered or forgotten; its number.
    uint64_t beginLoad() {
        loadInFlight_ = true;
        return ++loadNumber_;
    }
    // The network answered load `number`: true when that answer counts (the latest load, not
    // answered before); the load is then over.
    bool takeAnswer(uint64_t number) {
        if (!awaitsAnswer(number)) return false;
        loadInFlight_ = false;
        return true;
    }
    // Whether load `number` is the latest and still waits for its answer: the object the
    // network made for it is the one to keep.
    bool awaitsAnswer(uint64_t number) const { return loadInFlight_ && isLatestLoad(number); }
    // Whether no load started after load `number`.
    bool isLatestLoad(uint64_t number) const { return number == loadNumber_; }
    bool loadInFlight() const { return loadInFlight_; }
    // The load in flight no longer counts (no object was made, or it was interrupted).
    void forgetLoad() {
        ++loadNumber_;
        loadInFlight_ = false;
    }

private:
    void didMake();

    AdContext& context_;
    AdPartnerTables& partners_;
    std::weak_ptr<InterstitialAdCoordinator> coordinator_;
    std::optional<ITSUnitConfig> curUnit_;
    uint64_t loadNumber_ = 0;
    bool loadInFlight_ = false;
    NotificationObserver observer_;
};

}  // namespace qv
