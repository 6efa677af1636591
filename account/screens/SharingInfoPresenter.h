#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "account/RegistrationFlow.h"
#include "account/screens/InviteActivityProvider.h"
#include "platform/Value.h"
#include "platform/ui/AlertController.h"
#include "platform/graphics/Geometry.h"
#include "platform/ui/View.h"

namespace qv {

// What the share sheet shares: an invitation, or the user's own number.
enum class ShareType : int { invite = 0, phoneNumber = 1 };

// The share sheet of an invitation with its two item sources: the invitation text by activity and
// the sheet's title and link metadata. When it finishes it tells the presentation queue that it
// went, then its completion. Main queue only.
class InviteShareSheet : public ui::ActivityViewController {
public:
    InviteShareSheet(InviteActivityProvider invite, ActivityTitleProvider title, Completion completion);

    const InviteActivityProvider& inviteProvider() const { return invite_; }
    const ActivityTitleProvider& titleProvider() const { return title_; }
    // What the chosen activity is handed: the invitation text and its subject.
    std::string itemForActivityType(const std::optional<std::string>& activityType) const {
        return invite_.itemForActivityType(activityType);
    }
    std::string subjectForActivityType(const std::optional<std::string>& activityType) const {
        return invite_.subjectForActivityType(activityType);
    }

private:
    InviteActivityProvider invite_;
    ActivityTitleProvider title_;
};

// A share sheet of the app's own things (a picture, a text) with the share-title provider first,
// which gives the sheet its title, the service's web address and the app's icon. Main queue only.
class TitledShareSheet : public ui::ActivityViewController {
public:
    TitledShareSheet(ActivityTitleProvider title, std::vector<platform::Value> things);

    const ActivityTitleProvider& titleProvider() const { return title_; }

private:
    ActivityTitleProvider title_;
};

// Starts an invitation (or the sharing of the user's number): waits for the session under the
// flow manager's overlay, asks the service for a referral link of the campaign "InviteFriends",
// shows the share sheet as a popover at the source view, and reports a completed share to the
// service's tracker with its channel. One presentation at a time: a request made while one is
// under way is ignored. The app holds one. Main queue only.
class SharingInfoPresenter {
public:
    static constexpr const char* kCampaign = "InviteFriends";

    struct Parts {
        // The flow manager's wait for the session (20 s, checked every second), with its overlay.
        std::function<void(double timeout, double interval, std::function<void(RegistrationFlow::WaitLoginState)>)> waitTillLogged{};
        std::function<void(std::function<void()> done)> showNoConnectionAlert{};
        std::function<void(std::function<void()> done)> showConnectingAlert{};
        std::function<void()> showRootProgress{};
        std::function<void()> hideRootProgress{};
        // The main world's referral handler: (success, link or its error text).
        std::function<void(const std::string& campaign, std::function<void(bool, const std::string&)>)> requestBranchLink{};
        // An alert without a title.
        std::function<void(const std::string& message)> showMessage{};
        // The presentation queue: a popover anchored at the view and rectangle (any arrow), and the
        // notice that a screen went away by itself.
        std::function<void(const std::shared_ptr<ui::ViewController>&, const std::shared_ptr<ui::View>& source, ui::Rect rect)> showPopover{};
        std::function<void(const std::shared_ptr<ui::ViewController>&)> notifyAboutDismissal{};
        // The service's tracker: a referral with its parameters.
        std::function<void(const std::string& name, const platform::Value::Map& parameters)> trackReferral{};
        // What the invitation text is made of.
        InviteActivityProvider::Links provider{};
        // The service's web address for the link metadata.
        std::string serviceWebAddress = "https://www.vormelian.com";
    };

    explicit SharingInfoPresenter(Parts parts) : parts_(std::make_shared<Parts>(std::move(parts))) {}

    // `endpointNormalized`: the invited contact's number, when the invitation starts from one.
    void showInviteFriendsDialog(ShareType type, const std::shared_ptr<ui::View>& sourceView,
                                 std::optional<std::string> endpointNormalized, const std::string& originSource, ui::Rect sourceRect);

    bool isPresenting() const { return *presenting_; }
    std::shared_ptr<InviteShareSheet> lastSheet() const { return lastSheet_->lock(); }

private:
    static void present(const std::shared_ptr<Parts>& parts, const std::shared_ptr<std::weak_ptr<InviteShareSheet>>& last,
                        ShareType type, const std::shared_ptr<ui::View>& sourceView, std::optional<std::string> endpointNormalized,
                 const std::string& originSource, ui::Rect sourceRect, const std::string& link);

    std::shared_ptr<Parts> parts_;
    std::shared_ptr<bool> presenting_ = std::make_shared<bool>(false);
    std::shared_ptr<std::weak_ptr<InviteShareSheet>> lastSheet_ = std::make_shared<std::weak_ptr<InviteShareSheet>>();
};

}  // namespace qv
