/*
 * Turns a configuration into partner adapters and uses them to fill one ad slot. Notifications,
 * the host and the view's delegate calls feed the running state, which starts or stops the
 * adapters and a one-second timer together. Each tick either lets the current ad go on or gathers
 * one ready ad per adapter, shows the best priced one and starts counting again. Adapters with an
 * empty queue are asked to load during that gathering, so a later round can find their ads.
 */
#include "ads/native/NativeAdCoordinator.h"

#include <chrono>
#include <cstdio>

#include "ads/AdContext.h"
#include "ads/banner/BannerAdViewManager.h"
#include "ads/native/NativeAdHousePartnerAdapter.h"
#include "platform/ui/View.h"
#include "session/VCardStanzaHandler.h"

namespace qv {

// Construction takes two steps because the adapters and observers need a weak pointer to the
// coordinator, and that exists only once a shared pointer owns it. The result is not running yet:
// the host counts as paused until it says otherwise.
std::shared_ptr<NativeAdCoordinator> NativeAdCoordinator::make(AdContext& context, AdPartnerTables& partners,
                                                               std::string_view configJSON,
                                                               std::function<void()> viewUpdateHandler,
                                                               NetworkAdapterFactory networkAdapters) {
    auto config = NativeAdCoordinatorConfiguration::decode(configJSON);
    if (!config) return nullptr;
    auto coordinator = std::make_shared<NativeAdCoordinator>(ConstructionKey{}, context, partners, std::move(*config),
                                                             std::move(viewUpdateHandler));
    coordinator->makeAdapters(networkAdapters);
    if (coordinator->adapters_.empty()) return nullptr;
    coordinator->observe();
    coordinator->recomputePaused();
    return coordinator;
}

// Members are initialised in the order the class declares them. The prefix is copied out of the
// configuration before the configuration is moved, so `mediatorPrefix_` must stay declared ahead
// of `config_`.
NativeAdCoordinator::NativeAdCoordinator(ConstructionKey, AdContext& context, AdPartnerTables& partners,
                                         NativeAdCoordinatorConfiguration config,
                                         std::function<void()> viewUpdateHandler)
    : context_(context),
      partners_(partners),
      mediatorPrefix_(config.mediatorPrefix),
      viewUpdateHandler_(std::move(viewUpdateHandler)),
      observer_(context.runtime()),
      config_(std::move(config)),
      showsInfoLine_(context.adLabelsOn()) {}

// Stops the adapters whether or not the slot was running, so their `stop` must also work on one
// that was never started. Someone who took a pointer from `adapters()` may keep an adapter alive
// after this.
NativeAdCoordinator::~NativeAdCoordinator() {
    updateTimer_.cancel();
    for (const auto& adapter : adapters_) adapter->stop();
}

// Keeps the document order, which settles price ties later. An entry is passed over if its partner
// has no native adapter or is disabled, if it is a network entry and no factory was given, or if
// building it yields null.
void NativeAdCoordinator::makeAdapters(const NetworkAdapterFactory& networkAdapters) {
    std::weak_ptr<NativeAdCoordinator> weak = weak_from_this();
    for (const auto& entry : config_.adapterConfigs) {
        if (!hasNativeAdapter(entry.partnerID)) continue;
        if (partners_.isDisabled(entry.partnerID, context_.state())) continue;
        std::shared_ptr<NativeAdBasePartnerAdapter> adapter;
        if (entry.partnerID == AdPartnerID::house) {
            adapter = NativeAdBasePartnerAdapter::make<NativeAdHousePartnerAdapter>(context_, partners_, weak, entry);
        } else if (networkAdapters) {
            adapter = networkAdapters(context_, partners_, weak, entry);
        }
        if (adapter) adapters_.push_back(std::move(adapter));
    }
}

void NativeAdCoordinator::observe() {
    std::weak_ptr<NativeAdCoordinator> weak = weak_from_this();
    auto on = [&](std::vector<std::string> names, std::function<void(NativeAdCoordinator&)> action) {
        // The stored callback copies the weak pointer and the action, because the local helper is
        // gone when a notification arrives. The action runs first: it sets the flag that the two
        // calls after it read.
        observer_.addObservers(names, [weak, action](const platform::Notification&) {
            if (auto self = weak.lock()) {
                action(*self);
                self->recomputePaused();
                self->updateRunningState();
            }
        });
    };
    on({kDidBecomeActiveNotification, kDidEnterBackgroundNotification,
        std::string(VCardStanzaHandler::kVCardUpdatedNotification)},
       [](NativeAdCoordinator&) {});
    on({kBrowserOpenedNotification}, [](NativeAdCoordinator& self) { self.showingFullscreenAd_ = true; });
    on({kBrowserClosedNotification}, [](NativeAdCoordinator& self) { self.showingFullscreenAd_ = false; });
}

// With no current profile, ads count as allowed; only an existing profile can refuse them.
bool NativeAdCoordinator::runningAllowed() const {
    const auto profile = context_.currentProfile();
    const bool adsAllowed = !profile || profile->hasNativeAds();
    return adsAllowed && context_.isActive() && !showingFullscreenAd_;
}

void NativeAdCoordinator::recomputePaused() { allowed_ = runningAllowed(); }

// A host pause wins and leaves `allowed_` as it was, which is why the observers refresh that value
// separately. If the browser closes while the host is paused, the slot becomes allowed but stays
// stopped.
void NativeAdCoordinator::updateRunningState() {
    if (hostPaused_) {
        stop();
    } else if (runningAllowed()) {
        allowed_ = true;
        start();
    } else {
        stop();
        allowed_ = false;
    }
}

// Unlike `setHostPaused`, this applies the change at once.
void NativeAdCoordinator::setPaused(bool paused) {
    hostPaused_ = paused;
    updateRunningState();
}

void NativeAdCoordinator::nativeAdViewDidUpdate() {
    if (viewUpdateHandler_) viewUpdateHandler_();
}

// The guard prevents a second timer, which would count impression time twice as fast.
void NativeAdCoordinator::start() {
    if (running_) return;
    for (const auto& adapter : adapters_) adapter->start();
    std::weak_ptr<NativeAdCoordinator> weak = weak_from_this();
    updateTimer_ = context_.clock().scheduleRepeating(std::chrono::seconds(1), [weak] {
        if (auto self = weak.lock()) self->tick();
    });
    running_ = true;
}

// The current ad and its elapsed time are kept. An ad stopped after 12 of 30 s needs 18 more ticks
// once the slot runs again.
void NativeAdCoordinator::stop() {
    if (!running_) return;
    updateTimer_.cancel();
    for (const auto& adapter : adapters_) adapter->stop();
    running_ = false;
}

// An ad of 30 s gets 29 ticks that only refresh the label, and the 30th looks for a successor. If
// none is ready, the current ad stays and its count restarts, so the next search comes a full
// impression time later. With no current ad, the search runs on each tick.
void NativeAdCoordinator::tick() {
    curImpressionTime_ += 1;
    if (currentAd_ && curImpressionTime_ < currentAd_->impressionTime()) {
        updateInfoLabel();
        return;
    }
    std::shared_ptr<NativeAdProtocol> choice;
    // The price per second decides, not the full price: 4 for 5 s (0.8) beats 15 for 30 s (0.5).
    for (const auto& candidate : collectReadyAds()) {
        // Strictly greater: ties, and comparisons with a price that is no number, keep the
        // earlier adapter's ad.
        if (!choice || candidate->normalizedECPM() > choice->normalizedECPM()) choice = candidate;
    }
    if (choice) {
        show(choice);
        currentAd_ = choice;
        ++shownAdsCount_;
    }
    curImpressionTime_ = 0;
    updateInfoLabel();
}

// An adapter offers only the front of its queue. One that is asked here and answers at once still
// sits out this round, because its queue is not looked at again.
std::vector<std::shared_ptr<NativeAdProtocol>> NativeAdCoordinator::collectReadyAds() {
    std::vector<std::shared_ptr<NativeAdProtocol>> ready;
    // A copy: a request may answer at once and change an adapter's queue.
    const auto adapters = adapters_;
    for (const auto& adapter : adapters) {
        if (adapter->readyAds().empty()) {
            adapter->requestIfNeeded();
        } else {
            ready.push_back(adapter->readyAds().front());
        }
    }
    return ready;
}

void NativeAdCoordinator::show(const std::shared_ptr<NativeAdProtocol>& ad) {
    // If the adapter is gone, the ad is still shown but is neither counted nor tracked. `adShown`
    // takes the ad off its queue and may start the next load; the caller's shared pointer keeps
    // the ad alive meanwhile.
    if (auto adapter = ad->adapter()) {
        adapter->adShown(*ad);
        adapter->tracker().track(AdReportAction::use);
        adapter->tracker().track(AdReportAction::show);
    }
    const auto& controller = viewController();
    controller->setAd(ad);
    const auto root = controller->view();
    // The ad is set before this point, so the fade reveals a filled view. A view that is already
    // visible changes its ad without a fade.
    if (root->isHidden()) {
        std::weak_ptr<platform::ui::View> weakRoot = root;
        platform::ui::View::animate(kFadeInDuration, [weakRoot] {
            auto view = weakRoot.lock();
            if (!view) return;
            view->setHidden(false);
            if (auto parent = view->superview()) parent->layoutIfNeeded();
        });
    }
}

// With a price of 0.5 per second, 3 ads served by this adapter, 7 shown in the slot and 12 of 30 s
// elapsed, the text after the vendor is " 0.50 3:7 12/30". Fractions of a second are cut off. The
// vendor is joined outside the buffer, so its length is not limited by it.
std::optional<std::string> NativeAdCoordinator::infoLine() const {
    if (!currentAd_) return std::nullopt;
    const auto adapter = currentAd_->adapter();
    if (!adapter) return std::nullopt;
    char numbers[160];
    std::snprintf(numbers, sizeof numbers, " %0.2f %d:%d %lld/%lld", static_cast<double>(currentAd_->normalizedECPM()),
                  adapter->servedAdCount(), shownAdsCount_, static_cast<long long>(curImpressionTime_),
                  static_cast<long long>(currentAd_->impressionTime()));
    return adapter->vendorString() + numbers;
}

void NativeAdCoordinator::updateInfoLabel() {
    if (!showsInfoLine_) return;
    auto line = infoLine();
    if (!line) return;
    const auto& controller = viewController();
    controller->setInfoLabelText(std::move(line));
    controller->updateInfoLabel();
}

// The view is hidden right after loading, which is what makes `show` fade in the first ad. The
// returned reference is to a member and lasts only as long as the coordinator.
const std::shared_ptr<NativeAdViewController>& NativeAdCoordinator::viewController() {
    if (!viewController_) {
        viewController_ = std::make_shared<NativeAdViewController>(NativeAdViewController::kMainNib);
        viewController_->setDelegate(weak_from_this());
        viewController_->loadViewIfNeeded();
        viewController_->view()->setHidden(true);
    }
    return viewController_;
}

}  // namespace qv
