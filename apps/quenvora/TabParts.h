#pragma once

#include <functional>
#include <memory>

#include "apps/quenvora/HeadlessApp.h"
#include "apps/quenvora/LinkAudit.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"

namespace qv {

class AppBadgeHelper;
class Blacklist;
class CUtilSimpleDateFormatter;
class FlowManager;
class ProgressHUD;
class TabNavigation;
class VCPresentationManager;
class XmppVCardInfo;
class ZREndpointProtocol;

// What the contents of the main screen's tabs (calls, messages, contacts, keypad) are made with:
// the app's long-lived objects, the navigation the tabs go through, and what they reach of the
// normal root's detail column and of the lists' shared actions, as functions. Made once the flow
// manager and the tabs' navigation exist.
struct TabParts {
    HeadlessApp::Parts& appParts;
    HeadlessApp& app;
    platform::ui::Application& application;
    LinkAudit& linkAudit;
    // The progress overlay over the root.
    ProgressHUD& hud;
    std::shared_ptr<VCPresentationManager> presentation;
    std::weak_ptr<FlowManager> flow;
    // What the tab contents navigate through.
    std::shared_ptr<TabNavigation> tabNavigation;
    // The lists' dates, on the app's own clock and the phone's calendar.
    std::shared_ptr<const CUtilSimpleDateFormatter> dates;
    // The app's life: expired once the app is going.
    std::weak_ptr<bool> alive;
    // Whether the session is logged in, and the signed-in profile, as they are when asked.
    std::function<bool()> isLogged{};
    std::function<std::shared_ptr<const XmppVCardInfo>()> profile{};
    // The block list the settings keep, and the badge keeper, as they are now.
    std::function<std::shared_ptr<Blacklist>()> blockList{};
    std::function<std::shared_ptr<AppBadgeHelper>()> badge{};
    // The lists' "Add to contact", the card previewing a context menu opened on a person, and the
    // onboarding header.
    std::function<void(std::shared_ptr<ZREndpointProtocol>)> addToExistingContact{};
    std::function<std::shared_ptr<platform::ui::ViewController>(std::shared_ptr<ZREndpointProtocol>)> endpointPreview{};
    std::function<std::shared_ptr<platform::ui::View>()> onboardingView{};
    // The detail column: its stack (none outside the normal mode), its empty screen, and the
    // app's own placeholder put back where another tab left its own.
    std::function<std::shared_ptr<platform::ui::NavigationController>()> detailNavigation{};
    std::function<void()> displayEmptyScreen{};
    std::function<void()> installEmptyDetail{};
};

}  // namespace qv
