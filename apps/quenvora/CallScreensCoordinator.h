#pragma once

#include <functional>
#include <memory>
#include <string>

#include "apps/quenvora/HeadlessApp.h"
#include "apps/quenvora/HeadlessCallScreens.h"
#include "apps/quenvora/LinkAudit.h"
#include "platform/ui/Application.h"

namespace qv {

class Blacklist;
class FlowManager;
class VCPresentationManager;

// The calls' full-screen UI: the call screens the calls put up (incoming, outgoing, the call in
// progress and the screens after it), over the calls, the presentation queue and the flow
// manager, handed to the calls when made; their links are named to the link audit as each screen
// is made. Main queue only.
class CallScreensCoordinator {
public:
    struct Parts {
        HeadlessApp::Parts& appParts;
        HeadlessApp& app;
        platform::ui::Application& application;
        LinkAudit& linkAudit;
        std::shared_ptr<VCPresentationManager> presentation;
        std::weak_ptr<FlowManager> flow;
        // The app's life: expired once the app is going.
        std::weak_ptr<bool> alive;
        // The block list the settings keep, as it is now.
        std::function<std::shared_ptr<Blacklist>()> blockList{};
        // The app's log.
        std::function<void(const std::string&)> log{};
        // The post-call screens' recommendation feed.
        std::function<void(const std::shared_ptr<platform::ui::View>&)> loadRecommendation{};
    };

    explicit CallScreensCoordinator(Parts parts);
    CallScreensCoordinator(const CallScreensCoordinator&) = delete;
    CallScreensCoordinator& operator=(const CallScreensCoordinator&) = delete;

private:
    Parts parts_;
    std::shared_ptr<HeadlessCallScreens> screens_;
};

}  // namespace qv
