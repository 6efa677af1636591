#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "ads/banner/BannerAdConfigurationStateMachine.h"
#include "ads/banner/BannerAdProtocol.h"
#include "foundation/NotificationObserver.h"
#include "foundation/views/BannerAdHolderVCProtocol.h"

namespace qv {

class AdContext;

// The app's own offers, by the tag of their view.
enum class HouseAdOffer { noAds = 0, vormelianPlus = 1, unlimitedCalls = 2, burner = 3 };

// What a tap on a house banner needs of the screens around it (the shell's and the purchase
// screens'): which holder screens are the in-call and post-call screens, closing a post-call
// screen, whether an offer's screen is in front already, and opening it.
struct HouseAdRouting {
    std::function<bool(const BannerAdHolderVCProtocol&)> isInCallScreen{};
    std::function<bool(const BannerAdHolderVCProtocol&)> isPostCallScreen{};
    std::function<void(const BannerAdHolderVCProtocol&)> dismissPostCallScreen{};
    // The offer's purchase screen is the holder (or, for ad removal, the detail screen) already.
    std::function<bool(HouseAdOffer, const BannerAdHolderVCProtocol&)> isShowingOffer{};
    std::function<void(HouseAdOffer)> openOffer{};
};

// The house banner's view: up to four offers inside one main view, one visible at a time,
// rotating every 8 seconds; the paid plan and unlimited calls offers only while the account has
// no such subscription; before the account's profile is known, ad removal alone is on show. A
// tap on the main view calls the tap handler. Main queue only.
class HouseAdViewOwner : public std::enable_shared_from_this<HouseAdViewOwner> {
public:
    static constexpr double kRotationInterval = 8.0;

    static std::shared_ptr<HouseAdViewOwner> make(AdContext& context, std::function<void()> tapHandler);

    void rebuildViews();
    void showNextView();

    const std::shared_ptr<platform::ui::View>& mainView() const { return mainView_; }
    const std::shared_ptr<platform::ui::View>& curView() const { return curView_; }
    const std::vector<std::shared_ptr<platform::ui::View>>& views() const { return views_; }

    struct ConstructionKey {
        explicit ConstructionKey() = default;
    };
    HouseAdViewOwner(ConstructionKey, AdContext& context, std::function<void()> tapHandler);

private:
    AdContext& context_;
    std::function<void()> tapHandler_;
    std::shared_ptr<platform::ui::View> mainView_;
    // The offer views by tag, in rotation order.
    std::vector<std::shared_ptr<platform::ui::View>> offerViews_;
    std::vector<std::shared_ptr<platform::ui::View>> views_;
    std::size_t curViewIdx_ = 0;
    std::shared_ptr<platform::ui::View> curView_;
    platform::TimerHandle timer_;
    NotificationObserver observer_;
};

// The house partner: builds a banner around its one shared view the moment a request starts,
// holds at most one, and opens the purchase screen of the offer on show when it is tapped.
// Main queue only; closures hold it weakly.
class BannerAdHousePartnerAdapter : public BannerAdPartnerAdapterProtocol {
public:
    static std::shared_ptr<BannerAdHousePartnerAdapter> make(AdContext& context, HouseAdRouting routing,
                                                             std::vector<BannerAdPartnerConfiguration> configs);

    AdPartnerID partnerID() const override { return AdPartnerID::house; }
    int servedAdCount() const override { return servedAdCount_; }
    std::shared_ptr<BannerAdProtocol> nextAd(BannerAdPlacement placement) override;
    void prefetch(BannerAdPlacement) override {}
    void didServe(const std::shared_ptr<BannerAdProtocol>& ad) override;
    void stop() override;

    void handleTap();
    const std::shared_ptr<BannerAdProtocol>& houseAd() const { return houseAd_; }
    const std::shared_ptr<HouseAdViewOwner>& viewOwner();
    BannerAdConfigurationStateMachine& stateMachine() const { return *stateMachine_; }

    struct ConstructionKey {
        explicit ConstructionKey() = default;
    };
    BannerAdHousePartnerAdapter(ConstructionKey, AdContext& context, HouseAdRouting routing,
                                std::vector<BannerAdPartnerConfiguration> configs);

private:
    void startRequest();
    void makeHouseAd();
    void openTappedOffer();

    AdContext& context_;
    HouseAdRouting routing_;
    int servedAdCount_ = 0;
    std::shared_ptr<HouseAdViewOwner> viewOwner_;
    std::shared_ptr<BannerAdProtocol> houseAd_;
    std::shared_ptr<BannerAdConfigurationStateMachine> stateMachine_;
};

}  // namespace qv
