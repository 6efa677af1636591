/*
 * Builds two kinds of share sheet and runs an invitation from the request to the tracked share.
 * The presenter waits for login, requests a link and then shows the sheet, with a shared flag that
 * turns away a second request meanwhile. Its callbacks hold shared state instead of the presenter
 * itself, so they can outlive it.
 */
#include "account/screens/SharingInfoPresenter.h"

namespace qv {

// The base class is initialized first, so the placeholders are read from the parameters before
// these are moved into the members.
InviteShareSheet::InviteShareSheet(InviteActivityProvider invite, ActivityTitleProvider title, Completion completion)
    : ActivityViewController({platform::Value(invite.placeholderItem()), platform::Value(title.placeholderItem())}),
      invite_(std::move(invite)), title_(std::move(title)) {
    setCompletion(std::move(completion));
}

namespace {

// Puts the title item in front of the caller's things. It takes the title by reference because the
// constructor below still has to move it into its member.
std::vector<platform::Value> titleFirst(const ActivityTitleProvider& title, std::vector<platform::Value> things) {
    things.insert(things.begin(), platform::Value(title.placeholderItem()));
    return things;
}

}  // namespace

TitledShareSheet::TitledShareSheet(ActivityTitleProvider title, std::vector<platform::Value> things)
    : ActivityViewController(titleFirst(title, std::move(things))), title_(std::move(title)) {}

// The flag stays set until the popover has been requested or a step ends early; it does not cover
// the time the sheet is open.
void SharingInfoPresenter::showInviteFriendsDialog(ShareType type, const std::shared_ptr<ui::View>& sourceView,
                                                   std::optional<std::string> endpointNormalized, const std::string& originSource,
                                                   ui::Rect sourceRect) {
    if (*presenting_) return;
    *presenting_ = true;
    auto parts = parts_;
    auto presenting = presenting_;
    auto clear = [presenting] { *presenting = false; };
    if (!parts->waitTillLogged) return clear();
    std::weak_ptr<ui::View> weakSource = sourceView;
    parts->waitTillLogged(20, 1, [last = lastSheet_, parts, presenting, clear, type, weakSource, endpointNormalized, originSource,
                                  sourceRect](RegistrationFlow::WaitLoginState state) {
        using State = RegistrationFlow::WaitLoginState;
        if (state != State::logged) {
            // The alert receives clear as its completion, so new requests stay blocked until it
            // reports back. Without an alert the flag is cleared at once.
            auto& alert = state == State::notReachable ? parts->showNoConnectionAlert : parts->showConnectingAlert;
            if (alert) return alert(clear);
            return clear();
        }
        if (parts->showRootProgress) parts->showRootProgress();
        if (!parts->requestBranchLink) return clear();
        // Held weakly so that the link request does not keep the flag alive after the presenter is
        // gone.
        std::weak_ptr<bool> alive = presenting;
        parts->requestBranchLink(kCampaign, [last, parts, alive, type, weakSource, endpointNormalized, originSource,
                                             sourceRect](bool success, const std::string& text) {
            auto flag = alive.lock();
            if (!flag) return;  // the presenter is gone
            if (parts->hideRootProgress) parts->hideRootProgress();
            if (!text.empty()) {
                if (!success) {
                    if (parts->showMessage) parts->showMessage(text);
                } else if (auto source = weakSource.lock(); source && source->window()) {
                    present(parts, last, type, source, endpointNormalized, originSource, sourceRect, text);
                }
            }
            *flag = false;
        });
    });
}

void SharingInfoPresenter::present(const std::shared_ptr<Parts>& parts, const std::shared_ptr<std::weak_ptr<InviteShareSheet>>& last,
                                   ShareType type, const std::shared_ptr<ui::View>& sourceView,
                                   std::optional<std::string> endpointNormalized, const std::string& originSource,
                                   ui::Rect sourceRect, const std::string& link) {
    // The completion needs the sheet that is still being built, so it gets a holder filled in
    // afterwards. The pointer is weak because a strong one would make the sheet own itself.
    auto holder = std::make_shared<std::weak_ptr<InviteShareSheet>>();
    auto sheet = std::make_shared<InviteShareSheet>(
        InviteActivityProvider(link, type == ShareType::phoneNumber, std::move(endpointNormalized), parts->provider),
        ActivityTitleProvider(parts->serviceWebAddress),
        [parts, holder, originSource](std::optional<std::string> activityType, bool completed) {
            auto sheet = holder->lock();
            if (!sheet) return;
            if (parts->notifyAboutDismissal) parts->notifyAboutDismissal(sheet);
            // A cancelled share is still reported as dismissed but is not tracked.
            if (completed && parts->trackReferral)
                parts->trackReferral(originSource, {{"inviteChannel", platform::Value(InviteActivityProvider::channelName(activityType))}});
        });
    *holder = sheet;
    *last = sheet;
    if (parts->showPopover) parts->showPopover(sheet, sourceView, sourceRect);
}

}  // namespace qv
