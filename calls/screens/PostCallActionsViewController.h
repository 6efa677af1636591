#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/styles/QVRNFontStyle.h"
#include "foundation/views/PresentationFlags.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "platform/Value.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"

namespace qv {

class ContactAvatarView;
class RTPCall;
class ZRContactProtocol;
class ZREndpointProtocol;

// The screen shown after most calls: who was called or called, how the call ended, when it
// started, its direction and duration, and the follow-up actions (call again, message, open or
// add the contact, block, unblock or invite). While the network is unreachable a red caption says
// so and the actions that need the service are disabled. It reaches the rest of the app only
// through `Links`. Main queue only.
class PostCallActionsViewController : public platform::ui::ViewController, public PresentationFlags {
public:
    using Endpoint = std::shared_ptr<ZREndpointProtocol>;
    struct Links {
        std::function<Endpoint(const std::string& text)> findOrCreateEndpoint;
        std::function<bool()> isReachable;
        std::function<bool()> isLogged;
        std::function<bool()> contactsReady;
        // The block list: whether it holds a number, and its requests, answered by
        // "BlacklistUpdated" or "BlacklistError".
        std::function<bool(const std::string& normalized)> isBlacklisted;
        std::function<void(const Endpoint&)> block;
        std::function<void(const Endpoint&)> unblock;
        // The progress overlay over the screen's view while a block or unblock request runs.
        std::function<void(const std::shared_ptr<platform::ui::View>&)> showProgress;
        std::function<void(const std::shared_ptr<platform::ui::View>&)> hideProgress;
        // The presentation queue.
        std::function<void(const std::shared_ptr<platform::ui::ViewController>&, std::function<void()>)> dismiss;
        std::function<void()> showConnectingAlert;
        // The flow manager.
        std::function<void(const Endpoint&)> showCallScreen;
        std::function<void(const Endpoint&)> openChat;
        std::function<void(double seconds)> hideMasterAfter;
        std::function<void(const std::shared_ptr<ZRContactProtocol>&)> showContactDetails;
        std::function<void(const std::string& phone)> newContactWithPhone;
        std::function<void(const std::string& origin, const Endpoint&, platform::ui::Rect anchor)> showInvite;
        std::function<void(const std::string& event, const platform::Value::Map& parameters)> logEvent;
        std::function<bool()> usePinLock;
        // The signed-in profile allows ads.
        std::function<bool()> hasAnyAds;
        std::function<void(const std::shared_ptr<platform::ui::View>&)> loadRecommendation;
        // The call's time of day as the phone shows times (its locale and 12/24-hour setting);
        // none: the current locale's short time.
        std::function<std::string(platform::Clock::WallTime)> timeOfDay;
    };

    explicit PostCallActionsViewController(Links links);
    ~PostCallActionsViewController() override;

    const std::shared_ptr<RTPCall>& call() const { return call_; }
    // Also takes the call's other party as the endpoint; the view is not refreshed.
    void setCall(std::shared_ptr<RTPCall> call);
    const Endpoint& endpoint() const { return endpoint_; }
    void setStatusMessage(std::string message) { statusMessage_ = std::move(message); }
    void setStatusStyle(QVRNFontStyle style) { statusStyle_ = style; }

    // Refreshes every part of the view; nothing before the view is loaded.
    void updateView();
    // The duration text: abbreviated hours, minutes and seconds ("1h 2m 5s", "0s").
    static std::string formatDuration(double seconds);

    bool isModalPresentable() const override { return !pinLocked(); }
    bool isDeckPresentable() const override { return !pinLocked(); }
    bool isSwipeDownDissmisible() const override { return !pinLocked(); }
    void willDismissWithSwipeDown() override { logClosingEvent("close_tapped"); }
    void sendExternalDismissal() { logClosingEvent("external_dismissal"); }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void viewDidLayoutSubviews() override;

    void onClose();
    void onRedial();
    void onMessage();
    void onInfoAddButtonTapped();
    void onInviteBlockButtonTapped();

private:
    std::weak_ptr<PostCallActionsViewController> weakSelf();
    bool pinLocked() const { return links_.usePinLock && links_.usePinLock(); }
    bool reachable() const { return !links_.isReachable || links_.isReachable(); }
    void reachabilityStep();
    void refreshAddInfoButton();
    void refreshInviteBlockButton();
    void dismissSelf(std::function<void()> completion = {});
    void logClosingEvent(const std::string& reason);
    Endpoint lookUp(const std::string& text) const;

    Links links_;
    std::shared_ptr<RTPCall> call_;
    Endpoint endpoint_;
    std::string statusMessage_;
    QVRNFontStyle statusStyle_ = 17;
    std::optional<platform::Clock::TimePoint> shownTimestamp_;
    std::vector<platform::ObserverToken> observers_;
    // A block or unblock request is out and its answer not in: a second tap sends nothing.
    bool blockRequestInFlight_ = false;

    std::shared_ptr<platform::ui::Button> closeButton_, redialButton_, messageButton_, addInfoButton_, inviteBlockButton_;
    std::shared_ptr<platform::ui::Label> contactLabel_, callStatusLabel_, timeLabel_, callTypeLabel_, durationLabel_, noInternetLabel_;
    std::shared_ptr<ContactAvatarView> contactAvatarView_;
    std::shared_ptr<platform::ui::View> topCaptionView_, recommendationView_;
    platform::ui::ConstraintRef avatarHeightConstraint_;
};

}  // namespace qv
