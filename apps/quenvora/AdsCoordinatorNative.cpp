// The native ads the app shows: the main screen's native slot, the post-call content feed and,
// on sandbox installs, the ad partner test screen behind a long press in the settings.
#include <memory>
#include <string>

#include "ads/AdMediation.h"
#include "ads/configurator/SelectAdAdaptersTableViewController.h"
#include "ads/feed/TaboolaManager.h"
#include "ads/native/NativeAdCoordinator.h"
#include "ads/native/NativeAdNetworkAdapters.h"
#include "ads/native/NativeAdViewController.h"
#include "apps/quenvora/AdsCoordinator.h"
#include "foundation/styles/UIColorPalette.h"
#include "foundation/views/DismissibleNavController.h"
#include "platform/adsdk/ContentFeedSdk.h"
#include "platform/ui/Bundle.h"
#include "platform/ui/Constraint.h"
#include "platform/ui/ScrollView.h"
#include "shell/MasterViewController.h"
#include "shell/VCPresentationManager.h"

namespace qv {

namespace {

namespace ui = platform::ui;

// The main screen's native area over the coordinator: the host's pause is the coordinator's
// host pause, kept apart from what the profile and the app state allow. The slot is a strip of
// fixed height in the screen's stack; a root view an ad swapped in gets the same height. The app
// owns the coordinator (it reaches the app's ad context), so the screen, which may outlive the
// app in the window, holds it weakly.
class MainScreenNativeAd : public MasterNativeAd {
public:
    static constexpr double kSlotHeight = 72;

    explicit MainScreenNativeAd(std::weak_ptr<NativeAdCoordinator> coordinator) : coordinator_(std::move(coordinator)) {}

    std::shared_ptr<ui::ViewController> viewController() override {
        auto coordinator = coordinator_.lock();
        if (!coordinator) return nullptr;
        const auto& controller = coordinator->viewController();
        auto root = controller->view();
        if (root && sized_.lock() != root) {
            ui::LayoutConstraint::activate({root->heightAnchor().constraintEqualToConstant(kSlotHeight)});
            sized_ = root;
        }
        return controller;
    }
    void setPaused(bool paused) override {
        if (auto coordinator = coordinator_.lock()) coordinator->setHostPaused(paused);
    }
    void updateRunningState() override {
        if (auto coordinator = coordinator_.lock()) coordinator->updateRunningState();
    }

private:
    std::weak_ptr<NativeAdCoordinator> coordinator_;
    std::weak_ptr<ui::View> sized_;
};

}  // namespace

std::function<std::shared_ptr<MasterNativeAd>(std::function<void()>)> AdsCoordinator::nativeAdMaker() {
    NativeAdViewController::installNibs(ui::Bundle::main());
    installNetworkNativeNibs(ui::Bundle::main());
    std::weak_ptr<AdMediation> ads = app_->ads();
    return [this, ads, alive = std::weak_ptr<bool>(alive_)](std::function<void()> viewUpdated) -> std::shared_ptr<MasterNativeAd> {
        auto mediation = ads.lock();
        if (!mediation || alive.expired()) return nullptr;
        // Made from the document the service holds now: each new module makes a new one.
        auto coordinator = NativeAdCoordinator::make(mediation->context(), mediation->partners(),
                                                     app_->serverSettings().nativeMainAdsJSON(), std::move(viewUpdated),
                                                     parts_.nativeNetworks);
        nativeAd_ = coordinator;  // the previous one, if any, ends here
        if (!coordinator) return nullptr;
        return std::make_shared<MainScreenNativeAd>(coordinator);
    };
}

TaboolaManager* AdsCoordinator::postCallFeed() {
    if (!postCallFeed_) {
        auto mediation = app_ ? app_->ads() : nullptr;
        if (!mediation) return nullptr;
        feedSdk_ = std::make_unique<platform::adsdk::ContentFeedSdk>(parts_.runtime.clock);
        postCallFeed_ = TaboolaManager::make(mediation->context(), *feedSdk_);
    }
    return postCallFeed_.get();
}

std::function<void(const std::shared_ptr<ui::View>&)> AdsCoordinator::postCallFeedLoader() {
    return [this, alive = std::weak_ptr<bool>(alive_)](const std::shared_ptr<ui::View>& view) {
        if (alive.expired() || !view) return;
        // The screen's feed view sits in the scroll view the feed scrolls with.
        auto scroll = std::dynamic_pointer_cast<ui::ScrollView>(view->superview());
        if (auto* feed = postCallFeed()) feed->loadFeed(view, scroll);
    };
}

void AdsCoordinator::showAdConfigurator() {
    auto manager = parts_.presentation();
    if (!manager || !app_) return;
    std::weak_ptr<VCPresentationManager> presentation = manager;
    auto container = std::make_shared<std::weak_ptr<ui::ViewController>>();
    auto screen = std::make_shared<SelectAdAdaptersTableViewController>(
        app_->state(), app_->serverSettings(), [presentation, container] {
            auto manager = presentation.lock();
            auto navigation = container->lock();
            if (manager && navigation) manager->dismissPresentedViewController(navigation, {});
        });
    // A card over the settings: the list needs a ground of its own.
    screen->view()->setBackgroundColor(UIColor::qvrnBackground());
    auto navigation = std::make_shared<DeckDismissNavController>(screen);
    *container = navigation;
    manager->showAgnosticModalViewController(navigation);
}

}  // namespace qv
