#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "ads/banner/BannerAdProtocol.h"
#include "ads/banner/BannerAdResizedViewController.h"
#include "foundation/views/BannerAdHolderVCProtocol.h"
#include "foundation/views/ModalPresentationQueue.h"
#include "platform/Clock.h"
#include "platform/ui/Constraint.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Label.h"

namespace qv {

class AdContext;
class BannerAdCoordinator;

inline constexpr const char* kBannerAdHolderChangedNotification = "BannerAdHolderChanged";
inline constexpr const char* kBrowserOpenedNotification = "BrowserOpenedNotification";
inline constexpr const char* kBrowserClosedNotification = "BrowserClosedNotification";

// Puts the chosen banner into the screen that holds the banner place: remembers the one
// current holder (weakly), lays the banner out in its container with the named constraints
// "BannerH", "BannerW" and "HolderH", moves it when the holder changes, recognises taps on it
// and, with the developer setting "adLabels", shows a debug label over it. It keeps the banner
// coordinator. Main queue only.
class BannerAdViewManager : public BannerAdViewManaging, public std::enable_shared_from_this<BannerAdViewManager> {
public:
    // How far above its container's bottom the banner sits in `holder` (the main tab screen's
    // safe-area inset less 16, from the shell); 0 when not given.
    using BottomInset = std::function<double(const BannerAdHolderVCProtocol& holder)>;

    static std::shared_ptr<BannerAdViewManager> make(AdContext& context, BottomInset bottomInset = {});

    void configureWithCoordinator(std::shared_ptr<BannerAdCoordinator> coordinator) {
        coordinator_ = std::move(coordinator);
    }
    const std::shared_ptr<BannerAdCoordinator>& coordinator() const { return coordinator_; }

    std::shared_ptr<BannerAdHolderVCProtocol> bannerHolderVC() const { return holder_.lock(); }
    void setBannerHolderVC(const std::shared_ptr<BannerAdHolderVCProtocol>& holder) { holder_ = holder; }
    void useNewBannerHolderVC(const std::shared_ptr<BannerAdHolderVCProtocol>& holder) override;
    void clearBannerHolderVC(const std::shared_ptr<BannerAdHolderVCProtocol>& holder) override;

    // Makes `ad` (or none) the banner on screen and lays it out in the holder.
    void show(const std::shared_ptr<BannerAdProtocol>& ad);
    void tapReceived(platform::ui::GestureRecognizer& recognizer);

    const std::shared_ptr<BannerAdProtocol>& currentAd() const { return currentAd_; }
    std::shared_ptr<BannerAdProtocol> tappedAd() const { return tappedAd_.lock(); }
    // The debug label, made on first use.
    const std::shared_ptr<platform::ui::Label>& adLabel();
    // "adLabels" is "ON"; read once.
    bool adLabelsOn();
    // Takes the debug label and the current banner's view out of the holder; the view loses
    // the tap recogniser (a banner that grows into a screen of its own leaves this way).
    void takeOutCurrentView() { detachCurrentView(); }

    // The app's presentation queue, through which a grown banner's screen is shown, looked up
    // when needed; none: the screen is not shown.
    using PresentationLookup = std::function<std::shared_ptr<ModalPresentationQueue>()>;
    std::shared_ptr<ModalPresentationQueue> presentation() const { return presentation_ ? presentation_() : nullptr; }
    void setPresentation(PresentationLookup presentation) { presentation_ = std::move(presentation); }
    // The screen of a banner grown to a new size, while it is up.
    const std::shared_ptr<BannerAdResizedViewController>& resizedViewController() const { return resizedViewController_; }
    void setResizedViewController(std::shared_ptr<BannerAdResizedViewController> controller) {
        resizedViewController_ = std::move(controller);
    }

    struct ConstructionKey {
        explicit ConstructionKey() = default;
    };
    BannerAdViewManager(ConstructionKey, AdContext& context, BottomInset bottomInset);

    // Whether a person could see `view` now: in a window, neither it nor an ancestor hidden or
    // transparent, part of it inside the window and every clipping ancestor, and that part not
    // hidden all over by an opaque view drawn after it (a screen presented over its holder).
    static bool isSeen(platform::ui::View& view);
    // How often a banner put where no one sees it is looked at again for its impression.
    static constexpr std::chrono::milliseconds kImpressionCheckInterval{500};

private:
    void detachCurrentView();
    // Reports the current banner's impression once it is seen; until then looks again every
    // kImpressionCheckInterval, as long as it is the current banner.
    void reportImpressionWhenSeen();
    void checkPendingImpression();
    static bool sameHolder(const std::shared_ptr<BannerAdHolderVCProtocol>& a, BannerAdHolderVCProtocol& b);

    AdContext& context_;
    BottomInset bottomInset_;
    std::weak_ptr<BannerAdHolderVCProtocol> holder_;
    std::shared_ptr<BannerAdProtocol> currentAd_;
    std::shared_ptr<BannerAdCoordinator> coordinator_;
    std::shared_ptr<platform::ui::Label> adLabel_;
    std::shared_ptr<platform::ui::TapGestureRecognizer> tapRecognizer_;
    std::weak_ptr<BannerAdProtocol> tappedAd_;
    std::optional<bool> adLabelsOn_;
    PresentationLookup presentation_;
    std::shared_ptr<BannerAdResizedViewController> resizedViewController_;
    platform::TimerHandle impressionCheck_;
};

// The first constraint of `constraints` with `identifier`.
platform::ui::ConstraintRef constraintWithIdentifier(const std::vector<platform::ui::ConstraintRef>& constraints,
                                                     std::string_view identifier);

}  // namespace qv
