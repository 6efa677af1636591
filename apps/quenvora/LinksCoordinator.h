#pragma once

#include <functional>
#include <memory>
#include <string>

#include "apps/quenvora/HeadlessApp.h"
#include "platform/UserActivity.h"

namespace qv {

class FlowManager;
class ProgressHUD;
class SharingInfoPresenter;
class URLHelper;
class VCPresentationManager;
class XmppVCardInfo;

// The ways into the app from outside and out of it to others: the router every URL the app opens,
// or is handed, is offered to; the home-screen quick actions; and the invitations the flow manager
// starts, one at a time. Made once the flow manager exists. Main queue only.
class LinksCoordinator {
public:
    struct Parts {
        HeadlessApp::Parts& appParts;
        HeadlessApp& app;
        const HeadlessApp::Options& appOptions;
        // The progress overlay over the root.
        ProgressHUD& hud;
        std::shared_ptr<VCPresentationManager> presentation;
        std::weak_ptr<FlowManager> flow;
        // The app's life: expired once the app is going.
        std::weak_ptr<bool> alive;
        // The signed-in profile and the own number in display form, as they are when asked.
        std::function<std::shared_ptr<const XmppVCardInfo>()> profile{};
        std::function<std::string()> myPhoneNumber{};
        // The calling rates over the root.
        std::function<void()> presentCallingRates{};
    };

    explicit LinksCoordinator(Parts parts);
    ~LinksCoordinator();
    LinksCoordinator(const LinksCoordinator&) = delete;
    LinksCoordinator& operator=(const LinksCoordinator&) = delete;

    // Whether the router took `url`.
    bool openURL(const std::string& url);
    // A home-screen quick action of `type`; `completion` gets whether the app knew it.
    void performActionForShortcutItem(const std::string& type, std::function<void(bool)> completion);
    // The invitations.
    SharingInfoPresenter& sharing() { return *sharing_; }
    // A request of the voice assistant; true when the app handles it.
    bool continueUserActivity(const platform::UserActivity& activity);

private:
    void buildSharing();
    void buildURLHelper();

    Parts parts_;
    std::shared_ptr<URLHelper> urlHelper_;
    std::unique_ptr<SharingInfoPresenter> sharing_;
};

}  // namespace qv
